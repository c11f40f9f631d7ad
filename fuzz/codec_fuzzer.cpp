// libFuzzer entry for what the archive keeps of a match (src/store/match_codec.h): any
// bytes decode to an outcome or are refused with StoreError. Beyond the sanitizers'
// reports, each of these is a finding (a message, then abort):
//   - the decoder allocates out of proportion to the bytes: more than
//     kAllocationPerByte for each byte (a count or a length trusted beyond what the bytes
//     hold);
//   - a decoded outcome, stored again, does not decode, or decodes to an outcome that is
//     stored as other bytes (writer and reader disagree on some field);
//   - the writers cannot draw the decoded match's JSON document or its HTML section, as
//     the site does from a stored match (a stray exception aborts as well).

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/plan.h"
#include "store/database.h"
#include "store/match_codec.h"
#include "writers/html_report.h"
#include "writers/match_json.h"

namespace {

// The smallest item of a list is a field of two bytes, and a vector that grows by
// doubling has asked for at most four items' room for each item it holds, in all: a
// player (the largest item) for each byte, twice over, bounds a decoder that trusts
// nothing the bytes do not hold. The constant is the exception that refuses them.
constexpr size_t kAllocationPerByte = 2 * sizeof(kettlewick::Player);
constexpr size_t kAllocationSlack = 4096;

// Bytes asked of the allocator while counting is on (single-threaded, as libFuzzer runs).
bool counting = false;
size_t allocated = 0;

void MallocHook(const volatile void*, size_t size) {
    if (counting) allocated += size;
}
void FreeHook(const volatile void*) {}

// The writers get what the engine could have played: no more than 256 player records, and
// at most 2000 obituaries (a blob may hold ten thousand empty ones, whose texts add
// nothing new and take seconds to draw under the sanitizers).
constexpr size_t kMaxPlayers = 256;
constexpr size_t kMaxObituaries = 2000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "codec_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The same bytes as a match's stored occupancy: read or refused, and what is read
    // reads back the same from its own form.
    {
        kwstats::OccupancySum sum;
        if (kwstats::DecodeOccupancy(bytes, sum)) {
            const kwstats::Occupancy cells = sum.Sorted();
            kwstats::OccupancySum again;
            if (!kwstats::DecodeOccupancy(kwstats::EncodeOccupancy(cells), again) ||
                again.Sorted() != cells)
                Fail("a stored occupancy does not read back from its own form");
        }
    }
    kettlewick::Outcome outcome;
    bool refused = false;
    allocated = 0;
    counting = true;
    try {
        outcome = kwstore::DecodeOutcome(bytes);
    } catch (const kwstore::StoreError&) {
        refused = true;
    }
    counting = false;
    if (allocated > kAllocationPerByte * size + kAllocationSlack) {
        std::fprintf(stderr, "codec_fuzzer: %zu bytes allocated to decode %zu\n", allocated, size);
        Fail("the decoder allocates more than the bytes could hold");
    }
    if (refused) return 0;

    const std::string stored = kwstore::EncodeOutcome(outcome);
    kettlewick::Outcome again;
    try {
        again = kwstore::DecodeOutcome(stored);
    } catch (const kwstore::StoreError&) {
        Fail("a decoded outcome, stored again, does not decode");
    }
    if (kwstore::EncodeOutcome(again) != stored)
        Fail("a decoded outcome, stored again, decodes to another outcome");

    kettlewick::Match& match = outcome.match;
    match.players.resize(std::min(match.players.size(), kMaxPlayers));
    match.obituaries.resize(std::min(match.obituaries.size(), kMaxObituaries));
    kwstats::DumpJson(kwstats::MatchDocument("stored.dem", outcome, true));
    if (outcome.ok()) kwstats::HtmlMatchSection(1, "stored.dem", match);
    return 0;
}
