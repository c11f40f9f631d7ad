// kwgen: writes a synthetic demo of a match.
//
//   kwgen --mod etpro|jaymod|silent|etpub --seed N --seconds S --players P
//         --scenery N --scenery-change PERCENT [--everyone-plays] -o out.dem
//   --name NAME (repeated) names clients 0, 1, ... as sent; the match is otherwise the same.
//   --map NAME, --server-id N, --start-time MS and --recorder C set what the match says
//   about itself; two runs that differ only in --recorder are two recordings of one game.
//   --layout arena|rooms|corridors|floors: the ground players walk on.
//   --truth, --truth-deaths and --truth-teams FILE: what was written, as CSV.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match_generator.h"
#include "support/demo_writer.h"

namespace {

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: kwgen [--mod etpro|jaymod|silent|etpub] [--seed N] [--seconds S]\n"
                 "             [--players P] [--name NAME]... [--scenery N]\n"
                 "             [--scenery-change PERCENT] [--map NAME] [--server-id N]\n"
                 "             [--start-time MS] [--recorder C] [--everyone-plays]\n"
                 "             [--layout arena|rooms|corridors|floors] [--truth FILE]\n"
                 "             [--truth-deaths FILE] [--truth-teams FILE] -o out.dem\n"
                 "defaults: --mod etpro --seed 1 --seconds 120 --players 8 --scenery 0\n"
                 "          --scenery-change 5 (chance per snapshot that a piece of scenery\n"
                 "          changes; scenery: entities other than players, up to %d)\n"
                 "          --map quarry_yard (\"\" announces no map)\n"
                 "          --server-id: drawn from the seed (sv_serverid, the number of\n"
                 "          the map load)\n"
                 "          --start-time 245000 (server time of the first snapshot, up to %d)\n"
                 "          --recorder 0 (the client recording, 0..%d: the same options with\n"
                 "          another recorder give the same game seen by another player)\n"
                 "          --everyone-plays: every client plays from start to end, so every\n"
                 "          player's entity changes in every snapshot\n"
                 "          --layout arena: the ground players walk on. arena: an open square\n"
                 "          (the matches of before layouts, byte for byte); rooms: rooms\n"
                 "          joined by doors; corridors: a network of narrow corridors; floors:\n"
                 "          a hall with galleries 256 units above it, joined by stairs\n"
                 "the truth of the match, what the demo carries, as CSV (each file optional):\n"
                 "  --truth FILE: every player in every snapshot, by server time and client:\n"
                 "      time,client,x,y,z,yaw,pitch,dead,weapon,player_state\n"
                 "      x,y,z: the entity's pos.trBase, or for the recording player\n"
                 "      (player_state 1) the player state's origin; yaw,pitch: the angles\n"
                 "      written (apos.trBase or viewangles); dead 0|1; floats in their\n"
                 "      shortest exact form\n"
                 "  --truth-deaths FILE: every obituary: time,victim,attacker,means_of_death\n"
                 "      (time: the first snapshot carrying it; attacker 1022: the world)\n"
                 "  --truth-teams FILE: every team a config string announced:\n"
                 "      client,team,join_time,leave_time (team 3: spectator; leave_time\n"
                 "      empty when still on it at the end)\n",
                 kw::gen::kMaxScenery, kw::gen::kMaxStartTime, kw::gen::kMaxRecorder);
}

bool ParseNumber(const char* text, long long lo, long long hi, long long* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed < lo || parsed > hi) return false;
    *value = parsed;
    return true;
}

std::string Field(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest exact form
    return {text, result.ptr};
}
std::string Field(int32_t value) {
    return std::to_string(value);
}
std::string Field(bool value) {
    return value ? "1" : "0";
}
std::string Field(const std::optional<int32_t>& value) {
    return value ? Field(*value) : "";
}

template <typename... Values>
void CsvLine(std::string& csv, const Values&... values) {
    ((csv += Field(values), csv += ','), ...);
    csv.back() = '\n';
}

std::string SamplesCsv(const kw::gen::MatchTruth& truth) {
    std::string csv = "time,client,x,y,z,yaw,pitch,dead,weapon,player_state\n";
    for (const kw::gen::TruthSnapshot& snapshot : truth.snapshots) {
        for (const kw::gen::TruthSample& s : snapshot.players) {
            CsvLine(csv, snapshot.serverTime, s.client, s.position.x, s.position.y, s.position.z,
                    s.yaw, s.pitch, s.dead, s.weapon, s.playerState);
        }
    }
    return csv;
}

std::string DeathsCsv(const kw::gen::MatchTruth& truth) {
    std::string csv = "time,victim,attacker,means_of_death\n";
    for (const kw::gen::TruthDeath& d : truth.deaths)
        CsvLine(csv, d.serverTime, d.victim, d.attacker, d.meansOfDeath);
    return csv;
}

std::string TeamsCsv(const kw::gen::MatchTruth& truth) {
    std::string csv = "client,team,join_time,leave_time\n";
    for (const kw::gen::TeamSpell& spell : truth.teams)
        CsvLine(csv, spell.client, spell.team, spell.joinTime, spell.leaveTime);
    return csv;
}

bool WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    kw::gen::MatchOptions options;
    std::string output;
    std::string truthPath, deathsPath, teamsPath;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (flag == "-h" || flag == "--help") {
            PrintUsage();
            return 0;
        }
        if (flag == "--everyone-plays") {
            options.everyonePlays = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kwgen: %s needs a value\n", argv[i]);
            PrintUsage();
            return 2;
        }
        const char* value = argv[++i];
        long long number = 0;
        bool ok = true;
        if (flag == "--mod") {
            ok = kw::gen::ParseModification(value, &options.mod);
        } else if (flag == "--seed") {
            ok = ParseNumber(value, 0, 0x7FFFFFFFFFFFFFFFll, &number);
            options.seed = static_cast<uint64_t>(number);
        } else if (flag == "--seconds") {
            ok = ParseNumber(value, 1, 24 * 3600, &number);
            options.seconds = static_cast<int32_t>(number);
        } else if (flag == "--players") {
            ok = ParseNumber(value, kw::gen::kMinPlayers, kw::gen::kMaxPlayers, &number);
            options.players = static_cast<int32_t>(number);
        } else if (flag == "--scenery") {
            ok = ParseNumber(value, 0, kw::gen::kMaxScenery, &number);
            options.scenery = static_cast<int32_t>(number);
        } else if (flag == "--scenery-change") {
            ok = ParseNumber(value, 0, 100, &number);
            options.sceneryChangePercent = static_cast<int32_t>(number);
        } else if (flag == "--map") {
            options.map = value;
        } else if (flag == "--server-id") {
            ok = ParseNumber(value, INT32_MIN, INT32_MAX, &number);
            options.serverId = static_cast<int32_t>(number);
        } else if (flag == "--start-time") {
            ok = ParseNumber(value, 0, kw::gen::kMaxStartTime, &number);
            options.startTime = static_cast<int32_t>(number);
        } else if (flag == "--recorder") {
            ok = ParseNumber(value, 0, kw::gen::kMaxRecorder, &number);
            options.recorder = static_cast<int32_t>(number);
        } else if (flag == "--layout") {
            ok = kw::gen::ParseLayout(value, &options.layout);
        } else if (flag == "--truth") {
            truthPath = value;
        } else if (flag == "--truth-deaths") {
            deathsPath = value;
        } else if (flag == "--truth-teams") {
            teamsPath = value;
        } else if (flag == "--name") {
            names.emplace_back(value);
        } else if (flag == "-o" || flag == "--output") {
            output = value;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kwgen: bad argument: %s %s\n", argv[i - 1], value);
            PrintUsage();
            return 2;
        }
    }
    // Checked here, as --players may follow it: the generator would clamp it silently.
    if (options.recorder >= options.players) {
        std::fprintf(stderr, "kwgen: --recorder %d needs more than %d players\n",
                     static_cast<int>(options.recorder), static_cast<int>(options.players));
        return 2;
    }
    if (output.empty()) {
        std::fprintf(stderr, "kwgen: no output file (-o)\n");
        PrintUsage();
        return 2;
    }

    kw::gen::MatchTruth truth;
    const bool wantTruth = !truthPath.empty() || !deathsPath.empty() || !teamsPath.empty();
    kw::test::DemoBuilder demo;
    demo.Raw(kw::gen::GenerateMatch(options, names, wantTruth ? &truth : nullptr));
    if (!demo.WriteFile(output)) {
        std::fprintf(stderr, "kwgen: cannot write %s\n", output.c_str());
        return 1;
    }
    const struct {
        const std::string& path;
        std::string (*csv)(const kw::gen::MatchTruth&);
    } files[] = {{truthPath, SamplesCsv}, {deathsPath, DeathsCsv}, {teamsPath, TeamsCsv}};
    for (const auto& file : files) {
        if (!file.path.empty() && !WriteText(file.path, file.csv(truth))) {
            std::fprintf(stderr, "kwgen: cannot write %s\n", file.path.c_str());
            return 1;
        }
    }
    return 0;
}
