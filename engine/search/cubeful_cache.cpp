/*
 * Keeps each thread's own table of cubeful node values. eval_cache_key hashes the board, cube
 * states, depth and nd_only into a probe key plus a cube hash; eval_cache_lookup reads a node back
 * and eval_cache_store writes it into one of four consecutive slots. Stored keys are salted per
 * generation, so clear_cubeful_eval_cache empties the table by advancing the generation rather
 * than rewriting entries, and only a wrap of the generation counter zeroes the memory.
 */
#include "engine/search/cubeful_cache.h"

#include <climits>

#include "engine/search/zeroed_table.h"

namespace tavrin {

namespace search_detail {

namespace {

// A power of two, so masking key + j with kMask gives a slot index that wraps from the last slot
// back to the first.
constexpr std::size_t kSlots = 32768;
constexpr uint64_t kMask = kSlots - 1;
constexpr int kProbes = 4;

struct Entry {
  uint64_t key;  // 0: empty
  uint64_t cube_hash;
  Board board;
  int16_t plies;
  int16_t n_states;
  bool nd_only;
  uint16_t generation;  // low bits of the generation it was stored in
  float results[kCachedStatesMax];
  Probs probs;
};

// A clear starts a new generation: entries are stored under their key mixed
// with the generation's salt, so those of earlier generations never match and
// count as free slots. The salt keeps bit 0 clear, so two generations never
// give one node the same stored key.
static_assert(sizeof(Entry) == 216);

struct Table {
  ZeroedTable<Entry> entries{kSlots};
  bool dirty = false;  // something stored since the last clear
  uint32_t generation = 0;
  uint64_t salt = 0;
};

// Remaps a salted key of 0 to 1, because a key of 0 marks an empty entry.
uint64_t stored_key(const Table& tab, uint64_t key) {
  const uint64_t k = key ^ tab.salt;
  return k == 0 ? 1 : k;
}

bool same_generation(const Table& tab, const Entry& e) {
  return e.generation == static_cast<uint16_t>(tab.generation);
}

Table& table() {
  thread_local Table t;
  return t;
}

// 4096 * x truncated toward zero; out-of-range overrides saturate instead of
// overflowing the conversion.
int32_t override_steps(float x) {
  const float scaled = 4096.0f * x;
  // Only NaN compares unequal to itself, so NaN maps to 0. Otherwise 0.5 gives 2048, and -0.3
  // gives -1228.8, which truncates to -1228.
  if (!(scaled == scaled)) return 0;
  if (scaled >= 2147483520.0f) return INT32_MAX;
  if (scaled <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(scaled);
}

uint64_t u32(uint32_t v) { return v; }

}  // namespace

uint64_t mix_cube_state(uint64_t h, const CubeInfo& s) {
  h = mix64(h, u32(static_cast<uint32_t>(s.cube_value)));
  h = mix64(h, static_cast<uint64_t>(static_cast<int64_t>(s.owner)) + 3);
  // Both away counts go into one word: away1 = 3 and away2 = 5 give 3 * 131 + 5 = 398.
  h = mix64(h, u32(static_cast<uint32_t>(s.away1) * 131u + static_cast<uint32_t>(s.away2)));
  h = mix64(h, s.is_crawford ? 7 : 11);
  h = mix64(h, s.jacoby ? 13 : 17);
  h = mix64(h, s.beaver ? 19 : 23);
  h = mix64(h, u32(static_cast<uint32_t>(s.max_cube_value) + 29u));
  h = mix64(h, u32(static_cast<uint32_t>(override_steps(s.cube_x_override)) + 31u));
  return h;
}

EvalCacheKey eval_cache_key(const Board& b, const CubeInfo* states, int n, uint64_t seed, int plies, bool nd_only) {
  uint64_t cube_hash = seed;
  // The states are folded in order, so reordering them changes the hash; starting from seed keeps
  // the hashes of different searches apart.
  for (int i = 0; i < n; ++i) cube_hash = mix_cube_state(cube_hash, states[i]);
  uint64_t g = kGolden;
  // Unsigned: the key may wrap, whatever the entries.
  for (int i = 0; i < 26; ++i) g = (g ^ u32(static_cast<uint32_t>(b[i]) + 32u)) * 0x100000001b3ULL;
  uint64_t key = mix64(g, cube_hash);
  key = mix64(key, static_cast<uint64_t>(static_cast<int64_t>(plies)) * 0x517cc1b727220a95ULL);
  key = mix64(key, static_cast<uint64_t>(static_cast<int64_t>(n)) * 0x6c62272e07bb0142ULL);
  key ^= (key << 12) + (key >> 4) + (nd_only ? 0xc37d6e4aceb75932ULL : 0x9e41607fbc52f2beULL);
  // A final key of 0 becomes 1. cube_hash is returned as well, because lookup must match it in
  // addition to the key.
  return {key == 0 ? 1 : key, cube_hash};
}

bool eval_cache_lookup(const EvalCacheKey& k, const Board& b, int plies, int n, bool nd_only, float* results,
                       Probs* probs) {
  const Table& tab = table();
  const uint64_t sk = stored_key(tab, k.key);
  Entry* t = tab.entries.data();
  for (int j = 0; j < kProbes; ++j) {
    const Entry& e = t[(k.key + static_cast<uint64_t>(j)) & kMask];
    // A hit needs every stored field and the full board to agree, so two nodes whose keys collide
    // are still told apart.
    if (e.key == sk && e.cube_hash == k.cube_hash && e.plies == plies && e.n_states == n &&
        e.nd_only == nd_only && e.board == b) {
      for (int i = 0; i < n; ++i) results[i] = e.results[i];
      if (probs) *probs = e.probs;
      return true;
    }
  }
  return false;
}

void eval_cache_store(const EvalCacheKey& k, const Board& b, int plies, int n, bool nd_only,
                      const float* results, const Probs& probs) {
  Table& tab = table();
  const uint64_t sk = stored_key(tab, k.key);
  Entry* t = tab.entries.data();
  Entry* target = &t[k.key & kMask];
  for (int j = 0; j < kProbes; ++j) {
    Entry& e = t[(k.key + static_cast<uint64_t>(j)) & kMask];
    // A slot is taken when it is empty, already holds this node, or was stored in an earlier
    // generation; the first such slot in probe order wins.
    if (e.key == 0 || e.key == sk || !same_generation(tab, e)) {
      target = &e;
      break;
    }
  }
  target->key = sk;
  target->cube_hash = k.cube_hash;
  target->board = b;
  target->plies = static_cast<int16_t>(plies);
  target->n_states = static_cast<int16_t>(n);
  target->nd_only = nd_only;
  target->generation = static_cast<uint16_t>(tab.generation);
  for (int i = 0; i < n; ++i) target->results[i] = results[i];
  target->probs = probs;
  tab.dirty = true;
}

}  // namespace search_detail

uint64_t cube_state_fingerprint(const CubeInfo* states, int n) {
  uint64_t h = search_detail::kFnvBasis;
  for (int i = 0; i < n; ++i) h = search_detail::mix_cube_state(h, states[i]);
  return h;
}

void init_cubeful_eval_cache() { search_detail::table(); }

void clear_cubeful_eval_cache() {
  search_detail::Table& tab = search_detail::table();
  // If nothing was stored since the last clear, the table holds no entry of the current
  // generation, so no new generation is spent.
  if (!tab.dirty) return;
  // At generation 0 the salt is 0 again, as in a fresh table, so stored keys from long ago would
  // match once more; zeroing the entries prevents that.
  if (++tab.generation == 0) tab.entries.zero();  // wrapped: every entry empty again
  tab.salt = (static_cast<uint64_t>(tab.generation) * search_detail::kGolden) << 1;
  tab.dirty = false;
}

}  // namespace tavrin
