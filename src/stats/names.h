// Names people know for the numbers of the game's data: the weapon of a shot and the
// means of death of an obituary. Each number has a short label to show (tables, charts,
// hover text) and a stable key for data (JSON, CSV). A number outside these lists has no
// name here: the engine API calls it "weapon N" / "means N" and never guesses.

#ifndef KETTLEWICK_STATS_NAMES_H_
#define KETTLEWICK_STATS_NAMES_H_

#include <array>
#include <cstdint>

namespace kw {

// One row of a name list. The strings are literals with static lifetime, so rows can be copied
// freely and nothing has to be released. Keys are distinct within a list but not across the two:
// "knife" is weapon 1 and also means of death 6, so stored data must say which list a key belongs
// to.
struct NumberName {
    // Repeats the row's own index. The lookup goes by position and does not read it; it is there
    // so that Names_RowsInOrder can compare the two and catch a row that was moved, left out or
    // entered twice.
    int32_t number;
    // Text for people, with capitals, spaces and brackets, as in "Grenade (Axis)". It can be
    // reworded without touching exported data, as long as the key stays.
    const char* label;
    // Lower case words joined by underscores. It can't be derived from the label: means 31 is
    // labelled "drowned" but has the key "water", and means 36 is "fell" with the key "falling".
    // Changing a key breaks the match with data written under the old one.
    const char* key;
};

// Weapon numbers of the entity and player-state field `weapon`; the combat model's
// tables (fire interval, base damage) use the same numbers.
inline constexpr std::array<NumberName, 50> WEAPON_NAMES = {{
    {0,  "none",                   "none"},
    {1,  "Knife",                  "knife"},
    {2,  "Luger",                  "luger"},
    {3,  "MP40",                   "mp40"},
    {4,  "Grenade (Axis)",         "grenade_axis"},
    {5,  "Panzerfaust",            "panzerfaust"},
    {6,  "Flamethrower",           "flamethrower"},
    {7,  "Colt",                   "colt"},
    {8,  "Thompson",               "thompson"},
    {9,  "Grenade (Allies)",       "grenade_allies"},
    {10, "Sten",                   "sten"},
    {11, "Syringe",                "syringe"},
    {12, "Ammo pack",              "ammo_pack"},
    {13, "Artillery",              "artillery"},
    {14, "Silenced Luger",         "silenced_luger"},
    {15, "Dynamite",               "dynamite"},
    {16, "Smoke trail",            "smoke_trail"},
    {17, "Map mortar",             "map_mortar"},
    {18, "Big explosion",          "big_explosion"},
    {19, "Medkit",                 "medkit"},
    {20, "Binoculars",             "binoculars"},
    {21, "Pliers",                 "pliers"},
    {22, "Smoke marker",           "smoke_marker"},
    {23, "Kar98k",                 "kar98k"},
    {24, "Carbine",                "carbine"},
    {25, "Garand",                 "garand"},
    {26, "Landmine",               "landmine"},
    {27, "Satchel",                "satchel"},
    {28, "Satchel detonator",      "satchel_detonator"},
    {29, "Tripmine",               "tripmine"},
    {30, "Smoke bomb",             "smoke_bomb"},
    {31, "Mobile MG42",            "mobile_mg42"},
    {32, "K43",                    "k43"},
    {33, "FG42",                   "fg42"},
    {34, "Mounted MG42 (heat)",    "mounted_mg42_heat"},
    {35, "Mortar",                 "mortar"},
    {36, "Lockpick",               "lockpick"},
    {37, "Akimbo Colts",           "akimbo_colt"},
    {38, "Akimbo Lugers",          "akimbo_luger"},
    {39, "Rifle grenade (Axis)",   "rifle_grenade_axis"},
    {40, "Rifle grenade (Allies)", "rifle_grenade_allies"},
    {41, "Silenced Colt",          "silenced_colt"},
    {42, "Garand (scoped)",        "garand_scoped"},
    {43, "K43 (scoped)",           "k43_scoped"},
    {44, "FG42 (scoped)",          "fg42_scoped"},
    {45, "Mortar (set up)",        "mortar_set"},
    {46, "Adrenaline",             "adrenaline"},
    {47, "Akimbo silenced Colts",  "akimbo_silenced_colt"},
    {48, "Akimbo silenced Lugers", "akimbo_silenced_luger"},
    {49, "Mobile MG42 (set up)",   "mobile_mg42_set"},
}};

// Means of death of the obituary event.
inline constexpr std::array<NumberName, 65> MEANS_OF_DEATH_NAMES = {{
    {0,  "unknown",                              "unknown"},
    {1,  "machine gun",                          "machinegun"},
    {2,  "Browning",                             "browning"},
    {3,  "MG42",                                 "mg42"},
    {4,  "grenade",                              "grenade"},
    {5,  "rocket",                               "rocket"},
    {6,  "Knife",                                "knife"},
    {7,  "Luger",                                "luger"},
    {8,  "Colt",                                 "colt"},
    {9,  "MP40",                                 "mp40"},
    {10, "Thompson",                             "thompson"},
    {11, "Sten",                                 "sten"},
    {12, "Garand",                               "garand"},
    {13, "sniper scope",                         "snooperscope"},
    {14, "Silenced Luger",                       "silenced_luger"},
    {15, "FG42",                                 "fg42"},
    {16, "FG42 (scoped)",                        "fg42_scoped"},
    {17, "Panzerfaust",                          "panzerfaust"},
    {18, "Grenade (Axis)",                       "grenade_axis"},
    {19, "Flamethrower",                         "flamethrower"},
    {20, "Grenade (Allies)",                     "grenade_allies"},
    {21, "cross",                                "cross"},
    {22, "map mortar",                           "map_mortar"},
    {23, "map mortar splash",                    "map_mortar_splash"},
    {24, "kicked",                               "kicked"},
    {25, "grabbed",                              "grabber"},
    {26, "Dynamite",                             "dynamite"},
    {27, "Airstrike",                            "airstrike"},
    {28, "Syringe",                              "syringe"},
    {29, "Ammo",                                 "ammo"},
    {30, "Artillery",                            "artillery"},
    {31, "drowned",                              "water"},
    {32, "slime",                                "slime"},
    {33, "lava",                                 "lava"},
    {34, "crushed",                              "crush"},
    {35, "telefragged",                          "telefrag"},
    {36, "fell",                                 "falling"},
    {37, "suicide",                              "suicide"},
    {38, "laser",                                "target_laser"},
    {39, "hurt by the map",                      "trigger_hurt"},
    {40, "explosion",                            "explosive"},
    {41, "Carbine",                              "carbine"},
    {42, "Kar98k",                               "kar98k"},
    {43, "Rifle grenade (Axis)",                 "rifle_grenade_axis"},
    {44, "Rifle grenade (Allies)",               "rifle_grenade_allies"},
    {45, "Landmine",                             "landmine"},
    {46, "Satchel",                              "satchel"},
    {47, "Tripmine",                             "tripmine"},
    {48, "Smoke bomb",                           "smoke_bomb"},
    {49, "Mobile MG42",                          "mobile_mg42"},
    {50, "Silenced Colt",                        "silenced_colt"},
    {51, "Garand (scoped)",                      "garand_scoped"},
    {52, "crushed by construction",              "crush_construction"},
    {53, "killed by construction",               "crush_construction_death"},
    {54, "killed by construction (no attacker)", "crush_construction_death_no_attacker"},
    {55, "K43",                                  "k43"},
    {56, "K43 (scoped)",                         "k43_scoped"},
    {57, "Mortar",                               "mortar"},
    {58, "Akimbo Colts",                         "akimbo_colt"},
    {59, "Akimbo Lugers",                        "akimbo_luger"},
    {60, "Akimbo silenced Colts",                "akimbo_silenced_colt"},
    {61, "Akimbo silenced Lugers",               "akimbo_silenced_luger"},
    {62, "Smoke grenade",                        "smoke_grenade"},
    {63, "swapped places",                       "swap_places"},
    {64, "switched team",                        "switch_team"},
}};

// Row k names number k, so that a number finds its row by index.
template <size_t N>
constexpr bool Names_RowsInOrder(const std::array<NumberName, N>& names) {
    // Compares each row's number with its position. If row 7 were left out, the row at index 7
    // would carry number 8 and the check would fail there. A list one row short at its end fails
    // too: the missing last row is filled with zeros, and its number 0 differs from its index. Too
    // many rows do not compile in the first place, since the array size is fixed.
    for (size_t k = 0; k < N; ++k)
        if (names[k].number != static_cast<int32_t>(k)) return false;
    // Reached only when each number equals its index, which also rules out duplicates and gaps.
    return true;
}
// Evaluated while compiling, so a list out of order stops the build instead of showing wrong names
// at run time. It looks at the numbers only: a label or key put in the wrong row goes unnoticed.
static_assert(Names_RowsInOrder(WEAPON_NAMES));
// The 65 rows cover 0..64, the same inclusive range Stats_CountObituary accepts, so each means of
// death it counts has a name. Raising kMaxMeansOfDeath calls for new rows here, and for the array
// size to grow with them.
static_assert(Names_RowsInOrder(MEANS_OF_DEATH_NAMES));

// The row of a number, or null when the list does not name it.
template <size_t N>
constexpr const NumberName* Names_Find(const std::array<NumberName, N>& names, int32_t number) {
    // Number 49 gives the last weapon row, while 50 and -1 give null. Callers have to expect null
    // for weapons, because the hit model can also tally weapon numbers outside this list. The
    // negative test comes before the cast to size_t, which would turn -1 into a huge value. The
    // result points into the list passed in and is valid only as long as that list; for the two
    // lists above that is the whole run of the program.
    return number >= 0 && static_cast<size_t>(number) < N ? &names[static_cast<size_t>(number)]
                                                           : nullptr;
}

}  // namespace kw

#endif  // KETTLEWICK_STATS_NAMES_H_
