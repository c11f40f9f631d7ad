// kettlewick-stats: the figures of the replay engine as data. `json` writes one document
// per demo, `summary` totals every player over many demos in parallel, `merge` adds
// summaries up, and `html` draws demos on one self-contained page. Exit status: 0 when
// every demo played, 1 when some failed (the others are still counted), 2 for a usage
// error or when an input or the output failed.

#include <kettlewick.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "archive_commands.h"
#include "output.h"
#include "serve_command.h"
#include "batch/run.h"
#include "batch/demo_paths.h"
#include "writers/html_report.h"
#include "writers/match_json.h"
#include "writers/replay_data.h"
#include "writers/summary_format.h"
#include "writers/track_csv.h"
#include "writers/track_json.h"

namespace {

using namespace kwstats;

// Binds the options of each subcommand to a command struct that lives in main, parses the command
// line and runs the one command chosen. The commands that play demos hand their paths to PlayDemos
// or SummarizeDemos and shape the outcomes into documents, rows, sections or totals, often on
// several threads at once. Data leaves through WriteOut or WriteFile, while failures and error
// messages go to standard error and so never mix with it. Each Run turns what happened into the
// exit status, where a failed write outranks a failed demo. The archive and serve commands are
// added from elsewhere and get the first chance to run after parsing.
constexpr const char* kExitStatusHelp =
    "Exit status: 0 when every demo played, 1 when some failed (each is listed on standard "
    "error with its message and the others are still counted), 2 for a usage error, a "
    "summary that cannot be read, or output that cannot be written.";

constexpr const char* kDemoNamesHelp =
    "Under a directory, searched recursively, a demo is a regular file whose name ends in .dem "
    "or .dm_ and digits (.dm_84), in any case; links to directories are not followed. A file "
    "named on the command line is played whatever its name and kind, and - names standard "
    "input. Demos are played in the order of their paths sorted byte by byte, and a path named "
    "twice is played once.";

constexpr const char* kStreamsHelp =
    "Each demo is read block by block as it plays, never whole: a pipe, a device or standard "
    "input (-) plays as a stream, and a huge or endless input fails where kettlewick fails, "
    "in the memory of a short demo.";

constexpr const char* kPlayerHelp =
    "A player across demos is his name with colour codes (^1) and unprintable characters "
    "removed: two people of the same name are one player, one person under two names is two.";

enum class Format { Table, Csv, Json };

// Shared by summary and merge, and by the archive's use of the summary command, so that a format
// means the same wherever totals are printed.
struct OutputOptions {
    bool csv = false;
    bool json = false;
    bool weapons = false;
    // Table is what remains when neither flag is set. JSON would win over CSV, but the two exclude
    // each other when parsed, so that order decides nothing on the command line.
    Format format() const { return json ? Format::Json : csv ? Format::Csv : Format::Table; }
};

// Binds the flags by reference: parsing writes straight into `output`, which must therefore
// outlive the parse.
void AddFormatOptions(CLI::App& command, OutputOptions& output) {
    CLI::Option* csv = command.add_flag("--csv", output.csv,
                                        "Print CSV (RFC 4180, CR LF line ends): a header row "
                                        "and one row per player with every sum and figure. A "
                                        "text cell that begins with = + - @, a tab or a "
                                        "carriage return (a name chosen to run as a formula) "
                                        "gets a leading ' so that spreadsheets show it as "
                                        "text; numbers are never changed");
    CLI::Option* json = command.add_flag(
        "--json", output.json, "Print the summary as JSON: sums only, the input of `merge`");
    // Naming both formats is a parse error, so main ends with the usage status before any demo is
    // played.
    csv->excludes(json);
    // Not excluded with --json: PrintSummary ignores it there, because the JSON form has no
    // separate weapon layout.
    command.add_flag("--weapons", output.weapons,
                     "Table and CSV: one row per player and weapon (shots, hits, headshots, "
                     "damage and firing time of every counted shot, kills by the means of death "
                     "of the same name). The JSON summary always holds the sums per weapon and "
                     "per means of death, so that `merge` keeps them exact");
}

// The line is redrawn in place with control characters, which would only litter a log or a pipe; a
// standard error that is no terminal therefore turns it off even without --no-progress.
bool ProgressWanted(bool disabled) {
    return !disabled && ::isatty(STDERR_FILENO) == 1;
}

// For commands that list their failures after all the work is done; no progress line is being
// drawn by then, so nothing has to be erased first as in ReportFailure.
void ReportFailures(const std::vector<Failure>& failures) {
    for (const Failure& failure : failures)
        std::fprintf(stderr, "kettlewick-stats: %s: %s\n", failure.file.c_str(),
                     failure.message.c_str());
}

// Formats the whole text before writing any of it. The status comes from the summary itself:
// failures it carries give kSomeFailed even when they were read from a file by merge and not met
// in this run.
int PrintSummary(const Summary& summary, const OutputOptions& output) {
    std::string text;
    switch (output.format()) {
        case Format::Table:
            text = output.weapons ? FormatWeaponTable(summary) : FormatTable(summary);
            break;
        case Format::Csv:
            text = output.weapons ? FormatWeaponCsv(summary) : FormatCsv(summary);
            break;
        case Format::Json:
            text = DumpJson(SummaryJson(summary), 2) + "\n";
            break;
    }
    // Tested before the failures, so a lost output reports the I/O status even when some demos
    // failed too.
    if (!WriteOut(text)) {
        std::fprintf(stderr, "kettlewick-stats: cannot write the output\n");
        return kUsageOrIoError;
    }
    return summary.failures.empty() ? kAllPlayed : kSomeFailed;
}

// Standard input can be read once: a usage error when "-" is named twice.
bool StandardInputNamedOnce(const std::vector<std::string>& paths) {
    // The names are compared as given: {"-", "a.dem", "-"} counts 2 and is refused, while none or
    // one passes.
    if (std::count(paths.begin(), paths.end(), kStandardInput) <= 1) return true;
    std::fprintf(stderr, "kettlewick-stats: standard input (-) can be named only once\n");
    return false;
}

// A failure line on standard error, over the progress line when one is drawn.
void ReportFailure(const Failure& failure, bool overProgress) {
    // The prefix returns the cursor to the first column and erases to the end of the line; without
    // it the tail of a longer progress line would stay behind the message.
    std::fprintf(stderr, "%skettlewick-stats: %s: %s\n", overProgress ? "\r\033[K" : "",
                 failure.file.c_str(), failure.message.c_str());
}

// Documents that wait for a slow demo before them hold workers back beyond this.
constexpr size_t kHeldDocumentBytes = size_t{16} << 20;

struct JsonCommand {
    std::vector<std::string> demos;
    bool events = false;
    bool pretty = false;
    // The value kept when -j is not given, since the parser writes here only for an option that
    // was named.
    unsigned jobs = DefaultJobs();
    bool noProgress = false;

    // Workers build the documents side by side; only the writing is put in order. A failed demo
    // still gets its document, so the output has one per argument.
    int Run() const {
        if (!StandardInputNamedOnce(demos)) return kUsageOrIoError;
        // The fourth value, beforeNext, stays empty here because it needs inOrder, which is built
        // below and itself refers to these options.
        BatchOptions options{jobs, events, ProgressWanted(noProgress), {}, false};
        // Each document and failure goes out in argument order as soon as the demos
        // before it are done, whatever order the workers finish in.
        bool failed = false;
        // Shared with the callback below by reference, so it must be declared before inOrder and
        // stay alive until PlayDemos has returned.
        bool written = true;
        InOrder inOrder(kHeldDocumentBytes,
                        [&](size_t index, const std::string& document, const std::string& error) {
                            // An empty error means the demo played; the worker passes "" for a
                            // good outcome and the message otherwise.
                            if (!error.empty()) {
                                failed = true;
                                ReportFailure(Failure{demos[index], error}, options.showProgress);
                            }
                            // After the first failed write nothing more is written, so the output
                            // ends there and does not go on with a gap. The remaining demos still
                            // play and their failures are still reported.
                            if (written) written = WriteOut(document);
                        });
        // Makes a worker wait before it takes another demo, not while it holds a finished one. If
        // demo 0 is slow and demos 1 to 9 are done, their documents are held; once they pass the
        // limit, workers pause until demo 0 lets them go out.
        options.beforeNext = [&] { inOrder.WaitForRoom(); };
        PlayDemos(demos, options, [&](size_t index, kettlewick::Outcome&& outcome) {
            std::string document =
                DumpJson(MatchDocument(demos[index], outcome, events), pretty ? 2 : -1) + "\n";
            // The index, not the time of arrival, decides the place: a document put for index 2
            // waits until those for 0 and 1 have gone out.
            inOrder.Put(index, std::move(document), outcome.ok() ? "" : ErrorMessage(outcome));
        });
        if (!written) {
            std::fprintf(stderr, "kettlewick-stats: cannot write the output\n");
            return kUsageOrIoError;
        }
        return failed ? kSomeFailed : kAllPlayed;
    }
};

// Output goes out in pieces of this size, so that a long match's track is never one string.
constexpr size_t kTrackPieceBytes = size_t{1} << 20;

// CSV is the format whenever `json` is unset, so giving neither flag prints the same as --csv.
struct TrackCommand {
    std::string demo;
    bool csv = false;
    bool json = false;

    // Plays one demo with the default options plus the track, keeps the whole outcome, then writes
    // it piece by piece. The track is printed before the error is looked at, so a demo that breaks
    // off still yields what was sampled until then.
    int Run() const {
        kettlewick::Outcome played;
        BatchOptions options;
        options.track = true;
        // The callback runs on a worker thread, but `played` needs no lock: there is one path,
        // hence one call, and PlayDemos returns only when it is done.
        PlayDemos({demo}, options,
                  [&played](size_t, kettlewick::Outcome&& outcome) { played = std::move(outcome); });
        bool written = true;
        std::string piece;
        if (json) {
            TrackJsonWriter writer(demo, played, Naming::AsGiven);
            // Each round writes after asking for a piece, so the last piece goes out although Next
            // has just said that no more follow. A failed write ends the loop early.
            for (bool more = true; more && written;) {
                more = writer.Next(piece, kTrackPieceBytes);
                written = WriteOut(piece);
                // Empties the string for the next round; without this the bytes already written
                // would go out again.
                piece.clear();
            }
        } else {
            // Placed in the piece before the first call of Next, so the header leaves together
            // with the first rows, and a track without samples still prints its header.
            piece = kTrackCsvHeader;
            TrackCsvWriter writer(played.match.track);
            for (bool more = true; more && written;) {
                more = writer.Next(piece, kTrackPieceBytes);
                written = WriteOut(piece);
                piece.clear();
            }
        }
        if (!written) {
            std::fprintf(stderr, "kettlewick-stats: cannot write the output\n");
            return kUsageOrIoError;
        }
        // Reached only when the output was written in full; the failure line then comes after the
        // data.
        if (played.ok()) return kAllPlayed;
        ReportFailure(Failure{demo, ErrorMessage(played)}, false);
        return kSomeFailed;
    }
};

struct SummaryCommand {
    std::vector<std::string> paths;
    std::string db;
    unsigned jobs = DefaultJobs();
    bool noProgress = false;
    OutputOptions output;

    // Finding the demos comes first and has failures of its own. Standard input is not checked for
    // being named twice as in the other commands, because here a path named twice is played once.
    int Run() const {
        const DemoPaths found = CollectDemoPaths(paths);
        Summary summary =
            SummarizeDemos(found.demos, {jobs, false, ProgressWanted(noProgress), {}, false});
        // Paths that could not be collected join the demos that failed to play, so they are
        // listed, kept in the JSON summary and counted in the exit status like the others.
        for (const Failure& failure : found.failures)
            AddFailure(summary, failure);
        ReportFailures(summary.failures);
        return PrintSummary(summary, output);
    }
};

// A summary of tens of thousands of players fits; a bigger file is no summary.
constexpr size_t kMaxSummaryBytes = size_t{64} << 20;

// Reads the files one after another and prints only once all are merged: the first bad file ends
// the command with no total, since a partial one would look complete.
struct MergeCommand {
    std::vector<std::string> files;
    OutputOptions output;

    int Run() const {
        if (!StandardInputNamedOnce(files)) return kUsageOrIoError;
        Summary summary;
        for (const std::string& file : files) {
            std::vector<char> bytes;
            std::string error;
            // The limit bounds the memory for any input, standard input included, before the JSON
            // parser sees a byte.
            switch (ReadSmallFile(file, kMaxSummaryBytes, bytes, error)) {
                case SmallFile::Read:
                    break;
                case SmallFile::TooLarge:
                    // The shift by 20 turns the 67108864 bytes of the limit back into the 64 shown
                    // in the message.
                    std::fprintf(stderr, "kettlewick-stats: %s: larger than %zu MiB, too large "
                                 "for a summary\n", file.c_str(), kMaxSummaryBytes >> 20);
                    return kUsageOrIoError;
                case SmallFile::Failed:
                    std::fprintf(stderr, "kettlewick-stats: %s\n", error.c_str());
                    return kUsageOrIoError;
            }
            // Covers both text that is not JSON, such as an empty file, and JSON that is no
            // summary: parser and conversion report by exception, and either one names the file
            // and stops the merge.
            try {
                const auto document = nlohmann::ordered_json::parse(bytes.begin(), bytes.end());
                MergeInto(summary, SummaryFromJson(document));
            } catch (const std::exception& exception) {
                std::fprintf(stderr, "kettlewick-stats: %s: %s\n", file.c_str(), exception.what());
                return kUsageOrIoError;
            }
        }
        // These failures were recorded when the summaries were written; they are listed again, and
        // PrintSummary then returns kSomeFailed for them.
        ReportFailures(summary.failures);
        return PrintSummary(summary, output);
    }
};

// Writes the whole text to the file ("-": standard output); false with `error` set when
// it could not be written.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    if (path == "-") {
        if (WriteOut(text)) return true;
        error = "cannot write the output";
        return false;
    }
    // Opened in binary so that the bytes go out unchanged; an existing file is emptied at this
    // point.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // The flush brings out errors that buffering would hide until the close. It is skipped after a
    // short write, so that errno still belongs to the call that failed. An empty text passes, as 0
    // of 0 bytes were written.
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    // Saved because fclose may overwrite errno, even when it succeeds.
    const int writeErrno = errno;
    // Runs after a failed write too, so the file is always closed; a close that fails also counts
    // as a failed write, since the system may report a full disk only then.
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    // Picks the errno of the step that failed: the current one when only the close went wrong, the
    // saved one when the write or the flush did.
    error = "cannot write " + path + ": " + std::strerror(written ? errno : writeErrno);
    return false;
}

struct HtmlCommand {
    std::vector<std::string> demos;
    std::string output;
    unsigned jobs = DefaultJobs();
    bool noProgress = false;

    int Run() const {
        if (!StandardInputNamedOnce(demos)) return kUsageOrIoError;
        // Sized before the workers start, so each writes to its own element without a lock and no
        // element ever moves.
        std::vector<DemoSection> sections(demos.size());
        Summary totals;
        std::mutex mutex;
        // Asks for the event log and the track of every demo, which the section and its replay are
        // drawn from.
        BatchOptions options{jobs, true, ProgressWanted(noProgress), {}, true};
        // Each section is written on the worker that played its demo; only the page and
        // the running totals are kept, never the event logs or tracks of all at once.
        PlayDemos(demos, options, [&](size_t index, kettlewick::Outcome&& outcome) {
            DemoSection& section = sections[index];
            section.file = demos[index];
            // Read again after the batch to list the failures, so it is set on both paths.
            section.played = outcome.ok();
            const ReplaySource replay{ReplayData(demos[index], outcome), {}, {}};
            if (outcome.ok()) {
                // Sections are numbered from 1: the demo at index 0 becomes section 1, wherever it
                // finishes in time.
                section.html = HtmlMatchSection(index + 1, demos[index], outcome.match, replay);
            } else {
                section.error = ErrorMessage(outcome);
                // What played before the error can still be watched.
                if (outcome.match.track.size() != 0)
                    section.html =
                        HtmlFailedReplaySection(index + 1, demos[index], section.error, replay);
            }
            // The outcome is first counted into a summary of its own, outside the lock; workers
            // then wait for each other only during the short merge into the shared totals.
            Summary part;
            AddOutcome(part, demos[index], outcome);
            const std::lock_guard<std::mutex> lock(mutex);
            MergeInto(totals, part);
        });
        // Gathered from the sections once all workers are done, which lists the failures in
        // argument order and not in the order they happened.
        std::vector<Failure> failures;
        for (const DemoSection& section : sections)
            if (!section.played) failures.push_back(Failure{section.file, section.error});
        ReportFailures(failures);
        std::string error;
        // A page is written even when some or all demos failed; kSomeFailed is returned only if
        // the writing itself worked.
        if (!WriteFile(output, HtmlPage(sections, totals), error)) {
            std::fprintf(stderr, "kettlewick-stats: %s\n", error.c_str());
            return kUsageOrIoError;
        }
        return failures.empty() ? kAllPlayed : kSomeFailed;
    }
};

// Shared by json, summary and html. The range check refuses 0, which would leave no worker, and
// anything above 1024 at parse time.
CLI::Option* AddJobsOption(CLI::App& command, unsigned& jobs) {
    return command
        .add_option("-j,--jobs", jobs,
                    "Demos played at once (default: every core, " + std::to_string(DefaultJobs()) +
                        " here)")
        ->check(CLI::Range(1u, 1024u));
}

CLI::Option* AddProgressOption(CLI::App& command, bool& noProgress) {
    return command.add_flag("--no-progress", noProgress,
                            "Draw no progress line (drawn only when standard error is a "
                            "terminal: demos done, MB/s, time left; the bytes of streams are "
                            "not known and not counted)");
}

}  // namespace

// The command structs are locals here because the parser holds references to their fields: they
// must be alive while app.parse fills them and until Run has read them. All subcommands must be
// added before that parse.
int main(int argc, char** argv) {
    CLI::App app{
        "Combat statistics of recorded demos as data: per demo as JSON, totalled per player "
        "across many demos, or drawn on one HTML page.",
        "kettlewick-stats"};
    app.set_version_flag("--version", std::string("kettlewick-stats ") + kettlewick::kVersion);
    // Exactly one command must be named; the last return of main depends on this.
    app.require_subcommand(1);
    // The first text is made a std::string because two plain character pointers cannot be joined
    // with +; the other footers do the same.
    app.footer(std::string(kExitStatusHelp) + "\n\nSee `kettlewick-stats COMMAND --help`.");

    JsonCommand json;
    CLI::App* jsonApp = app.add_subcommand(
        "json",
        "One JSON document per demo (JSON Lines for several, in argument order): the "
        "server, the modification, every player with every figure of the report, or the "
        "error that stopped playback");
    // Existence is not checked here, unlike for summary: an unreadable demo becomes a document
    // with its error and status 1, and the other demos are still played.
    jsonApp->add_option("DEMO", json.demos,
                        "Demo files (- for standard input, which can be named once)")
        ->required();
    jsonApp->add_flag("--events", json.events,
                      "Add the event log: every counted obituary and every attributed hit");
    jsonApp->add_flag("--pretty", json.pretty,
                      "Indent each document over several lines (no longer JSON Lines)");
    AddJobsOption(*jsonApp, json.jobs);
    AddProgressOption(*jsonApp, json.noProgress);
    jsonApp->footer(std::string("Figures with no meaning (a ratio over zero) are null. Each "
                                "document is written as soon as those before it are.\n\n") +
                    kStreamsHelp + "\n\n" + kExitStatusHelp);

    TrackCommand track;
    CLI::App* trackApp = app.add_subcommand(
        "track",
        "Where every player was in every snapshot of one demo: position, view, weapon, team "
        "and whether he was alive, as CSV (one row per player and snapshot) or JSON");
    // Bound to a single string, not a list, so the command takes one demo.
    trackApp->add_option("DEMO", track.demo, "The demo file (- for standard input)")->required();
    CLI::Option* trackCsv = trackApp->add_flag(
        "--csv", track.csv,
        "CSV (the default; RFC 4180, CR LF line ends): a header, then one row per sample "
        "with time,client,slot,name,team,x,y,z,yaw,pitch,dead,weapon");
    CLI::Option* trackJson = trackApp->add_flag(
        "--json", track.json,
        "One JSON document: the snapshots' server times, then per player record his "
        "samples as columns (docs/kettlewick-stats.schema.json, \"track\")");
    trackCsv->excludes(trackJson);
    trackApp->footer(
        std::string(
            "A sample is a player the recording client was sent in that snapshot (the "
            "recording player always): time is the snapshot's server time in milliseconds, in "
            "the order the snapshots arrived (a server that restarts its clock makes it go "
            "back); client and slot are his client number and record (the id of the report); "
            "name is his name then, colour codes removed; team is 1 or 2, 0 before he had one; "
            "x, y, z are his position and yaw and pitch his view in degrees, exactly as the "
            "demo carries them (the shortest decimals that read back as the same "
            "single-precision floats); dead is 1 or 0; weapon is the number of the weapon he "
            "held. A player not sent in a snapshot has no row there: unseen, not dead.\n\n"
            "A demo that stops with an error prints its track up to the error, and the error "
            "on standard error.\n\n") +
        kExitStatusHelp);

    SummaryCommand summary;
    CLI::App* summaryApp =
        app.add_subcommand("summary",
                           "Totals per player across every demo named and every demo under the "
                           "directories named, played in parallel: a table, CSV or JSON");
    // Not marked as required, because --db can take the place of the paths; main checks after
    // parsing that exactly one of the two was given.
    summaryApp
        ->add_option("PATH", summary.paths,
                     "Demo files and directories (- for standard input); none with --db")
        ->check(CLI::Validator(
            [](std::string& path) {
                // A validator accepts by returning an empty string and refuses by returning a
                // message. The exception for standard input is needed because no file of that name
                // has to exist.
                return path == kStandardInput ? std::string() : CLI::ExistingPath(path);
            },
            "PATH"));
    AddJobsOption(*summaryApp, summary.jobs);
    AddProgressOption(*summaryApp, summary.noProgress);
    AddFormatOptions(*summaryApp, summary.output);
    summaryApp->footer(std::string(kDemoNamesHelp) + "\n\n" + kStreamsHelp + "\n\n" +
                       kPlayerHelp + "\n\n" +
                       kExitStatusHelp);

    MergeCommand merge;
    CLI::App* mergeApp =
        app.add_subcommand("merge",
                           "Adds up summaries written by `summary --json` (in any order, from any "
                           "machine) and prints the total like `summary`");
    mergeApp
        ->add_option("SUMMARY", merge.files,
                     "Summary files (JSON, at most 64 MiB each; - for standard input, once)")
        ->required();
    AddFormatOptions(*mergeApp, merge.output);
    mergeApp->footer(std::string(kPlayerHelp) + "\n\n" + kExitStatusHelp);

    HtmlCommand html;
    CLI::App* htmlApp = app.add_subcommand(
        "html",
        "One self-contained HTML page of the demos named: per demo a scoreboard sortable by "
        "any column, damage by situation and accuracy per player, a timeline of kills and "
        "deaths, a map of where victims died and a replay of the match seen from above; with "
        "several demos, the totals of `summary` at the top");
    htmlApp
        ->add_option("DEMO", html.demos,
                     "Demo files, one section each in argument order (- for standard input, "
                     "which can be named once)")
        ->required();
    htmlApp->add_option("-o,--output", html.output, "The page to write (- for standard output)")
        ->required();
    AddJobsOption(*htmlApp, html.jobs);
    AddProgressOption(*htmlApp, html.noProgress);
    htmlApp->footer(
        std::string("The page needs nothing but itself: style sheet and script are inline, "
                    "the charts are SVG written by the program, and its Content-Security-Policy "
                    "lets nothing load. Every text of a demo is escaped; colour codes in names "
                    "become colours. Demos that did not play are listed on the page and on "
                    "standard error.\n\n") +
        kStreamsHelp + "\n\n" + kExitStatusHelp);

    // Gets the summary command too, to give it --db. The printing function holds a reference to
    // `summary` and reads the format flags when it is called, after the parse, so totals from an
    // archive obey --csv, --json and --weapons.
    const auto runArchive = AddArchiveCommands(
        app, *summaryApp, summary.db,
        [&summary](const Summary& totals) { return PrintSummary(totals, summary.output); });

    const auto runServe = AddServeCommand(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version requests arrive as exceptions too: exit prints their text and gives 0.
        // For real errors the library has a code of its own per kind, all of which become the one
        // usage status.
        const int status = app.exit(error);
        return status == 0 ? kAllPlayed : kUsageOrIoError;
    }
    // A negative status means that no archive command was parsed, so the search goes on; 0 or more
    // is a finished run. This comes before the checks of summary below, so a summary answered from
    // the archive never reaches them.
    if (const int status = runArchive(); status >= 0) return status;
    if (const int status = runServe(); status >= 0) return status;
    // With neither paths nor an archive there is nothing to total; this cannot be left to the
    // parser, as each of the two is optional by itself.
    if (summaryApp->parsed() && summary.paths.empty()) {
        std::fprintf(stderr, "kettlewick-stats summary: give demos or folders, or --db ARCHIVE\n");
        return kUsageOrIoError;
    }
    if (summaryApp->parsed() && !summary.paths.empty() && !summary.db.empty()) {
        std::fprintf(stderr, "kettlewick-stats summary: give demos or --db, not both\n");
        return kUsageOrIoError;
    }
    if (jsonApp->parsed()) return json.Run();
    if (trackApp->parsed()) return track.Run();
    if (summaryApp->parsed()) return summary.Run();
    if (htmlApp->parsed()) return html.Run();
    // Only merge is left: the parser made sure that one command was named, and each of the others
    // has returned above.
    return merge.Run();
}
