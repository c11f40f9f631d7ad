// One row of a net field table: which 32-bit word of a record a delta row writes, and how
// many bits it takes on the wire (0 for the float encoding, negative for a signed value).

#ifndef KETTLEWICK_MSG_NET_FIELD_H_
#define KETTLEWICK_MSG_NET_FIELD_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kw {

struct NetField {
    char fieldName[24];  // as the wire format's tables name it: "pos.trBase[1]"
    int32_t offset;      // byte offset of the field's 32-bit word in the record
    int32_t bits;
};

// Rows of a net field table, one line each, for the record named by KW_NET_RECORD: the
// name and the offset come from the same tokens, so they cannot disagree.
#define KW_NET_OFFSET(member) static_cast<int32_t>(offsetof(KW_NET_RECORD, member))
#define KW_NET_INNER(outer, inner) \
    static_cast<int32_t>(offsetof(decltype(KW_NET_RECORD::outer), inner))
#define KW_FIELD(member, bits) NetField{#member, KW_NET_OFFSET(member), bits}
#define KW_ELEMENT(member, index, bits) \
    NetField{#member "[" #index "]", KW_NET_OFFSET(member) + (index) * 4, bits}
#define KW_NESTED(outer, inner, bits) \
    NetField{#outer "." #inner, KW_NET_OFFSET(outer) + KW_NET_INNER(outer, inner), bits}
#define KW_NESTED_ELEMENT(outer, inner, index, bits)                  \
    NetField{#outer "." #inner "[" #index "]",                        \
             KW_NET_OFFSET(outer) + KW_NET_INNER(outer, inner) + (index) * 4, bits}

// Every row names a whole 32-bit word inside the record (a missing row would read as an
// empty name at offset 0).
template <typename Record, size_t N>
constexpr bool NetFields_AreWellFormed(const std::array<NetField, N>& rows) {
    for (const NetField& row : rows) {
        if (row.fieldName[0] == '\0' || row.offset < 0 || row.offset % 4 != 0 ||
            static_cast<size_t>(row.offset) + 4 > sizeof(Record) || row.bits < -32 ||
            row.bits > 32)
            return false;
    }
    return true;
}

// The records are plain runs of 32-bit words, so a row reads and writes its word as raw
// bits, whatever the field's declared type.
template <typename Record>
uint32_t Record_GetWord(const Record& record, int32_t offset) {
    static_assert(std::is_trivially_copyable_v<Record>);
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof word);
    return word;
}

template <typename Record>
void Record_SetWord(Record& record, int32_t offset, uint32_t word) {
    static_assert(std::is_trivially_copyable_v<Record>);
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &word, sizeof word);
}

// Copies a whole record as straight-line 16-byte moves. A plain assignment of these
// sizes becomes a string-move instruction, whose start-up costs more than the copy.
template <typename Record>
void Record_Copy(Record& to, const Record& from) {
    static_assert(std::is_trivially_copyable_v<Record>);
    constexpr size_t kChunk = 16;
    auto* out = reinterpret_cast<unsigned char*>(&to);
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
#pragma GCC unroll 128
    for (size_t at = 0; at + kChunk <= sizeof(Record); at += kChunk)
        std::memcpy(out + at, in + at, kChunk);
    constexpr size_t kTail = sizeof(Record) % kChunk;
    if constexpr (kTail != 0)
        std::memcpy(out + sizeof(Record) - kTail, in + sizeof(Record) - kTail, kTail);
}

}  // namespace kw

#endif  // KETTLEWICK_MSG_NET_FIELD_H_
