// A player's combat counters.
//
// Times are snapshot server times (signed 32-bit milliseconds). The age of a stored time
// is the current snapTime minus it, wrapping like 32-bit arithmetic; a time never written
// is 0, so its age is snapTime itself.

#ifndef KETTLEWICK_STATS_TALLY_H_
#define KETTLEWICK_STATS_TALLY_H_

#include <array>
#include <cstdint>
#include <map>
#include <utility>

namespace kw {

struct DamagePair {
    int32_t given;
    int32_t received;
};

struct AccuracyTally {
    int32_t windowStart;  // snapTime of the last hit that opened the group's window
    int32_t shots;
    int32_t hits;
    int32_t headshots;
    float activeTime;  // milliseconds of firing credited to the group
    int32_t damage;
};

struct PlayerTally {
    DamagePair damageTotal;
    DamagePair damageCrossfire;
    DamagePair damage2vs1;
    DamagePair damage1vs2;
    DamagePair damage1on1;
    DamagePair damageBackSide;
    DamagePair damageUnderFire;
    AccuracyTally accuracyOverall;
    AccuracyTally accuracy1on1;
    AccuracyTally accuracyUnderFire;
    int32_t lastCorpseClient;
    int32_t lastCorpseTime;
    int32_t kills;
    int32_t deaths;
    int32_t selfkills;
    int32_t headshotPending;
};
static_assert(sizeof(DamagePair) == 8);
static_assert(sizeof(AccuracyTally) == 24);
static_assert(sizeof(PlayerTally) == 7 * 8 + 3 * 24 + 6 * 4);

constexpr int32_t TALLY_SLOTS = 256;

// One weapon's part of a row's overall accuracy counters.
struct WeaponTally {
    int32_t shots;
    int32_t hits;
    int32_t headshots;
    int32_t damage;
    float activeTime;  // milliseconds of firing credited to the weapon
};
static_assert(sizeof(WeaponTally) == 20);

// A row's obituaries of one means of death.
struct MeansTally {
    int32_t kills;
    int32_t deaths;
    int32_t selfkills;
};
static_assert(sizeof(MeansTally) == 12);

// Weapon numbers below this are counted in a table per row. The weapon field has 8 bits
// (a little more through the Huffman escape); the higher numbers, which only odd demos
// carry, are counted in ExtraWeaponTallies.
constexpr int32_t TABLED_WEAPONS = 64;
// Means of death are counted for 0..64; obituaries with others are not counted at all.
constexpr int32_t MEANS_OF_DEATH_COUNT = 65;

// Per-weapon counters of the weapons numbered TABLED_WEAPONS and up, by (row, weapon).
struct ExtraWeaponTallies {
    std::map<std::pair<int32_t, int32_t>, WeaponTally> bySlotAndWeapon;
};

// Counters wrap like 32-bit two's complement instead of overflowing.
inline void Tally_Add(int32_t& counter, int32_t amount) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

// Age of a stored time against now, in wrapping 32-bit arithmetic.
inline int32_t Tally_Age(int32_t now, int32_t then) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(then));
}

}  // namespace kw

#endif  // KETTLEWICK_STATS_TALLY_H_
