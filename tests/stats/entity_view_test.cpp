// Finding a player's entity in the last snapshot; the demo's last snapshot stays current
// after the run.

#include <gtest/gtest.h>

#include "stats/combat_fixture.h"
#include "stats/entity_view.h"

namespace kw::test {
namespace {

constexpr int32_t kRecorder = 3;

// Makes an entity that carries a client number but is not of the player kind, so a lookup that
// compares client numbers alone would wrongly accept it.
EntityState OtherKind(int32_t number, int32_t clientNum) {
    EntityState e{};
    e.number = number;
    e.eType = 2;
    e.clientNum = clientNum;
    return e;
}

// Snap() sorts by entity number, so client 1 appears as entity 1, then 300, then 301. The lookup
// must give 300, the last one of the player kind. Client 7 has just an entity of another kind, so
// it is not found, and a client without an entity counts as dead.
TEST(EntityView, LastPlayerEntityWinsOtherKindsNeverMatch) {
    CombatMatch m(Mod::Etpro, {{0, 1}, {1, 2}});
    m.Place(1, {1, 0, 0}, 0, 8);
    EntityState twin = PlayerEntity(1, {2, 0, 0}, {0, 0, 0}, 8);
    twin.number = 300;
    m.Snap(kT0, {twin, OtherKind(301, 1), OtherKind(302, 7)});
    m.Play();
    StatsScope scope = LastReplay().Stats();
    const EntityState* found = Snap_FindEntity(scope, 1);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, 300);
    EXPECT_EQ(Snap_FindEntity(scope, 7), nullptr);
    EXPECT_EQ(Snap_EntityIsDead(scope, 7), 1);
    EXPECT_EQ(Snap_EntityIsDead(scope, 1), 0);
}

// Without an entity for the recording player, one is built from the player state. Its death comes
// from the health, not from the flags of the state.
TEST(EntityView, RecordingPlayerIsBuiltFromThePlayerState) {
    struct Case {
        int32_t health;
        int32_t eFlags;
        int32_t dead;
    };
    const Case cases[] = {{1, 1, 0}, {100, 0x1000, 0}, {0, 0, 1}, {-20, 0x1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        CombatMatch m(Mod::Etpro, {{0, 1}, {kRecorder, 2}});
        m.state().clientNum = kRecorder;
        m.state().statusValues[0] = c.health;
        m.state().eFlags = c.eFlags;
        m.state().origin = {10, 20, 30};
        m.state().viewangles = {5, 90, 0};
        m.state().weapon = 42;
        m.Snap(kT0);  // no entities at all
        m.Play();
        StatsScope scope = LastReplay().Stats();
        const EntityState* found = Snap_FindEntity(scope, kRecorder);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->pos.trBase.y, 20.0f);
        EXPECT_EQ(found->apos.trBase.y, 90.0f);
        EXPECT_EQ(found->weapon, 42);
        // Bit 0 is replaced and the other flags are kept: health 1 with flags 1 gives 0, and
        // health -20 with 0x1000 gives 0x1001.
        EXPECT_EQ(found->eFlags, (c.eFlags & ~1) | c.dead);
        EXPECT_EQ(Snap_EntityIsDead(scope, kRecorder), c.dead);
        // Client 0 is in the match but has no entity, and the player state stands in for the
        // recording player alone.
        EXPECT_EQ(Snap_FindEntity(scope, 0), nullptr);
    }
}

// When the snapshot holds an entity of the recording player, it wins over the player state: weapon
// 8 comes from the entity, and the player is alive despite health 0.
TEST(EntityView, RecordingPlayersOwnEntityIsPreferred) {
    CombatMatch m(Mod::Etpro, {{0, 1}, {kRecorder, 2}});
    m.state().clientNum = kRecorder;
    m.state().statusValues[0] = 0;  // the player state says dead, the entity alive
    m.Place(kRecorder, {7, 7, 7}, 0, 8);
    m.Snap(kT0);
    m.Play();
    StatsScope scope = LastReplay().Stats();
    const EntityState* found = Snap_FindEntity(scope, kRecorder);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->number, kRecorder);
    EXPECT_EQ(found->weapon, 8);
    EXPECT_EQ(Snap_EntityIsDead(scope, kRecorder), 0);
}

}  // namespace
}  // namespace kw::test
