/*
 * Matches the demo's gamename against a fixed table and reports the outcome on the console.
 * Mod_Detect copies the name into a local buffer, walks the rows until one matches, then stores
 * that row's kind and returns its result. ModDetection carries the decision from one call to the
 * next.
 */
#include "match/mod_detect.h"

#include <array>

#include "common/text.h"

namespace kw {

namespace {

constexpr const char* kPartialSupport =
    "(Partially supported, all shots treated as bodyshots in damage stats,\n"
    "headshots are counted only for players you follow in the demo)\n";

// Texts held in the rows themselves, so that the table needs no relocation and stays in
// read-only memory.
struct ModIdentifier {
    // Holds seven characters and the terminator; a longer literal would not compile.
    char gamename[8];
    ModKind kind;
    char banner[64];
    int32_t result;
};

constexpr std::array<ModIdentifier, 5> kIdentifiers = {{
    {"etpro", ModKind_Etpro, "etpro demo loaded.\n", 1},
    {"jaymod", ModKind_Jaymod, "Jaymod demo loaded.\n", 1},
    {"silent", ModKind_Silent, "Silent mod demo loaded.\n", 1},
    {"nq", ModKind_NoQuarter, "noquarter mod not supported!\n", 0},
    {"etpub", ModKind_Etpub, "Etpub demo loaded. (all shots treated as bodyshots)\n", 1},
}};

}  // namespace

int32_t Mod_Detect(ModDetection& detection, const GameState& store, Console& console) {
    if (detection.modDecided != 0) return 1;

    InfoValue value;
    std::array<char, 1024> gamename;
    Text_CopyBounded(gamename.data(), GameState_FirstInfoValue(store, "gamename", value),
                     static_cast<int32_t>(gamename.size()));
    // Without a name nothing is decided, so a later call looks again.
    if (gamename[0] == '\0') return 0;

    // Set before the search, so an unsupported mod returns 0 on this call alone; the caller has to
    // act on it then, as the next call returns 1.
    detection.modDecided = 1;
    for (const ModIdentifier& id : kIdentifiers) {
        if (Text_CompareNoCase(gamename.data(), id.gamename) != 0) continue;
        detection.currentMod = id.kind;
        Out_Printf(console, OUT_ALWAYS, "%s", id.banner);
        if (id.kind == ModKind_Jaymod || id.kind == ModKind_Silent) {
            Out_Printf(console, OUT_ALWAYS, "%s", kPartialSupport);
        }
        return id.result;
    }
    detection.currentMod = ModKind_None;
    Out_Printf(console, OUT_ALWAYS, "unsupported mod: %s\n", gamename.data());
    return 0;
}

}  // namespace kw
