/*
 * Builds a directory tree of demo files once per process and hands every caller the same record of
 * their paths. The first call to TheDemoSet runs Build, which generates matches in memory, writes
 * them below a temporary directory and registers that directory's removal with GoogleTest. The
 * tree mixes demos expected to play with a truncated one, an unsupported one and files that are
 * not demos. The remaining functions run the stats binary, join argument lists and split text into
 * lines.
 */
#include "stats_tool/demo_set.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "match_generator.h"
#include "support/demo_writer.h"

namespace kwstats::test {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kMatchSeconds = 40;

std::string WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    // Creates the nested directories first, because opening an ofstream does not create missing
    // parents.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::vector<uint8_t> Generated(kw::gen::Modification mod, uint64_t seed, int32_t players) {
    kw::gen::MatchOptions options;
    options.mod = mod;
    options.seed = seed;
    options.seconds = kMatchSeconds;
    options.players = players;
    return kw::gen::GenerateMatch(options);
}

std::vector<uint8_t> GamestateOnly(const std::map<int, std::string>& configStrings) {
    kw::test::MatchEncoder match;
    match.Gamestate(configStrings);
    match.demo().EndMarker();
    return match.bytes();
}

// Each byte is widened to unsigned before shifting, so a high top byte never shifts into a sign
// bit. Bytes 2C 01 00 00 give 300.
int32_t LittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
        static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// A cut inside a block's message (a cut inside a block header ends a demo normally):
// the middle of the message of the block that holds `near`.
size_t MiddleOfABlock(const std::vector<uint8_t>& demo, size_t near) {
    size_t block = 0;
    for (;;) {
        const int32_t length = LittleEndian32(demo, block + 4);
        const size_t next = block + 8 + static_cast<size_t>(length);
        if (next > near) return block + 8 + static_cast<size_t>(length) / 2;
        block = next;
    }
}

class DemoSetCleanup : public ::testing::Environment {
  public:
    explicit DemoSetCleanup(std::string directory) : directory_(std::move(directory)) {}
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

  private:
    std::string directory_;
};

DemoSet Build() {
    const char* base = std::getenv("TEST_TMPDIR");
    if (base == nullptr) base = std::getenv("TMPDIR");
    // The process id keeps test processes running at the same time out of each other's trees.
    const fs::path top =
        fs::path(base != nullptr ? base : "/tmp") / ("kw_stats_" + std::to_string(getpid()));
    ::testing::AddGlobalTestEnvironment(new DemoSetCleanup(top.string()));
    const fs::path root = top / "demos";
    // Clears what an earlier process with the same id may have left, so directory scans find just
    // the files written below.
    fs::remove_all(root);

    using kw::gen::Modification;
    DemoSet set;
    set.root = root.string();
    // Varies extension, letter case and depth, so finding all of these needs a recursive,
    // case-insensitive search.
    set.played = {
        WriteFile(root / "etpro.dem", Generated(Modification::Etpro, 1, 8)),
        WriteFile(root / "jaymod.DEM", Generated(Modification::Jaymod, 2, 8)),
        WriteFile(root / "sub" / "silent.dm_84", Generated(Modification::Silent, 3, 6)),
        WriteFile(root / "sub" / "deeper" / "etpub.dem", Generated(Modification::Etpub, 4, 8)),
        WriteFile(root / "sub" / "etpro_again.Dm_1", Generated(Modification::Etpro, 5, 6)),
    };
    std::vector<uint8_t> cut = Generated(Modification::Etpro, 6, 6);
    cut.resize(MiddleOfABlock(cut, cut.size() * 2 / 3));
    set.damaged = WriteFile(root / "sub" / "damaged.dem", cut);
    set.unsupported =
        WriteFile(root / "unsupported.dem",
                  GamestateOnly({{0, "\\sv_hostname\\Elsewhere\\gamename\\nq\\mod_version\\1.2"}}));
    // The names cover caret sequences, quotes with a comma, and a lone byte E9, which is not valid
    // UTF-8.
    set.names = WriteFile(root / "names.dem",
                          GamestateOnly({{0,
                                          "\\sv_hostname\\^1Odd ^7Names\\gamename\\etpro"
                                          "\\mod_version\\3.2.6"},
                                         {689, kw::test::PlayerInfo("^1Red^7Fox", 1)},
                                         {690, kw::test::PlayerInfo("Say \"hi\", ok", 2)},
                                         {691, kw::test::PlayerInfo("Caf\xe9", 1)}}));
    set.played.push_back(set.names);
    // Not demos: never played from a directory.
    WriteFile(root / "notes.txt", {1, 2, 3});
    // Near misses of the numbered extensions above: no digit after the underscore here, a letter
    // after the digit in the next.
    WriteFile(root / "sub" / "trailer.dm_", {1, 2, 3});
    WriteFile(root / "sub" / "old.dm_8a", {1, 2, 3});

    std::sort(set.played.begin(), set.played.end());
    // Copied before the damaged and unsupported paths are added, so `played` stays without them;
    // the additions then call for a second sort.
    set.allDemos = set.played;
    set.allDemos.push_back(set.damaged);
    set.allDemos.push_back(set.unsupported);
    std::sort(set.allDemos.begin(), set.allDemos.end());
    return set;
}

}  // namespace

const DemoSet& TheDemoSet() {
    // Initialised on the first call only, so the files are written once and the reference stays
    // valid until exit.
    static const DemoSet set = Build();
    return set;
}

kw::test::RunResult RunStats(const std::vector<std::string>& arguments) {
    return kw::test::RunBinary(KW_STATS_PATH, arguments);
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A final newline adds no empty line, but blank lines inside the text are kept: "a\r\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace kwstats::test
