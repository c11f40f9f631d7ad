/*
 * Plays demos for the tests along two routes: through the replay code in this process, or by
 * spawning a program and collecting what it wrote. The in-process route replaces the thread's
 * replay context and leaves it for the caller to inspect. The spawning route sends both output
 * streams to temporary files, waits for the child, reads the files back and deletes them. The
 * 32-bit functions put the configured launch words before the program and then use that same
 * spawning route.
 */
#include "support/run_demo.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <memory>

#include "kettlewick/kettlewick_main.h"
#include "kettlewick.h"
#include "kettlewick32_launch.h"

extern char** environ;

namespace kw::test {

namespace {

constexpr const char* kBanner = KETTLEWICK_BANNER;

// Null until a thread first asks for a context. Each thread owns its own, so tests on different
// threads do not replace each other's.
thread_local std::unique_ptr<ReplayContext> lastReplay;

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

// The assignment destroys the thread's previous context, so a reference obtained earlier from here
// or from LastReplay() must not be used after this call.
ReplayContext& FreshReplay() {
    lastReplay = Replay_NewContext();
    return *lastReplay;
}

RunResult RunBinary(const std::string& binary, const std::vector<std::string>& arguments) {
    static int counter = 0;
    // The process id separates test processes running at once, the counter successive runs within
    // one: the third run of process 500 writes kw_run_500_2.out and kw_run_500_2.err.
    const std::string base =
        TempDirectory() + "/kw_run_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    const std::string outPath = base + ".out";
    const std::string errPath = base + ".err";

    std::vector<std::string> words = {binary};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, which must not change until the spawn is
    // done. The null added after them marks the end of the list.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // posix_spawnp returns the error number itself, so the message below is made from spawnError
    // and not from errno.
    const int spawnError =
        posix_spawnp(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    RunResult result;
    if (spawnError != 0) {
        result.startError = "cannot start " + binary + ": " + std::strerror(spawnError);
    } else {
        int raw = 0;
        while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal gets 1000 plus the signal number, which no exit status
        // (0..255) can equal: signal 11 gives 1011.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 1000 + WTERMSIG(raw);
        result.output = ReadWholeFile(outPath);
        result.errors = ReadWholeFile(errPath);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}

std::string Binary32Path() {
    return KW_KETTLEWICK32_PATH;
}

std::string Binary32Launch() {
    return KW_RUNNER32_HOW;
}

std::string Companion32Path(const std::string& program) {
    const std::string binary = Binary32Path();
    if (binary.empty()) return binary;
    // Keeps everything up to and including the last slash. Without a slash, npos + 1 wraps to 0
    // and the bare program name is returned.
    return binary.substr(0, binary.find_last_of('/') + 1) + program;
}

RunResult RunBinary32(const std::vector<std::string>& arguments) {
    return RunProgram32(Binary32Path(), arguments);
}

RunResult RunProgram32(const std::string& program, const std::vector<std::string>& arguments) {
    // The macro expands to the launch words, and to none where programs start natively; the
    // program itself is then the first word and becomes the binary to run.
    std::vector<std::string> words = {KW_RUNNER32_ARGUMENTS};
    const bool native = words.empty();
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunResult result =
        RunBinary(words.front(), std::vector<std::string>(words.begin() + 1, words.end()));
    if (!result.startError.empty()) {
        result.startError += "; configured: " + Binary32Launch();
        // Configured where 32-bit programs started: this machine differs from that one.
        if (native && Binary32Launch().find("tools/setup.sh") == std::string::npos)
            result.startError += "; run tools/setup.sh and configure again";
    }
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
    // Output that does not start with the banner comes back whole, so a comparison in a test shows
    // all of it.
    return output.compare(0, banner.size(), banner) == 0 ? output.substr(banner.size()) : output;
}

std::string WithBanner(const std::string& text) {
    return kBanner + text;
}

}  // namespace kw::test
