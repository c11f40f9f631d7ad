// kwgen: writes a synthetic demo of a match.
//
//   kwgen --mod etpro|jaymod|silent|etpub --seed N --seconds S --players P
//         --scenery N --scenery-change PERCENT [--everyone-plays] -o out.dem
//   --name NAME (repeated) names clients 0, 1, ... as sent; the match is otherwise the same.
//   --map NAME, --server-id N, --start-time MS and --recorder C set what the match says
//   about itself; two runs that differ only in --recorder are two recordings of one game.
//   --layout arena|rooms|corridors|floors: the ground players walk on.
//   --truth, --truth-deaths and --truth-teams FILE: what was written, as CSV.
//   --skill NAME=VALUE (repeated): the hidden skill of the client named NAME by --name.
//
//   kwgen --season N [--pool P] [--seed S] [--seconds S] [--mod M] [--first-day DAY] -o DIR
//   writes a season: N dated demos among a pool of P players with hidden skills, and the
//   pool's skills.csv.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "match_generator.h"
#include "support/demo_writer.h"

namespace {

// The numbers shown come from the generator's constants and a default SeasonOptions, so they
// follow changes made there. The arguments after the text fill its conversions strictly in order:
// moving a %d or %g in the text means moving its argument too.
void PrintUsage() {
    const kw::gen::SeasonOptions season;
    std::fprintf(stderr,
                 "usage: kwgen [--mod etpro|jaymod|silent|etpub] [--seed N] [--seconds S]\n"
                 "             [--players P] [--name NAME]... [--scenery N]\n"
                 "             [--scenery-change PERCENT] [--map NAME] [--server-id N]\n"
                 "             [--start-time MS] [--recorder C] [--everyone-plays]\n"
                 "             [--layout arena|rooms|corridors|floors] [--truth FILE]\n"
                 "             [--truth-deaths FILE] [--truth-teams FILE]\n"
                 "             [--skill NAME=VALUE]... -o out.dem\n"
                 "       kwgen --season N [--pool P] [--seed S] [--seconds S] [--mod M]\n"
                 "             [--first-day YYYY-MM-DD] -o DIR\n"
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
                 "      empty when still on it at the end)\n"
                 "--skill NAME=VALUE: the hidden skill of the clients --name calls NAME (as\n"
                 "  given, colour codes included; a later --skill for the name wins): 1 is\n"
                 "  average (every other client's), %g..%g allowed, 0.5..1.5 spans weak to\n"
                 "  strong. It scales the accuracy and headshot rate drawn for the match and how\n"
                 "  soon he engages and fires: over many matches his kills per death and damage\n"
                 "  follow it, within one the dice still matter. Skills of 1 change no byte.\n"
                 "--season N: N matches (1..%d) one after another among a pool of P players\n"
                 "  (--pool, default %d, %d..%d) with hidden skills spread evenly over\n"
                 "  %g..%g. Each match picks %d..%d of the pool at random (all of a smaller\n"
                 "  pool; one client more only watches: %s), a layout and its map, and lasts\n"
                 "  --seconds / 2 .. --seconds (default %d); a few matches an evening from\n"
                 "  20:00 on, the first on --first-day (default 2026-03-02). Writes into DIR\n"
                 "  (made if need be) each demo as YYYY-MM-DD-HHMMSS-MAP.dem, named by its\n"
                 "  start, which the archive reads as the date it was played, and skills.csv:\n"
                 "  name,skill for the whole pool. --seed and --mod apply to the whole season;\n"
                 "  no other option does.\n",
                 kw::gen::kMaxScenery, kw::gen::kMaxStartTime, kw::gen::kMaxRecorder,
                 kw::gen::kMinSkill, kw::gen::kMaxSkill, kw::gen::kMaxSeasonMatches, season.pool,
                 kw::gen::kMinPlayers, kw::gen::kMaxPool, season.minSkill, season.maxSkill,
                 season.minPlayers, season.maxPlayers, kw::gen::kSeasonWatcher, season.seconds);
}

// Accepts decimal text only if all of it is a number within lo..hi, both included: "12" passes,
// "12x" and an empty text do not. `value` is written only on success.
bool ParseNumber(const char* text, long long lo, long long hi, long long* value) {
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || parsed < lo || parsed > hi) return false;
    *value = parsed;
    return true;
}

// The flags a season takes: --pool and --first-day are its own.
bool SeasonTakes(std::string_view flag) {
    // Holds both spellings of the output flag, because main compares the flag as it was typed. A
    // new option that should work with --season has to be added here, or main refuses the
    // combination.
    for (const std::string_view taken :
         {"--season", "--pool", "--first-day", "--seed", "--seconds", "--mod", "-o", "--output"}) {
        if (flag == taken) return true;
    }
    return false;
}

// A skill as NAME=VALUE, split at the last '=' (a name may hold one).
bool ParseSkill(std::string_view text, std::string* name, double* skill) {
    // With the last '=' as the split, "a=b=1.2" gives the name "a=b" and the skill 1.2. An '=' in
    // first place would leave an empty name and is refused.
    const size_t equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0) return false;
    // strtod needs a terminating zero, which a string_view does not promise, so the value is
    // copied into a string.
    const std::string value(text.substr(equals + 1));
    char* end = nullptr;
    const double parsed = std::strtod(value.c_str(), &end);
    // An empty value needs its own test: strtod stops at once on the terminator, so the *end test
    // alone would let it through. strtod also reads "nan" and "inf", and a NaN compares false with
    // both bounds, so the finite test is what turns it away.
    if (value.empty() || *end != '\0' || !std::isfinite(parsed) || parsed < kw::gen::kMinSkill ||
        parsed > kw::gen::kMaxSkill) {
        return false;
    }
    *name = text.substr(0, equals);
    *skill = parsed;
    return true;
}

// CsvLine picks one of these overloads by the type of each value. to_chars ignores the locale, so
// the decimal sign is always a point, and it writes no terminator, so the text ends at result.ptr.
// 32 characters hold any double in shortest form.
std::string Field(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest exact form
    return {text, result.ptr};
}
std::string Field(const std::string& value) {
    return value;
}
// Floats need their own overload: widened to double, 0.1f would print as 0.10000000149011612
// instead of 0.1.
std::string Field(float value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);  // shortest exact form
    return {text, result.ptr};
}
std::string Field(int32_t value) {
    return std::to_string(value);
}
// A string literal passed to CsvLine would land here, as a pointer converts to bool before it
// converts to std::string, and would print 1. Pass text as a std::string.
std::string Field(bool value) {
    return value ? "1" : "0";
}
// A missing value becomes an empty field; the commas around it stay, so the columns keep their
// places.
std::string Field(const std::optional<int32_t>& value) {
    return value ? Field(*value) : "";
}

// Appends each value and a comma, left to right, then turns the last comma into the line end: 7,
// 2.5f and true give "7,2.5,1," and then "7,2.5,1" with a newline. At least one value is needed,
// or the last character already in `csv` would be overwritten.
template <typename... Values>
void CsvLine(std::string& csv, const Values&... values) {
    ((csv += Field(values), csv += ','), ...);
    csv.back() = '\n';
}

// Flattens the snapshots into one row per player, repeating the snapshot's time in each. Rows keep
// the order of the truth, and the arguments to CsvLine must stay in the order of the header's
// columns.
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

// Replaces a file that exists; binary mode keeps line ends and demo bytes unchanged. The close
// comes first in the last line so that the file is closed even after a short write, and its result
// counts because buffered bytes may fail to reach the disk only then.
bool WriteText(const std::string& path, std::string_view text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

// The season's demos, one generated at a time, and the pool's skills.csv.
int WriteSeason(const kw::gen::SeasonOptions& options, const std::string& directory) {
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "kwgen: cannot make %s: %s\n", directory.c_str(),
                     error.message().c_str());
        return 1;
    }
    const std::filesystem::path folder(directory);
    // The first demo that cannot be written ends the run; those written before it stay in the
    // folder.
    for (const kw::gen::SeasonMatch& match : kw::gen::PlanSeason(options)) {
        const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(match.options, match.names);
        const std::string path = (folder / match.fileName).string();
        // The braces make a string_view over the demo's bytes with an explicit length, so zero
        // bytes inside are written like any others and nothing is copied.
        if (!WriteText(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
            std::fprintf(stderr, "kwgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // Written last, so in a fresh folder skills.csv appears only once every demo is there.
    std::string csv = "name,skill\n";
    for (const kw::gen::SeasonPlayer& player : kw::gen::SeasonPool(options))
        CsvLine(csv, player.name, player.skill);
    const std::string path = (folder / "skills.csv").string();
    if (!WriteText(path, csv)) {
        std::fprintf(stderr, "kwgen: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

// Reads all flags first and checks afterwards how they fit together, so their order on the command
// line does not matter. Returns 2 for arguments it refuses, 1 when something cannot be written and
// 0 otherwise, help included.
int main(int argc, char** argv) {
    kw::gen::MatchOptions options;
    std::string output;
    std::string truthPath, deathsPath, teamsPath;
    std::vector<std::string> names;
    // Skills wait here under their names, since the --name that gives the client number may come
    // after the --skill.
    std::vector<std::pair<std::string, double>> skills;
    kw::gen::SeasonOptions season;
    bool seasonMode = false;
    // Tells a given --seconds from the default in `options`, which must not replace the season's
    // own default.
    bool hasSeconds = false;
    // Which of these is an error is known only after the loop: in "--map x --season 3" the flag
    // that does not fit comes before --season. The views point into argv, which lasts as long as
    // main.
    std::string_view notForSeason, onlyForSeason;  // the first flag given of each kind
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        if (notForSeason.empty() && !SeasonTakes(flag)) notForSeason = flag;
        if (onlyForSeason.empty() && (flag == "--pool" || flag == "--first-day"))
            onlyForSeason = flag;
        if (flag == "-h" || flag == "--help") {
            PrintUsage();
            return 0;
        }
        // Takes no value, so it must be handled before the next word is fetched; otherwise it
        // would swallow the flag after it.
        if (flag == "--everyone-plays") {
            options.everyonePlays = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kwgen: %s needs a value\n", argv[i]);
            PrintUsage();
            return 2;
        }
        // The next word is the value whatever it looks like, a leading dash included. From here on
        // argv[i - 1] is the flag, as the error message below expects.
        const char* value = argv[++i];
        // Stays 0 when ParseNumber fails. The branches below then store that 0, which has no
        // effect because a false `ok` ends the program before the options are used.
        long long number = 0;
        bool ok = true;
        if (flag == "--mod") {
            ok = kw::gen::ParseModification(value, &options.mod);
        } else if (flag == "--seed") {
            // Negative seeds are refused, so the conversion to unsigned keeps the number as typed.
            ok = ParseNumber(value, 0, 0x7FFFFFFFFFFFFFFFll, &number);
            options.seed = static_cast<uint64_t>(number);
        } else if (flag == "--seconds") {
            // At most one day, 86400 seconds.
            ok = ParseNumber(value, 1, 24 * 3600, &number);
            options.seconds = static_cast<int32_t>(number);
            hasSeconds = true;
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
            // The bounds are those of int32_t, so the narrowing cast loses nothing; negative ids
            // are allowed.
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
        } else if (flag == "--skill") {
            std::string name;
            double skill = 1;
            ok = ParseSkill(value, &name, &skill);
            if (ok) skills.emplace_back(std::move(name), skill);
        } else if (flag == "--season") {
            ok = ParseNumber(value, 1, kw::gen::kMaxSeasonMatches, &number);
            season.matches = static_cast<int32_t>(number);
            seasonMode = true;
        } else if (flag == "--pool") {
            ok = ParseNumber(value, kw::gen::kMinPlayers, kw::gen::kMaxPool, &number);
            season.pool = static_cast<int32_t>(number);
        } else if (flag == "--first-day") {
            const std::optional<int64_t> day = kw::gen::ParseSeasonDay(value);
            ok = day.has_value();
            if (ok) season.firstDay = *day;
        } else if (flag == "-o" || flag == "--output") {
            output = value;
        } else {
            // An unknown flag gets here with the word after it already taken as its value, and the
            // message below prints both.
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kwgen: bad argument: %s %s\n", argv[i - 1], value);
            PrintUsage();
            return 2;
        }
    }
    if (seasonMode) {
        if (!notForSeason.empty()) {
            // A string_view is printed with an explicit length, as printf would otherwise read on
            // to a terminating zero. The length has to be an int, hence the cast.
            std::fprintf(stderr, "kwgen: %.*s does not apply to --season\n",
                         static_cast<int>(notForSeason.size()), notForSeason.data());
            return 2;
        }
        if (output.empty()) {
            std::fprintf(stderr, "kwgen: no output folder (-o)\n");
            PrintUsage();
            return 2;
        }
        // The flags shared by both modes were parsed into `options`; without these copies a season
        // would ignore them.
        season.seed = options.seed;
        season.mod = options.mod;
        if (hasSeconds) season.seconds = options.seconds;
        return WriteSeason(season, output);
    }
    if (!onlyForSeason.empty()) {
        std::fprintf(stderr, "kwgen: %.*s needs --season\n", static_cast<int>(onlyForSeason.size()),
                     onlyForSeason.data());
        return 2;
    }
    // Goes through the skills in the order given, so a later one for the same name overwrites the
    // earlier. Every client with that name gets it: names A, B, A with --skill A=1.2 give 1.2, 1,
    // 1.2.
    for (const auto& [name, skill] : skills) {
        bool named = false;
        for (size_t c = 0; c < names.size(); ++c) {
            if (names[c] != name) continue;
            // Gives each named client a place, new ones at 1. Further calls ask for the same size
            // and leave the skills already set alone.
            options.skills.resize(names.size(), 1.0);
            options.skills[c] = skill;
            named = true;
        }
        if (!named) {
            std::fprintf(stderr, "kwgen: --skill %s: no --name %s\n", name.c_str(), name.c_str());
            return 2;
        }
    }
    // Checked here, as --players may follow it: the generator would clamp it silently.
    if (options.recorder >= options.players) {
        // Clients count from 0, so 8 players allow the recorders 0 to 7.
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
    // One request is enough to collect the whole truth; with none the generator gets a null
    // pointer.
    const bool wantTruth = !truthPath.empty() || !deathsPath.empty() || !teamsPath.empty();
    kw::test::DemoBuilder demo;
    demo.Raw(kw::gen::GenerateMatch(options, names, wantTruth ? &truth : nullptr));
    if (!demo.WriteFile(output)) {
        std::fprintf(stderr, "kwgen: cannot write %s\n", output.c_str());
        return 1;
    }
    // Pairs each path with the function that makes its text. The paths are references to the
    // strings above, and a further kind of truth file needs a pair here and its path in wantTruth,
    // or `truth` would not be filled for it.
    const struct {
        const std::string& path;
        std::string (*csv)(const kw::gen::MatchTruth&);
    } files[] = {{truthPath, SamplesCsv}, {deathsPath, DeathsCsv}, {teamsPath, TeamsCsv}};
    for (const auto& file : files) {
        // The text is built only for files asked for. The demo is already on disk by now, so a
        // failure here leaves it and the earlier CSV files in place.
        if (!file.path.empty() && !WriteText(file.path, file.csv(truth))) {
            std::fprintf(stderr, "kwgen: cannot write %s\n", file.path.c_str());
            return 1;
        }
    }
    return 0;
}
