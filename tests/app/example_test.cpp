// The shipped example demo plays to the shipped report. Both come from
//   kwgen --mod etpro --seed 5 --seconds 90 --players 8 -o examples/match.dem
//   kettlewick examples/match.dem > examples/match.expected.txt

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_demo.h"

namespace kw::test {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Example, MatchDemoGivesTheShippedReport) {
    const std::string demo = ReadFile(std::string(KW_SOURCE_DIR) + "/examples/match.dem");
    const std::string expected =
        ReadFile(std::string(KW_SOURCE_DIR) + "/examples/match.expected.txt");
    ASSERT_FALSE(demo.empty());
    ASSERT_FALSE(expected.empty());
    const RunResult result = RunDemoInProcess(std::vector<uint8_t>(demo.begin(), demo.end()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, expected);
}

}  // namespace
}  // namespace kw::test
