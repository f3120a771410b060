/*
 * Caches loaded networks by path and shape, reusing one only while the file's stamp (device,
 * inode, size, rounded mtime and ctime) is unchanged. The cache holds to a byte budget and evicts
 * the least recently used entry first. get stamps the file, reads it, stamps it again, and stores
 * the network only when both stamps agree. lookup returns a cached network on trust of its stamp,
 * or, when the file was last verified too close to its last change, only after a byte-for-byte
 * comparison. Map state is guarded by one mutex, while file reads happen outside it.
 */
#include "engine/eval/network_cache.h"

#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tavrin {

namespace {

// Per-thread nesting depth of NetworkCacheScope; scopes may nest.
thread_local int scope_depth = 0;
// Stamp times are floored to a multiple of this many nanoseconds; 1 means no rounding.
std::atomic<int64_t> time_granularity{1};

// Example: 2 s and 5 ns give 2000000005.
int64_t ns_of(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Uses the wall clock so that it can be compared with file mtime and ctime.
int64_t now_ns() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return ns_of(t);
}

// What identifies one version of a file.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

bool stamp_of(const std::string& path, FileStamp& out) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return false;
  // Both times are floored to a multiple of g; with g = 1000 a time of 1234567 becomes 1234000.
  const int64_t g = time_granularity.load(std::memory_order_relaxed);
  out = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
         ns_of(st.st_mtim) / g * g, ns_of(st.st_ctim) / g * g};
  return true;
}

// Whether the file still holds exactly nn's header and weights.
bool file_holds(const std::string& path, const NeuralNetwork& nn) {
  // Compares the header, then the input layer, then the output layer; a shorter file fails, while
  // bytes past them are not checked.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const std::vector<float>& w1 = nn.input_layer();
  const std::vector<float>& w2 = nn.output_layer();
  const int32_t header[3] = {nn.n_hidden(), nn.n_inputs(), 5};
  std::vector<char> bytes(sizeof header + (w1.size() + w2.size()) * sizeof(float));
  const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) return false;
  const char* p = bytes.data();
  return std::memcmp(p, header, sizeof header) == 0 &&
         std::memcmp(p + sizeof header, w1.data(), w1.size() * sizeof(float)) == 0 &&
         std::memcmp(p + sizeof header + w1.size() * sizeof(float), w2.data(), w2.size() * sizeof(float)) == 0;
}

// Counted as twice the weight bytes: 1000 floats in all count as 8000 bytes.
size_t counted_bytes(const NeuralNetwork& nn) {
  return 2 * (nn.input_layer().size() + nn.output_layer().size()) * sizeof(float);
}

struct Entry {
  FileStamp stamp;
  // Start time of the latest read or check that confirmed the content.
  int64_t verified_ns;
  std::shared_ptr<NeuralNetwork> nn;
  size_t bytes;
  // Lets a hit move or erase its key in constant time.
  std::list<std::string>::iterator use;  // place in the recency list
};

class Cache {
 public:
  std::shared_ptr<NeuralNetwork> get(const std::string& path, int n_hidden, int n_inputs) {
    // Path, a NUL, then the shape, so one file loaded with different shapes gets separate entries.
    const std::string key = path + '\0' + std::to_string(n_hidden) + ' ' + std::to_string(n_inputs);
    // Taken before stamping, so the verified time never lies after the read it vouches for.
    const int64_t started = now_ns();
    FileStamp before;
    // A file that cannot be stat'ed drops any entry and is loaded uncached.
    if (!stamp_of(path, before)) {
      forget(key);
      return NeuralNetwork::from_file(path, n_hidden, n_inputs);
    }
    if (auto nn = lookup(key, before, started, path)) return nn;
    std::shared_ptr<NeuralNetwork> nn = NeuralNetwork::from_file(path, n_hidden, n_inputs);
    FileStamp after;
    // Stores only when the file kept its stamp through the read; otherwise the content could
    // belong to a newer version than the stamp.
    if (nn && stamp_of(path, after) && after == before) {
      store(key, before, started, nn);
    } else {
      forget(key);
    }
    return nn;
  }

  // Networks already handed out stay alive through their shared_ptr.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    recency_.clear();
    bytes_ = 0;
  }
  size_t entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }
  size_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  // The entry's network when the file is the version it was read from.
  std::shared_ptr<NeuralNetwork> lookup(const std::string& key, const FileStamp& stamp, int64_t started,
                                        const std::string& path) {
    std::shared_ptr<NeuralNetwork> nn;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = entries_.find(key);
      // A changed stamp misses, so get reloads the file and store replaces the entry.
      if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
      Entry& e = it->second;
      // Every hit moves the key to the front of the recency list.
      recency_.splice(recency_.begin(), recency_, e.use);
      if (network_cache_detail::trusted_by_stamp(e.verified_ns, stamp.mtime_ns, stamp.ctime_ns)) return e.nn;
      nn = e.nn;
    }
    // Read too soon after a change: compare the content (outside the lock).
    if (!file_holds(path, *nn)) return nullptr;
    // The map may have changed while unlocked, so verified_ns is advanced only if the same network
    // and stamp are still stored; max keeps it from moving back.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.nn == nn && it->second.stamp == stamp) {
      it->second.verified_ns = std::max(it->second.verified_ns, started);
    }
    return nn;
  }

  void store(const std::string& key, const FileStamp& stamp, int64_t started, const std::shared_ptr<NeuralNetwork>& nn) {
    const size_t bytes = counted_bytes(*nn);
    std::lock_guard<std::mutex> lock(mutex_);
    // Drops any old entry first, so its bytes are not counted twice.
    erase_locked(key);
    // A network larger than the whole budget is not cached, but get still returns it.
    if (bytes > kNetworkCacheBytes) return;
    while (bytes_ + bytes > kNetworkCacheBytes) erase_locked(recency_.back());
    recency_.push_front(key);
    entries_.emplace(key, Entry{stamp, started, nn, bytes, recency_.begin()});
    bytes_ += bytes;
  }

  void forget(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase_locked(key);
  }

  // Caller must hold mutex_.
  void erase_locked(const std::string& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    bytes_ -= it->second.bytes;
    recency_.erase(it->second.use);
    entries_.erase(it);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recency_;  // most recently used first
  size_t bytes_ = 0;
};

Cache& cache() {
  static Cache* c = new Cache();  // never destroyed: users may outlive static destruction
  return *c;
}

}  // namespace

NetworkCacheScope::NetworkCacheScope() { ++scope_depth; }
NetworkCacheScope::~NetworkCacheScope() { --scope_depth; }

bool network_cache_in_scope() { return scope_depth > 0; }

std::shared_ptr<NeuralNetwork> cached_network(const std::string& path, int n_hidden, int n_inputs) {
  return cache().get(path, n_hidden, n_inputs);
}

void clear_network_cache() { cache().clear(); }
size_t network_cache_entries() { return cache().entries(); }
size_t network_cache_bytes() { return cache().bytes(); }

namespace network_cache_detail {

// True when the content was confirmed more than kRacyWindowNs after the later of mtime and ctime;
// a file read within that window is compared byte by byte instead.
bool trusted_by_stamp(int64_t verified_ns, int64_t mtime_ns, int64_t ctime_ns) {
  // A later write lands on a tick after the stamp only when the content was
  // read well after the stamp's tick.
  return verified_ns - std::max(mtime_ns, ctime_ns) > kRacyWindowNs;
}

// Zero or negative values become 1, so the stamp division never divides by zero.
void set_time_granularity(int64_t ns) { time_granularity.store(std::max<int64_t>(ns, 1)); }

}  // namespace network_cache_detail

}  // namespace tavrin
