/*
 * Byte-string helpers that work in place or in buffers the caller supplies. InfoString_Lookup
 * walks the pairs of an info string in order, unpacking each into a scratch key and the caller's
 * value buffer, and matches keys through Text_CompareNoCase, which is Text_CompareNoCaseN with a
 * large fixed bound. The other functions stand alone.
 */
#include "common/text.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kw {

void Text_CopyBounded(char* dest, const char* src, int32_t destSize) {
    if (destSize < 1) return;
    const auto limit = static_cast<size_t>(destSize - 1);
    const size_t length = strnlen(src, limit);
    std::memcpy(dest, src, length);
    // With destSize 8 and "abc", limit is 7 and length 3, so 5 zero bytes follow the text,
    // terminator included.
    std::memset(dest + length, 0, limit - length + 1);
}

int32_t Text_CompareNoCaseN(const char* s1, const char* s2, uint32_t n) {
    for (uint32_t compared = 0; compared < n; ++compared) {
        int c1 = static_cast<signed char>(s1[compared]);
        int c2 = static_cast<signed char>(s2[compared]);
        if (c1 != c2) {
            // Folding waits for a mismatch; '_' (95) sorts above 'a', which folds to 65.
            if (c1 >= 'a' && c1 <= 'z') c1 -= 'a' - 'A';
            if (c2 >= 'a' && c2 <= 'z') c2 -= 'a' - 'A';
            if (c1 != c2) return c1 > c2 ? 1 : -1;
        }
        if (c1 == 0) return 0;
    }
    return 0;
}

int32_t Text_CompareNoCase(const char* s1, const char* s2) {
    if (s1 == nullptr || s2 == nullptr) return -1;
    return Text_CompareNoCaseN(s1, s2, 99999);
}

char* Text_StripColors(char* s) {
    const char* in = s;
    char* out = s;
    while (*in != '\0') {
        // In "^^1a" the first caret is kept, since another caret follows it, and "^1" is dropped,
        // leaving "^a".
        if (in[0] == '^' && in[1] != '\0' && in[1] != '^') {
            in += 2;
            continue;
        }
        const auto c = static_cast<unsigned char>(*in);
        if (c >= 32 && c <= 126) *out++ = *in;
        ++in;
    }
    *out = '\0';
    return s;
}

const char* InfoString_Lookup(const char* info, const char* key, InfoValue& valueBuffer) {
    if (info == nullptr || key == nullptr) return "";
    if (std::strlen(info) > static_cast<size_t>(INFO_STRING_MAX_CHARS)) return nullptr;

    char* value = valueBuffer.data();
    // Keys and values are never longer than the info string itself, which fits.
    InfoValue scratchKey;

    const char* p = info;
    if (*p == '\\') ++p;
    for (;;) {
        size_t keyLength = 0;
        while (*p != '\\') {
            if (*p == '\0') return "";
            scratchKey[keyLength++] = *p++;
        }
        scratchKey[keyLength] = '\0';
        ++p;

        size_t valueLength = 0;
        while (*p != '\\' && *p != '\0')
            value[valueLength++] = *p++;
        value[valueLength] = '\0';

        // The first match wins. A pair that does not match leaves its value behind until the next
        // pair overwrites it, so the buffer may have changed even when "" is returned.
        if (Text_CompareNoCase(key, scratchKey.data()) == 0) return value;
        if (*p == '\0') return "";
        ++p;
    }
}

int32_t Text_ParseInt32(const char* text) {
    return static_cast<int32_t>(std::strtoll(text, nullptr, 10));
}

}  // namespace kw
