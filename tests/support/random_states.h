// Random entity and player states for round trips and benchmarks: every field holds a
// value its wire width can carry, floats of both encodings (small whole numbers and any
// other bit pattern, negative zero included) and plenty of zeros and repeats of the base.

#ifndef KETTLEWICK_TESTS_SUPPORT_RANDOM_STATES_H_
#define KETTLEWICK_TESTS_SUPPORT_RANDOM_STATES_H_

#include <random>

#include "msg/entity_state.h"
#include "msg/player_state.h"

namespace kw::test {

// Each row keeps `base`'s value with probability `keep`, otherwise gets a fresh value.
EntityState RandomEntityState(std::mt19937& rng, const EntityState& base, double keep = 0.5);
PlayerState RandomPlayerState(std::mt19937& rng, const PlayerState& base, double keep = 0.5);

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_RANDOM_STATES_H_
