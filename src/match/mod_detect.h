// Which modification of the game recorded the demo, decided once per run from the
// "gamename" of the first config string stored.

#ifndef KETTLEWICK_MATCH_MOD_DETECT_H_
#define KETTLEWICK_MATCH_MOD_DETECT_H_

#include <cstdint>

#include "client/gamestate.h"
#include "common/console.h"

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

// Starts undecided (all zero).
struct ModDetection {
    ModKind currentMod;
    int32_t modDecided;
};

// Looks at the "gamename" of the first config string stored. Returns 1 when the run goes
// on, 0 when the modification is missing or unsupported. Prints the modification line(s)
// to the console when it decides; once decided, later calls return 1 silently.
int32_t Mod_Detect(ModDetection& detection, const GameState& store, Console& console);

}  // namespace kw

#endif  // KETTLEWICK_MATCH_MOD_DETECT_H_
