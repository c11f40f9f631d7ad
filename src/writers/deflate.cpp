#include "writers/deflate.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kwstats {

namespace {

constexpr uint32_t kWindow = 32768;
constexpr uint32_t kMinMatch = 3;
constexpr uint32_t kMaxMatch = 258;
constexpr uint32_t kHashBits = 16;
constexpr uint32_t kNone = UINT32_MAX;
// The chain walk is bounded so that the time stays linear in the input (256: within a
// per cent of walking four times as far on columns of numbers, at two thirds of the time).
// A match this long ends the walk and is sent without a lazy look; after one this long
// the lazy look walks a quarter as far.
constexpr int kMaxChain = 256;
constexpr uint32_t kNiceMatch = 258;
constexpr uint32_t kGoodMatch = 32;
// A 3-byte match this far back costs more bits than its three literals.
constexpr uint32_t kTooFar = 4096;
// Tokens per block: small enough that the codes follow the data, large enough that the
// header (about 60 to 100 bytes) is a small part of it.
constexpr size_t kBlockTokens = 65536;
constexpr size_t kMaxStored = 65535;

constexpr size_t kLitLenCodes = 286;
constexpr size_t kDistCodes = 30;
constexpr size_t kCodeLengthCodes = 19;
constexpr size_t kEndOfBlock = 256;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which the header gives the code-length code's lengths.
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// A literal (distance 0) or a match of `length` bytes `distance` back.
struct Token {
    uint16_t length;  // the byte itself for a literal
    uint16_t distance;
};

// The code whose base is the largest not above the value.
template <size_t N>
size_t CodeOf(const std::array<uint16_t, N>& base, uint32_t value) {
    return static_cast<size_t>(std::upper_bound(base.begin(), base.end(), value) - base.begin()) -
           1;
}

// Code lengths for the frequencies, none above `limit`, by package-merge: optimal under the
// limit, with ties broken by symbol so that every build gives the same lengths. A single
// used symbol gets a partner of its own, since some inflaters reject a code of one length-1
// word; no used symbol at all (a block without matches) gives two length-1 words too, as
// the format needs at least one distance code.
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& freq, int limit) {
    std::vector<uint8_t> lengths(freq.size(), 0);
    std::vector<int> used;
    for (size_t s = 0; s < freq.size(); ++s)
        if (freq[s] > 0) used.push_back(static_cast<int>(s));
    if (used.size() < 2) {
        const int only = used.empty() ? 0 : used[0];
        lengths[static_cast<size_t>(only)] = 1;
        lengths[only == 0 ? 1 : 0] = 1;
        return lengths;
    }
    std::sort(used.begin(), used.end(), [&](int a, int b) {
        return freq[static_cast<size_t>(a)] != freq[static_cast<size_t>(b)]
                   ? freq[static_cast<size_t>(a)] < freq[static_cast<size_t>(b)]
                   : a < b;
    });

    // Nodes are leaves (symbol >= 0) or packages of two items of the level below.
    struct Node {
        uint64_t weight;
        int symbol;
        int left;
        int right;
    };
    std::vector<Node> nodes;
    std::vector<int> leaves;
    for (int s : used) {
        leaves.push_back(static_cast<int>(nodes.size()));
        nodes.push_back({freq[static_cast<size_t>(s)], s, -1, -1});
    }
    std::vector<int> list = leaves;
    for (int level = 1; level < limit; ++level) {
        std::vector<int> packages;
        for (size_t i = 0; i + 1 < list.size(); i += 2) {
            packages.push_back(static_cast<int>(nodes.size()));
            const uint64_t weight = nodes[static_cast<size_t>(list[i])].weight +
                                    nodes[static_cast<size_t>(list[i + 1])].weight;
            nodes.push_back({weight, -1, list[i], list[i + 1]});
        }
        // Merge, a leaf before a package of the same weight.
        std::vector<int> merged;
        size_t a = 0, b = 0;
        while (a < leaves.size() || b < packages.size()) {
            const bool takeLeaf =
                b == packages.size() ||
                (a < leaves.size() && nodes[static_cast<size_t>(leaves[a])].weight <=
                                          nodes[static_cast<size_t>(packages[b])].weight);
            merged.push_back(takeLeaf ? leaves[a++] : packages[b++]);
        }
        list = std::move(merged);
    }
    // Every time a leaf is inside one of the first 2n - 2 items, its code is a bit longer.
    std::vector<int> stack(list.begin(),
                           list.begin() + static_cast<std::ptrdiff_t>(2 * used.size() - 2));
    while (!stack.empty()) {
        const Node& node = nodes[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (node.symbol >= 0) {
            ++lengths[static_cast<size_t>(node.symbol)];
        } else {
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
    return lengths;
}

// Canonical codes (RFC 1951 3.2.2), bit-reversed since the stream sends them first bit first.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::array<uint16_t, 16> count{};
    for (uint8_t length : lengths)
        ++count[length];
    count[0] = 0;
    std::array<uint16_t, 16> next{};
    uint32_t code = 0;
    for (size_t bits = 1; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = static_cast<uint16_t>(code);
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] == 0) continue;
        uint32_t value = next[lengths[s]]++;
        uint32_t reversed = 0;
        for (int i = 0; i < lengths[s]; ++i) {
            reversed = reversed << 1 | (value & 1);
            value >>= 1;
        }
        codes[s] = static_cast<uint16_t>(reversed);
    }
    return codes;
}

class BitWriter {
  public:
    explicit BitWriter(std::string& out) : out_(out) {}

    void Put(uint32_t bits, int count) {
        buffer_ |= static_cast<uint64_t>(bits) << filled_;
        filled_ += count;
        while (filled_ >= 8) {
            out_.push_back(static_cast<char>(buffer_ & 0xff));
            buffer_ >>= 8;
            filled_ -= 8;
        }
    }
    void AlignToByte() {
        if (filled_ > 0) Put(0, 8 - filled_);
    }
    int Pending() const { return filled_; }
    // Raw bytes, on a byte boundary.
    void Append(const uint8_t* bytes, size_t count) {
        out_.append(reinterpret_cast<const char*>(bytes), count);
    }

  private:
    std::string& out_;
    uint64_t buffer_ = 0;
    int filled_ = 0;
};

// One run-length symbol of the code lengths: 0-15 a length, 16-18 a repeat with its extra bits.
struct LengthSymbol {
    uint8_t symbol;
    uint8_t extra;
};

// The extra bits after a code-length symbol: the count of a repeat.
int RepeatBits(uint8_t symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// The literal/length and distance lengths as one sequence, runs shortened with 16, 17, 18.
std::vector<LengthSymbol> RunLengths(const std::vector<uint8_t>& lengths) {
    std::vector<LengthSymbol> symbols;
    for (size_t at = 0; at < lengths.size();) {
        const uint8_t value = lengths[at];
        size_t run = 1;
        while (at + run < lengths.size() && lengths[at + run] == value)
            ++run;
        at += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138))
                symbols.push_back({18, static_cast<uint8_t>(std::min<size_t>(run, 138) - 11)});
            if (run >= 3) {
                symbols.push_back({17, static_cast<uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            symbols.push_back({value, 0});
            --run;
            for (; run >= 3; run -= std::min<size_t>(run, 6))
                symbols.push_back({16, static_cast<uint8_t>(std::min<size_t>(run, 6) - 3)});
        }
        for (; run > 0; --run)
            symbols.push_back({value, 0});
    }
    return symbols;
}

class Encoder {
  public:
    Encoder(std::string_view data, std::string& out)
        : data_(reinterpret_cast<const uint8_t*>(data.data())),
          size_(static_cast<uint32_t>(data.size())),
          bits_(out),
          head_(size_t{1} << kHashBits, kNone),
          prev_(kWindow, kNone) {
        tokens_.reserve(kBlockTokens);
    }

    void Run() {
        // Lazy matching: a match found at one byte is sent only when the next byte does
        // not start a longer one; otherwise the byte goes as a literal.
        uint32_t pendingLength = 0, pendingDistance = 0;
        bool pendingByte = false;
        for (uint32_t pos = 0; pos < size_;) {
            uint32_t length = 0, distance = 0;
            if (pendingLength < kNiceMatch) FindMatch(pos, pendingLength, length, distance);
            Insert(pos);
            if (pendingLength >= kMinMatch && length <= pendingLength) {
                const uint32_t end = pos - 1 + pendingLength;
                for (uint32_t p = pos + 1; p < end; ++p)
                    Insert(p);
                Add({static_cast<uint16_t>(pendingLength), static_cast<uint16_t>(pendingDistance)},
                    pendingLength);
                pos = end;
                pendingLength = 0;
                pendingByte = false;
            } else {
                if (pendingByte) Add({data_[pos - 1], 0}, 1);
                pendingLength = length;
                pendingDistance = distance;
                pendingByte = true;
                ++pos;
            }
        }
        if (pendingByte) Add({data_[size_ - 1], 0}, 1);
        FlushBlock(true);
        bits_.AlignToByte();
    }

  private:
    uint32_t Hash(uint32_t pos) const {
        const uint32_t three = data_[pos] | data_[pos + 1] << 8 | data_[pos + 2] << 16;
        return (three * 2654435761u) >> (32 - kHashBits);
    }

    // Positions are inserted in order and each is looked up before it is inserted, so the
    // slot of a position still in the window has not been reused yet.
    void Insert(uint32_t pos) {
        if (pos + kMinMatch > size_) return;
        const uint32_t hash = Hash(pos);
        prev_[pos % kWindow] = head_[hash];
        head_[hash] = pos;
    }

    // The longest match at `pos` longer than `shorter`, walking the chain of its hash.
    void FindMatch(uint32_t pos, uint32_t shorter, uint32_t& length, uint32_t& distance) const {
        if (pos + kMinMatch > size_) return;
        const uint32_t limit = std::min(kMaxMatch, size_ - pos);
        uint32_t best = std::max(shorter, kMinMatch - 1);
        if (best >= limit) return;
        int chain = shorter >= kGoodMatch ? kMaxChain / 4 : kMaxChain;
        const uint8_t* here = data_ + pos;
        for (uint32_t cand = head_[Hash(pos)]; cand != kNone && pos - cand <= kWindow && chain > 0;
             cand = prev_[cand % kWindow], --chain) {
            const uint8_t* there = data_ + cand;
            if (there[best] != here[best] || there[0] != here[0]) continue;
            uint32_t n = 0;
            while (n < limit && there[n] == here[n])
                ++n;
            if (n > best && !(n == kMinMatch && pos - cand > kTooFar)) {
                best = n;
                length = n;
                distance = pos - cand;
                if (n >= kNiceMatch || n == limit) break;
            }
        }
    }

    void Add(Token token, uint32_t bytes) {
        tokens_.push_back(token);
        blockEnd_ += bytes;
        if (tokens_.size() == kBlockTokens) FlushBlock(false);
    }

    // Sends the block in whichever of the three forms is shortest.
    void FlushBlock(bool final) {
        std::vector<uint32_t> litFreq(kLitLenCodes, 0), distFreq(kDistCodes, 0);
        for (const Token& t : tokens_) {
            if (t.distance == 0) {
                ++litFreq[t.length];
            } else {
                ++litFreq[257 + CodeOf(kLengthBase, t.length)];
                ++distFreq[CodeOf(kDistBase, t.distance)];
            }
        }
        litFreq[kEndOfBlock] = 1;

        const std::vector<uint8_t> litLengths = CodeLengths(litFreq, 15);
        const std::vector<uint8_t> distLengths = CodeLengths(distFreq, 15);
        size_t litCount = kLitLenCodes, distCount = kDistCodes;
        while (litLengths[litCount - 1] == 0)
            --litCount;
        while (distLengths[distCount - 1] == 0)
            --distCount;
        std::vector<uint8_t> all(litLengths.begin(),
                                 litLengths.begin() + static_cast<std::ptrdiff_t>(litCount));
        all.insert(all.end(), distLengths.begin(),
                   distLengths.begin() + static_cast<std::ptrdiff_t>(distCount));
        const std::vector<LengthSymbol> runs = RunLengths(all);
        std::vector<uint32_t> clFreq(kCodeLengthCodes, 0);
        for (const LengthSymbol& r : runs)
            ++clFreq[r.symbol];
        const std::vector<uint8_t> clLengths = CodeLengths(clFreq, 7);
        size_t clCount = kCodeLengthCodes;
        while (clCount > 4 && clLengths[kCodeLengthOrder[clCount - 1]] == 0)
            --clCount;

        // The fixed code: literals 0-143 in 8 bits, 144-255 in 9, 256-279 in 7, 280-287 in 8.
        std::vector<uint8_t> fixedLit(288, 8), fixedDist(kDistCodes, 5);
        std::fill(fixedLit.begin() + 144, fixedLit.begin() + 256, 9);
        std::fill(fixedLit.begin() + 256, fixedLit.begin() + 280, 7);

        uint64_t dynamicBits = 3 + 14 + 3 * clCount, fixedBits = 3;
        for (const LengthSymbol& r : runs)
            dynamicBits += clLengths[r.symbol] + RepeatBits(r.symbol);
        for (size_t s = 0; s < kLitLenCodes; ++s) {
            const uint64_t extra = s > kEndOfBlock ? kLengthExtra[s - 257] : 0;
            dynamicBits += litFreq[s] * (litLengths[s] + extra);
            fixedBits += litFreq[s] * (fixedLit[s] + extra);
        }
        for (size_t s = 0; s < kDistCodes; ++s) {
            dynamicBits += distFreq[s] * (distLengths[s] + kDistExtra[s]);
            fixedBits += distFreq[s] * (fixedDist[s] + kDistExtra[s]);
        }
        // Stored blocks: the header, the padding to a byte, LEN and NLEN, the bytes.
        const uint32_t storedSize = blockEnd_ - blockStart_;
        uint64_t storedBits = 0;
        int pending = bits_.Pending();
        for (uint32_t left = storedSize;;) {
            const uint32_t chunk = std::min<uint32_t>(left, kMaxStored);
            storedBits += 3 + (8 - (pending + 3) % 8) % 8 + 32 + 8 * uint64_t{chunk};
            pending = 0;
            left -= chunk;
            if (left == 0) break;
        }

        if (storedBits < dynamicBits && storedBits < fixedBits) {
            WriteStored(final);
        } else if (fixedBits <= dynamicBits) {
            bits_.Put(final ? 1 : 0, 1);
            bits_.Put(1, 2);
            WriteTokens(fixedLit, CanonicalCodes(fixedLit), fixedDist, CanonicalCodes(fixedDist));
        } else {
            bits_.Put(final ? 1 : 0, 1);
            bits_.Put(2, 2);
            bits_.Put(static_cast<uint32_t>(litCount - 257), 5);
            bits_.Put(static_cast<uint32_t>(distCount - 1), 5);
            bits_.Put(static_cast<uint32_t>(clCount - 4), 4);
            for (size_t i = 0; i < clCount; ++i)
                bits_.Put(clLengths[kCodeLengthOrder[i]], 3);
            const std::vector<uint16_t> clCodes = CanonicalCodes(clLengths);
            for (const LengthSymbol& r : runs) {
                bits_.Put(clCodes[r.symbol], clLengths[r.symbol]);
                bits_.Put(r.extra, RepeatBits(r.symbol));
            }
            WriteTokens(litLengths, CanonicalCodes(litLengths), distLengths,
                        CanonicalCodes(distLengths));
        }
        tokens_.clear();
        blockStart_ = blockEnd_;
    }

    void WriteTokens(const std::vector<uint8_t>& litLengths, const std::vector<uint16_t>& litCodes,
                     const std::vector<uint8_t>& distLengths,
                     const std::vector<uint16_t>& distCodes) {
        for (const Token& t : tokens_) {
            if (t.distance == 0) {
                bits_.Put(litCodes[t.length], litLengths[t.length]);
                continue;
            }
            const size_t lc = CodeOf(kLengthBase, t.length);
            bits_.Put(litCodes[257 + lc], litLengths[257 + lc]);
            bits_.Put(t.length - kLengthBase[lc], kLengthExtra[lc]);
            const size_t dc = CodeOf(kDistBase, t.distance);
            bits_.Put(distCodes[dc], distLengths[dc]);
            bits_.Put(t.distance - kDistBase[dc], kDistExtra[dc]);
        }
        bits_.Put(litCodes[kEndOfBlock], litLengths[kEndOfBlock]);
    }

    void WriteStored(bool final) {
        uint32_t at = blockStart_;
        do {
            const uint32_t chunk = std::min<uint32_t>(blockEnd_ - at, kMaxStored);
            const bool last = at + chunk == blockEnd_;
            bits_.Put(final && last ? 1 : 0, 1);
            bits_.Put(0, 2);
            bits_.AlignToByte();
            bits_.Put(chunk, 16);
            bits_.Put(~chunk & 0xffff, 16);
            bits_.Append(data_ + at, chunk);
            at += chunk;
        } while (at < blockEnd_);
    }

    const uint8_t* data_;
    uint32_t size_;
    BitWriter bits_;
    std::vector<uint32_t> head_;  // the latest position of each hash
    std::vector<uint32_t> prev_;  // the position before it with the same hash, by position
    std::vector<Token> tokens_;
    uint32_t blockStart_ = 0;  // the bytes the block's tokens stand for
    uint32_t blockEnd_ = 0;
};

}  // namespace

std::string DeflateRaw(std::string_view data) {
    std::string out;
    Encoder(data, out).Run();
    return out;
}

}  // namespace kwstats
