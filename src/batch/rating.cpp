#include "batch/rating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <stdexcept>

#include "common/exp.h"

namespace kwstats {

Rating NewRating(const RatingModel& model) {
    return {model.mu, model.sigma};
}

double Ordinal(const Rating& rating) {
    return rating.mu - 3.0 * rating.sigma;
}

std::vector<int32_t> RanksOf(const std::vector<Fraction>& scores) {
    std::vector<size_t> order(scores.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const auto compare = [&scores](size_t i, size_t j) {
        return CompareFractions(scores[i].numerator, scores[i].denominator, scores[j].numerator,
                                scores[j].denominator);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&compare](size_t i, size_t j) { return compare(i, j) > 0; });
    std::vector<int32_t> ranks(scores.size());
    for (size_t place = 0; place < order.size(); ++place) {
        const bool tied = place > 0 && compare(order[place - 1], order[place]) == 0;
        ranks[order[place]] = tied ? ranks[order[place - 1]] : static_cast<int32_t>(place + 1);
    }
    return ranks;
}

// With c^2 = sum over players of (sigma^2 + beta^2), player q's share of the places from q's
// down is p(i, q) = e^(mu_i / c) / sum of e^(mu_j / c) over j placed no better than q (tied
// with q included). For player i and each place q no worse than i's (one term per place,
// which is the model's sum over the players of q's tie, each weighted by 1 / the tie's
// size):
//   omega_i = 1 / (size of i's tie) - sum of p(i, q)
//   delta_i = sum of p(i, q) (1 - p(i, q))
//   mu_i    += sigma_i^2 / c * omega_i
//   sigma_i *= sqrt(max(1 - sigma_i^2 / c^2 * sigma_i / c * delta_i, kappa))
// Each p(i, q) is taken as 1 / sum of e^((mu_j - mu_i) / c), which is the same number but
// can neither overflow nor be 0 / 0 (the sum holds i's own term, 1).
std::vector<Rating> RateMatch(const std::vector<Rating>& before, const std::vector<int32_t>& ranks,
                              const RatingModel& model) {
    if (before.size() != ranks.size()) {
        throw std::invalid_argument("a rank for each rating is needed");
    }
    const size_t n = before.size();

    // The players from the best place down (a tie in the order given); place of each.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&ranks](size_t i, size_t j) { return ranks[i] < ranks[j]; });
    std::vector<size_t> placeStart;  // where each place starts in `order`
    std::vector<size_t> placeOf(n);  // the place of each player
    for (size_t k = 0; k < n; ++k) {
        if (k == 0 || ranks[order[k - 1]] != ranks[order[k]]) placeStart.push_back(k);
        placeOf[order[k]] = placeStart.size() - 1;
    }
    placeStart.push_back(n);

    const double tauSquared = model.tau * model.tau;
    const double betaSquared = model.beta * model.beta;
    std::vector<double> variance(n);
    double cSquared = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        variance[i] = before[i].sigma * before[i].sigma + tauSquared;
        cSquared += variance[i] + betaSquared;
    }
    const double c = std::sqrt(cSquared);

    std::vector<Rating> after(n);
    std::vector<double> fromHere(n + 1);  // fromHere[k]: the sum over order[k..n)
    for (size_t i = 0; i < n; ++i) {
        fromHere[n] = 0.0;
        for (size_t k = n; k-- > 0;) {
            fromHere[k] = fromHere[k + 1] + kw::Exp((before[order[k]].mu - before[i].mu) / c);
        }
        const size_t place = placeOf[i];
        const auto tieSize = static_cast<double>(placeStart[place + 1] - placeStart[place]);
        double omega = 1.0 / tieSize;
        double delta = 0.0;
        for (size_t q = 0; q <= place; ++q) {
            const double share = 1.0 / fromHere[placeStart[q]];
            omega -= share;
            delta += share * (1.0 - share);
        }
        const double sigma = std::sqrt(variance[i]);
        const double gamma = sigma / c;
        const double shrink = 1.0 - delta * (variance[i] / cSquared) * gamma;
        after[i].mu = before[i].mu + variance[i] / c * omega;
        after[i].sigma = sigma * std::sqrt(std::max(shrink, model.kappa));
    }
    return after;
}

}  // namespace kwstats
