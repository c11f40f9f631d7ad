// libFuzzer entry: plays arbitrary bytes as a demo, in a fresh replay context per input,
// through the same path as the program (report or "ERROR: ..." text). Every input must
// end in one of the two outcomes; anything else (a crash, a sanitizer report, a stray
// exception) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kettlewick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kettlewick::Options options;
    // The event log runs the same look-ups again; fuzz it on every other input.
    options.eventLog = size % 2 == 1;
    // The track as well, on every other input of each kind.
    options.track = size % 4 >= 2;
    // And the occupancy, which walks the same players again, independently of both.
    options.occupancy = size % 8 >= 4;
    const kettlewick::Outcome outcome = kettlewick::PlayMemory(data, size, "fuzz input", options);
    const std::string output = kettlewick::FormatProgramOutput(outcome);
    if (!outcome.ok() && outcome.error.empty()) std::abort();
    if (output.empty() && outcome.ok()) std::abort();
    return 0;
}
