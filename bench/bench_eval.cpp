// Evaluator throughput: network passes (full, batched, incremental from a
// base), the public evaluator and a whole one-ply move choice. Inputs are the
// real encodings of the plays of the benchmark positions for all 21 rolls.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/positions.h"
#include "engine/board/encoding.h"
#include "engine/board/moves.h"
#include "engine/eval/neural_network.h"
#include "engine/eval/nn_strategy.h"
#include "engine/eval/pubeval.h"

namespace {

using namespace tavrin;

// Plays per encoded group; lists with fewer plays are dropped by candidate_groups, so every group
// has exactly this many rows.
constexpr int kCandidates = 20;

// Every distinct play of every benchmark position and roll, one list per
// position and roll (finished games left out).
const std::vector<Boards>& candidate_lists() {
  // Built once, on first call; every benchmark below shares these lists.
  static const std::vector<Boards> lists = [] {
    std::vector<Boards> out;
    for (const Board& b : bench::benchmark_positions()) {
      for (const auto& r : bench::all_rolls()) {
        Boards plays, live;
        possible_boards(b, r.d1, r.d2, plays);
        for (const Board& p : plays) {
          // A play is kept only when check_game_over returns 0.
          if (check_game_over(p) == 0) live.push_back(p);
        }
        // A roll whose every play ends the game adds no list, so no list in the result is empty.
        if (!live.empty()) out.push_back(std::move(live));
      }
    }
    return out;
  }();
  return lists;
}

// The encoder is chosen by width: EXTENDED_INPUTS gets the extended contact encoding and any other
// width the Tesauro one.
void encode(const Board& b, int n_inputs, float* out) {
  if (n_inputs == EXTENDED_INPUTS) {
    compute_extended_contact_inputs(b, out);
  } else {
    compute_tesauro_inputs(b, out);
  }
}

// Groups of kCandidates encoded plays of one position and roll, back to back.
std::vector<std::vector<float>> candidate_groups(int n_inputs) {
  std::vector<std::vector<float>> groups;
  for (const Boards& list : candidate_lists()) {
    if (list.size() < kCandidates) continue;
    // Row-major, one row of n_inputs floats per play; for example 20 rows of 244 make 4,880
    // floats, and play k starts at offset k * n_inputs.
    std::vector<float> g(static_cast<size_t>(kCandidates) * n_inputs);
    for (int k = 0; k < kCandidates; ++k) encode(list[k], n_inputs, g.data() + static_cast<size_t>(k) * n_inputs);
    groups.push_back(std::move(g));
  }
  return groups;
}

template <int Hidden, int Inputs>
void BM_Forward(benchmark::State& state) {
  const NeuralNetwork nn(Hidden, Inputs, 0.1f, 1);
  // Groups are encoded before the timed loop, so only the network passes are measured.
  const auto groups = candidate_groups(Inputs);
  int64_t evals = 0;
  for (auto _ : state) {
    for (const auto& g : groups) {
      for (int k = 0; k < kCandidates; ++k) benchmark::DoNotOptimize(nn.forward(g.data() + k * Inputs));
      evals += kCandidates;
    }
  }
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kIsRate);
}

template <int Hidden, int Inputs>
void BM_ForwardBatch(benchmark::State& state) {
  const NeuralNetwork nn(Hidden, Inputs, 0.1f, 1);
  const auto groups = candidate_groups(Inputs);
  Probs out[kCandidates];
  int64_t evals = 0;
  for (auto _ : state) {
    for (const auto& g : groups) {
      // One call covers all 20 rows of the group and writes one Probs per row into out.
      nn.forward_batch(g.data(), out, kCandidates);
      benchmark::DoNotOptimize(out);
      evals += kCandidates;
    }
  }
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kIsRate);
}

// The first candidate in full, keeping its base; the other 19 from the base.
template <int Hidden, int Inputs>
void BM_ForwardFromBase(benchmark::State& state) {
  const NeuralNetwork nn(Hidden, Inputs, 0.1f, 1);
  const auto groups = candidate_groups(Inputs);
  // Scratch sized by the template arguments, handed to forward_save_base for the first play and
  // reused by forward_from_base for the other 19.
  std::vector<float> base_hidden(Hidden), base_inputs(Inputs);
  int64_t evals = 0;
  for (auto _ : state) {
    for (const auto& g : groups) {
      benchmark::DoNotOptimize(nn.forward_save_base(g.data(), base_hidden.data(), base_inputs.data()));
      for (int k = 1; k < kCandidates; ++k) {
        benchmark::DoNotOptimize(nn.forward_from_base(g.data() + k * Inputs, base_hidden.data(), base_inputs.data()));
      }
      // The full pass counts too, so evals_per_s compares directly with BM_Forward over the same
      // groups.
      evals += kCandidates;
    }
  }
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kIsRate);
}

void BM_PubEvalEvaluate(benchmark::State& state) {
  const PubEval pe(PubEval::TESAURO);
  int64_t evals = 0;
  for (auto _ : state) {
    for (const Boards& list : candidate_lists()) {
      // The public evaluator takes boards directly, with no encoding step, and it runs over every
      // play of every list rather than only the groups of 20.
      for (const Board& b : list) benchmark::DoNotOptimize(pe.evaluate(b, false));
      evals += static_cast<int64_t>(list.size());
    }
  }
  state.counters["evals_per_s"] = benchmark::Counter(static_cast<double>(evals), benchmark::Counter::kIsRate);
}

// best_move_index over every candidate list: encoding and batched pass.
void BM_NNStrategyBestMove(benchmark::State& state) {
  const NNStrategy strategy(std::make_shared<NeuralNetwork>(120, TESAURO_INPUTS, 0.1f, 1));
  int64_t choices = 0, candidates = 0;
  for (auto _ : state) {
    for (const Boards& list : candidate_lists()) {
      benchmark::DoNotOptimize(strategy.best_move_index(list, false));
      ++choices;
      // candidates_per_s divided by choices_per_s gives the mean list length.
      candidates += static_cast<int64_t>(list.size());
    }
  }
  state.counters["choices_per_s"] = benchmark::Counter(static_cast<double>(choices), benchmark::Counter::kIsRate);
  state.counters["candidates_per_s"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate);
}

}  // namespace

// Each hidden and input pair is registered for the single, batched and from-base passes, so their
// evals_per_s figures compare the same work.
BENCHMARK(BM_Forward<120, 196>);
BENCHMARK(BM_Forward<250, 244>);
BENCHMARK(BM_ForwardBatch<120, 196>);
BENCHMARK(BM_ForwardBatch<250, 244>);
BENCHMARK(BM_ForwardFromBase<120, 196>);
BENCHMARK(BM_ForwardFromBase<250, 244>);
BENCHMARK(BM_PubEvalEvaluate);
BENCHMARK(BM_NNStrategyBestMove);
