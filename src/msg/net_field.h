// One row of a net field table: which 32-bit word of a record a delta row writes, and how
// many bits it takes on the wire (0 for the float encoding, negative for a signed value).

#ifndef KETTLEWICK_MSG_NET_FIELD_H_
#define KETTLEWICK_MSG_NET_FIELD_H_

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kw {

struct NetField {
    const char* fieldName;
    int32_t offset;  // byte offset of the field's 32-bit word in the record
    int32_t bits;
};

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

}  // namespace kw

#endif  // KETTLEWICK_MSG_NET_FIELD_H_
