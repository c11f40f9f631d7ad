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

#include <array>
#include <cstdint>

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

// Width 1..32; a negative width reads |width| bits and sign-extends them.
int32_t BitMsg_ReadBits(MessageBuffer& msg, int32_t width);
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
