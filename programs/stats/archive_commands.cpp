/*
 * Declares the archive commands of a CLI11 program and runs the one the user typed.
 * AddArchiveCommands binds the options of its subcommands to one shared State, and hands back a
 * function to call once the command line has been parsed. That function parses the filters, finds
 * the parsed subcommand, opens the archive with only the access the command needs, and passes the
 * result to a formatter and on to Printed. Its result is an exit status, or -1 when the command
 * line is not for the archive and the caller has to go on itself. A StoreError thrown on the way
 * becomes one line on standard error and a failure status.
 */
#include "archive_commands.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "archive_options.h"
#include "output.h"
#include "batch/run.h"
#include "store/archive.h"
#include "writers/archive_format.h"
#include "writers/map_svg.h"
#include "writers/match_json.h"
#include "writers/summary_format.h"

namespace kwstats {

namespace {

constexpr const char* kDbHelp =
    "The archive: a SQLite file, or a PostgreSQL server's database as a URI "
    "(postgresql://user@host:port/dbname; postgresql:// alone takes the PG* environment "
    "variables). Keep a password in ~/.pgpass (or PGPASSWORD), never in the URI: a command "
    "line is visible to every user in the process list. A server that does not answer in "
    "10 s is an error (connect_timeout=N in the URI changes it). Default: $KETTLEWICK_DB, "
    "else kettlewick.db in the current folder";

// Set as the footer of the commands listed in the loop near the end of AddArchiveCommands. The
// statuses 0, 1 and 2 promised here are what the branches return as kAllPlayed, kSomeFailed and
// kUsageOrIoError, so a new branch must keep to the same meaning.
constexpr const char* kQueryFooter =
    "Filters are the same on every query: dates are inclusive days in UTC, and a player is "
    "his name without colour codes (aliases applied). The archive is only read by queries, "
    "so a read-only file answers them. Exit status: 0 on success, 1 when the player, match or "
    "alias named is not in the archive, 2 for a usage error or an archive that cannot be "
    "opened, read or written (one line on standard error; the archive is never changed by a "
    "failure).";

// Set by the signal handler and handed to Index by address as its stop flag. It is a global
// because a signal handler gets no context argument, and atomic because the handler may run at any
// moment and on another thread than the reader.
std::atomic<bool> interrupted{false};

// Does nothing but set the flag: printing, allocating or closing the archive is not allowed inside
// a signal handler. C linkage matches what std::signal expects of a handler.
extern "C" void OnInterrupt(int) {
    interrupted.store(true);
}


// The options keep references to the fields of filters and write to them during the parse, so
// filters must outlive it. The values stay plain text here; FilterOptions::Parse checks them when
// the command runs. Every caller gets --map, and a command to which it makes no sense has to
// remove it afterwards, as maps and map do.
void AddFilterOptions(CLI::App& command, FilterOptions& filters) {
    command.add_option("--since", filters.since,
                       "Matches played on or after this day (YYYY-MM-DD, UTC)");
    command.add_option("--until", filters.until,
                       "Matches played on or before this day (YYYY-MM-DD, UTC)");
    command.add_option("--map", filters.map, "Matches on this map");
    command.add_option("--server", filters.server,
                       "Matches on servers whose name holds this text (colour codes removed)");
    command.add_option("--mod", filters.mod,
                       "Matches of this modification (etpro, or etpro 3.1.0)");
    command.add_option("--with", filters.with, "Matches this player played in (aliases applied)");
    command.add_flag("--all-recordings", filters.allRecordings,
                     "Count every recording of a match (several points of view of one match are "
                     "otherwise counted once, the longest)");
}

struct PageOptions {
    // -1 stands for a --limit not given. The user cannot type it, since the option accepts only
    // numbers from 0 up, so --limit 0 stays distinct from no limit option.
    int64_t limit = -1;
    int64_t offset = 0;
    kwstore::Page page() const { return {limit, offset}; }
};

// Both numbers are refused at the parse when negative, so that page() passes on a negative value
// only for the untouched default limit.
void AddPageOptions(CLI::App& command, PageOptions& page) {
    command.add_option("--limit", page.limit, "At most so many rows (the JSON says the total)")
        ->check(CLI::NonNegativeNumber);
    command.add_option("--offset", page.offset, "Skip so many rows first")
        ->check(CLI::NonNegativeNumber);
}

// Holds the option values of all subcommands in one object. Several commands share a field: name
// is the player of player and alias add, the first player of versus and the map of map; target is
// what forget, alias remove, backup and copy act on. Before changing a field's type or default,
// look at each command that binds it.
struct State {
    // Filled when the State is built, before the parse, so that --db overwrites it. Because it is
    // already set by then, it cannot tell whether --db was given.
    std::string db = DefaultDb();
    // Kept in seconds, as typed; OpenArchive turns it into milliseconds. The option's upper bound
    // of 86400 gives 86,400,000, which still fits a 32-bit int.
    int lockTimeoutSeconds = 60;
    FilterOptions filters;
    PageOptions page;
    OutputFormat format;

    // index
    std::vector<std::string> paths;
    unsigned jobs = DefaultJobs();
    bool force = false;
    bool noProgress = false;
    std::string timezone;
    // players
    int64_t minDemos = 1;
    std::string sort = "name";
    bool ascending = false;
    // player, versus
    std::string name, other;
    // matches
    bool stale = false;
    // ratings
    bool history = false;
    // map
    std::vector<std::pair<std::string, std::string>> heat;  // the heatmap's filters given
    // Empty means no SVG is wanted, "-" means standard output, and anything else is a file path.
    std::string svg;
    // forget, alias, backup
    std::string target;
    std::vector<std::string> others;
};

// Last step of the commands that print a result: a failed write must show in the exit status, or a
// script reading a cut-off output would take it for complete.
int Printed(const std::string& text) {
    if (WriteOut(text)) return kAllPlayed;
    std::fprintf(stderr, "kettlewick-stats: cannot write the output\n");
    return kUsageOrIoError;
}

// Returns the status as well as printing, so that a caller can report and leave in one statement.
// The message must not end in a newline, which is added here.
int Failed(const std::string& message) {
    std::fprintf(stderr, "kettlewick-stats: %s\n", message.c_str());
    return kUsageOrIoError;
}

// The one place where the access mode is chosen. Pass write as true only for commands that change
// the archive, since the help promises that queries work on a read-only file. No exception is
// caught here: a StoreError passes to the handler in the function AddArchiveCommands returns.
kwstore::Archive OpenArchive(const State& state, bool write) {
    kwstore::OpenOptions options;
    options.mode = write ? kwstore::OpenMode::ReadWrite : kwstore::OpenMode::ReadOnly;
    options.lockTimeoutMs = state.lockTimeoutSeconds * 1000;
    return kwstore::Archive::Open(state.db, options);
}

// Puts a comma before each group of three digits, from the right, so that an insertion never
// shifts a position still to come. For 1234567 the positions are 4 and 1, giving 1234,567 and then
// 1,234,567; for 123 the first position is 0 and nothing is inserted.
std::string Grouped(size_t number) {
    std::string digits = std::to_string(number);
    // The size is made signed before the subtraction: for a one-digit number 1 - 3 has to be -2
    // and end the loop, where an unsigned value would wrap to a huge position.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

// Runs index: checks the time zone, opens the archive for writing, plays the demos and reports.
// Failed demos are listed on standard error and the counts go to standard output, so the two can
// be redirected apart.
int RunIndex(const State& state) {
    // Checked before the archive is opened, so a mistyped zone ends the run before the archive is
    // touched.
    if (!kwstore::IsKnownTimeZone(state.timezone))
        return Failed("--timezone " + state.timezone + ": not a time zone of this system");
    // Taken before the archive is opened, so the time printed includes a wait for another
    // process's lock. The steady clock keeps it right when the system time is changed during a
    // long run.
    const auto started = std::chrono::steady_clock::now();
    kwstore::Archive archive = OpenArchive(state, true);
    kwstore::IndexOptions options;
    options.jobs = state.jobs;
    options.force = state.force;
    // Drawn only when standard error is a terminal, so that a log file or a pipe is not filled
    // with progress output.
    options.showProgress = !state.noProgress && ::isatty(STDERR_FILENO) == 1;
    options.timezone = state.timezone;
    options.stop = &interrupted;
    // Installed only now, with the archive open and the flag handed over. Until here, and in the
    // other commands, an interrupt keeps its default action and ends the process; from here on it
    // only sets the flag, and Index has to notice it and return.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const kwstore::IndexReport report = archive.Index(state.paths, options);
    for (const Failure& failure : report.failures)
        std::fprintf(stderr, "kettlewick-stats: %s: %s\n", failure.file.c_str(),
                     failure.message.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // This line and the next are left out when their count is 0, so that a plain run prints just
    // the line of totals.
    if (report.replayed > 0)
        std::printf("%s matches played again for the figures of this version\n",
                    Grouped(report.replayed).c_str());
    if (report.recordings > 0)
        std::printf("%s recordings of the same match found (each match counted once)\n",
                    Grouped(report.recordings).c_str());
    std::printf("%s demos: %s new, %s failed, %s already known (%.1f s)\n",
                Grouped(report.demos).c_str(), Grouped(report.added).c_str(),
                Grouped(report.failed).c_str(), Grouped(report.known).c_str(), seconds);
    // Tested before the failures, so a stopped run returns kInterrupted even when some demos
    // failed; those have already been listed above.
    if (report.stopped) {
        std::printf("Stopped: the demos played so far are stored; index again to go on.\n");
        std::fflush(stdout);
        return kInterrupted;
    }
    // printf only fills a buffer, so a full disk or a closed pipe may not show until the flush.
    // Without this check the run could report success for counts that were never written.
    if (std::fflush(stdout) != 0) return Failed("cannot write the output");
    return report.failures.empty() ? kAllPlayed : kSomeFailed;
}

}  // namespace

// Call it before the parse, and the function it returns after it. That function keeps the State
// alive through a shared pointer and holds a copy of print, but it refers to summaryDb and
// summaryCommand and points to subcommands owned by app, so these three must outlive it.
std::function<int()> AddArchiveCommands(CLI::App& app, CLI::App& summaryCommand,
                                        std::string& summaryDb, const PrintSummaryFunction& print) {
    // Shared because the options write into it during the parse, after this function has returned.
    // The returned function holds one reference to it and the callbacks of map's heatmap options
    // hold others.
    auto state = std::make_shared<State>();
    // Gives a command the choice of archive and the lock timeout, both bound to the shared State.
    // The copy command does without it, since it names two archives as arguments.
    const auto addDb = [&](CLI::App& command) {
        command.add_option("--db", state->db, kDbHelp);
        command
            .add_option("--lock-timeout", state->lockTimeoutSeconds,
                        "Seconds to wait for another process's write lock (default 60)")
            ->check(CLI::Range(0, 86400));
    };

    CLI::App* index = app.add_subcommand(
        "index",
        "Plays what is new among the demos named and under the folders named, and keeps it in the "
        "archive: a file whose size, modification time and inode are unchanged is not read again, "
        "known bytes only add their path");
    index->add_option("PATH", state->paths, "Demo files and folders")->required();
    addDb(*index);
    index->add_option("-j,--jobs", state->jobs, "Demos played at once (default: every core)")
        ->check(CLI::Range(1u, 1024u));
    index->add_flag("--force", state->force, "Play every demo named again");
    index->add_flag("--no-progress", state->noProgress, "Draw no progress line");
    index->add_option("--timezone", state->timezone,
                      "The time zone of the recording machine, for dates at the start of file "
                      "names such as 2026-03-01-203344-harbour.dm_84 (default: this machine's "
                      "zone). Without such a date, a demo was played at its file's modification "
                      "time, which copying a file resets");
    index->footer(
        "Matches are kept as the SHA-256 of their bytes: a match is never dropped because its file "
        "changed or went away (forget drops one). Ctrl-C stops after storing the demos already "
        "played (exit status 130). Exit status: 0 when every demo played, 1 when some failed "
        "(listed "
        "and stored with their message), 2 when the archive cannot be opened or written.");

    // Bound to the caller's string and not to state->db, which already holds the default: here an
    // empty string has to mean that --db was not given and that summary should play files.
    summaryCommand.add_option("--db", summaryDb,
                              "Total the matches of this archive instead of playing files "
                              "(exactly what summary prints over one file per distinct demo)");
    AddFilterOptions(summaryCommand, state->filters);

    CLI::App* players = app.add_subcommand(
        "players", "The leaderboard of the archive: one row per player, the summary's columns");
    addDb(*players);
    AddFilterOptions(*players, state->filters);
    players->add_option("--min-demos", state->minDemos, "Only players with so many matches")
        ->check(CLI::NonNegativeNumber);
    // Any word passes the parse; it is looked up only when players runs, which then prints the
    // words it knows.
    players->add_option("--sort", state->sort,
                        "Sort by: " + kwstats::SortWords() + " (highest first, name A-Z)");
    players->add_flag("--ascending", state->ascending, "Lowest first");
    AddPageOptions(*players, state->page);
    players->add_flag("--csv", state->format.csv, "Print CSV");
    players->add_flag("--json", state->format.json, "Print JSON");

    CLI::App* ratings = app.add_subcommand(
        "ratings",
        "Players by skill rating (mu - 3 sigma), rated match after match by their "
        "performance per minute in play (docs/ratings.md)");
    addDb(*ratings);
    AddFilterOptions(*ratings, state->filters);
    AddPageOptions(*ratings, state->page);
    ratings->add_flag("--json", state->format.json, "Print JSON");
    ratings->add_flag("--history", state->history,
                      "With --json: every rated match in order, each player's score, place and "
                      "rating before and after");
    ratings->footer(
        "The matches the filters cover are rated in the order played (then by hash): in each, "
        "the players in play at least 2 minutes and half of the match are placed by their score "
        "per minute in play, ((kills - deaths) x 5 + (given - received) / 100 x 4 + given / 100 "
        "x 3) / minutes (ties share a place); a match of fewer than 4 such players changes "
        "nothing. A rating starts at mu 25, sigma 8.33 and is shown as mu - 3 sigma. It rates "
        "performance within matches, not wins: the demos carry no winner. Names joined by an "
        "alias are one player.");

    CLI::App* player = app.add_subcommand(
        "player",
        "A player's profile: totals, weapons, maps, weeks, matches, whom he killed most "
        "and who killed him most");
    player->add_option("NAME", state->name, "The player (his name without colour codes)")
        ->required();
    addDb(*player);
    AddFilterOptions(*player, state->filters);
    player->add_flag("--json", state->format.json, "Print JSON");

    CLI::App* matches =
        app.add_subcommand("matches", "One row per match of the archive, latest first");
    addDb(*matches);
    AddFilterOptions(*matches, state->filters);
    matches->add_flag("--stale", state->stale,
                      "Only matches stored with the figures of an older version whose demo was "
                      "not at a known path to play again");
    AddPageOptions(*matches, state->page);
    matches->add_flag("--csv", state->format.csv, "Print CSV");
    matches->add_flag("--json", state->format.json, "Print JSON");

    CLI::App* versus = app.add_subcommand(
        "versus", "Two players: the matches both played, who killed whom how often and how");
    versus->add_option("A", state->name, "A player")->required();
    versus->add_option("B", state->other, "Another player")->required();
    addDb(*versus);
    AddFilterOptions(*versus, state->filters);
    AddPageOptions(*versus, state->page);
    versus->add_flag("--json", state->format.json, "Print JSON");

    CLI::App* maps = app.add_subcommand(
        "maps", "The maps of the archive: their matches, and how many of them are drawn");
    addDb(*maps);
    AddFilterOptions(*maps, state->filters);
    // AddFilterOptions has just added --map, so the removal has to come after it: get_option
    // throws when the option does not exist.
    maps->remove_option(maps->get_option("--map"));  // every map is listed
    maps->add_flag("--json", state->format.json, "Print JSON");

    CLI::App* map = app.add_subcommand(
        "map",
        "A map drawn from where players stood in its matches, with a heatmap of where they "
        "killed, died or stood (docs/maps.md)");
    map->add_option("NAME", state->name, "The map, as the matches name it")->required();
    addDb(*map);
    AddFilterOptions(*map, state->filters);
    map->remove_option(map->get_option("--map"));  // NAME is the map
    struct HeatOption {
        const char* name;
        const char* help;
    };
    // One row per heatmap option, without the leading dashes. The loop below turns each row into
    // an option of map, and the same name goes on to ParseHeatFilters as the key.
    static constexpr HeatOption kHeatOptions[] = {
        {"heat", "What the heatmap counts: kills (at the killer's position; default), deaths "
                 "(at the victim's) or presence (samples of living players)"},
        {"player", "Kills by this player / deaths of this player (aliases applied)"},
        {"against", "Kills of this player / deaths by this player"},
        {"team", "The player's team in the match: 1 or 2"},
        {"means", "This means of death: its key (mp40, panzerfaust) or number"},
        {"minutes", "Minutes of the match (from its first snapshot): A-B, A- or -B, B not "
                    "included"},
        {"floor", "Only this floor of the plan (1 = the lowest): its height band; presence too"},
    };
    // Compares only the number of names with the list in kwstore, so that an option added on one
    // side alone stops the build. A name spelled differently on the two sides still compiles, so
    // change both together.
    static_assert(std::size(kHeatOptions) == std::size(kwstore::kHeatFilterNames));
    // Each option given is kept as a pair of name and text instead of in a field of its own:
    // --team 1 --minutes 5-10 stores ("team", "1") and ("minutes", "5-10"). The callback takes
    // name by copy, because the loop's variable is gone by the time of the parse.
    for (const HeatOption& option : kHeatOptions) {
        const std::string name = option.name;
        map->add_option_function<std::string>(
            "--" + name,
            [state, name](const std::string& value) { state->heat.emplace_back(name, value); },
            option.help);
    }
    map->add_option("--svg", state->svg,
                    "Write the plan and heatmap as SVG to this file (\"-\": standard output)");
    map->add_flag("--json", state->format.json, "Print JSON: the floors, each cell's count, the total");
    // Ends in a space because kQueryFooter is appended straight after it.
    const std::string mapFooter =
        "Filters: --player, --against, --team, --means and --minutes apply to kills and deaths; "
        "--floor and the archive's filters (--since, --until, --server, --mod, --with, "
        "--all-recordings) to all three. Cells are 64 units square. The plan is drawn from "
        "every counted match of the map whose occupancy the archive keeps; a match indexed "
        "before it was kept, whose demo is gone, counts in kills and deaths but draws nothing. ";

    CLI::App* forget = app.add_subcommand("forget", "Drops one match from the archive");
    forget
        ->add_option("HASH_OR_PATH", state->target,
                     "Its hash (or the first 8 or more characters of it) or a path it was "
                     "indexed from")
        ->required();
    addDb(*forget);

    CLI::App* alias = app.add_subcommand(
        "alias",
        "Names counted as one player in every query (applied when queried, so removing "
        "one is exact)");
    // One of add, remove or list has to follow, so alias alone is a usage error found by the
    // parse. That is why the code below tests only the three subcommands.
    alias->require_subcommand(1);
    CLI::App* aliasAdd = alias->add_subcommand("add", "OTHER's matches count as NAME's");
    aliasAdd->add_option("NAME", state->name, "The player")->required();
    // Takes the names left after NAME: alias add ann bob cy makes bob and cy other names of ann.
    // The order of the two declarations decides this.
    aliasAdd->add_option("OTHER", state->others, "His other names")->required();
    addDb(*aliasAdd);
    CLI::App* aliasRemove = alias->add_subcommand("remove", "OTHER counts as himself again");
    aliasRemove->add_option("OTHER", state->target, "A name")->required();
    addDb(*aliasRemove);
    CLI::App* aliasList = alias->add_subcommand("list", "Every alias: other name, then player");
    addDb(*aliasList);

    CLI::App* archiveCommand = app.add_subcommand("archive", "Looks after the archive");
    archiveCommand->require_subcommand(1);
    CLI::App* backup = archiveCommand->add_subcommand(
        "backup",
        "A consistent copy of the archive, even while it is being written (copying the "
        "file of a live database is no backup)");
    backup->add_option("FILE", state->target, "The copy to write (must not exist)")->required();
    addDb(*backup);
    CLI::App* copy = archiveCommand->add_subcommand(
        "copy", "Copies a whole archive into a new one, between any two stores: a SQLite file "
                "into a PostgreSQL database, or back into a file");
    copy->add_option("FROM", state->target, "The archive to copy: a file or a URI")->required();
    copy->add_option("TO", state->other, "The new archive: a file or a URI of an empty database")
        ->required();
    // Declared again here because copy does not use addDb. The one value applies to both archives.
    copy->add_option("--lock-timeout", state->lockTimeoutSeconds,
                     "Seconds to wait for another process's write lock (default 60)")
        ->check(CLI::Range(0, 86400));
    // Every command on the archive but index: what its exit status says.
    for (CLI::App* command : {players, ratings, player, matches, maps, map, versus, forget, alias, aliasAdd,
                              aliasRemove, aliasList, archiveCommand, backup, copy})
        command->footer(kQueryFooter);
    // Has to come after the loop: a footer replaces the one set before, so the loop would
    // otherwise leave map with the common text only.
    map->footer(mapFooter + kQueryFooter);

    // Tests the subcommands one after another; each branch returns, so the order matters only for
    // summary, which may hand control back to the caller. Checks that need no archive come before
    // OpenArchive in each branch, so a usage error is reported without waiting for a lock or a
    // server.
    return [=, &summaryDb, &summaryCommand]() -> int {
        State& s = *state;
        std::string error;
        // Done once for all commands. Those without filter options parse the defaults, and a
        // malformed date ends any query before its archive is opened.
        const std::optional<kwstore::Filters> filters = s.filters.Parse(error);
        if (!filters) return Failed(error);
        try {
            if (summaryCommand.parsed()) {
                // A summary without --db is not a query of the archive: -1 tells the caller to
                // play the files itself.
                if (summaryDb.empty()) return -1;
                // OpenArchive reads the path from the State, so the caller's string has to be
                // copied there first.
                s.db = summaryDb;
                kwstore::Archive archive = OpenArchive(s, false);
                const Summary summary = archive.Summarize(*filters);
                for (const Failure& failure : summary.failures)
                    std::fprintf(stderr, "kettlewick-stats: %s: %s\n", failure.file.c_str(),
                                 failure.message.c_str());
                return print(summary);
            }
            if (index->parsed()) return RunIndex(s);
            if (players->parsed()) {
                const auto key = kwstats::ColumnOfSortWord(s.sort);
                if (!key) return Failed("--sort " + s.sort + ": one of " + kwstats::SortWords());
                kwstore::Archive archive = OpenArchive(s, false);
                // The fourth argument asks for the highest value first. It is true for a column of
                // figures without --ascending, and false with it; for the name column it is false
                // either way, which gives A to Z.
                const kwstore::Leaderboard board =
                    archive.Players(*filters, s.minDemos, *key,
                                    *key != kwstats::kNameColumn && !s.ascending, s.page.page());
                // JSON is tested first, so it wins when --csv is given too.
                if (s.format.json)
                    return Printed(DumpJson(LeaderboardJson(board, s.page.page()), 2) + "\n");
                if (s.format.csv) return Printed(FormatLeaderboardCsv(board));
                return Printed(FormatLeaderboardTable(board, s.page.page()));
            }
            if (ratings->parsed()) {
                // The history exists only as JSON, so asking for it alone is refused instead of
                // ignored.
                if (s.history && !s.format.json) return Failed("--history needs --json");
                kwstore::Archive archive = OpenArchive(s, false);
                const kwstore::Ratings& rated = archive.RatingsOf(*filters);
                // The history is printed whole: --limit and --offset are not passed to it, unlike
                // to the two forms below.
                if (s.history) return Printed(DumpJson(RatingsHistoryJson(rated), 2) + "\n");
                if (s.format.json)
                    return Printed(DumpJson(RatingsJson(rated, s.page.page()), 2) + "\n");
                return Printed(FormatRatingsTable(rated, s.page.page()));
            }
            if (player->parsed()) {
                kwstore::Archive archive = OpenArchive(s, false);
                const auto profile = archive.Player(s.name, *filters);
                // An unknown player is an answer of the archive and not an error in using it,
                // hence kSomeFailed and not Failed, whose status stands for usage and access
                // errors. The branches for map, forget and alias remove make the same distinction.
                if (!profile) {
                    std::fprintf(stderr,
                                 "kettlewick-stats: %s: no match of the archive has this "
                                 "player\n",
                                 s.name.c_str());
                    return kSomeFailed;
                }
                if (s.format.json) return Printed(DumpJson(ProfileJson(*profile), 2) + "\n");
                return Printed(FormatProfile(*profile));
            }
            if (matches->parsed()) {
                kwstore::Archive archive = OpenArchive(s, false);
                const kwstore::MatchList list = archive.Matches(*filters, s.stale, s.page.page());
                if (s.format.json)
                    return Printed(DumpJson(MatchesJson(list, s.page.page()), 2) + "\n");
                if (s.format.csv) return Printed(FormatMatchesCsv(list));
                return Printed(FormatMatchesTable(list, s.page.page()));
            }
            if (maps->parsed()) {
                kwstore::Archive archive = OpenArchive(s, false);
                const std::vector<kwstore::ArchiveMap> list = archive.Maps(*filters);
                if (s.format.json) return Printed(DumpJson(MapsJson(list), 2) + "\n");
                return Printed(FormatMapsTable(list));
            }
            if (map->parsed()) {
                // Gives a pair: first is what the heatmap counts, second the filters on it. On
                // failure the text in error starts with the option's name, and the dashes are
                // added below because the stored names lack them.
                const auto heat = kwstore::ParseHeatFilters(s.heat, error);
                if (!heat) return Failed("--" + error);
                // Two documents on one stream could not be told apart by a reader. With --svg to a
                // file, --json is allowed and both are produced.
                if (s.format.json && s.svg == "-")
                    return Failed("--json and --svg - both print to standard output");
                kwstore::Archive archive = OpenArchive(s, false);
                const std::optional<kwstore::MapHeat> drawn =
                    archive.HeatOf(s.name, heat->first, *filters, heat->second);
                if (!drawn) {
                    std::fprintf(stderr, "kettlewick-stats: %s: no match of the archive is on this map\n",
                                 s.name.c_str());
                    return kSomeFailed;
                }
                if (!s.svg.empty()) {
                    // The floor filter is passed on to the drawing as well, so that the plan shows
                    // the same floor the counts were taken from.
                    const std::string svg = MapSvg(*drawn, {.floor = heat->second.floor});
                    if (s.svg == "-") return Printed(svg);
                    // Opened only after the map has been found, so a mistyped map name leaves an
                    // existing file as it was. From here on, its old content is gone.
                    std::ofstream out(s.svg, std::ios::binary | std::ios::trunc);
                    // The flush is part of the check because a small SVG may sit in the stream's
                    // buffer until then, and an error when the stream is closed by its destructor
                    // would go unseen.
                    if (!out || !out.write(svg.data(), static_cast<std::streamsize>(svg.size())) ||
                        !out.flush())
                        return Failed(s.svg + ": cannot write the SVG");
                    // With the SVG in a file and no --json, nothing is printed; with --json the
                    // counts follow on standard output.
                    if (!s.format.json) return kAllPlayed;
                }
                if (s.format.json) return Printed(DumpJson(MapHeatJson(*drawn), 2) + "\n");
                return Printed(FormatMapHeat(*drawn));
            }
            if (versus->parsed()) {
                kwstore::Archive archive = OpenArchive(s, false);
                const kwstore::Versus result =
                    archive.VersusOf(s.name, s.other, *filters, s.page.page());
                if (s.format.json)
                    return Printed(DumpJson(VersusJson(result, s.page.page()), 2) + "\n");
                return Printed(FormatVersus(result, s.page.page()));
            }
            if (forget->parsed()) {
                kwstore::Archive archive = OpenArchive(s, true);
                if (!archive.Forget(s.target)) {
                    std::fprintf(stderr,
                                 "kettlewick-stats: %s: no such match or path in the "
                                 "archive\n",
                                 s.target.c_str());
                    return kSomeFailed;
                }
                return kAllPlayed;
            }
            if (aliasAdd->parsed()) {
                // The archive is a temporary that lives to the end of this statement, so it is
                // closed before the status is returned.
                OpenArchive(s, true).AddAlias(s.name, s.others);
                return kAllPlayed;
            }
            if (aliasRemove->parsed()) {
                if (!OpenArchive(s, true).RemoveAlias(s.target)) {
                    std::fprintf(stderr, "kettlewick-stats: %s: no such alias\n", s.target.c_str());
                    return kSomeFailed;
                }
                return kAllPlayed;
            }
            if (aliasList->parsed()) {
                // One line per alias, the two names parted by a tab, so that other tools can split
                // it. An archive without aliases prints nothing and still succeeds.
                std::string text;
                for (const kwstore::Alias& entry : OpenArchive(s, false).Aliases())
                    text += entry.other + "\t" + entry.name + "\n";
                return Printed(text);
            }
            if (copy->parsed()) {
                // OpenArchive takes its path from a State, so each side gets a copy that differs
                // only in db; the lock timeout carries over to both. The source is opened first
                // and read-only, so if that fails the target has not been touched.
                State from = s;
                from.db = s.target;
                kwstore::Archive source = OpenArchive(from, false);
                State to = s;
                to.db = s.other;
                kwstore::Archive target = OpenArchive(to, true);
                const kwstore::CopyReport report = kwstore::CopyArchive(source, target);
                std::printf("%s matches and %s aliases copied\n",
                            Grouped(static_cast<size_t>(report.matches)).c_str(),
                            Grouped(static_cast<size_t>(report.aliases)).c_str());
                return std::fflush(stdout) == 0 ? kAllPlayed : Failed("cannot write the output");
            }
            if (backup->parsed()) {
                // Reading is enough here: the archive is only the source, and the new file is
                // named by target.
                OpenArchive(s, false).Backup(s.target);
                return kAllPlayed;
            }
        } catch (const kwstore::StoreError& failure) {
            return Failed(failure.what());
        }
        // Reached when none of these subcommands was parsed; the caller then handles its own.
        return -1;
    };
}

}  // namespace kwstats
