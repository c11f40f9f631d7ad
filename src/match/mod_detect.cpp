#include "match/mod_detect.h"

#include <array>

#include "app/console.h"
#include "client/gamestate.h"
#include "common/text.h"

namespace kw {

ModKind currentMod = ModKind_None;
int32_t modDecided = 0;

namespace {

constexpr const char* kPartialSupport =
    "(Partially supported, all shots treated as bodyshots in damage stats,\n"
    "headshots are counted only for players you follow in the demo)\n";

struct ModIdentifier {
    const char* gamename;
    ModKind kind;
    const char* banner;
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

int32_t Mod_Detect() {
    if (modDecided != 0) return 1;

    std::array<char, 1024> gamename;
    Text_CopyBounded(gamename.data(), GameState_FirstInfoValue("gamename"),
                     static_cast<int32_t>(gamename.size()));
    if (gamename[0] == '\0') return 0;

    modDecided = 1;
    for (const ModIdentifier& id : kIdentifiers) {
        if (Text_CompareNoCase(gamename.data(), id.gamename) != 0) continue;
        currentMod = id.kind;
        Out_Printf(OUT_ALWAYS, "%s", id.banner);
        if (id.kind == ModKind_Jaymod || id.kind == ModKind_Silent) {
            Out_Printf(OUT_ALWAYS, "%s", kPartialSupport);
        }
        return id.result;
    }
    currentMod = ModKind_None;
    Out_Printf(OUT_ALWAYS, "unsupported mod: %s\n", gamename.data());
    return 0;
}

void Mod_ResetState() {
    currentMod = ModKind_None;
    modDecided = 0;
}

}  // namespace kw
