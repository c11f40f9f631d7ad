/*
 * Reads bytes, integers, strings and raw blocks from a message. The integer readers take their
 * bits through BitMsg_ReadBits, which advances the shared position, and check for the end only
 * afterwards, so the position moves even when they return -1. Strings and blocks are built from
 * BitMsg_ReadByte and inherit that behaviour.
 */
#include "msg/message_buffer.h"

#include <array>
#include <cstddef>

#include "msg/huffman.h"

namespace kw {

namespace {

// Without a terminator it stops after N - 1 characters and leaves the rest of the string unread in
// the message.
template <size_t N>
const char* ReadStringInto(MessageBuffer& msg, std::array<char, N>& buffer, bool keepHighBytes) {
    for (size_t l = 0; l < N - 1; ++l) {
        const int32_t c = BitMsg_ReadByte(msg);
        if (c == 0 || c == -1) {
            buffer[l] = '\0';
            return buffer.data();
        }
        const bool replaced = c == '%' || (!keepHighBytes && c > 127);
        buffer[l] = static_cast<char>(replaced ? '.' : c);
    }
    buffer[N - 1] = '\0';
    return buffer.data();
}

}  // namespace

void BitMsg_Init(MessageBuffer& msg, uint8_t* data, int32_t capacity) {
    // The size becomes 0 too, so reads count as past the end until the caller sets it.
    msg = MessageBuffer{};
    msg.data = data;
    msg.capacity = capacity;
}

int32_t BitMsg_ReadRawBit(const uint8_t* data, int32_t capacity, int32_t& bitPos) {
    const int32_t byteIndex = bitPos >> 3;
    const int32_t bit = byteIndex < capacity ? (data[byteIndex] >> (bitPos & 7)) & 1 : 0;
    ++bitPos;
    return bit;
}

uint64_t BitMsg_LoadWordNearEnd(const uint8_t* data, int32_t capacity, int32_t index) {
    uint64_t word = 0;
    for (int32_t k = 0; k < BIT_WINDOW_BYTES; ++k) {
        // Compared in 64 bits: an index near the largest position must not wrap.
        const int64_t at = int64_t{index} + k;
        // With capacity 10 and index 6, bytes 6..9 fill the low 32 bits and the rest stay zero.
        if (at >= 0 && at < capacity) word |= uint64_t{data[at]} << (8 * k);
    }
    return word;
}

int32_t BitMsg_ReadByte(MessageBuffer& msg) {
    // The mask turns the escape symbol, 256, into 0.
    const int32_t value = BitMsg_ReadBits(msg, 8) & 0xFF;
    return BitMsg_PastEnd(msg) ? -1 : value;
}

int32_t BitMsg_ReadShort(MessageBuffer& msg) {
    const int32_t value = BitMsg_ReadBits(msg, 16);
    // The cast gives the sign: 0xFFFE becomes -2. A stored 0xFFFF also yields -1, so
    // BitMsg_PastEnd has to tell the two apart.
    return BitMsg_PastEnd(msg) ? -1 : static_cast<int16_t>(value & 0xFFFF);
}

int32_t BitMsg_ReadLong(MessageBuffer& msg) {
    const int32_t value = BitMsg_ReadBits(msg, 32);
    return BitMsg_PastEnd(msg) ? -1 : value;
}

const char* BitMsg_ReadString(MessageBuffer& msg, StringBuffer& out) {
    return ReadStringInto(msg, out, false);
}

const char* BitMsg_ReadBigString(MessageBuffer& msg, BigStringBuffer& out) {
    return ReadStringInto(msg, out, true);
}

void BitMsg_ReadData(MessageBuffer& msg, uint8_t* dest, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        dest[i] = static_cast<uint8_t>(BitMsg_ReadByte(msg) & 0xFF);
    }
}

}  // namespace kw
