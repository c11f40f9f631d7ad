/*
 * Checks the text helpers: bounded copying, case-blind comparison, colour stripping, info string
 * lookup and integer parsing. Most tests run a table of inputs through one function and compare
 * exact results, down to the bytes around a buffer or the pointer returned. The functions write
 * into storage the caller provides, so the tests own every buffer and no state passes from one
 * test to another.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw {
namespace {

TEST(TextCopyBounded, TruncatesZeroFillsAndTerminates) {
    struct Case {
        std::string source;
        std::string expected;  // all four destination bytes
    };
    // The explicit length 4 keeps the zero bytes, which a plain literal conversion would cut at
    // the first one.
    const std::vector<Case> cases = {
        {"abcdef", std::string("abc\0", 4)},
        {"abc", std::string("abc\0", 4)},
        {"a", std::string("a\0\0\0", 4)},
        {"", std::string(4, '\0')},
    };
    for (const Case& c : cases) {
        // Six bytes are offered as four, so the last two X's show any write past the size.
        // "abcdef" keeps three characters and a terminator; "a" has the rest filled with zeros.
        std::string dest(6, 'X');
        Text_CopyBounded(dest.data(), c.source.c_str(), 4);
        EXPECT_EQ(dest.substr(0, 4), c.expected) << c.source;
        EXPECT_EQ(dest.substr(4), "XX") << "wrote past the destination size";
    }
    // With size 1 there is room for the terminator alone.
    char one = 'X';
    Text_CopyBounded(&one, "abc", 1);
    EXPECT_EQ(one, '\0');
}

TEST(TextCompareNoCase, FoldsOnlyLettersToUpperCase) {
    struct Case {
        const char* a;
        const char* b;
        uint32_t limit;
        int32_t expected;
    };
    // Folding to upper case decides where '_' (0x5f) sorts: above 'A' (0x41), though it is below
    // 'a' (0x61). A limit of 0 compares nothing and gives 0.
    const std::vector<Case> cases = {
        {"abc", "ABD", 2, 0},     {"abc", "ABD", 3, -1},  {"abc", "ab", 99, 1},
        {"ab", "abc", 99, -1},    {"xyz", "abc", 0, 0},   {"HeLLo", "hello", 99, 0},
        {"b", "A", 99, 1},        {"_", "a", 99, 1},      {"_", "Z", 99, 1},
        {"\xe9", "a", 99, -1},  // bytes above 127 are negative
        {"\xe9", "\x01", 99, -1}, {"same", "same", 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text_CompareNoCaseN(c.a, c.b, c.limit), c.expected)
            << c.a << " vs " << c.b << " limit " << c.limit;
    }
    EXPECT_EQ(Text_CompareNoCase("b", "A"), 1);
    EXPECT_EQ(Text_CompareNoCase("_", "a"), 1);
    EXPECT_EQ(Text_CompareNoCase("GameName", "gamename"), 0);
    // A null on either side gives -1, so two nulls do not count as equal.
    EXPECT_EQ(Text_CompareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(Text_CompareNoCase("a", nullptr), -1);
    EXPECT_EQ(Text_CompareNoCase(nullptr, nullptr), -1);
}

TEST(TextStripColors, DropsCodesAndUnprintables) {
    // A '^' goes together with the character after it, unless that is another '^' or the end. In
    // "A^^B" the first '^' stays and "^B" goes, leaving "A^". The literal is split because c and d
    // would be read as more hex digits.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"^1Red^7Name", "RedName"},
        {"A^^B", "A^"},
        {"^^1x", "^x"},
        {"Name^", "Name^"},
        {"^", "^"},
        {"", ""},
        {"a\tb\xe9"
         "c\x7f"
         "d",
         "abcd"},
        {" ~", " ~"},
        {"^a^b^^", "^^"},
    };
    for (const auto& [input, expected] : cases) {
        // Stripping edits the text in place and returns the same pointer, so each case works on a
        // copy.
        std::string text = input;
        char* result = Text_StripColors(text.data());
        EXPECT_EQ(result, text.data());
        EXPECT_STREQ(result, expected.c_str()) << input;
    }
}

TEST(InfoString, Lookups) {
    struct Case {
        const char* info;
        const char* key;
        const char* expected;
    };
    // The leading backslash is optional and keys match in any case. A missing key and a key
    // without a value both give an empty string, not null.
    const std::vector<Case> cases = {
        {"\\n\\Bob\\t\\2", "n", "Bob"},
        {"\\n\\Bob\\t\\2", "N", "Bob"},
        {"\\n\\Bob\\t\\2", "t", "2"},
        {"\\n\\Bob\\t\\2", "x", ""},
        {"n\\Bob\\t\\2", "n", "Bob"},
        {"n\\Bob\\t\\2", "t", "2"},
        {"\\n\\Bob\\t", "t", ""},
        {"\\n\\\\t\\2", "n", ""},
        {"\\n\\\\t\\2", "t", "2"},
        {"\\n\\A\\n\\B", "n", "A"},  // first pair wins
        {"\\Bob", "Bob", ""},
        {"", "n", ""},
        {"\\gamename\\etpro", "GAMENAME", "etpro"},
    };
    InfoValue buffer;
    for (const Case& c : cases) {
        const char* value = InfoString_Lookup(c.info, c.key, buffer);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.expected) << c.info << " key " << c.key;
    }
    EXPECT_STREQ(InfoString_Lookup(nullptr, "n", buffer), "");
    EXPECT_STREQ(InfoString_Lookup("\\n\\Bob", nullptr, buffer), "");
}

TEST(InfoString, LengthLimit) {
    InfoValue buffer;
    std::string info = "\\n\\Bob\\k\\";
    // The prefix is 9 characters, so the fill and the Z bring the total to one below the limit,
    // and the value is 8191 - 9 = 8182 long.
    info += std::string(INFO_STRING_MAX_CHARS - info.size() - 1, 'v');
    info += "Z";
    ASSERT_EQ(info.size(), 8191u);
    const char* value = InfoString_Lookup(info.c_str(), "k", buffer);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value).size(), 8191u - 9u);
    EXPECT_EQ(std::string(value).back(), 'Z');

    // At 8192 characters the lookup gives null even for n, whose pair stands at the front: the
    // whole length counts, not the key's position.
    info += "x";
    EXPECT_EQ(InfoString_Lookup(info.c_str(), "n", buffer), nullptr);
}

TEST(InfoString, ValueLandsInTheCallersBuffer) {
    const char* info = "\\n\\Bob\\t\\2\\e\\";
    InfoValue first;
    InfoValue second;
    const char* name = InfoString_Lookup(info, "n", first);
    const char* team = InfoString_Lookup(info, "t", second);
    EXPECT_EQ(name, first.data());
    EXPECT_EQ(team, second.data());
    EXPECT_STREQ(name, "Bob") << "a later lookup into another buffer leaves it alone";
    EXPECT_STREQ(team, "2");
}

TEST(TextParseInt32, ParsesLikeStrtolAndWraps) {
    // Leading spaces and a sign are accepted, parsing stops at the first non-digit, and text
    // without digits gives 0.
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"12", 12},
        {"  -5", -5},
        {"+7x", 7},
        {"abc", 0},
        {"", 0},
        {"2147483647", 2147483647},
        {"4294967297", 1},  // 2^32 + 1 wraps to 1 in both builds
        {"-2147483648", INT32_MIN},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Text_ParseInt32(text), expected) << text;
}

}  // namespace
}  // namespace kw
