// The public API: each call plays in a fresh replay context of its own.

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "app/replay_context.h"
#include "kettlewick.h"
#include "report/report.h"
#include "stats/event_log.h"
#include "stats/names.h"

namespace kettlewick {

namespace {

// Turns a path, a stdio stream or a memory block into one kind of demo source and sends it through
// a single play routine, which returns the match or an error as an Outcome. A file that cannot be
// opened or a null stream is answered before any context is built. The free functions play on new
// tables, while a Replayer lends its own to each call and takes them back afterwards, so one
// Replayer serves one call at a time. Reports are then formatted from the finished result alone.
static_assert(kHitOneOnOne == kw::HIT_ONE_ON_ONE && kHitBackSide == kw::HIT_BACK_SIDE &&
              kHitCrossfire == kw::HIT_CROSSFIRE && kHitTwoVsOne == kw::HIT_TWO_VS_ONE &&
              kHitOneVsTwo == kw::HIT_ONE_VS_TWO && kHitUnderFire == kw::HIT_UNDER_FIRE);
static_assert(static_cast<int32_t>(Modification::Etpub) == kw::ModKind_Etpub &&
              static_cast<int32_t>(Modification::NoQuarter) == kw::ModKind_NoQuarter);

// A number missing from the table still gets a usable name: kind "weapon" with 999 gives the label
// "weapon 999" and the key "weapon_999".
template <size_t N>
NumberName NameOf(const std::array<kw::NumberName, N>& names, int32_t number, const char* kind) {
    if (const kw::NumberName* row = kw::Names_Find(names, number); row != nullptr)
        return {row->label, row->key};
    const std::string digits = std::to_string(number);
    return {std::string(kind) + " " + digits, std::string(kind) + "_" + digits};
}

// The demo's size where it is known at the start: a memory block or a regular file.
size_t DemoBytes(const kw::DemoSource& source) {
    if (source.stream == nullptr) return source.memorySize;
#if defined(__unix__)
    struct stat status {};
    // A pipe has no size to ask for and falls through to 0, which stands for unknown. The size is
    // that of the whole file, even if the stream has already been read in part.
    if (fstat(fileno(source.stream), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        return static_cast<size_t>(status.st_size);
#endif
    return 0;
}

// Plays in a context on `recycled` tables when given, else on fresh ones; gives the
// tables back through `recycled` when it is not null.
Outcome Play(kw::DemoSource source, const Options& options,
             kw::ReplayTablesPtr* recycled = nullptr) {
    Outcome outcome;
    const size_t demoBytes = DemoBytes(source);
    // A Replayer's first call arrives with an empty slot, so both the slot and its content are
    // tested; new tables are then made with the demo's size at hand.
    const std::unique_ptr<kw::ReplayContext> context =
        recycled != nullptr && *recycled != nullptr ? kw::Replay_NewContext(std::move(*recycled))
                                                    : kw::Replay_NewContext(demoBytes);
    // The log dies when this call returns, so nothing in the outcome may point into it.
    kw::EventLog log;
    kw::Replay_Play(*context, std::move(source), options.eventLog ? &log : nullptr, outcome,
                    options.track, demoBytes, options.occupancy);
    // Has to come before the return, where the context is destroyed along with whatever it still
    // owns.
    if (recycled != nullptr) *recycled = std::move(context->tables);
    return outcome;
}

kw::DemoSource MemorySource(const void* data, size_t size, std::string_view name) {
    kw::DemoSource source;
    source.memory = static_cast<const uint8_t*>(data);
    // Null data counts as an empty demo whatever size is given, so no read ever copies from null.
    // The bytes are borrowed, not copied, and must outlive the playback.
    source.memorySize = data != nullptr ? size : 0;
    source.name = name;
    return source;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

const char* ModificationName(Modification mod) {
    switch (mod) {
        case Modification::Etpro:
            return "etpro";
        case Modification::Jaymod:
            return "jaymod";
        case Modification::Silent:
            return "silent";
        case Modification::NoQuarter:
            return "noquarter";
        case Modification::Etpub:
            return "etpub";
        case Modification::None:
            break;
    }
    return "none";
}

namespace {

Outcome PlayFileWith(const std::string& path, const Options& options,
                     kw::ReplayTablesPtr* recycled) {
    // The source below only borrows this handle. It is closed when the function is left, after
    // playback has ended.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        Outcome outcome;
        // The message ends in a newline like the engine's own; FormatProgramOutput adds a second.
        outcome.error = "couldn't open " + path + "\n";
        return outcome;
    }
    kw::DemoSource source;
    source.stream = file.get();
    source.name = path;
    return Play(std::move(source), options, recycled);
}

// The stream stays the caller's to close, and playing starts at its current position.
Outcome PlayStreamWith(std::FILE* stream, std::string_view name, const Options& options,
                       kw::ReplayTablesPtr* recycled) {
    if (stream == nullptr) {
        Outcome outcome;
        outcome.error = "couldn't open " + std::string(name) + "\n";
        return outcome;
    }
    kw::DemoSource source;
    source.stream = stream;
    source.name = name;
    return Play(std::move(source), options, recycled);
}

}  // namespace

uint32_t Track::SnapshotOf(size_t sample) const {
    // The last snapshot whose first sample is at or before this one.
    const auto after =
        std::upper_bound(snapshotFirstSample.begin(), snapshotFirstSample.end(), sample);
    // With first samples {0, 4, 9}, sample 5 finds the 9 at index 2 and gives snapshot 1. Where
    // snapshots share a first sample, the last of them wins. The list must begin at or below the
    // sample, or the subtraction wraps to 4294967295.
    return static_cast<uint32_t>(after - snapshotFirstSample.begin() - 1);
}

Outcome PlayFile(const std::string& path, const Options& options) {
    return PlayFileWith(path, options, nullptr);
}

Outcome PlayStream(std::FILE* stream, std::string_view name, const Options& options) {
    return PlayStreamWith(stream, name, options, nullptr);
}

Outcome PlayMemory(const void* data, size_t size, std::string_view name, const Options& options) {
    return Play(MemorySource(data, size, name), options);
}

// The tables of the last context, kept for the next demo.
struct Replayer::Memory {
    // Null before the first playback and while one is running.
    kw::ReplayTablesPtr tables;
};

Replayer::Replayer() : memory_(std::make_unique<Memory>()) {}
// Defaulted here because destroying the pointer needs the complete Memory type.
Replayer::~Replayer() = default;
Replayer::Replayer(Replayer&&) noexcept = default;
Replayer& Replayer::operator=(Replayer&&) noexcept = default;

// A Replayer that was moved from has no memory left; making it anew lets that object play again.
Replayer::Memory& Replayer::Kept() {
    if (memory_ == nullptr) memory_ = std::make_unique<Memory>();
    return *memory_;
}

Outcome Replayer::PlayFile(const std::string& path, const Options& options) {
    return PlayFileWith(path, options, &Kept().tables);
}

Outcome Replayer::PlayStream(std::FILE* stream, std::string_view name, const Options& options) {
    return PlayStreamWith(stream, name, options, &Kept().tables);
}

Outcome Replayer::PlayMemory(const void* data, size_t size, std::string_view name,
                             const Options& options) {
    return Play(MemorySource(data, size, name), options, &Kept().tables);
}

std::string FormatReport(const Match& match) {
    std::string report;
    kw::Report_Print(report, match);
    return report;
}

std::string FormatProgramOutput(const Outcome& outcome) {
    std::string output = outcome.match.notices;
    if (outcome.ok()) {
        kw::Report_Print(output, outcome.match);
    } else {
        output += "ERROR: ";
        output += outcome.error;
        output += "\n";
    }
    return output;
}

size_t ReplayContextSize() {
    // Counts the two objects themselves, not what their members allocate while playing.
    return sizeof(kw::ReplayContext) + sizeof(kw::ReplayTables);
}

NumberName WeaponName(int32_t weapon) {
    return NameOf(kw::WEAPON_NAMES, weapon, "weapon");
}

NumberName MeansOfDeathName(int32_t meansOfDeath) {
    return NameOf(kw::MEANS_OF_DEATH_NAMES, meansOfDeath, "means");
}

}  // namespace kettlewick
