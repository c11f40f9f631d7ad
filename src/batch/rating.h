// A player's skill rating from the places of the matches played: Weng and Lin's Bayesian
// approximation with the Plackett-Luce model, each player a team of one. A rating is a
// normal belief of skill, mean mu and deviation sigma; a match moves each player's mu
// toward what the places say and narrows sigma. It is shown as mu - 3 sigma, a skill the
// player has with high confidence, which grows as sigma shrinks.
//
// Only IEEE arithmetic, std::sqrt and kw::Exp, so that the same matches give the same bits
// on every build. Performance scores to rank players by are exact fractions.

#ifndef KETTLEWICK_BATCH_RATING_H_
#define KETTLEWICK_BATCH_RATING_H_

#include <cstdint>
#include <vector>

#include "batch/columns.h"

namespace kwstats {

struct Rating {
    double mu = 25.0;
    double sigma = 25.0 / 3.0;
};

// The model's constants; the defaults are those of the model's authors.
struct RatingModel {
    double mu = 25.0;           // a new player's mean ...
    double sigma = 25.0 / 3.0;  // ... and deviation
    double beta = 25.0 / 6.0;   // the deviation of one match's performance around skill
    double kappa = 0.0001;      // the least factor a match may shrink a variance by
    double tau = 25.0 / 300.0;  // skill's drift between matches: sigma^2 grows by tau^2
};

// A new player's rating.
Rating NewRating(const RatingModel& model = {});

// The ratings after one match of the players rated `before`, with places `ranks` (the same
// length; 1 is best; only the order of the numbers counts, and equal numbers tie, so
// 1, 2, 2, 4 and 1, 2, 2, 3 are the same places). Each sigma first becomes
// sqrt(sigma^2 + tau^2). Tied players share their place: each is counted as beating those
// below and losing to those above, and none beats another of the tie. Ratings must be
// finite with sigma > 0; any finite means work, however far apart. Throws
// std::invalid_argument when the lengths differ.
std::vector<Rating> RateMatch(const std::vector<Rating>& before, const std::vector<int32_t>& ranks,
                              const RatingModel& model = {});

// What a rating shows: mu - 3 sigma.
double Ordinal(const Rating& rating);

// The places of players by score (each denominator > 0): 1 for the highest, equal scores
// share a place and the places after a tie are skipped (scores 5, 3, 3, 1 give 1, 2, 2, 4).
std::vector<int32_t> RanksOf(const std::vector<Fraction>& scores);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_RATING_H_
