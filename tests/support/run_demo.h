// Runs demos through the whole program: in this process (fast, for most tests) or
// through a built binary (for the end-to-end and cross-build checks). kettlewick32 is
// started the way the build found for this machine: natively, or through an emulator.

#ifndef KETTLEWICK_TESTS_SUPPORT_RUN_DEMO_H_
#define KETTLEWICK_TESTS_SUPPORT_RUN_DEMO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "app/replay_context.h"

namespace kw::test {

struct RunResult {
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error (binaries only; always expected empty)
    std::string startError;  // why the binary could not be started; empty when it ran
};

// Plays the bytes as a demo file exactly as `kettlewick demo` would, banner included, in
// a fresh replay context that stays available through LastReplay() afterwards.
RunResult RunDemoInProcess(const std::vector<uint8_t>& demo);

// The context of this thread's last RunDemoInProcess (a fresh one before the first).
ReplayContext& LastReplay();

// A fresh context as LastReplay(), for tests that drive the layers by hand.
ReplayContext& FreshReplay();

// Runs a binary with the arguments and captures its outputs and exit status. `binary`
// is a path, or a name looked up in PATH. Standard input is /dev/null.
RunResult RunBinary(const std::string& binary, const std::vector<std::string>& arguments);

// The kettlewick32 this build made, or an empty string when the configuration builds no
// 32-bit companion (the sanitizer preset).
std::string Binary32Path();

// One sentence on how RunBinary32 starts kettlewick32 on this machine, or why it cannot.
std::string Binary32Launch();

// Runs kettlewick32 with the arguments: natively, or behind the emulator command chosen
// when the build was configured. Every test that starts kettlewick32 goes through here.
// When it cannot be started, startError says why and how to fix it.
RunResult RunBinary32(const std::vector<std::string>& arguments);

// Another 32-bit program of the companion build, beside kettlewick32 (empty when none is
// built), and how to run it: as RunBinary32.
std::string Companion32Path(const std::string& program);
RunResult RunProgram32(const std::string& program, const std::vector<std::string>& arguments);

// Writes bytes to a fresh file in the test's temporary directory and returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// The output that follows the banner.
std::string AfterBanner(const std::string& output);

// Banner, then the text, as the program prints it.
std::string WithBanner(const std::string& text);

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_RUN_DEMO_H_
