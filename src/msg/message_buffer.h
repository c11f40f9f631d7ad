// One server message being read, and the primitives that read it.
//
// Every value is read with a width in bits: its odd bits (width % 8) come first as plain
// bits, least significant first, then its whole bytes as Huffman-coded symbols, least
// significant byte first. Bit k of the stream is bit (k & 7) of byte (k >> 3).
//
// The readers never fail. A read is past the end when readCount > size afterwards; a
// value whose last bit is the message's last bit already counts as past the end. Bits
// beyond the byte array read as zero.

#ifndef KETTLEWICK_MSG_MESSAGE_BUFFER_H_
#define KETTLEWICK_MSG_MESSAGE_BUFFER_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "msg/huffman.h"

namespace kw {

constexpr int32_t MAX_MSGLEN = 32768;
constexpr int32_t STRING_SIZE = 1024;
constexpr int32_t BIG_STRING_SIZE = 8192;

using StringBuffer = std::array<char, STRING_SIZE>;
using BigStringBuffer = std::array<char, BIG_STRING_SIZE>;

struct MessageBuffer {
    uint8_t* data;
    int32_t capacity;
    int32_t size;
    int32_t readCount;  // one more than the index of the byte holding the next unread bit
    int32_t bitPos;
};

// Sets every field to zero, then data and capacity.
void BitMsg_Init(MessageBuffer& msg, uint8_t* data, int32_t capacity);

inline bool BitMsg_PastEnd(const MessageBuffer& msg) {
    return msg.readCount > msg.size;
}

// Bytes a window load takes from the array.
constexpr int32_t BIT_WINDOW_BYTES = 8;

// The 8 bytes from byte `index` on, the first in the low bits; bytes outside the array
// (at or past `capacity`) read as zero. Out of line: only the last bytes of a full
// array take it.
uint64_t BitMsg_LoadWordNearEnd(const uint8_t* data, int32_t capacity, int32_t index);

inline uint64_t BitMsg_LoadWord(const uint8_t* data, int32_t capacity, int32_t index) {
    // One comparison, in 64 bits, covers a negative index (read as above 2^31) too.
    if (uint64_t{static_cast<uint32_t>(index)} + BIT_WINDOW_BYTES >
        uint64_t{static_cast<uint32_t>(capacity)}) [[unlikely]]
        return BitMsg_LoadWordNearEnd(data, capacity, index);
    uint64_t word = 0;
    std::memcpy(&word, data + index, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// At least the next 57 bits of the stream from bit `bitPos`, that bit in bit 0.
inline uint64_t BitMsg_Window(const uint8_t* data, int32_t capacity, int32_t bitPos) {
    return BitMsg_LoadWord(data, capacity, bitPos >> 3) >> (bitPos & 7);
}

// Bits a value of width 1..32 takes at most: 7 plain bits and three codes, or four codes.
constexpr uint32_t BIT_VALUE_MAX_BITS = 4 * HUFF_MAX_CODE_BITS;

// A value of `bits` (1..32) bits decoded from the front of `window`, and how many bits of
// the window it took.
struct DecodedValue {
    uint32_t value;
    uint32_t length;
};

inline DecodedValue BitMsg_DecodeValue(uint64_t window, uint32_t bits) {
    const uint32_t plainBits = bits & 7;
    uint32_t value = static_cast<uint32_t>(window) & ((1u << plainBits) - 1);
    uint32_t length = plainBits;
    window >>= plainBits;
    for (uint32_t shift = plainBits; shift < bits; shift += 8) {
        const uint32_t entry =
            huffmanDecodeTable[static_cast<size_t>(window) & (HUFF_TABLE_SIZE - 1)];
        const uint32_t codeLength = entry >> HUFF_ENTRY_LENGTH_SHIFT;
        // The escape symbol (256) is ORed in unmasked, like any other.
        value |= (entry & HUFF_ENTRY_SYMBOL_MASK) << shift;
        window >>= codeLength;
        length += codeLength;
    }
    return {value, length};
}

inline uint32_t BitMsg_SignExtend(uint32_t value, uint32_t bits) {
    if (bits < 32 && (value & (1u << (bits - 1))) != 0) value |= ~0u << bits;
    return value;
}

// Width 1..32; a negative width reads |width| bits and sign-extends them.
inline int32_t BitMsg_ReadBits(MessageBuffer& msg, int32_t width) {
    const bool isSigned = width < 0;
    const uint32_t bits = isSigned ? static_cast<uint32_t>(-width) : static_cast<uint32_t>(width);
    const DecodedValue decoded =
        BitMsg_DecodeValue(BitMsg_Window(msg.data, msg.capacity, msg.bitPos), bits);
    msg.bitPos += static_cast<int32_t>(decoded.length);
    msg.readCount = (msg.bitPos >> 3) + 1;
    return static_cast<int32_t>(isSigned ? BitMsg_SignExtend(decoded.value, bits) : decoded.value);
}

// A run of reads with the read position kept in locals: the bits ahead sit in a 64-bit
// window topped up from the message a word at a time, so a one-bit read is a shift and a
// mask. Store() writes the position back; nothing else may read the message meanwhile.
//
// A top-up ORs the next whole bytes in above the bits still held (the bits above those
// are zero, or already the stream's own), so it costs one load and no branch on the data,
// and leaves 56 to 63 bits.
class BitCursor {
  public:
    explicit BitCursor(MessageBuffer& msg)
        : msg_(msg),
          data_(msg.data),
          capacity_(msg.capacity),
          start_(msg.bitPos),
          next_(msg.bitPos >> 3) {
        TopUp();
        Consume(static_cast<uint32_t>(msg.bitPos) & 7);
    }

    // As BitMsg_ReadBits with a positive width.
    uint32_t Bits(uint32_t bits) {
        Reserve(BIT_VALUE_MAX_BITS);
        const DecodedValue decoded = BitMsg_DecodeValue(window_, bits);
        Consume(decoded.length);
        return decoded.value;
    }
    uint32_t Bit() {
        Reserve(1);
        const auto bit = static_cast<uint32_t>(window_) & 1;
        Consume(1);
        return bit;
    }
    // Makes at least `bits` (at most 56) bits available to the Take readers.
    void Reserve(uint32_t bits) {
        if (available_ < bits) TopUp();
    }
    // Reads within what Reserve made available, with no check of their own.
    uint32_t TakeBit() {
        const auto bit = static_cast<uint32_t>(window_) & 1;
        Consume(1);
        return bit;
    }
    uint32_t TakeBits(uint32_t bits) {
        const DecodedValue decoded = BitMsg_DecodeValue(window_, bits);
        Consume(decoded.length);
        return decoded.value;
    }

    // The bits ahead, first in bit 0: Available() of them are the stream's (those above may
    // be the stream's too, or zero). For decoders that look at several fields at once.
    uint64_t Peek() const { return window_; }
    uint32_t Available() const { return available_; }
    void Skip(uint32_t bits) { Consume(bits); }
    // Skips `skipBits`, then reads `plainBits` (0..7) plain bits and `codes` (0..4)
    // Huffman codes, as TakeBits with a width of plainBits + 8 * codes; all within what
    // Reserve made available.
    uint32_t TakeCodes(uint32_t skipBits, uint32_t plainBits, uint32_t codes) {
        uint64_t window = window_ >> skipBits;
        uint32_t value = static_cast<uint32_t>(window) & ((1u << plainBits) - 1);
        window >>= plainBits;
        uint32_t length = skipBits + plainBits;
        for (uint32_t shift = plainBits; codes > 0; --codes, shift += 8) {
            const uint32_t entry =
                huffmanDecodeTable[static_cast<size_t>(window) & (HUFF_TABLE_SIZE - 1)];
            const uint32_t codeLength = entry >> HUFF_ENTRY_LENGTH_SHIFT;
            value |= (entry & HUFF_ENTRY_SYMBOL_MASK) << shift;
            window >>= codeLength;
            length += codeLength;
        }
        Consume(length);
        return value;
    }
    // Carries on from where `copy`, a copy of this cursor made to read in locals, stopped.
    void Resume(const BitCursor& copy) {
        next_ = copy.next_;
        window_ = copy.window_;
        available_ = copy.available_;
    }

    // Skips zero bits, at most `limit` of them, and returns how many: the next bit is then
    // a one, or `limit` were skipped.
    uint32_t SkipZeros(uint32_t limit) {
        uint32_t skipped = 0;
        while (skipped < limit) {
            Reserve(BIT_VALUE_MAX_BITS);
            const auto zeros = static_cast<uint32_t>(std::countr_zero(window_));
            const uint32_t run = std::min(std::min(zeros, available_), limit - skipped);
            const bool oneFollows = run == zeros && zeros < available_;
            Consume(run);
            skipped += run;
            if (oneFollows) break;
        }
        return skipped;
    }
    // As BitMsg_ReadByte: -1 once the read is past the end of the message.
    int32_t Byte() {
        const auto value = static_cast<int32_t>(Bits(8) & 0xFF);
        return PastEnd() ? -1 : value;
    }
    bool PastEnd() const { return (BitPos() >> 3) + 1 > msg_.size; }

    // Writes the position back, and the read count if anything was read.
    void Store() {
        const int32_t bitPos = BitPos();
        if (bitPos == start_) return;
        msg_.bitPos = bitPos;
        msg_.readCount = (bitPos >> 3) + 1;
    }

  private:
    int32_t BitPos() const { return next_ * 8 - static_cast<int32_t>(available_); }
    void TopUp() {
        window_ |= BitMsg_LoadWord(data_, capacity_, next_) << available_;
        next_ += static_cast<int32_t>((63 - available_) >> 3);
        available_ |= 56;
    }
    void Consume(uint32_t bits) {
        window_ >>= bits;
        available_ -= bits;
    }

    MessageBuffer& msg_;
    const uint8_t* data_;
    int32_t capacity_;
    int32_t start_;
    // The byte after the window's counted bits: a read moves only the window and its
    // count, and the position is worked out when it is needed.
    int32_t next_;
    uint64_t window_ = 0;
    uint32_t available_ = 0;  // bits of window_ that are the stream's
};

int32_t BitMsg_ReadByte(MessageBuffer& msg);   // 0..255, or -1 past the end
int32_t BitMsg_ReadShort(MessageBuffer& msg);  // -32768..32767, or -1 past the end
int32_t BitMsg_ReadLong(MessageBuffer& msg);   // any value; -1 also past the end

// Up to 1023 characters; '%' and bytes above 127 become '.'. The string is written into
// `out`, and the result points there.
const char* BitMsg_ReadString(MessageBuffer& msg, StringBuffer& out);
// Up to 8191 characters; only '%' becomes '.'. Written into `out` as above.
const char* BitMsg_ReadBigString(MessageBuffer& msg, BigStringBuffer& out);

// Stores the low 8 bits of count byte reads (255 for a byte past the end).
void BitMsg_ReadData(MessageBuffer& msg, uint8_t* dest, int32_t count);

int32_t BitMsg_ReadRawBit(const uint8_t* data, int32_t capacity, int32_t& bitPos);

}  // namespace kw

#endif  // KETTLEWICK_MSG_MESSAGE_BUFFER_H_
