/*
 * Checks a BearoffStrategy that answers bear-off positions from a generated BearoffDB and passes
 * every other question to a base strategy. StubBase counts its calls and returns fixed values, so
 * each test can see who answered: a database answer leaves the count unchanged, while a base
 * answer returns the stub's constant. race() builds the bear-off positions, and all tests share
 * one database that is generated once. Further tests cover move choice per cube state, empty
 * inputs, an empty database and ownership of the database.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "engine/cube/match.h"
#include "engine/eval/bearoff_strategy.h"
#include "tests/engine/board_builder.h"
#include "tests/engine/cube_states.h"

using namespace tavrin;
using tavrin::testing::make_board;

namespace {

// Generating takes about a second; each test process does it at most once.
std::shared_ptr<const BearoffDB> generated() {
  // Runs only on the first call, and C++ makes this local static initialisation thread-safe. Each
  // caller gets a shared owner of the same database.
  static const std::shared_ptr<const BearoffDB> db = [] {
    auto d = std::make_shared<BearoffDB>();
    d->generate();
    return d;
  }();
  return db;
}

// Answers everything with fixed values and counts the questions it gets.
class StubBase : public Strategy {
 public:
  // The fixed answers can be told apart from database results. The move tests require kChoice,
  // which is 1, to differ from the database's pick.
  static constexpr Probs kProbs{0.25f, 0.125f, 0.0f, 0.0625f, 0.0f};
  static constexpr double kEquity = -0.123;
  static constexpr int kChoice = 1;

  // Each comma expression counts the call and then returns the constant. calls is a mutable atomic
  // because these methods are const.
  double evaluate(const Board&, bool) const override { return ++calls, kEquity; }
  Probs evaluate_probs(const Board&, bool) const override { return ++calls, kProbs; }
  Probs evaluate_probs(const Board&, const Board&) const override { return ++calls, kProbs; }
  int best_move_index(const Boards&, bool) const override { return ++calls, kChoice; }
  int best_move_index(const Boards&, const Board&) const override { return ++calls, kChoice; }
  void best_move_index_cubeful_multi(const Boards&, const Board&, const CubeInfo*, int n, float,
                                     int* out) const override {
    ++calls;
    for (int c = 0; c < n; ++c) out[c] = kChoice;
  }
  // This method does not count toward calls, so asking for the root pin leaves the tests' call
  // counts unchanged.
  int root_pin_for(const Board&) const override { return 7; }

  mutable std::atomic<int> calls{0};
};

// The mover's checkers go on points 1 to 6 and the opponent's, negated, on points 24 down to 19.
// The bars stay empty, and any checker not placed counts as borne off. For example,
// race({0,0,0,0,0,2},{1,0,0,0,0,1}) puts two mover checkers on point 6 and one opponent checker
// each on points 24 and 19.
Board race(std::array<int, 6> mover, std::array<int, 6> opponent) {
  Board b{};
  for (int p = 0; p < 6; ++p) {
    b[1 + p] = mover[p];
    b[24 - p] = -opponent[p];
  }
  return b;
}

// The starting position has contact, so it is never a bear-off position and always goes to the
// base.
const Board kContact = starting_board();
const Board kRace1 = race({0, 0, 0, 0, 0, 2}, {1, 0, 0, 0, 0, 1});
const Board kRace2 = race({1, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 0, 1});
const Board kRace3 = race({0, 0, 0, 3, 0, 0}, {1, 0, 0, 0, 0, 1});

double exact_equity(const Board& b) { return cubeless_equity_of(generated()->lookup_probs(b, true)); }

}  // namespace

TEST(BearoffStrategy, SharesTheBaseIdentityAndRootPin) {
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, generated());
  EXPECT_EQ(s.eval_id(), base->eval_id());
  EXPECT_EQ(s.root_pin_for(kContact), 7);
  EXPECT_EQ(s.base(), base);
  EXPECT_EQ(s.db(), generated().get());
}

TEST(BearoffStrategy, BearoffPositionsAreExactAndOthersGoToTheBase) {
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, generated());
  for (const Board& b : {kRace1, kRace2, kRace3}) {
    const Probs exact = generated()->lookup_probs(b, true);
    EXPECT_EQ(s.evaluate_probs(b, true), exact);
    EXPECT_EQ(s.evaluate_probs(b, kContact), exact);
    EXPECT_DOUBLE_EQ(s.evaluate(b, false), cubeless_equity_of(exact));
  }
  // There are no base calls for the three race positions, so every answer came from the database.
  EXPECT_EQ(base->calls, 0);

  EXPECT_EQ(s.evaluate_probs(kContact, true), StubBase::kProbs);
  EXPECT_EQ(s.evaluate_probs(kContact, kContact), StubBase::kProbs);
  EXPECT_EQ(s.evaluate(kContact, false), StubBase::kEquity);
  EXPECT_EQ(base->calls, 3);
}

TEST(BearoffStrategy, BorneOffMoverWinsByTheDatabase) {
  const BearoffStrategy s(std::make_shared<StubBase>(), generated());
  // The mover has no checkers left, and the opponent has all 15 on point 19, outside the mover's
  // home, so the test expects a gammon worth 2. With one opponent checker off, it expects a single
  // win worth 1.
  EXPECT_DOUBLE_EQ(s.evaluate(race({}, {0, 0, 0, 0, 0, 15}), false), 2.0);
  EXPECT_DOUBLE_EQ(s.evaluate(race({}, {0, 0, 0, 0, 1, 13}), false), 1.0);
}

// A list of bear-offs is chosen by database equity whatever the base says;
// one other candidate hands the whole list to the base.
TEST(BearoffStrategy, MoveChoiceUsesTheDatabaseOnlyForAllBearoffLists) {
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, generated());
  const Boards bearoffs = {kRace1, kRace3, kRace2};
  int best = 0;
  // Strict greater-than keeps the earlier index on ties, the same rule the last cube test expects
  // from the strategy.
  for (int i = 1; i < 3; ++i) {
    if (exact_equity(bearoffs[i]) > exact_equity(bearoffs[best])) best = i;
  }
  // This guards against the database pick coinciding with the stub's, which would hide who
  // answered.
  ASSERT_NE(best, StubBase::kChoice);
  const CubeInfo money(1, CENTERED);
  EXPECT_EQ(s.best_move_index(bearoffs, false), best);
  EXPECT_EQ(s.best_move_index(bearoffs, kContact), best);
  EXPECT_EQ(s.best_move_index_cubeful(bearoffs, kContact, money, 0.68f), best);
  EXPECT_EQ(base->calls, 0);

  const Boards mixed = {kRace1, kContact, kRace2};
  // One contact board among the candidates sends the whole list to the base, so each of the three
  // calls returns kChoice.
  EXPECT_EQ(s.best_move_index(mixed, false), StubBase::kChoice);
  EXPECT_EQ(s.best_move_index(mixed, kContact), StubBase::kChoice);
  EXPECT_EQ(s.best_move_index_cubeful(mixed, kContact, money, 0.68f), StubBase::kChoice);
  EXPECT_EQ(base->calls, 3);
}

TEST(BearoffStrategy, EmptyListsAskNobody) {
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, generated());
  const CubeInfo cubes[2] = {CubeInfo(1, CENTERED), CubeInfo(2, PLAYER)};
  int out[2] = {42, 43};
  // With no candidates, the outputs keep their prior values 42 and 43, and the single-cube call
  // returns index 0.
  s.best_move_index_cubeful_multi({}, kContact, cubes, 2, 0.68f, out);
  EXPECT_EQ(out[0], 42);
  EXPECT_EQ(out[1], 43);
  EXPECT_EQ(s.best_move_index_cubeful({}, kContact, cubes[0], 0.68f), 0);
  EXPECT_EQ(base->calls, 0);
}

// Gammons count in money play but not at double match point. Both candidates
// win for sure; only the second can win a gammon, so money play takes it and
// double match point keeps the first of two equal values.
TEST(BearoffStrategy, EachCubeStateGetsItsOwnChoice) {
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, generated());
  const CubeInfo cubes[2] = {CubeInfo(1, CENTERED), tavrin::testing::match_state(1, 1, 1, CENTERED)};
  const Boards candidates = {race({1, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}),
                             race({1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 15})};
  const float x = 0.68f;
  auto value = [&](int i, const CubeInfo& c) { return cl2cf(generated()->lookup_probs(candidates[i], true), c, x); };
  // These are preconditions of the test: money play must prefer candidate 1 by more than 0.1, and
  // the second cube state must value both candidates exactly the same.
  ASSERT_GT(value(1, cubes[0]), value(0, cubes[0]) + 0.1f);
  ASSERT_EQ(value(1, cubes[1]), value(0, cubes[1]));

  int out[2] = {-1, -1};
  s.best_move_index_cubeful_multi(candidates, kContact, cubes, 2, x, out);
  EXPECT_EQ(out[0], 1);
  // Each cube state is decided on its own: index 1 for money, and index 0 for the tie at the
  // second state.
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(s.best_move_index_cubeful(candidates, kContact, cubes[0], x), 1);
  EXPECT_EQ(s.best_move_index_cubeful(candidates, kContact, cubes[1], x), 0);
  EXPECT_EQ(base->calls, 0);
}

TEST(BearoffStrategy, WithoutTablesItIsItsBase) {
  const BearoffDB empty;
  auto base = std::make_shared<StubBase>();
  // The empty database is never generated, so even race positions go to the base. It is passed as
  // a raw pointer, so the caller keeps ownership.
  const BearoffStrategy s(base, &empty);
  EXPECT_EQ(s.evaluate_probs(kRace1, true), StubBase::kProbs);
  EXPECT_EQ(s.evaluate(kRace1, true), StubBase::kEquity);
  EXPECT_EQ(s.best_move_index(Boards{kRace1, kRace2}, false), StubBase::kChoice);
  EXPECT_EQ(base->calls, 3);
}

TEST(BearoffStrategy, KeepsASharedDatabaseAlive) {
  // This is a copy of the generated database, owned only by db until it is moved into the
  // strategy.
  auto db = std::make_shared<BearoffDB>(*generated());
  const std::weak_ptr<BearoffDB> watch = db;
  auto base = std::make_shared<StubBase>();
  const BearoffStrategy s(base, std::shared_ptr<const BearoffDB>(std::move(db)));
  // After the move, the strategy's shared pointer is the only owner. The weak pointer staying live
  // therefore shows that the strategy keeps the database alive.
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(s.evaluate_probs(kRace1, true), generated()->lookup_probs(kRace1, true));
  EXPECT_EQ(base->calls, 0);
}
