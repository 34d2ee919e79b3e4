// Bounds what strangers make this device keep: at most a number of new
// entries from one address in every window of time, and at most a number
// of entries in all. The owner keeps the entries and drops its oldest when
// the total is reached; this only counts, decides and logs once each time
// the bound is reached. Not thread-safe: the owner serialises the calls.
#ifndef QN_UTILS_STRANGER_BOUND_H_
#define QN_UTILS_STRANGER_BOUND_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

namespace qn {

class StrangerBound {
 public:
  struct Limits {
    size_t total;           // entries kept in all
    int per_address;        // new entries from one address in a window
    int64_t window_s;       // the window, in seconds
  };

  // |what| names the entries in the log ("stranger peers").
  StrangerBound(const char* what, Limits limits);

  const Limits& limits() const { return limits_; }
  void set_limits(Limits limits) { limits_ = limits; }

  // Whether |address| may add one more entry at |now_s| (seconds); counts
  // it when so.
  bool AdmitFrom(const std::string& address, int64_t now_s);
  // Whether a new entry must first drop the oldest, with |count| entries
  // kept now.
  bool MustDropOldest(size_t count);

 private:
  struct Window {
    int64_t start_s = 0;
    int added = 0;
  };
  // Forgets the windows that have ended.
  void Prune(int64_t now_s);

  const char* what_;
  Limits limits_;
  std::map<std::string, Window> windows_;
  bool rate_logged_ = false;
  bool full_logged_ = false;
};

}  // namespace qn

#endif  // QN_UTILS_STRANGER_BOUND_H_
