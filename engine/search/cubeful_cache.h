// The per-thread cache of the cubeful N-ply recursion: node values for up to
// 16 cube states, keyed by the node board, its cube states, its depth and
// everything of the search that changes a node's value (evaluator, reply
// pre-filter, network pin, deep pre-filter).
//
// 32768 entries of 216 bytes (6.75 MiB) per thread, allocated zeroed on the
// thread's first use and released when the thread ends; four-slot linear
// probing, a full neighbourhood overwrites its home slot.
#pragma once

#include <cstdint>

#include "engine/board/board.h"
#include "engine/cube/cube.h"
#include "engine/cube/probs.h"

namespace tavrin {

// Order-sensitive hash of a list of cube states (n <= 0: the FNV offset basis).
uint64_t cube_state_fingerprint(const CubeInfo* states, int n);

// Creates the calling thread's cache if it has none yet.
void init_cubeful_eval_cache();
// Empties the calling thread's cache; other threads keep theirs.
void clear_cubeful_eval_cache();

namespace search_detail {

inline constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL;
inline constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ULL;
inline constexpr int kCachedStatesMax = 16;

constexpr uint64_t mix64(uint64_t h, uint64_t v) { return h ^ ((h << 12) + (h >> 4) + kGolden + v); }

// The eight mixing steps of one cube state.
uint64_t mix_cube_state(uint64_t h, const CubeInfo& s);

// Where a node lives in the cache: key and cube hash, computed once per node.
struct EvalCacheKey {
  uint64_t key;
  uint64_t cube_hash;
};

// seed: the search's identity (evaluator, pre-filter, pin, deep flags) as the
// recursion computes it; 1 <= n <= 16.
EvalCacheKey eval_cache_key(const Board& b, const CubeInfo* states, int n, uint64_t seed, int plies, bool nd_only);

// Copies the n values (and probs) of a stored node into the outputs.
bool eval_cache_lookup(const EvalCacheKey& k, const Board& b, int plies, int n, bool nd_only, float* results,
                       Probs* probs);
void eval_cache_store(const EvalCacheKey& k, const Board& b, int plies, int n, bool nd_only,
                      const float* results, const Probs& probs);

}  // namespace search_detail
}  // namespace tavrin
