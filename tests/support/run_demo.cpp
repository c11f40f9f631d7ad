#include "support/run_demo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <memory>

#include "app/kettlewick_main.h"
#include "kettlewick.h"

namespace kw::test {

namespace {

constexpr const char* kBanner = KETTLEWICK_BANNER;

thread_local std::unique_ptr<ReplayContext> lastReplay;

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string TempDirectory() {
    const char* dir = std::getenv("TEST_TMPDIR");
    if (dir == nullptr) dir = std::getenv("TMPDIR");
    return dir != nullptr ? dir : "/tmp";
}

}  // namespace

RunResult RunDemoInProcess(const std::vector<uint8_t>& demo) {
    ReplayContext& context = FreshReplay();
    DemoSource source;
    source.memory = demo.data();
    source.memorySize = demo.size();
    source.name = "demo";
    kettlewick::Outcome outcome;
    Replay_Play(context, source, nullptr, outcome);
    RunResult result;
    result.output = kBanner + kettlewick::FormatProgramOutput(outcome);
    result.status = outcome.ok() ? EXIT_REPORTED : EXIT_FAILED;
    return result;
}

ReplayContext& LastReplay() {
    if (lastReplay == nullptr) lastReplay = Replay_NewContext();
    return *lastReplay;
}

ReplayContext& FreshReplay() {
    lastReplay = Replay_NewContext();
    return *lastReplay;
}

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& arguments) {
    static int counter = 0;
    const std::string base =
        TempDirectory() + "/kw_run_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    std::string command = ShellQuote(binary);
    for (const std::string& argument : arguments)
        command += " " + ShellQuote(argument);
    command += " >" + ShellQuote(base + ".out") + " 2>" + ShellQuote(base + ".err");

    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
    result.output = ReadWholeFile(base + ".out");
    result.errors = ReadWholeFile(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return result;
}

std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TempDirectory() + "/kw_" + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string AfterBanner(const std::string& output) {
    const std::string banner = kBanner;
    return output.compare(0, banner.size(), banner) == 0 ? output.substr(banner.size()) : output;
}

std::string WithBanner(const std::string& text) {
    return kBanner + text;
}

}  // namespace kw::test
