// The candidate memo of one call: the probability search after an N-ply cube
// decision reads the decision's candidate probabilities and must give the
// same numbers, bit for bit, as the two searches run apart.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/eval/backgame_pair_strategy.h"
#include "engine/eval/bearoff_db.h"
#include "engine/eval/bearoff_strategy.h"
#include "engine/eval/gameplan_pair_strategy.h"
#include "engine/eval/pubeval.h"
#include "engine/search/candidate_memo.h"
#include "engine/search/cube_decision_details.h"
#include "engine/search/cube_decision_nply.h"
#include "engine/search/multiply_strategy.h"
#include "tests/engine/search_fixtures.h"

using namespace tavrin;
using tavrin::testing::contact_position;
using tavrin::testing::saved_network;
using tavrin::testing::seeded_network;
using tavrin::testing::short_race;
using tavrin::testing::small_five_networks;

namespace {

// The database is generated once and never freed, so it outlives every strategy that points to it.
const BearoffDB* bearoff_db() {
  static const BearoffDB* db = [] {
    auto* d = new BearoffDB();
    d->generate();
    return d;
  }();
  return db;
}

// Networks are saved on demand, and their file names are kept between calls. File i is built with
// seed 300+i, and only file 0 uses 196 as the first argument. The function returns the first n
// names.
std::vector<std::string> network_files(int n) {
  static std::vector<std::string> files;
  while (static_cast<int>(files.size()) < n) {
    const int i = static_cast<int>(files.size());
    files.push_back(saved_network(*seeded_network(i == 0 ? 196 : 244, 300 + i, 6), "memo" + std::to_string(i)));
  }
  return {files.begin(), files.begin() + n};
}

// A new strategy object per call, so that no search cache of one run serves
// the other.
using MakeStrategy = std::function<std::shared_ptr<Strategy>()>;

MakeStrategy five_nn() {
  return [] { return small_five_networks(); };
}
MakeStrategy pair() {
  return [] { return std::make_shared<GamePlanPairStrategy>(network_files(17), std::vector<int>(17, 6)); };
}
MakeStrategy backgame_phased() {
  return [] {
    return std::make_shared<BackgameAwarePairStrategy>(network_files(24), std::vector<int>(24, 6), true);
  };
}

struct Outcome {
  CubeDecision decision;
  Probs probs;
  TwoPlyDetails details;
};

// What an N-ply cube decision from Python does: the decision, then the
// probability search of a MultiPlyStrategy over the same strategy.
Outcome decide(const Board& board, const CubeInfo& cube, const MakeStrategy& make, int plies, int threads,
               bool bearoff, bool unified, bool details, bool shared) {
  // One prefilter is shared by all calls. In the unified cases the cube decision receives it as
  // its filter argument.
  static const PubEval prefilter(PubEval::TESAURO);
  std::shared_ptr<Strategy> s = make();
  // The fresh strategy is wrapped in a BearoffStrategy, and the search below gets the same
  // database.
  if (bearoff) s = std::make_shared<BearoffStrategy>(s, bearoff_db());
  const Strategy* filter = unified ? &prefilter : nullptr;
  std::optional<CandidateMemoScope> scope;
  // When opened, the scope lives until the function returns. It spans both the decision and the
  // probability search, so the search can read what the decision stored.
  if (shared) scope.emplace();
  Outcome o;
  // With details set, the decision also fills o.details, which expect_same compares.
  o.decision = details ? cube_decision_nply_with_details(board, cube, *s, plies, MOVE_FILTER_TINY, threads,
                                                         o.details, filter)
                       : cube_decision_nply(board, cube, *s, plies, MOVE_FILTER_TINY, threads, filter);
  // The search runs in parallel only in the unified cases with two or more threads; otherwise 0 is
  // passed as the thread count.
  const bool parallel = unified && threads >= 2;
  MultiPlyStrategy search(s, plies, MOVE_FILTER_TINY, false, parallel, parallel ? threads : 0);
  if (bearoff) search.set_bearoff_db(bearoff_db());
  const Board mirrored = flip(board);
  // The search runs on the flipped board, so the probabilities are from the other side's view.
  o.probs = search.evaluate_probs(mirrored, mirrored);
  search.clear_cache();
  return o;
}

// This compares bit patterns, so 0.0 and -0.0 differ and a NaN matches one with the same bits,
// unlike with ==.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const Outcome& a, const Outcome& b) {
  EXPECT_TRUE(same_bits(a.decision.equity_nd, b.decision.equity_nd));
  EXPECT_TRUE(same_bits(a.decision.equity_dt, b.decision.equity_dt));
  EXPECT_TRUE(same_bits(a.decision.equity_dp, b.decision.equity_dp));
  EXPECT_TRUE(same_bits(a.decision.optimal_equity, b.decision.optimal_equity));
  EXPECT_EQ(a.decision.should_double, b.decision.should_double);
  EXPECT_EQ(a.decision.should_take, b.decision.should_take);
  EXPECT_EQ(a.decision.is_beaver, b.decision.is_beaver);
  for (int j = 0; j < 5; ++j) EXPECT_TRUE(same_bits(a.probs[j], b.probs[j])) << "probs[" << j << "]";
  // Both detail lists must have equal sizes, but only the nd entries are compared item by item.
  ASSERT_EQ(a.details.nd.size(), b.details.nd.size());
  ASSERT_EQ(a.details.dt.size(), b.details.dt.size());
  for (size_t i = 0; i < a.details.nd.size(); ++i) {
    EXPECT_TRUE(same_bits(a.details.nd[i].cubeful_equity, b.details.nd[i].cubeful_equity));
    EXPECT_EQ(a.details.nd[i].board, b.details.nd[i].board);
  }
}

// This is money play with the jacoby and beaver flags set and the cube at 1.
CubeInfo money(CubeOwner owner) {
  CubeInfo c(1, owner);
  c.jacoby = true;
  c.beaver = true;
  return c;
}

// This is a match state with the cube at 1 and centered, built from the two away counts and the
// Crawford flag.
CubeInfo match(int away1, int away2, bool crawford = false) {
  CubeInfo c(1, CENTERED);
  c.away1 = away1;
  c.away2 = away2;
  c.is_crawford = crawford;
  return c;
}

// Index 3 is a race: the mover's highest point is 7 and the opponent's lowest is 17.
const std::vector<Board>& positions() {
  static const std::vector<Board> p = {
      contact_position(),
      {0, 0, -2, 0, 2, 2, 3, 0, 2, 0, 0, 1, -5, 3, 0, 0, -2, -2, -2, -2, 0, 0, 0, 2, 0, 0},
      {0, -1, 2, 2, 2, 2, 2, 0, 1, 0, 0, 0, -3, 2, 0, 0, 0, -3, -2, -3, -2, -1, 0, 0, 0, 2},
      {0, 2, 2, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -2, -2, -3, -3, -2, -2, 0, 0},
      short_race(),
  };
  return p;
}

struct Case {
  const char* name;
  MakeStrategy make;
  int plies;
  int threads;
  bool bearoff;
  bool unified;
  bool details;
  int n_positions;  // the first n of positions()
};

// This lets gtest print a case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SharedCandidates : public ::testing::TestWithParam<Case> {};

TEST_P(SharedCandidates, ProbabilitiesAndDecisionMatchTheSeparateSearches) {
  const Case& c = GetParam();
  for (int i = 0; i < c.n_positions; ++i) {
    const Board& b = positions()[static_cast<size_t>(i)];
    // Each position gets four cube states: money with the cube centered, money with the cube
    // owned, a 5-away/3-away match, and a Crawford game at 1-away/3-away.
    for (const CubeInfo& cube : {money(CENTERED), money(PLAYER), match(5, 3), match(1, 3, true)}) {
      SCOPED_TRACE("position " + std::to_string(i) + " away " + std::to_string(cube.away1));
      // Each cube state gets two fresh strategies, one without a memo scope and one with, so the
      // only difference between the runs is the shared memo.
      const Outcome apart = decide(b, cube, c.make, c.plies, c.threads, c.bearoff, c.unified, c.details, false);
      const Outcome shared = decide(b, cube, c.make, c.plies, c.threads, c.bearoff, c.unified, c.details, true);
      expect_same(apart, shared);
    }
  }
}

// Costlier cases, with more plies, threads or networks, run on fewer positions. Each test is named
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Searches, SharedCandidates,
    ::testing::Values(Case{"five_nn_1ply", five_nn(), 1, 1, false, false, false, 5},
                      Case{"five_nn_2ply", five_nn(), 2, 1, false, false, false, 5},
                      Case{"five_nn_3ply", five_nn(), 3, 1, false, false, false, 5},
                      Case{"five_nn_3ply_Concurrent4threads", five_nn(), 3, 4, false, false, false, 3},
                      Case{"five_nn_4ply", five_nn(), 4, 4, false, false, false, 1},
                      Case{"five_nn_bearoff_3ply", five_nn(), 3, 1, true, false, false, 5},
                      Case{"five_nn_details_2ply", five_nn(), 2, 1, false, false, true, 3},
                      Case{"five_nn_details_3ply_4threads", five_nn(), 3, 4, false, false, true, 2},
                      Case{"unified_five_nn_3ply", five_nn(), 3, 1, false, true, false, 3},
                      Case{"unified_five_nn_3ply_4threads", five_nn(), 3, 4, false, true, false, 3},
                      Case{"unified_pair_3ply_Concurrent4threads", pair(), 3, 4, false, true, false, 2},
                      Case{"pair_2ply", pair(), 2, 1, false, false, false, 5},
                      Case{"pair_bearoff_3ply", pair(), 3, 1, true, false, false, 3},
                      Case{"backgame_phased_3ply", backgame_phased(), 3, 1, false, false, false, 3},
                      Case{"unified_backgame_phased_2ply_4threads", backgame_phased(), 2, 4, true, true, false, 3}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(CandidateMemo, ScopesNestAndTheDecisionFillsTheActiveMemo) {
  EXPECT_EQ(active_candidate_memo(), nullptr);
  const auto s = small_five_networks();
  {
    const CandidateMemoScope outer;
    CandidateMemo* memo = active_candidate_memo();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->entries(), 0);
    // A 2-ply cube decision inside the scope must store candidates in the active memo.
    cube_decision_nply(contact_position(), money(CENTERED), *s, 2, MOVE_FILTER_TINY, 1, nullptr);
    const int filled = memo->entries();
    EXPECT_GT(filled, 0);
    {
      // An inner scope makes a fresh, empty memo active and restores the outer one on exit,
      // leaving its entries untouched.
      const CandidateMemoScope inner;
      EXPECT_NE(active_candidate_memo(), memo);
      EXPECT_EQ(active_candidate_memo()->entries(), 0);
    }
    EXPECT_EQ(active_candidate_memo(), memo);
    EXPECT_EQ(memo->entries(), filled);
  }
  // Once every scope has closed, no memo is active.
  EXPECT_EQ(active_candidate_memo(), nullptr);
}

}  // namespace
