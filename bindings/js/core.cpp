// The engine and the writers as WebAssembly exports: the few calls the JavaScript side
// (bindings/js/api.js) needs. Every call takes bytes and strings in the module's memory
// and leaves its text result in one buffer the caller reads right after the call
// (kw_result_data, kw_result_size). Nothing here computes a figure: each result is what
// kettlewick-stats would write through the same writers.

#include <emscripten/emscripten.h>
#include <kettlewick.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "writers/html_report.h"
#include "writers/match_json.h"
#include "writers/replay_data.h"
#include "writers/summary_format.h"

namespace {

using json = nlohmann::ordered_json;

// The text of the last call; the module plays one call at a time (one per worker).
std::string& Result() {
    static std::string result;
    return result;
}

// The track of the last demo played with one, until the caller has copied it out.
kettlewick::Track& LastTrack() {
    static kettlewick::Track track;
    return track;
}

// Demo after demo in one replay context, as kettlewick-stats does on each worker.
kettlewick::Replayer& TheReplayer() {
    static kettlewick::Replayer replayer;
    return replayer;
}

// Reports how far playback has read, every 256 KiB, to Module.onProgress when set.
EM_JS(void, kw_report_progress, (double bytesRead), {
    if (Module["onProgress"]) Module["onProgress"](bytesRead);
});

constexpr size_t kProgressStep = size_t{256} << 10;

// A stream over bytes in memory that reports its progress: the engine reads a demo in
// order, so what it has read is how far it has played.
struct ProgressReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    size_t reported = 0;
};

ssize_t ReadWithProgress(void* cookie, char* into, size_t count) {
    auto& reader = *static_cast<ProgressReader*>(cookie);
    const size_t taken = std::min(count, reader.size - reader.position);
    std::copy_n(reader.data + reader.position, taken, into);
    reader.position += taken;
    if (reader.position >= reader.reported + kProgressStep || reader.position == reader.size) {
        reader.reported = reader.position;
        kw_report_progress(static_cast<double>(reader.position));
    }
    return static_cast<ssize_t>(taken);
}

kettlewick::Outcome PlayWithProgress(const uint8_t* data, size_t size, std::string_view name,
                                     const kettlewick::Options& options) {
    ProgressReader reader{data, size};
    const cookie_io_functions_t functions{ReadWithProgress, nullptr, nullptr, nullptr};
    std::FILE* stream = fopencookie(&reader, "rb", functions);
    kettlewick::Outcome outcome = TheReplayer().PlayStream(stream, name, options);
    if (stream != nullptr) std::fclose(stream);
    return outcome;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* kw_result_data() {
    return Result().data();
}

EMSCRIPTEN_KEEPALIVE size_t kw_result_size() {
    return Result().size();
}

// One document of `kettlewick-stats json` (without its newline); 1 when the demo did not
// play (the document then holds the error). With `withTrack` the track is kept, after an
// error too, for kw_track_column and kw_track_names.
EMSCRIPTEN_KEEPALIVE int kw_play_json(const uint8_t* data, size_t size, const char* name,
                                      size_t nameSize, int withEvents, int withTrack) {
    const std::string_view file(name, nameSize);
    kettlewick::Outcome outcome = TheReplayer().PlayMemory(
        data, size, file, {.eventLog = withEvents != 0, .track = withTrack != 0});
    Result() = kwstats::DumpJson(kwstats::MatchDocument(file, outcome, withEvents != 0));
    LastTrack() = std::move(outcome.match.track);
    return outcome.ok() ? 0 : 1;
}

// The kept track's columns by number: 0 snapshotTimes, 1 snapshotFirstSample, 2 clientNum,
// 3 slot, 4 team, 5 dead, 6 weapon, 7 x, 8 y, 9 z, 10 yaw, 11 pitch: where it starts in
// the module's memory, and how many entries it has.
EMSCRIPTEN_KEEPALIVE const void* kw_track_column(int column) {
    const kettlewick::Track& t = LastTrack();
    const void* columns[] = {t.snapshotTimes.data(), t.snapshotFirstSample.data(),
                             t.clientNum.data(),     t.slot.data(),
                             t.team.data(),          t.dead.data(),
                             t.weapon.data(),        t.x.data(),
                             t.y.data(),             t.z.data(),
                             t.yaw.data(),           t.pitch.data()};
    return column >= 0 && column < 12 ? columns[column] : nullptr;
}

EMSCRIPTEN_KEEPALIVE size_t kw_track_length(int column) {
    const kettlewick::Track& t = LastTrack();
    if (column == 0 || column == 1) return t.snapshotTimes.size();
    return column > 1 && column < 12 ? t.size() : 0;
}

// {"complete", "names": [{"snapshot", "slot", "name", "nameAsSent"}]} of the kept track,
// which is then given back (its columns must be copied before).
EMSCRIPTEN_KEEPALIVE void kw_track_names() {
    kettlewick::Track& track = LastTrack();
    json names = json::array();
    for (const kettlewick::TrackName& entry : track.names) {
        names.push_back({{"snapshot", entry.snapshot},
                         {"slot", entry.slot},
                         {"name", entry.name},
                         {"nameAsSent", entry.nameAsSent}});
    }
    Result() = kwstats::DumpJson(json{{"complete", track.complete}, {"names", names}});
    track = kettlewick::Track{};
}

// Everything a demo gives kettlewick-stats, as one JSON object: "document" (the line of
// `json`), "summary" (its part of `summary --json`), "error" (the message, or null) and,
// when it played and `number` is not 0, "section" (its section of `html`, numbered
// `number`, from the event log kept for it). With `progress` the bytes read are reported
// while it plays.
EMSCRIPTEN_KEEPALIVE int kw_play_demo(const uint8_t* data, size_t size, const char* name,
                                      size_t nameSize, size_t number, int progress) {
    const std::string_view file(name, nameSize);
    const kettlewick::Options options{.eventLog = number != 0, .track = number != 0};
    const kettlewick::Outcome outcome =
        progress != 0 ? PlayWithProgress(data, size, file, options)
                      : TheReplayer().PlayMemory(data, size, file, options);
    kwstats::Summary part;
    kwstats::AddOutcome(part, file, outcome);
    json result{{"document", kwstats::DumpJson(kwstats::MatchDocument(file, outcome, false))}};
    // As `kettlewick-stats html` writes them: the section with its replay, and for a demo
    // that stopped with an error the replay of what came before it.
    const kwstats::ReplaySource replay{number != 0 ? kwstats::ReplayData(file, outcome) : "", {}, {}};
    if (outcome.ok()) {
        result["error"] = nullptr;
        if (number != 0)
            result["section"] = kwstats::HtmlMatchSection(number, file, outcome.match, replay);
    } else {
        result["error"] = kwstats::ErrorMessage(outcome);
        if (number != 0 && outcome.match.track.size() != 0)
            result["section"] = kwstats::HtmlFailedReplaySection(number, file,
                                                                 kwstats::ErrorMessage(outcome), replay);
    }
    result["summary"] = kwstats::SummaryJson(part);
    Result() = kwstats::DumpJson(result);
    return outcome.ok() ? 0 : 1;
}

// Adds up the parts that kw_play_demo gave and writes what kettlewick-stats writes for
// the same demos. `request` is JSON: {"demos": [{"file", "error", "section"}...],
// "summaries": [part...]}, demos in the order named. The result is JSON: "summaryJson"
// (`summary --json`), "summaryCsv" (`summary --csv`, or `summary --csv --weapons` with
// "weapons" true in the request) and, with "page" true in the request, "page" (`html`). 1 when the request cannot be read (the result is the message).
EMSCRIPTEN_KEEPALIVE int kw_assemble(const char* request, size_t requestSize) {
    try {
        const json input = json::parse(std::string_view(request, requestSize));
        kwstats::Summary totals;
        for (const json& part : input.at("summaries"))
            kwstats::MergeInto(totals, kwstats::SummaryFromJson(part));
        json result{{"summaryJson", kwstats::DumpJson(kwstats::SummaryJson(totals), 2) + "\n"},
                    {"summaryCsv", input.value("weapons", false) ? kwstats::FormatWeaponCsv(totals)
                                                                 : kwstats::FormatCsv(totals)}};
        if (input.value("page", false)) {
            std::vector<kwstats::DemoSection> sections;
            for (const json& demo : input.at("demos")) {
                kwstats::DemoSection& section = sections.emplace_back();
                section.file = demo.at("file").get<std::string>();
                section.played = demo.at("error").is_null();
                if (!section.played) section.error = demo.at("error").get<std::string>();
                if (demo.contains("section") && demo.at("section").is_string())
                    section.html = demo.at("section").get<std::string>();
            }
            result["page"] = kwstats::HtmlPage(sections, totals);
        }
        Result() = kwstats::DumpJson(result);
        return 0;
    } catch (const std::exception& failure) {
        Result() = failure.what();
        return 1;
    }
}

// The Content-Security-Policy of the report page, whose hashes the web page allows too.
EMSCRIPTEN_KEEPALIVE void kw_report_policy() {
    Result() = kwstats::HtmlContentSecurityPolicy();
}

}  // extern "C"
