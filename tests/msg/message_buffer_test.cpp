#include "msg/message_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msg/huffman.h"
#include "support/bit_writer.h"
#include "support/test_message.h"

namespace kw {
namespace {

using test::BitWriter;
using test::TestMessage;

// Raw bits that bring the writer to a byte boundary once `valueBits` more bits are written.
void AlignEndOfNextValue(BitWriter& w, int valueBits) {
    while ((w.bitCount() + valueBits) % 8 != 0)
        w.RawBit(0);
}

int CodeLength(int symbol) {
    return static_cast<int>(test::HuffmanCode(symbol).size());
}

TEST(BitMsgReadBits, WidthsAndSigns) {
    struct Case {
        uint32_t pattern;
        int writeWidth;
        int readWidth;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {0xFFFF, 16, -16, -1},     {0x7FFF, 16, -16, 32767},
        {0x8000, 16, -16, -32768}, {0xFFFF, 16, 16, 65535},
        {0x80, 8, -8, -128},       {0x7F, 8, -8, 127},
        {0xFF, 8, 8, 255},         {1, 1, 1, 1},
        {0x7F, 7, 7, 127},         {0x3FF, 10, 10, 1023},
        {0x1FFF, 13, 13, 8191},    {0xABCDEF, 24, 24, 0xABCDEF},
        {0xFFFFFFFF, 32, 32, -1},  {0x89ABCDEF, 32, 32, static_cast<int32_t>(0x89ABCDEFu)},
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Bits(c.pattern, c.writeWidth);
        w.Bits(0x155, 9);  // something after the value
        TestMessage m(w);
        EXPECT_EQ(BitMsg_ReadBits(m.msg(), c.readWidth), c.expected)
            << std::hex << c.pattern << " width " << std::dec << c.readWidth;
        EXPECT_EQ(m->readCount, (m->bitPos >> 3) + 1);
        EXPECT_EQ(BitMsg_ReadBits(m.msg(), 9), 0x155) << "value did not end where written";
    }
}

TEST(BitMsgReadBits, PlainBitsComeFirstLeastSignificantFirst) {
    // A 10-bit read: two plain bits, then one Huffman-coded byte for bits 2 to 9.
    BitWriter w;
    w.RawBit(1);
    w.RawBit(0);
    w.Symbol(0xC3);
    TestMessage m(w);
    EXPECT_EQ(BitMsg_ReadBits(m.msg(), 10), 1 | (0xC3 << 2));
    EXPECT_EQ(m->bitPos, 2 + CodeLength(0xC3));
}

TEST(BitMsgReadBits, EscapeSymbolIsOredUnmasked) {
    {
        BitWriter w;
        w.RawBit(1);
        w.RawBit(1);
        w.Symbol(HUFF_ESCAPE);
        TestMessage m(w);
        EXPECT_EQ(BitMsg_ReadBits(m.msg(), 10), 3 | (256 << 2));
    }
    {
        // 256 in the low byte sets bit 8; 0x80 in the high byte sets the sign bit.
        BitWriter w;
        w.Symbol(HUFF_ESCAPE);
        w.Symbol(0x80);
        TestMessage m(w);
        EXPECT_EQ(BitMsg_ReadBits(m.msg(), -16), static_cast<int32_t>(0xFFFF8100u));
    }
    {
        // The byte reader keeps only the low 8 bits.
        BitWriter w;
        w.Symbol(HUFF_ESCAPE);
        TestMessage m(w);
        EXPECT_EQ(BitMsg_ReadByte(m.msg()), 0);
    }
}

TEST(BitMsgReaders, ShortAndLongValues) {
    const std::vector<std::pair<int, int32_t>> shorts = {
        {0x8000, -32768}, {0x7FFF, 32767}, {0xFFFF, -1}, {0x1234, 0x1234}};
    for (const auto& [pattern, expected] : shorts) {
        BitWriter w;
        w.Short(pattern);
        TestMessage m(w);
        EXPECT_EQ(BitMsg_ReadShort(m.msg()), expected) << pattern;
    }
    BitWriter w;
    w.Long(static_cast<int32_t>(0x80000000u));
    w.Long(-1);
    TestMessage m(w);
    EXPECT_EQ(BitMsg_ReadLong(m.msg()), INT32_MIN);
    EXPECT_EQ(BitMsg_ReadLong(m.msg()), -1);
    EXPECT_FALSE(BitMsg_PastEnd(m.msg()));
}

// A value whose last bit is the last bit of the message already counts as past the end;
// one more byte in the message and the same value reads normally.
TEST(BitMsgReaders, ValueEndingOnTheLastBitIsPastTheEnd) {
    struct Case {
        const char* name;
        int width;
        uint32_t value;
        int32_t (*read)(MessageBuffer&);
    };
    const std::vector<Case> cases = {
        {"byte", 8, 0x20, BitMsg_ReadByte},
        {"short", 16, 0x0120, BitMsg_ReadShort},
        {"long", 32, 0x01020304, BitMsg_ReadLong},
    };
    for (const Case& c : cases) {
        int valueBits = 0;
        for (int shift = 0; shift < c.width; shift += 8)
            valueBits += CodeLength(static_cast<int>((c.value >> shift) & 0xFF));
        BitWriter w;
        AlignEndOfNextValue(w, valueBits);
        const int prefix = w.bitCount();
        w.Bits(c.value, c.width);
        ASSERT_EQ(w.bitCount() % 8, 0);
        const auto size = static_cast<int32_t>(w.bytes().size());

        for (const int32_t extra : {0, 1}) {
            TestMessage m(w, size + extra);
            for (int i = 0; i < prefix; ++i)
                BitMsg_ReadBits(m.msg(), 1);
            const int32_t result = c.read(m.msg());
            EXPECT_EQ(result, extra == 0 ? -1 : static_cast<int32_t>(c.value)) << c.name;
            // The bits are consumed either way.
            EXPECT_EQ(m->bitPos, 8 * size) << c.name;
            EXPECT_EQ(BitMsg_PastEnd(m.msg()), extra == 0) << c.name;
        }
    }
}

TEST(BitMsgReaders, PastTheEndOfAFullArrayReadsZeroBits) {
    // A full-size block of 0xFF bytes: reads that run off the array must not fault and
    // must see zero bits, exactly as if the array went on with zero bytes.
    std::vector<uint8_t> full(MAX_MSGLEN, 0xFF);
    std::vector<uint8_t> longer = full;
    longer.resize(MAX_MSGLEN + 64, 0);
    TestMessage exact(full, MAX_MSGLEN, MAX_MSGLEN);
    TestMessage reference(longer, MAX_MSGLEN, MAX_MSGLEN + 64);
    for (const int32_t start : {8 * MAX_MSGLEN - 5, 8 * MAX_MSGLEN, 8 * MAX_MSGLEN + 100}) {
        exact->bitPos = reference->bitPos = start;
        for (const int width : {3, 32, 8, -16, 32}) {
            EXPECT_EQ(BitMsg_ReadBits(exact.msg(), width), BitMsg_ReadBits(reference.msg(), width))
                << "start " << start << " width " << width;
            EXPECT_EQ(exact->bitPos, reference->bitPos);
        }
        EXPECT_EQ(BitMsg_ReadByte(exact.msg()), -1);
        EXPECT_EQ(BitMsg_ReadLong(exact.msg()), -1);
    }
}

TEST(BitMsgReadString, StopsAtZeroOrTheEndOfTheMessage) {
    BitWriter w;
    w.String("first");
    w.String("");
    w.Data({'a', 'b'});  // no terminator: the message ends inside the string
    TestMessage m(w, static_cast<int32_t>(w.bytes().size()));
    StringBuffer out;
    EXPECT_STREQ(BitMsg_ReadString(m.msg(), out), "first");
    EXPECT_STREQ(BitMsg_ReadString(m.msg(), out), "");
    // 'b' is inside the message unless its code ends on the message's last bit.
    EXPECT_STREQ(BitMsg_ReadString(m.msg(), out), w.bitCount() % 8 == 0 ? "a" : "ab");
    EXPECT_TRUE(BitMsg_PastEnd(m.msg()));
    EXPECT_STREQ(BitMsg_ReadString(m.msg(), out), "");
}

TEST(BitMsgReadString, PercentAndHighBytes) {
    BitWriter w;
    const std::vector<uint8_t> text = {'a', '%', 'b', 127, 128, 233, 255, 'z'};
    w.Data(text);
    w.Byte(0);
    w.Data(text);
    w.Byte(0);
    TestMessage m(w);
    StringBuffer out;
    BigStringBuffer bigOut;
    EXPECT_EQ(std::string(BitMsg_ReadString(m.msg(), out)), std::string("a.b\x7f...z"));
    EXPECT_EQ(std::string(BitMsg_ReadBigString(m.msg(), bigOut)),
              std::string("a.b\x7f\x80\xe9\xffz"));
}

TEST(BitMsgReadString, LimitsOfBothReaders) {
    struct Case {
        const char* (*read)(MessageBuffer&);
        size_t limit;
    };
    static StringBuffer out;
    static BigStringBuffer bigOut;
    const auto readString = [](MessageBuffer& msg) { return BitMsg_ReadString(msg, out); };
    const auto readBigString = [](MessageBuffer& msg) { return BitMsg_ReadBigString(msg, bigOut); };
    for (const Case& c : {Case{readString, 1023}, Case{readBigString, 8191}}) {
        std::string exact(c.limit, 'x');
        exact[0] = 'A';
        exact[c.limit - 1] = 'Z';
        std::string over(c.limit + 5, 'y');
        over.replace(c.limit, 5, "tail1");

        BitWriter w;
        w.String(exact);
        w.String(over);
        w.String("next");
        TestMessage m(w);
        // Exactly at the limit: all characters; the terminator stays behind and reads as an
        // empty string.
        EXPECT_EQ(std::string(c.read(m.msg())), exact);
        EXPECT_EQ(std::string(c.read(m.msg())), "");
        // Over the limit: the first `limit` characters, then the rest.
        EXPECT_EQ(std::string(c.read(m.msg())), over.substr(0, c.limit));
        EXPECT_EQ(std::string(c.read(m.msg())), "tail1");
        EXPECT_EQ(std::string(c.read(m.msg())), "next");
        EXPECT_FALSE(BitMsg_PastEnd(m.msg()));
    }
}

TEST(BitMsgReadData, CountsAndBytesPastTheEnd) {
    BitWriter w;
    w.Data({1, 2, 200});
    TestMessage m(w, static_cast<int32_t>(w.bytes().size()) + 1);

    std::vector<uint8_t> out(6, 0xAA);
    BitMsg_ReadData(m.msg(), out.data(), 0);
    BitMsg_ReadData(m.msg(), out.data(), -3);
    EXPECT_EQ(m->readCount, 0);
    EXPECT_EQ(m->bitPos, 0);
    EXPECT_EQ(out, std::vector<uint8_t>(6, 0xAA));

    // The message holds three bytes and a spare zero byte: everything read past its end
    // is stored as 255.
    BitMsg_ReadData(m.msg(), out.data(), 5);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(out[2], 200);
    EXPECT_EQ(out[4], 255);
    EXPECT_EQ(out[5], 0xAA);
}

TEST(BitMsgReadRawBit, NumbersBitsFromTheLeastSignificant) {
    const std::vector<uint8_t> data = {0x05, 0x80};
    int32_t pos = 0;
    std::vector<int32_t> bits;
    for (int i = 0; i < 20; ++i)
        bits.push_back(BitMsg_ReadRawBit(data.data(), 2, pos));
    const std::vector<int32_t> expected = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(bits, expected);
    EXPECT_EQ(pos, 20);
}

// The writer and the reader agree on long runs of random values of every width.
TEST(BitMsgReadBits, RoundTripsRandomValues) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        BitWriter w;
        std::vector<std::pair<int, uint32_t>> values;
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            const int width = 1 + static_cast<int>(rng() % 32);
            const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
            const uint32_t value = rng() & mask;
            const bool isSigned = (rng() & 1) != 0;
            w.Bits(value, width);
            values.emplace_back(isSigned ? -width : width, value);
        }
        TestMessage m(w);
        for (const auto& [width, value] : values) {
            const int bits = width < 0 ? -width : width;
            auto expected = static_cast<int32_t>(value);
            if (width < 0 && bits < 32 && (value >> (bits - 1)) != 0) {
                expected = static_cast<int32_t>(value | (~0u << bits));
            }
            ASSERT_EQ(BitMsg_ReadBits(m.msg(), width), expected) << width;
        }
        EXPECT_EQ(m->bitPos, w.bitCount());
    }
}

// The cursor tops its window up a word at a time, above the bits it still holds: from
// any bit, in arrays shorter than one load and at the end of a full one, it must read
// what BitMsg_ReadBits reads and leave the message where BitMsg_ReadBits would.
TEST(BitCursor, ReadsAsBitMsgReadBitsFromAnyBitAndOffTheEnd) {
    std::mt19937 rng(20261217);
    for (const int32_t capacity : {3, 7, 8, 9, 64, MAX_MSGLEN}) {
        std::vector<uint8_t> bytes(static_cast<size_t>(capacity));
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(rng());
        const int32_t endBit = 8 * capacity;
        for (const int32_t start : {0, 1, 5, 7, 9, endBit - 90, endBit - 13, endBit - 1, endBit + 3}) {
            if (start < 0) continue;
            SCOPED_TRACE(testing::Message() << "capacity " << capacity << " start " << start);
            TestMessage viaCursor(bytes, capacity, capacity);
            TestMessage reference(bytes, capacity, capacity);
            viaCursor->bitPos = reference->bitPos = start;
            BitCursor cursor(viaCursor.msg());
            for (int read = 0; read < 40; ++read) {
                const int width = 1 + static_cast<int>(rng() % 32);
                ASSERT_EQ(static_cast<int32_t>(cursor.Bits(static_cast<uint32_t>(width))),
                          BitMsg_ReadBits(reference.msg(), width))
                    << "read " << read << " width " << width;
                ASSERT_EQ(cursor.PastEnd(), BitMsg_PastEnd(reference.msg())) << "read " << read;
            }
            cursor.Store();
            EXPECT_EQ(viaCursor->bitPos, reference->bitPos);
            EXPECT_EQ(viaCursor->readCount, reference->readCount);
        }
    }
}

}  // namespace
}  // namespace kw
