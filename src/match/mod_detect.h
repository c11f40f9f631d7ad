// Which modification of the game recorded the demo, decided once per run from the
// "gamename" of the first config string stored.

#ifndef KETTLEWICK_MATCH_MOD_DETECT_H_
#define KETTLEWICK_MATCH_MOD_DETECT_H_

#include <cstdint>

namespace kw {

enum ModKind : int32_t {
    ModKind_None = 0,
    ModKind_Etpro = 1,
    ModKind_Jaymod = 2,
    ModKind_Silent = 3,
    ModKind_NoQuarter = 4,
    ModKind_Etpub = 5,
};
constexpr int32_t MOD_KIND_COUNT = 6;

extern ModKind currentMod;
extern int32_t modDecided;

// Returns 1 when the run goes on, 0 when the modification is missing or unsupported.
// Prints the modification line(s) when it decides; later calls return 1 silently.
int32_t Mod_Detect();

// Back to undecided, as at program start.
void Mod_ResetState();

}  // namespace kw

#endif  // KETTLEWICK_MATCH_MOD_DETECT_H_
