// The demos the kettlewick-stats tests play: generated matches of every supported
// modification spread over nested directories, a damaged demo, a demo of an unsupported
// modification, one of players with awkward names, and files that are not demos.

#ifndef KETTLEWICK_TESTS_STATS_TOOL_DEMO_SET_H_
#define KETTLEWICK_TESTS_STATS_TOOL_DEMO_SET_H_

#include <string>
#include <vector>

#include "support/run_demo.h"

namespace kwstats::test {

struct DemoSet {
    std::string root;                   // the directory holding everything below
    std::vector<std::string> played;    // demos that play to the end, sorted by path
    std::string damaged;                // a generated demo cut short
    std::string unsupported;            // a demo of a modification the engine refuses
    std::string names;                  // players named "^1Red^7Fox", "Say \"hi\", ok", "Caf\xe9"
    std::vector<std::string> allDemos;  // every demo file above, sorted by path
};

// Written once per test process, removed when it ends.
const DemoSet& TheDemoSet();

// Runs the kettlewick-stats binary.
kw::test::RunResult RunStats(const std::vector<std::string>& arguments);

// The arguments of `a`, then those of `b`.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b);

// Lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

}  // namespace kwstats::test

#endif  // KETTLEWICK_TESTS_STATS_TOOL_DEMO_SET_H_
