// The rating model against vectors from a reference implementation (tests/rating/
// make_vectors.mjs wrote tests/rating/vectors.json), the places a match's ranks give, and
// the exact comparison of scores.

#include "batch/rating.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

namespace kwstats::test {
namespace {

// An absolute bound, applied to mu and to sigma separately.
constexpr double kTolerance = 1e-9;

nlohmann::json Vectors() {
    std::ifstream in(KW_SOURCE_DIR "/tests/rating/vectors.json");
    // This check does not end the function, but it names the file before the parser throws on the
    // unreadable stream, which fails the calling test.
    EXPECT_TRUE(in) << "tests/rating/vectors.json";
    return nlohmann::json::parse(in);
}

// The vectors store a rating as an array of mu, then sigma. Using at() makes a short array throw
// instead of being read past its end.
Rating RatingOf(const nlohmann::json& pair) {
    return {pair.at(0).get<double>(), pair.at(1).get<double>()};
}

std::vector<Rating> RatingsOf(const nlohmann::json& pairs) {
    std::vector<Rating> ratings;
    for (const auto& pair : pairs)
        ratings.push_back(RatingOf(pair));
    return ratings;
}

::testing::AssertionResult SameRatings(const std::vector<Rating>& actual,
                                       const std::vector<Rating>& expected) {
    // Must come first, because the loop indexes both lists by the length of the actual one.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " ratings, expected " << expected.size();
    }
    for (size_t i = 0; i < actual.size(); ++i) {
        // Written as "not within tolerance" so that a NaN fails: comparisons with NaN are false,
        // and asking whether the difference exceeds the tolerance would let it pass.
        if (!(std::fabs(actual[i].mu - expected[i].mu) <= kTolerance &&
              std::fabs(actual[i].sigma - expected[i].sigma) <= kTolerance)) {
            return ::testing::AssertionFailure()
                   << "player " << i << ": " << actual[i].mu << ", " << actual[i].sigma
                   << ", expected " << expected[i].mu << ", " << expected[i].sigma;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Rating, TheVectorsAreForThisModel) {
    // Kept in a variable because options refers into it.
    const nlohmann::json vectors = Vectors();
    const nlohmann::json& options = vectors.at("options");
    const RatingModel model;
    // The parameters are compared exactly, as they are constants and not results of rounding
    // arithmetic. If one differed, the comparisons in the next two tests would say nothing about
    // the formulas.
    EXPECT_EQ(options.at("mu").get<double>(), model.mu);
    EXPECT_EQ(options.at("sigma").get<double>(), model.sigma);
    EXPECT_EQ(options.at("beta").get<double>(), model.beta);
    EXPECT_EQ(options.at("kappa").get<double>(), model.kappa);
    EXPECT_EQ(options.at("tau").get<double>(), model.tau);
    EXPECT_FALSE(options.at("limitSigma").get<bool>());
}

TEST(Rating, AgreesWithTheReferenceOnEachMatch) {
    const nlohmann::json vectors = Vectors();
    // Without a minimum, an empty or cut file would let the loop pass having checked little or
    // nothing.
    ASSERT_GE(vectors.at("matches").size(), 300u);
    size_t index = 0;
    for (const auto& match : vectors.at("matches")) {
        const auto ranks = match.at("ranks").get<std::vector<int32_t>>();
        // The matches are independent of each other, so a mismatch is recorded and the remaining
        // ones still run.
        EXPECT_TRUE(SameRatings(RateMatch(RatingsOf(match.at("before")), ranks),
                                RatingsOf(match.at("after"))))
            << "match " << index;
        ++index;
    }
}

TEST(Rating, AgreesWithTheReferenceAlongAChainOfMatches) {
    // Each match starts from the ratings this model left, so that errors would add up.
    const nlohmann::json chain = Vectors().at("chain");
    // The current rating of each player in the chain, indexed by the numbers that the matches
    // list.
    std::vector<Rating> ratings = RatingsOf(chain.at("start"));
    ASSERT_GE(chain.at("matches").size(), 500u);
    size_t index = 0;
    for (const auto& match : chain.at("matches")) {
        // Position i here, in the ranks and in the ratings before and after belongs to the same
        // player.
        const auto players = match.at("players").get<std::vector<size_t>>();
        std::vector<Rating> before;
        for (const size_t player : players)
            before.push_back(ratings.at(player));
        const std::vector<Rating> after =
            RateMatch(before, match.at("ranks").get<std::vector<int32_t>>());
        // Ends the test at the first mismatch, since later matches build on these ratings and
        // would only repeat the failure.
        ASSERT_TRUE(SameRatings(after, RatingsOf(match.at("after")))) << "match " << index;
        // Carries this model's results, not the reference's, into the next match. Players who did
        // not take part keep their ratings.
        for (size_t i = 0; i < players.size(); ++i)
            ratings[players[i]] = after[i];
        ++index;
    }
}

TEST(Rating, OnlyTheOrderOfTheRanksCounts) {
    const std::vector<Rating> before = {
        {30.0, 2.0}, {22.0, 7.5}, {25.0, 8.0}, {18.0, 1.5}, {27.0, 4.0}};
    const std::vector<Rating> expected = RateMatch(before, {1, 2, 2, 4, 5});
    // Each list has the order of the one above, with the second and third players tied, but
    // without the gap after the tie, with wider steps, or starting below zero.
    const std::vector<std::vector<int32_t>> sameOrders = {
        {1, 2, 2, 3, 4}, {10, 20, 20, 30, 40}, {-5, 0, 0, 7, 9}};
    for (const auto& ranks : sameOrders) {
        const std::vector<Rating> after = RateMatch(before, ranks);
        for (size_t i = 0; i < before.size(); ++i) {
            // Exact equality is meant: if ranks are only compared with each other, the same order
            // leads to the same arithmetic.
            EXPECT_EQ(after[i].mu, expected[i].mu) << ranks[0] << " player " << i;
            EXPECT_EQ(after[i].sigma, expected[i].sigma) << ranks[0] << " player " << i;
        }
    }
}

TEST(Rating, TiedEqualsMoveAlikeAndTheOrderOfPlayersDoesNotMatter) {
    // Players 0 and 2 have the same rating and share rank 2, between a winner and a loser.
    const std::vector<Rating> before = {{25.0, 8.0}, {31.0, 3.0}, {25.0, 8.0}, {19.0, 5.0}};
    const std::vector<Rating> after = RateMatch(before, {2, 1, 2, 3});
    EXPECT_EQ(after[0].mu, after[2].mu);
    EXPECT_EQ(after[0].sigma, after[2].sigma);
    // The ratings and their ranks are reversed together, so player i is now at position 3 - i with
    // the rank it had before.
    const std::vector<Rating> reversed =
        RateMatch({before[3], before[2], before[1], before[0]}, {3, 2, 1, 2});
    for (size_t i = 0; i < before.size(); ++i) {
        // A small tolerance is needed here because adding the same terms in another order can
        // round differently.
        EXPECT_NEAR(reversed[3 - i].mu, after[i].mu, 1e-12) << i;
        EXPECT_NEAR(reversed[3 - i].sigma, after[i].sigma, 1e-12) << i;
    }
}

TEST(Rating, RatingsFarApartStayFinite) {
    // e^(mu / c) of the lower one would be 0 and of the higher one infinite.
    const std::vector<Rating> after = RateMatch({{-20000.0, 1.0}, {20000.0, 1.0}}, {1, 2});
    for (const Rating& rating : after) {
        EXPECT_TRUE(std::isfinite(rating.mu) && std::isfinite(rating.sigma));
    }
    // Being finite is not enough, as ratings left untouched would be too. The lower player won, so
    // it must rise, and the higher one must fall.
    EXPECT_GT(after[0].mu, -20000.0);
    EXPECT_LT(after[1].mu, 20000.0);
}

TEST(Rating, NeedsARankForEachRating) {
    // Two ratings with one rank must be refused rather than read past the shorter list. A match
    // without players is valid and gives no ratings.
    EXPECT_THROW(RateMatch({Rating{}, Rating{}}, {1}), std::invalid_argument);
    EXPECT_TRUE(RateMatch({}, {}).empty());
}

TEST(Rating, CompareFractionsIsExact) {
    // The limits matter because their cross products need about 126 bits, and because the negative
    // of the minimum does not fit in 64 bits.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // The expected value is the sign of a minus b: -1, 0 or 1. Denominators are positive in every
    // case, and a sign is carried by the numerator.
    struct Case {
        int64_t aNum, aDen, bNum, bDen;
        int expected;
    };
    // With M for the maximum, the first overflowing case compares M(M-2) with (M-1)(M-1), which
    // differ by just 1. Doubles would round both fractions to 1 and call them equal.
    constexpr Case kCases[] = {
        {1, 2, 2, 4, 0},
        {-3, 6, -1, 2, 0},
        {0, 1, 0, 7, 0},
        {1, 3, 1, 2, -1},
        {-1, 3, -1, 2, 1},
        {-1, 2, 1, 2, -1},
        {-7, 2, -4, 1, 1},  // -3.5 > -4: floors of negatives
        {7, 2, 4, 1, -1},
        {5, 1, 5, 1, 0},
        {5, 1, 9, 2, 1},
        // Products that overflow 64 bits.
        {kMax, kMax - 1, kMax - 1, kMax - 2, -1},  // 1 + 1/(M-1) < 1 + 1/(M-2)
        {kMax - 1, kMax, kMax - 2, kMax - 1, 1},   // 1 - 1/M > 1 - 1/(M-1)
        {kMax, kMax, 1, 1, 0},
        {kMax, 2, kMax - 1, 2, 1},
        {kMin, 1, kMin + 1, 1, -1},
        {kMin, kMax, -1, 1, -1},  // just below -1
        {kMin + 1, kMax, -1, 1, 0},
        {kMin, 2, kMin / 2, 1, 0},
        {kMin, kMax, kMin + 1, kMax - 1, 1},  // -1 - 1/M > -1 - 2/(M-1)
        {kMax, 1, kMin, 1, 1},
        {1, kMax, 0, 1, 1},
        {-1, kMax, 0, 1, -1},
        {1, kMax, 1, kMax - 1, -1},
        // The longest continued fractions: ratios of consecutive Fibonacci numbers, which
        // fall on either side of the golden ratio by turns (F92/F91 < F91/F90 > F90/F89).
        {7540113804746346429, 4660046610375530309, 4660046610375530309, 2880067194370816120, -1},
        {4660046610375530309, 2880067194370816120, 2880067194370816120, 1779979416004714189, 1},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(CompareFractions(c.aNum, c.aDen, c.bNum, c.bDen), c.expected)
            << c.aNum << "/" << c.aDen << " vs " << c.bNum << "/" << c.bDen;
        // Swapping the fractions must flip the sign and leave 0 as it is, so each case also tests
        // the opposite order.
        EXPECT_EQ(CompareFractions(c.bNum, c.bDen, c.aNum, c.aDen), -c.expected)
            << c.bNum << "/" << c.bDen << " vs " << c.aNum << "/" << c.aDen;
    }
}

TEST(Rating, RanksOfScores) {
    // Scores are numerator and denominator pairs, and ranks are listed in the order of the scores,
    // not sorted.
    struct Case {
        std::vector<Fraction> scores;
        std::vector<int32_t> ranks;
    };
    // A rank is one more than the number of strictly higher scores, so ties share a rank and the
    // next one skips: 5, 3, 3, 1 gives 1, 2, 2, 4. Equality is by value: 1/2, 2/4 and 50/100 all
    // rank first, which puts -3/6 at 4.
    const Case kCases[] = {
        {{}, {}},
        {{{3, 1}}, {1}},
        {{{5, 1}, {3, 1}, {3, 1}, {1, 1}}, {1, 2, 2, 4}},
        {{{1, 1}, {3, 1}, {5, 1}, {3, 1}}, {4, 2, 1, 2}},
        {{{1, 2}, {2, 4}, {-3, 6}, {50, 100}}, {1, 1, 4, 1}},
        {{{-1, 3}, {-1, 2}, {0, 5}}, {2, 3, 1}},
        {{{7, 7}, {7, 7}, {7, 7}}, {1, 1, 1}},
        {{{2, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}}, {1, 3, 1, 3, 5}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(RanksOf(c.scores), c.ranks) << c.scores.size() << " scores";
    }
}

}  // namespace
}  // namespace kwstats::test
