/*
 * Builds and configures the N-ply searcher and derives its cache identities. The constructor
 * normalises the depth and move filter, builds the filter chain from the requested depth and salts
 * the position-cache keys with the base's evaluator id. The bearoff setters wrap the base and
 * filter strategies, and settings_salt folds those wrappers, the pre-filter and its parameters
 * into both eval_id and every cache key, so values computed under other settings never match. The
 * cache accessors forward to per-thread storage, while the hit and miss counters are process-wide.
 */
#include "engine/search/multiply_strategy.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "engine/eval/bearoff_strategy.h"
#include "engine/search/cubeful_cache.h"

namespace tavrin {

namespace {

// The hardware thread count, at least 1; it does not change while the process runs.
int hardware_threads() {
  static const int n = [] {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw < 1 ? 1 : static_cast<int>(hw);
  }();
  return n;
}

// A 64-bit mix of the two 32-bit halves of v.
uint64_t salt_hash(uint64_t v) {
  // Two multiply and xorshift rounds over the halves, the low half scaled by 8 and offset before
  // mixing.
  constexpr uint64_t K = 0x9ddfea08eb382d69ULL;
  const uint64_t lo = v & 0xffffffffULL;
  const uint64_t hi = v >> 32;
  const uint64_t u = ((lo * 8) & 0xffffffffULL) + 8;
  uint64_t x = (u ^ hi) * K;
  x ^= x >> 47;
  uint64_t y = (hi ^ x) * K;
  y ^= y >> 47;
  return y * K;
}

MoveFilter normalised(MoveFilter f) {
  if (f.max_moves <= 0) f.max_moves = 1;
  if (!(f.threshold >= 0.0f)) f.threshold = 0.0f;  // negative or NaN
  return f;
}

// n is the requested depth before normalising. Example: n 4, max_moves 8, threshold 0.16 give {1,
// 8, 0.16} and {3, 3, 0.04}, since 2*8/5 truncates to 3; a threshold of 0.02 would give the floor
// 0.01. Depths 2 and 3 get the first step only.
std::vector<FilterChainStep> build_chain(int n, int n_plies, const MoveFilter& f) {
  std::vector<FilterChainStep> chain;
  if (n < 2) return chain;
  chain.push_back({1, f.max_moves, f.threshold});
  if (n >= 4) {
    const int m2 = std::max(2, static_cast<int>((2LL * f.max_moves) / 5));
    const float quarter = 0.25f * f.threshold;
    chain.push_back({n_plies - 1, m2, quarter > 0.01f ? quarter : 0.01f});
  }
  return chain;
}

// Whether a chain of bearoff wrappers answers from a database.
bool answers_bearoff(const Strategy* s) {
  // Walks nested wrappers, so a database at any level counts.
  while (const auto* wrapper = dynamic_cast<const BearoffStrategy*>(s)) {
    if (wrapper->db() != nullptr) return true;
    s = wrapper->base().get();
  }
  return false;
}

}  // namespace

// Example: {0.6, 0.2, 0.05, 0.1, 0.01} gives 0.2 + 0.25 - 0.11 = 0.34.
double nply_equity(const Probs& p) {
  return std::fma(2.0, static_cast<double>(p[0]), -1.0) + static_cast<double>(p[1]) + static_cast<double>(p[2]) -
         (static_cast<double>(p[3]) + static_cast<double>(p[4]));
}

MultiPlyStrategy::MultiPlyStrategy(std::shared_ptr<Strategy> base, int n_plies, MoveFilter filter,
                                   bool full_depth_opponent, bool parallel_evaluate, int parallel_threads)
    : MultiPlyStrategy(std::move(base), nullptr, n_plies, filter, full_depth_opponent, parallel_evaluate,
                       parallel_threads) {}

MultiPlyStrategy::MultiPlyStrategy(std::shared_ptr<Strategy> base, std::shared_ptr<Strategy> filter_strategy,
                                   int n_plies, MoveFilter filter, bool full_depth_opponent, bool parallel_evaluate,
                                   int parallel_threads)
    : base_(std::move(base)),
      filter_strategy_(std::move(filter_strategy)),
      n_plies_(n_plies >= 2 ? n_plies : 1),
      move_filter_(normalised(filter)),
      full_depth_opponent_(full_depth_opponent),
      parallel_evaluate_(parallel_evaluate),
      parallel_threads_(parallel_threads) {
  // Keyed by the base's evaluator id, never reused, rather than by its
  // address, which a later strategy may take over.
  cache_salt_ = salt_hash(base_ ? base_->eval_id() : 0);
  // Uses the raw n_plies, so a request below 2 gets an empty chain.
  filter_chain_ = build_chain(n_plies, n_plies_, move_filter_);
}

void MultiPlyStrategy::wrap_in_bearoff(std::shared_ptr<Strategy>& s, const std::shared_ptr<const BearoffDB>& db) {
  // An existing wrapper is kept, so repeated calls never stack wrappers, and it keeps the database
  // it was built with.
  if (s && dynamic_cast<const BearoffStrategy*>(s.get()) == nullptr) {
    s = std::make_shared<BearoffStrategy>(std::move(s), db);
  }
}

void MultiPlyStrategy::set_bearoff_db(const BearoffDB* db) {
  bearoff_db_ = db;
  bearoff_db_owner_.reset();
  if (db == nullptr) return;
  // A no-op deleter hands the wrappers the shared form without taking ownership.
  const std::shared_ptr<const BearoffDB> borrowed(db, [](const BearoffDB*) {});
  wrap_in_bearoff(base_, borrowed);
  wrap_in_bearoff(filter_strategy_, borrowed);
}

void MultiPlyStrategy::set_bearoff_db(std::shared_ptr<const BearoffDB> db) {
  bearoff_db_ = db.get();
  bearoff_db_owner_ = db;
  if (!db) return;
  wrap_in_bearoff(base_, db);
  wrap_in_bearoff(filter_strategy_, db);
}

int MultiPlyStrategy::parallel_thread_count(int n) const {
  if (!parallel_evaluate_) return 1;
  const int hw = hardware_threads();
  // Example: 8 hardware threads and parallel_threads_ 0 give t 8; depth 2 then gets 4, four for
  // its one ply below the root, and depth 3 gets 8.
  const int t = parallel_threads_ >= 1 && parallel_threads_ <= hw ? parallel_threads_ : hw;
  const long long per_ply = 4LL * (static_cast<long long>(n) - 1);
  if (n > 1 && per_ply < t) return static_cast<int>(per_ply);
  return t;
}

uint64_t MultiPlyStrategy::hash_board(const Board& b) { return tavrin::hash_board(b); }

uint64_t MultiPlyStrategy::eval_id() const { return search_detail::mix64(Strategy::eval_id(), settings_salt()); }

uint64_t MultiPlyStrategy::settings_salt() const {
  using search_detail::mix64;
  uint64_t s = 0;
  if (filter_strategy_) s = mix64(s, filter_strategy_->eval_id());
  if (prefilter) {
    s = mix64(s, prefilter->eval_id());
    // Threshold in the high half, keep as actually used (at least 1) in the low half.
    s = mix64(s, static_cast<uint64_t>(static_cast<uint32_t>(prefilter_threshold_)) << 32 |
                     static_cast<uint32_t>(std::max(1, prefilter_keep_)));
  }
  // Separate markers for a database on this strategy and one inside the base's wrapper chain.
  if (bearoff_db_ != nullptr) s = mix64(s, 0xb0);
  if (answers_bearoff(base_.get())) s = mix64(s, 0xb1);
  return s;
}

uint64_t MultiPlyStrategy::cache_key_for(const Board& b, int ply) const {
  const uint64_t salt = cache_salt_ ^ settings_salt();
  uint64_t h = tavrin::hash_board(b);
  // The board hash is mixed with the base salt and the settings, then with the reply-rule constant
  // and the depth added last.
  h ^= (h << 6) + (h >> 2) + 0x9e3779b97f4a7c15ULL + salt;
  const uint64_t t = full_depth_opponent_ ? 0x85ebca6bULL : 0x27d4eb2fULL;
  return h ^ t ^ ((h << 6) + (h >> 2) + static_cast<uint64_t>(static_cast<int64_t>(ply)) + 0x9e3779b9ULL);
}

MultiPlyStrategy::PosCache& MultiPlyStrategy::get_cache() { return thread_pos_cache(); }

void MultiPlyStrategy::set_shared_cache(SharedPosCache* shared) { set_thread_shared_cache(shared); }

SharedPosCache* MultiPlyStrategy::get_shared_cache() { return thread_shared_cache(); }

// Only the calling thread's position cache; other threads' caches and any shared cache keep their
// entries.
void MultiPlyStrategy::clear_cache() const {
  thread_pos_cache().wipe();
  clear_cubeful_eval_cache();
  PosCache::reset_counters();
}

uint64_t MultiPlyStrategy::cache_size() const { return thread_pos_cache().count(); }

uint64_t MultiPlyStrategy::cache_hits() const { return PosCache::global_hits.load(); }

uint64_t MultiPlyStrategy::cache_misses() const { return PosCache::global_misses.load(); }

}  // namespace tavrin
