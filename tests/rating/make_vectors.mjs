// Test vectors of the rating model (src/batch/rating.h) from the reference package
// openskill 5.0.1 for JavaScript: Weng-Lin's Bayesian approximation with the
// Plackett-Luce model (the package's default model), one player a team.
//
// Run by hand; it installs nothing itself and nothing of the build or the tests needs it:
//   npm install --prefix /tmp/openskill openskill@5.0.1
//   NODE_PATH=/tmp/openskill/node_modules node tests/rating/make_vectors.mjs > tests/rating/vectors.json
//
// The package's options are given in full: mu 25, sigma 25/3, beta 25/6, kappa 0.0001, tau
// 25/300 (sigma becomes sqrt(sigma^2 + tau^2) before a match), limitSigma off (sigma may
// grow), no balance, no margin. Ranks: 1 is best, equal numbers tie.
//
// What it writes, every number as JavaScript prints it (the shortest text that reads back
// as the same double):
//   matches: 300 drawn, then a few chosen ones:
//            [{before: [[mu, sigma], ...], ranks: [...], after: [[mu, sigma], ...]}, ...]
//   chain: {start: [[mu, sigma], ...] for its players,
//           matches: [{players: [index, ...], ranks: [...], after: [[mu, sigma], ...]}, ...]}
//     where each chain match starts from the ratings the earlier ones left.

import { createRequire } from 'node:module'

const require = createRequire(import.meta.url)
const { rate, rating } = require('openskill')

const OPTIONS = {
  mu: 25,
  sigma: 25 / 3,
  beta: 25 / 6,
  kappa: 0.0001,
  tau: 25 / 300,
  limitSigma: false,
}

// xorshift32 with a fixed seed: the same vectors on every run.
let state = 0x2545f491
const next = () => {
  state ^= state << 13
  state ^= state >>> 17
  state ^= state << 5
  state >>>= 0
  return state / 4294967296
}
const between = (lo, hi) => lo + (hi - lo) * next()
const integer = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1))  // lo..hi
const rounded = (x) => Math.round(x * 1e6) / 1e6

// Ranks of n players with ties: places drawn from 1..m, so that some numbers repeat and
// some are skipped; m = n is mostly a permutation with a few ties, m = 1 all tied.
const drawRanks = (n) => {
  const kind = next()
  if (kind < 0.1) return Array.from({ length: n }, () => 1)
  if (kind < 0.3) {
    const order = Array.from({ length: n }, (_, i) => i + 1)
    for (let i = n - 1; i > 0; i -= 1) {
      const j = integer(0, i)
      ;[order[i], order[j]] = [order[j], order[i]]
    }
    return order
  }
  const m = integer(2, n)
  return Array.from({ length: n }, () => integer(1, m))
}

const drawRating = () => {
  const kind = next()
  if (kind < 0.1) return rating(OPTIONS)
  if (kind < 0.2) return { mu: rounded(between(-10, 70)), sigma: rounded(between(0.2, 20)) }
  return { mu: rounded(between(15, 35)), sigma: rounded(between(1, 25 / 3)) }
}

const pair = ({ mu, sigma }) => [mu, sigma]
const rateOnce = (players, ranks) =>
  rate(players.map((p) => [p]), { ...OPTIONS, rank: ranks }).map(([p]) => p)

const matches = []
for (let m = 0; m < 300; m += 1) {
  const n = integer(2, 24)
  const before = Array.from({ length: n }, drawRating)
  const ranks = drawRanks(n)
  const after = rateOnce(before, ranks)
  matches.push({ before: before.map(pair), ranks, after: after.map(pair) })
}

// Chosen ones: a favourite with a wide sigma last of 24, where the variance's factor reaches
// its floor kappa (and one just above it); ratings far apart; two players, all tied.
const favouriteLast = (mu, sigma) => {
  const before = [{ mu, sigma }]
  const ranks = [24]
  for (let i = 1; i < 24; i += 1) {
    before.push({ mu: 25, sigma: 0.5 })
    ranks.push(i)
  }
  return [before, ranks]
}
const chosen = [
  favouriteLast(60, 20),
  favouriteLast(25, 40),
  favouriteLast(40, 20),
  [[{ mu: -100, sigma: 1 }, { mu: 400, sigma: 2 }, { mu: 25, sigma: 8 }, { mu: 150, sigma: 30 }], [1, 4, 2, 2]],
  [[{ mu: 25, sigma: 25 / 3 }, { mu: 25, sigma: 25 / 3 }], [1, 1]],
  [[{ mu: 25, sigma: 25 / 3 }, { mu: 25, sigma: 25 / 3 }], [2, 1]],
]
for (const [before, ranks] of chosen) {
  matches.push({ before: before.map(pair), ranks, after: rateOnce(before, ranks).map(pair) })
}

// About 500 matches among 30 players, each from the ratings the earlier ones left.
const start = Array.from({ length: 30 }, () => rating(OPTIONS))
const current = start.slice()
const chainMatches = []
for (let m = 0; m < 500; m += 1) {
  const n = integer(2, 12)
  const pool = Array.from({ length: current.length }, (_, i) => i)
  const players = []
  for (let i = 0; i < n; i += 1) players.push(pool.splice(integer(0, pool.length - 1), 1)[0])
  const ranks = drawRanks(n)
  const after = rateOnce(players.map((i) => current[i]), ranks)
  players.forEach((p, i) => {
    current[p] = after[i]
  })
  chainMatches.push({ players, ranks, after: after.map(pair) })
}

// One match a line, so that a change shows as the lines it touches.
const lines = (items) => items.map((item) => JSON.stringify(item)).join(',\n')
process.stdout.write(
  `{"package":"openskill@5.0.1","options":${JSON.stringify(OPTIONS)},\n` +
    `"matches":[\n${lines(matches)}\n],\n` +
    `"chain":{"start":${JSON.stringify(start.map(pair))},"matches":[\n${lines(chainMatches)}\n]}}\n`,
)
