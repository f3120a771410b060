// A process-wide cache of networks loaded from weight files, for calls that
// build a strategy from paths, use it for the call and drop it: such calls
// opt in with a NetworkCacheScope, and load_network then hands out the
// cached network of a file that has not changed instead of reading it again.
//
// Networks handed out are shared by every strategy built from the same file
// at once, so only strategies that never change their networks and never
// outlive their call (nothing a caller can keep or train) may opt in.
//
// An entry is keyed by path and sizes and stamped with the file's identity
// (device, inode, size, modification and change times in nanoseconds). File
// times have a coarse tick, so a rewrite of the same size within the tick
// of the stamp keeps the stamp: an entry read less than kRacyWindowNs after
// its file's last change is trusted only after its content has been compared
// with the file again. The cache holds at most kNetworkCacheBytes of
// networks (each counted as twice its weights, for its two copies of the
// input layer), dropping the least recently used first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/eval/neural_network.h"

namespace tavrin {

inline constexpr size_t kNetworkCacheBytes = size_t{64} << 20;
inline constexpr int64_t kRacyWindowNs = int64_t{2'000'000'000};

// While one is alive, load_network on this thread consults the cache.
// Scopes nest.
class NetworkCacheScope {
 public:
  NetworkCacheScope();
  ~NetworkCacheScope();
  NetworkCacheScope(const NetworkCacheScope&) = delete;
  NetworkCacheScope& operator=(const NetworkCacheScope&) = delete;
};

// Whether a NetworkCacheScope is alive on the calling thread.
bool network_cache_in_scope();

// The network of path at these sizes: the cached one while the file is
// unchanged, else NeuralNetwork::from_file (kept when the file did not
// change while it was read). Null when the file does not load; throws what
// from_file throws. Safe from any number of threads.
std::shared_ptr<NeuralNetwork> cached_network(const std::string& path, int n_hidden, int n_inputs);

// Drops every entry (networks in use stay alive with their users).
void clear_network_cache();
// Entries and counted bytes held now.
size_t network_cache_entries();
size_t network_cache_bytes();

namespace network_cache_detail {
// Whether an entry whose content was last read at verified_ns (taken before
// the read) may be trusted on its stamp alone.
bool trusted_by_stamp(int64_t verified_ns, int64_t mtime_ns, int64_t ctime_ns);
// Rounds the file times the cache sees down to this many nanoseconds (1, the
// default, keeps them), so tests can play a file system with a coarse clock.
void set_time_granularity(int64_t ns);
}  // namespace network_cache_detail

}  // namespace tavrin
