// Every input that ever broke the program under the fuzzer, kept with its exact expected
// output. Each fixture in tests/app/fuzz_regressions/ is three files:
//   NAME.dem       the demo bytes
//   NAME.expected  the whole standard output, banner included
//   NAME.status    the exit status on the first line (0 or 255)
// A new crasher goes in by adding its three files; no code changes are needed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_demo.h"

namespace kw::test {
namespace {

const std::filesystem::path kFixtureDir =
    std::filesystem::path(KW_SOURCE_DIR) / "tests" / "app" / "fuzz_regressions";

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FixtureNames() {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(kFixtureDir)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtureDir)) {
        if (entry.path().extension() == ".dem") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, PlaysToItsRecordedOutputAndStatus) {
    const std::filesystem::path base = kFixtureDir / GetParam();
    const std::filesystem::path expectedPath = base.string() + ".expected";
    const std::filesystem::path statusPath = base.string() + ".status";
    ASSERT_TRUE(std::filesystem::exists(expectedPath)) << expectedPath;
    ASSERT_TRUE(std::filesystem::exists(statusPath)) << statusPath;

    std::istringstream statusLine(ReadText(statusPath));
    int expectedStatus = -1;
    ASSERT_TRUE(statusLine >> expectedStatus) << "no status number in " << statusPath;

    const RunResult result = RunDemoInProcess(ReadBytes(base.string() + ".dem"));
    EXPECT_EQ(result.status, expectedStatus);
    EXPECT_EQ(result.output, ReadText(expectedPath));
}

// Test names allow letters, digits and underscores only.
std::string TestName(const testing::TestParamInfo<std::string>& fixture) {
    std::string name = fixture.param;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FuzzRegression, testing::ValuesIn(FixtureNames()), TestName);

// The suite must not pass by finding nothing.
TEST(FuzzRegressionFixtures, DirectoryHoldsFixtures) {
    EXPECT_FALSE(FixtureNames().empty()) << kFixtureDir;
}

}  // namespace
}  // namespace kw::test
