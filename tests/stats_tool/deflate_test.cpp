// The page's DEFLATE encoder against an independent inflater (Python's zlib, which is what
// browsers inflate with too), and base64 against RFC 4648's vectors.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/run_demo.h"
#include "writers/deflate.h"
#include "writers/sha256.h"

namespace kwstats::test {
namespace {

// Inflates a raw stream with Python's zlib. The stream must end with its final block and
// have nothing after it; `error` says what went wrong otherwise.
std::string Inflate(const std::string& compressed, const std::string& name, std::string& error) {
    static constexpr char kScript[] =
        "import sys, zlib\n"
        "d = zlib.decompressobj(-15)\n"
        "out = d.decompress(open(sys.argv[1], 'rb').read())\n"
        "if not d.eof: sys.exit('no final block')\n"
        "if d.unused_data: sys.exit('%d bytes after the final block' % len(d.unused_data))\n"
        "sys.stdout.buffer.write(out)\n";
    const std::string path = kw::test::WriteTempFile(
        "deflate_" + name + ".raw", std::vector<uint8_t>(compressed.begin(), compressed.end()));
    const kw::test::RunResult run = kw::test::RunBinary("/usr/bin/python3", {"-c", kScript, path});
    error = run.startError + run.errors;
    if (run.status != 0 && error.empty()) error = "exit status " + std::to_string(run.status);
    return run.output;
}

// Bytes drawn from the generator's raw output, which the standard fixes on every machine.
std::string RandomBytes(size_t size, uint32_t modulus, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() % modulus);
    return bytes;
}

// Like a column of position deltas: steady speeds with a little jitter, stretches standing
// still, and the moves of one player repeated by another.
std::string PositionDeltas(size_t size) {
    std::mt19937 random(41);
    std::string bytes;
    int speed = 0;
    while (bytes.size() < size) {
        const uint32_t r = random();
        if (r % 64 == 0) speed = static_cast<int>(random() % 15) - 7;
        if (r % 512 == 1) bytes.append(random() % 400, '\0');
        if (r % 512 == 2 && bytes.size() > 20000) {
            const size_t from = bytes.size() - 1 - random() % 20000;
            bytes += bytes.substr(from, 8 + random() % 200);
        }
        // Jitter: -1, 0 or +1 in one sample of eight, larger steps more rarely.
        int jitter = (r >> 8) % 8 == 0 ? static_cast<int>((r >> 11) % 3) - 1 : 0;
        if ((r >> 13) % 32 == 0) jitter = std::countr_zero((r >> 18) | 0x100u) - 4;
        bytes += static_cast<char>(speed + jitter);
    }
    bytes.resize(size);
    return bytes;
}

std::string Text(size_t size) {
    static constexpr const char* kWords[] = {
        "the",   "player", "took", "the",    "armour", "and",    "ran",  "to",      "the",
        "gate",  "where",  "two",  "of",     "them",   "waited", "with", "rockets", "a",
        "round", "ended",  "at",   "twenty", "frags",  "health", "fell", "below",   "fifty"};
    std::mt19937 random(5);
    std::string text;
    while (text.size() < size) {
        text += kWords[random() % std::size(kWords)];
        text += random() % 11 == 0 ? ".\n" : " ";
    }
    text.resize(size);
    return text;
}

// Byte i appears fib(i) times for i < 22, in shuffled order, each followed by two random
// bytes that keep the matcher away: an unlimited Huffman code for these literals is 16 bits
// deep, so only a correct length limit gives a valid stream.
std::string FibonacciLiterals() {
    std::string symbols;
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 22; ++symbol) {
        symbols.append(a, static_cast<char>(symbol));
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::mt19937 random(3);
    for (size_t i = symbols.size() - 1; i > 0; --i)
        std::swap(symbols[i], symbols[random() % (i + 1)]);
    std::string bytes;
    for (char symbol : symbols) {
        bytes += symbol;
        bytes += static_cast<char>(64 + random() % 192);
        bytes += static_cast<char>(64 + random() % 192);
    }
    return bytes;
}

// 32 KiB of four-bit values, then their first 258 bytes again: one longest match at the
// farthest distance the format allows.
std::string WindowEdgeRepeat() {
    const std::string first = RandomBytes(32768, 16, 9);
    return first + first.substr(0, 258);
}

std::string EveryByteValue() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// What stored blocks alone would take, with room for the last one's padding: no input may
// come out larger than that.
size_t StoredBound(size_t size) {
    return size + size / 1000 + 8;
}

TEST(Deflate, InflatesToTheInputAndIsSmallWhereTheInputIsRepetitive) {
    struct Case {
        std::string name;
        std::string data;
        size_t maxSize;
    };
    const std::string zeros(1 << 20, '\0');
    const std::string deltas = PositionDeltas(4'000'000);
    const std::string text = Text(300'000);
    const std::string random = RandomBytes(200'000, 256, 1);
    const std::vector<Case> cases = {
        {"empty", "", StoredBound(0)},
        {"one_byte", "k", StoredBound(1)},
        {"every_byte_value", EveryByteValue(), StoredBound(256)},
        {"zeros", zeros, zeros.size() / 100},
        {"window_edge_repeat", WindowEdgeRepeat(), StoredBound(32768 + 258)},
        {"incompressible", random, StoredBound(random.size())},
        // Stored blocks and Huffman blocks in one stream, each starting where the last ended.
        {"incompressible_then_zeros", random.substr(0, 100'000) + zeros.substr(0, 100'000),
         StoredBound(100'000) + 1000},
        {"position_deltas", deltas, deltas.size() / 2},
        {"text", text, text.size() / 2},
        {"fibonacci_literals", FibonacciLiterals(), StoredBound(3 * 46'367)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string compressed = DeflateRaw(c.data);
        std::string error;
        const std::string inflated = Inflate(compressed, c.name, error);
        ASSERT_EQ(error, "");
        ASSERT_EQ(inflated.size(), c.data.size());
        EXPECT_TRUE(inflated == c.data);
        EXPECT_LE(compressed.size(), c.maxSize) << "of " << c.data.size() << " bytes";
        EXPECT_TRUE(DeflateRaw(c.data) == compressed) << "a second call wrote other bytes";
    }
}

TEST(Deflate, ARepeatAtTheFarEdgeOfTheWindowCostsAFewBytes) {
    // Sent as literals the 258 bytes would take about 130 bytes; as one match, about 4.
    const std::string repeated = WindowEdgeRepeat();
    const size_t alone = DeflateRaw(repeated.substr(0, 32768)).size();
    EXPECT_LE(DeflateRaw(repeated).size(), alone + 16);
}

TEST(DeflateBase64, GivesTheStandardAlphabetWithPadding) {
    struct Case {
        std::string data;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {EveryByteValue(),
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4"
         "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3Bx"
         "cnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmq"
         "q6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj"
         "5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Base64(c.data), c.encoded) << c.data.size() << " bytes";
}

}  // namespace
}  // namespace kwstats::test
