// Cube theory throughput: cubeful money and match conversions and one-ply
// cube decisions, in calls per second over a fixed set of probabilities and
// cube states.
#include <benchmark/benchmark.h>

#include <array>

#include "engine/cube/decision.h"
#include "engine/cube/match.h"

namespace {

using namespace tavrin;

// Leading, trailing, gammonish, backgammonish, certain and even positions.
constexpr std::array<Probs, 8> kProbs = {{
    {0.5f, 0.15f, 0.01f, 0.14f, 0.01f},
    {0.68f, 0.2f, 0.02f, 0.06f, 0.0f},
    {0.3f, 0.05f, 0.0f, 0.12f, 0.01f},
    {0.82f, 0.45f, 0.08f, 0.03f, 0.0f},
    {0.74f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.6f, 0.2f},
    {0.55f, 0.3f, 0.1f, 0.25f, 0.05f},
}};

CubeInfo state(int cube, CubeOwner owner, int away1, int away2, bool crawford = false) {
  CubeInfo c(cube, owner);
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = crawford;
  return c;
}

// Money states, then match states from short to long matches (every match
// state with a live cube walks the cube levels).
const std::array<CubeInfo, 4> kMoney = {state(1, CENTERED, 0, 0), state(2, PLAYER, 0, 0), state(2, OPPONENT, 0, 0),
                                        state(4, CENTERED, 0, 0)};
const std::array<CubeInfo, 6> kMatch = {state(1, CENTERED, 7, 5),  state(2, PLAYER, 9, 4),
                                        state(2, OPPONENT, 11, 13), state(1, CENTERED, 4, 1),
                                        state(1, CENTERED, 25, 25), state(1, CENTERED, 3, 3)};

template <typename States, typename Call>
void run(benchmark::State& bs, const States& states, Call call) {
  int64_t calls = 0;
  for (auto _ : bs) {
    for (const CubeInfo& c : states) {
      for (const Probs& p : kProbs) benchmark::DoNotOptimize(call(p, c));
    }
    calls += static_cast<int64_t>(states.size() * kProbs.size());
  }
  bs.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}

void BM_Cl2cfMoney(benchmark::State& s) {
  run(s, kMoney, [](const Probs& p, const CubeInfo& c) { return cl2cf_money(p, c.owner, 0.68f, false); });
}

void BM_Cl2cfMatch(benchmark::State& s) {
  run(s, kMatch, [](const Probs& p, const CubeInfo& c) { return cl2cf_match(p, c, 0.68f); });
}

void BM_CubeDecision1plyMoney(benchmark::State& s) {
  run(s, kMoney, [](const Probs& p, const CubeInfo& c) { return cube_decision_1ply(p, c, 0.68f); });
}

void BM_CubeDecision1plyMatch(benchmark::State& s) {
  run(s, kMatch, [](const Probs& p, const CubeInfo& c) { return cube_decision_1ply(p, c, 0.68f); });
}

}  // namespace

BENCHMARK(BM_Cl2cfMoney);
BENCHMARK(BM_Cl2cfMatch);
BENCHMARK(BM_CubeDecision1plyMoney);
BENCHMARK(BM_CubeDecision1plyMatch);
