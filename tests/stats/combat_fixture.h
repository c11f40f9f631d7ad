// Small matches for the combat statistics tests: a gamestate with a few players, then
// snapshots built by hand, each holding the player entities and whatever event entities a
// test puts in. After Play() the registry still holds the tallies, and currentSnapshot
// the last snapshot.

#ifndef KETTLEWICK_TESTS_STATS_COMBAT_FIXTURE_H_
#define KETTLEWICK_TESTS_STATS_COMBAT_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "match/players.h"
#include "match_generator.h"
#include "support/demo_writer.h"
#include "support/run_demo.h"

namespace kw::test {

using Mod = gen::Modification;

inline const char* GameName(Mod mod) {
    return gen::ModificationName(mod);
}

// Event entities with the facts where each modification puts them.
inline EntityState FleshHit(Mod mod, int32_t number, int32_t shooter, int32_t target, Vec3 impact,
                            int32_t etproKind = gen::kHitKindBody) {
    return gen::FleshHitEvent(mod, number, shooter, target, impact, etproKind);
}

inline EntityState WallHit(Mod mod, int32_t number, int32_t shooter, Vec3 impact) {
    return gen::WallHitEvent(mod, number, shooter, impact);
}

inline EntityState Obituary(Mod mod, int32_t number, int32_t victim, int32_t attacker,
                            int32_t meansOfDeath = 9) {
    return gen::ObituaryEvent(mod, number, victim, attacker, meansOfDeath);
}

inline EntityState EtpubMarker(int32_t number, int32_t shooter,
                               int32_t parm = gen::kEtpubHeadshotParm) {
    return gen::EtpubHeadshotMarker(number, shooter, parm);
}

// Server time of the first snapshot: far above every window, so that times never written
// (0) are always old.
constexpr int32_t kT0 = 100000;
constexpr int32_t kNobody = 40;  // the recording player's client number unless a test says

class CombatMatch {
  public:
    // Players (client number, team) in config string order; "t" 3 leaves the team unset.
    explicit CombatMatch(Mod mod, const std::vector<std::pair<int32_t, int32_t>>& players)
        : mod_(mod) {
        std::map<int, std::string> configs;
        configs[0] = std::string("\\sv_hostname\\Test\\gamename\\") + GameName(mod);
        for (const auto& [client, team] : players)
            configs[689 + client] = PlayerInfo("P" + std::to_string(client), team);
        match_.Gamestate(configs);
        state_.clientNum = kNobody;
        state_.statusValues[0] = 100;
    }

    Mod mod() const { return mod_; }
    PlayerState& state() { return state_; }

    // Puts a player entity in every following snapshot (replacing one of that number).
    void Place(int32_t client, Vec3 position, float yaw, int32_t weapon, bool dead = false) {
        bodies_[client] = PlayerEntity(client, position, {0, yaw, 0}, weapon, dead);
    }
    void Remove(int32_t client) { bodies_.erase(client); }
    EntityState& Body(int32_t client) { return bodies_.at(client); }

    // One snapshot at the time with the bodies and these extra entities.
    void Snap(int32_t time, std::vector<EntityState> events = {}) {
        SnapshotFrame frame;
        frame.serverTime = time;
        frame.playerState = state_;
        for (const auto& [client, body] : bodies_)
            frame.entities.push_back(body);
        for (const EntityState& e : events)
            frame.entities.push_back(e);
        std::stable_sort(
            frame.entities.begin(), frame.entities.end(),
            [](const EntityState& a, const EntityState& b) { return a.number < b.number; });
        match_.Snapshot(frame);
    }

    // The demo so far: it ends where its bytes end.
    const std::vector<uint8_t>& bytes() const { return match_.bytes(); }

    // Plays the demo through the whole program; the tallies stay for inspection.
    void Play() {
        const RunResult result = RunDemoInProcess(match_.bytes());
        ASSERT_EQ(result.status, 0) << result.output;
    }

  private:
    Mod mod_;
    MatchEncoder match_;
    PlayerState state_{};
    std::map<int32_t, EntityState> bodies_;
};

// The tally of the slot (slots are given in config string order from 0).
inline const PlayerTally& Tally(int32_t slot) {
    return LastReplay().combat.tallies[static_cast<size_t>(slot)];
}

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_STATS_COMBAT_FIXTURE_H_
