// UTF-8 as the writers read it: one character at a time, with a byte that starts no
// valid sequence (a stray continuation, an overlong form, a surrogate, a cut sequence)
// told apart, so that each writer can replace or count it.

#ifndef KETTLEWICK_WRITERS_UTF8_H_
#define KETTLEWICK_WRITERS_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kwstats {

struct Utf8Char {
    uint32_t code;  // the code point
    size_t length;  // its bytes (1..4), or 0 when the bytes at that place are not UTF-8
};

// The character at `at` (< text.size()).
inline Utf8Char Utf8Decode(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t code = 0;
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80, code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800, code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000, code = lead & 0x07u;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) return {0, 0};
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0u) != 0x80u) return {0, 0};
        code = code << 6 | (byte(i) & 0x3fu);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {0, 0};
    return {code, length};
}

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_UTF8_H_
