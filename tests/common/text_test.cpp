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
    const std::vector<Case> cases = {
        {"abcdef", std::string("abc\0", 4)},
        {"abc", std::string("abc\0", 4)},
        {"a", std::string("a\0\0\0", 4)},
        {"", std::string(4, '\0')},
    };
    for (const Case& c : cases) {
        std::string dest(6, 'X');
        Text_CopyBounded(dest.data(), c.source.c_str(), 4);
        EXPECT_EQ(dest.substr(0, 4), c.expected) << c.source;
        EXPECT_EQ(dest.substr(4), "XX") << "wrote past the destination size";
    }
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
    EXPECT_EQ(Text_CompareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(Text_CompareNoCase("a", nullptr), -1);
    EXPECT_EQ(Text_CompareNoCase(nullptr, nullptr), -1);
}

TEST(TextStripColors, DropsCodesAndUnprintables) {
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
        std::string text = input;
        char* result = Text_StripColors(text.data());
        EXPECT_EQ(result, text.data());
        EXPECT_STREQ(result, expected.c_str()) << input;
    }
}

class InfoStringTest : public ::testing::Test {
  protected:
    void SetUp() override { InfoString_ResetState(); }
};

TEST_F(InfoStringTest, Lookups) {
    struct Case {
        const char* info;
        const char* key;
        const char* expected;
    };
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
    for (const Case& c : cases) {
        const char* value = InfoString_Lookup(c.info, c.key);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.expected) << c.info << " key " << c.key;
    }
    EXPECT_STREQ(InfoString_Lookup(nullptr, "n"), "");
    EXPECT_STREQ(InfoString_Lookup("\\n\\Bob", nullptr), "");
}

TEST_F(InfoStringTest, LengthLimit) {
    std::string info = "\\n\\Bob\\k\\";
    info += std::string(INFO_STRING_MAX_CHARS - info.size() - 1, 'v');
    info += "Z";
    ASSERT_EQ(info.size(), 8191u);
    const char* value = InfoString_Lookup(info.c_str(), "k");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value).size(), 8191u - 9u);
    EXPECT_EQ(std::string(value).back(), 'Z');

    info += "x";
    EXPECT_EQ(InfoString_Lookup(info.c_str(), "n"), nullptr);
}

TEST_F(InfoStringTest, TwoResultBuffersInTurn) {
    const char* info = "\\n\\Bob\\t\\2\\e\\";
    const char* first = InfoString_Lookup(info, "n");
    const char* second = InfoString_Lookup(info, "t");
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "Bob") << "the previous value survives one more lookup";
    EXPECT_STREQ(second, "2");
    const char* third = InfoString_Lookup(info, "t");
    EXPECT_EQ(third, first);

    // A key with an empty value still comes from a result buffer.
    const char* empty = InfoString_Lookup("\\e\\\\n\\x", "e");
    EXPECT_EQ(empty, second);
    EXPECT_STREQ(empty, "");

    // A missing key switches buffers as well; null arguments and over-long strings do not.
    const char* a = InfoString_Lookup(info, "n");
    InfoString_Lookup(info, "missing");
    EXPECT_EQ(InfoString_Lookup(info, "n"), a);
    const char* b = InfoString_Lookup(info, "n");
    InfoString_Lookup(nullptr, "n");
    InfoString_Lookup(info, nullptr);
    InfoString_Lookup(std::string(8192, 'a').c_str(), "n");
    EXPECT_NE(InfoString_Lookup(info, "n"), b);
}

TEST(TextParseInt32, ParsesLikeStrtolAndWraps) {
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
