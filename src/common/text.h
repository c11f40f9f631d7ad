// Bounded copies, case-blind comparisons, colour stripping and info-string lookups.
//
// An info string is a run of backslash-separated keys and values ("\n\Bob\t\2"); the
// leading backslash is optional. All strings are zero-terminated byte strings.

#ifndef KETTLEWICK_COMMON_TEXT_H_
#define KETTLEWICK_COMMON_TEXT_H_

#include <array>
#include <cstdint>

namespace kw {

constexpr int32_t INFO_STRING_MAX_CHARS = 8191;

// Room for any value of an info string that InfoString_Lookup accepts.
using InfoValue = std::array<char, INFO_STRING_MAX_CHARS + 1>;

// Copies at most destSize - 1 characters, zero-fills the rest and always terminates.
// All destSize bytes are written.
void Text_CopyBounded(char* dest, const char* src, int32_t destSize);

// Compares at most n characters as signed bytes, folding only 'a'..'z' to upper case.
// Returns -1, 0 or 1.
int32_t Text_CompareNoCaseN(const char* s1, const char* s2, uint32_t n);

// Whole-string version of Text_CompareNoCaseN; a null string on either side gives -1.
int32_t Text_CompareNoCase(const char* s1, const char* s2);

// Removes "^x" colour codes and every byte outside 32..126, in place. Returns s.
char* Text_StripColors(char* s);

// Value of key in info, case-blind on the key. Returns "" when the key is absent (or
// either argument is null), and null when info is longer than INFO_STRING_MAX_CHARS.
// A value found is copied into `value` and the result points there.
const char* InfoString_Lookup(const char* info, const char* key, InfoValue& value);

// Decimal conversion like strtol on a 64-bit system, narrowed to 32 bits by wrapping:
// leading blanks and a sign accepted, stops at the first non-digit, 0 without digits.
// Both builds get the same answer for every text, out-of-range numbers included.
int32_t Text_ParseInt32(const char* text);

}  // namespace kw

#endif  // KETTLEWICK_COMMON_TEXT_H_
