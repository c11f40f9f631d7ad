#include "support/run_demo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/console.h"
#include "app/kettlewick_main.h"

namespace kw::test {

namespace {

constexpr const char* kBanner = "Kettlewick 1.1 by Marrowby\n";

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
    Kettlewick_ResetProcessState();
    RunResult result;
    // fmemopen cannot take an empty buffer; an empty demo reads as an empty stream anyway.
    static uint8_t emptyByte = 0;
    std::FILE* stream = demo.empty()
                            ? ::fmemopen(&emptyByte, 1, "rb")
                            : ::fmemopen(const_cast<uint8_t*>(demo.data()), demo.size(), "rb");
    if (demo.empty() && stream != nullptr) std::fgetc(stream);
    Out_SetCapture(&result.output);
    result.status = Kettlewick_PlayStream(stream);
    Out_SetCapture(nullptr);
    return result;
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
