// kettlewick-stats reads each demo as a stream: standard input ("-"), named pipes and
// devices play block by block; an endless or huge input fails where kettlewick fails,
// within a capped address space; JSON documents go out as soon as those before them are
// done; the directory walk never opens a pipe; merge refuses an oversized input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "batch/run.h"
#include "stats_tool/demo_set.h"
#include "support/run_demo.h"

namespace kwstats::test {
namespace {

namespace fs = std::filesystem;
using kw::test::RunResult;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space: no cap under it.
constexpr const char* kMemoryCap = "";
#else
// Far above what a worker needs, far below what reading a whole endless input takes.
constexpr const char* kMemoryCap = "ulimit -v 262144; ";
#endif

// Runs a shell script with the address space capped; "$STATS" is kettlewick-stats and
// "$1", "$2"... are the arguments.
RunResult RunScript(const std::string& script, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"-c", std::string(kMemoryCap) + "STATS=\"$0\"; " + script,
                                      KW_STATS_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return kw::test::RunBinary("sh", words);
}

// A fresh path in the test's directory for a file the script makes.
std::string ScratchPath(const std::string& name) {
    const std::string path = TheDemoSet().root + "/../" + name;
    fs::remove(path);
    return path;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message kettlewick gives for a stream of zero bytes.
std::string MessageForZeros() {
    const RunResult text = kw::test::RunBinary(KW_BINARY_PATH, {"/dev/zero"});
    const size_t error = text.output.find("ERROR: ");
    EXPECT_NE(error, std::string::npos) << text.output;
    std::string message = text.output.substr(error + 7);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

TEST(Streams, StandardInputPlaysLikeTheFile) {
    const std::string demo = TheDemoSet().played.front();
    const RunResult fromStdin = RunScript("\"$STATS\" json - < \"$1\"", {demo});
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.errors;
    json document = json::parse(fromStdin.output);
    EXPECT_EQ(document["file"], "-");
    document["file"] = demo;
    EXPECT_EQ(document, json::parse(RunStats({"json", demo}).output));

    // The summary holds no file name of a demo that played: the same bytes.
    const RunResult summary = RunScript("cat \"$1\" | \"$STATS\" summary --csv - \"$2\"",
                                        {demo, TheDemoSet().played.back()});
    EXPECT_EQ(summary.status, 0) << summary.errors;
    EXPECT_EQ(summary.output,
              RunStats({"summary", "--csv", demo, TheDemoSet().played.back()}).output);

    const RunResult page = RunScript("\"$STATS\" html -o - - < \"$1\"", {demo});
    EXPECT_EQ(page.status, 0) << page.errors;
    std::string expected = RunStats({"html", "-o", "-", demo}).output;
    for (size_t at = expected.find(demo); at != std::string::npos; at = expected.find(demo, at))
        expected.replace(at, demo.size(), "-");
    EXPECT_EQ(page.output, expected);
}

TEST(Streams, EndlessOrHugeInputsFailAsTheProgramDoes) {
    const std::string message = MessageForZeros();
    const std::string fifo = ScratchPath("endless.dem");
    const std::string huge = ScratchPath("huge.dem");
    struct Case {
        const char* what;
        std::string script;
        std::string file;  // as named in the failure
    };
    const std::vector<Case> cases = {
        {"a pipe on standard input", "cat /dev/zero | \"$STATS\" json -", "-"},
        {"a device", "\"$STATS\" json /dev/zero", "/dev/zero"},
        {"a named pipe", "mkfifo \"$1\"; cat /dev/zero > \"$1\" & \"$STATS\" json \"$1\"", fifo},
        // Sparse: no disk space taken; the old reader allocated its size up front.
        {"a sparse file of 3 GB", "truncate -s 3G \"$2\"; \"$STATS\" json \"$2\"", huge},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const RunResult result = RunScript(test.script, {fifo, huge});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "kettlewick-stats: " + test.file + ": " + message + "\n");
        EXPECT_EQ(json::parse(result.output)["error"], message);
    }
    fs::remove(fifo);
    fs::remove(huge);
}

TEST(Streams, NamedPipePlaysAndEarlierDocumentsGoOutBeforeItIsFed) {
    const std::string first = TheDemoSet().played.front();
    const std::string second = TheDemoSet().played.back();
    const std::string fifo = ScratchPath("fed_later.dem");
    const std::string out = ScratchPath("fed_later.json");
    // The pipe is fed only once the first document is out, to its line end (or after
    // 60 s, which fails).
    const RunResult result = RunScript(
        "mkfifo \"$3\"; : > \"$4\"; \"$STATS\" json -j 2 \"$1\" \"$3\" > \"$4\" & stats=$!; "
        "i=0; while [ \"$(wc -l < \"$4\")\" -lt 1 ] && [ $i -lt 600 ]; do "
        "sleep 0.1; i=$((i+1)); done; "
        "cat \"$4\"; echo; cat \"$2\" > \"$3\"; wait $stats",
        {first, second, fifo, out});
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::vector<std::string> lines = Lines(result.output);
    ASSERT_EQ(lines.size(), 2u) << "the first document, written before the pipe was fed";
    EXPECT_EQ(json::parse(lines[0])["file"], first);

    std::vector<std::string> documents = Lines(ReadFileText(out));
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0], lines[0]);
    json fed = json::parse(documents[1]);
    EXPECT_EQ(fed["file"], fifo);
    fed["file"] = second;
    EXPECT_EQ(fed, json::parse(RunStats({"json", second}).output));
    fs::remove(fifo);
    fs::remove(out);
}

TEST(Streams, DirectoryWalkSkipsPipesAndLinkLoops) {
    const fs::path folder = ScratchPath("walk");
    fs::create_directories(folder);
    fs::copy_file(TheDemoSet().played.front(), folder / "match.dem");
    // Opening a pipe without a writer would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "pipe.dem").c_str(), 0600), 0);
    fs::create_symlink("pipe.dem", folder / "to_pipe.dem");
    fs::create_symlink("loop.dem", folder / "loop.dem");
    fs::create_symlink("loop_b.dem", folder / "loop_a.dem");
    fs::create_symlink("loop_a.dem", folder / "loop_b.dem");
    const RunResult result = RunStats({"summary", "--json", folder.string()});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(json::parse(result.output)["demosPlayed"], 1);
    fs::remove_all(folder);
}

TEST(Streams, MergeRefusesInputsLargerThanASummary) {
    const std::string huge = ScratchPath("huge_summary.json");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"cat /dev/zero | \"$STATS\" merge -", "-"},
        {"truncate -s 100M \"$1\"; \"$STATS\" merge \"$1\"", huge},
    };
    for (const auto& [script, file] : cases) {
        SCOPED_TRACE(script);
        const RunResult result = RunScript(script, {huge});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "kettlewick-stats: " + file +
                                     ": larger than 64 MiB, too large for a summary\n");
    }
    fs::remove(huge);

    // A summary on standard input merges as the file does.
    const std::string summary = kw::test::WriteTempFile(
        "stdin_summary.json", [] {
            const std::string text = RunStats({"summary", "--json", TheDemoSet().names}).output;
            return std::vector<uint8_t>(text.begin(), text.end());
        }());
    const RunResult merged = RunScript("\"$STATS\" merge --csv - < \"$1\"", {summary});
    EXPECT_EQ(merged.status, 0) << merged.errors;
    EXPECT_EQ(merged.output, RunStats({"merge", "--csv", summary}).output);
}

TEST(InOrder, PassesResultsOnInIndexOrderAndReleasesWaitingWorkers) {
    std::vector<std::string> emitted;
    InOrder inOrder(0, [&](size_t index, const std::string& text, const std::string& failure) {
        emitted.push_back(std::to_string(index) + text + failure);
    });
    inOrder.Put(2, "c", "");
    inOrder.Put(1, "b", " failed");
    EXPECT_TRUE(emitted.empty());
    // Two results are held back beyond the limit: a worker waits until the first is in.
    std::thread waiting([&] { inOrder.WaitForRoom(); });
    inOrder.Put(0, "a", "");
    waiting.join();
    inOrder.Put(3, "d", "");
    EXPECT_EQ(emitted, (std::vector<std::string>{"0a", "1b failed", "2c", "3d"}));
}

}  // namespace
}  // namespace kwstats::test
