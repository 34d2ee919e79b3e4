/*
 * Keeps one window per address in a map keyed by the address text. AdmitFrom opens, restarts or
 * counts a window, and calls Prune only when a new address meets a full map. MustDropOldest
 * compares the owner's count with the total. Each warning is guarded by its own flag.
 */
#include "kernel/utils/StrangerBound.h"

#include "kernel/utils/Log.h"

namespace qn {

namespace {

// Addresses whose windows are kept at most; beyond, the ended windows are
// forgotten first, and a new address waits for room.
constexpr size_t kMaxTrackedAddresses = 4096;

}  // namespace

StrangerBound::StrangerBound(const char* what, Limits limits) : what_(what), limits_(limits) {}

void StrangerBound::Prune(int64_t now_s) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    // A window ends window_s seconds after its start: with window 60 and start 100, it is removed
    // at now 160.
    if (now_s - it->second.start_s >= limits_.window_s) {
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
}

bool StrangerBound::AdmitFrom(const std::string& address, int64_t now_s) {
  auto found = windows_.find(address);
  if (found == windows_.end()) {
    // Ended windows are cleared only here, when a new address meets a full map; otherwise they
    // stay until their address comes back.
    if (windows_.size() >= kMaxTrackedAddresses) Prune(now_s);
    if (windows_.size() >= kMaxTrackedAddresses) return false;
    found = windows_.emplace(address, Window()).first;
    found->second.start_s = now_s;
  } else if (now_s - found->second.start_s >= limits_.window_s || now_s < found->second.start_s) {
    found->second = Window();
    found->second.start_s = now_s;
  }
  Window& window = found->second;
  // With per_address 5, the sixth call inside one window returns false.
  if (window.added >= limits_.per_address) {
    if (!rate_logged_) {
      QN_LOG_WARN("%s: address(%s) adds more than %d in %lld s, the rest are ignored", what_,
                  address.c_str(), limits_.per_address, static_cast<long long>(limits_.window_s));
      rate_logged_ = true;
    }
    return false;
  }
  ++window.added;
  return true;
}

bool StrangerBound::MustDropOldest(size_t count) {
  if (count < limits_.total) return false;
  if (!full_logged_) {
    QN_LOG_WARN("%s: the bound of %zu is reached, the oldest are dropped", what_,
                limits_.total);
    full_logged_ = true;
  }
  return true;
}

}  // namespace qn
