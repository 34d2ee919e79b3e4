// The searches of the DHT node: for an info hash, ask the nodes closest to
// it with get_peers, collect the peers they know and, when a port is given,
// announce this device to them with announce_peer. At most 1024 searches
// (the newest first), each with at most 14 entries ordered by distance.
#ifndef QN_LIBEVENT_DHT_SEARCHES_H_
#define QN_LIBEVENT_DHT_SEARCHES_H_

#include <stdint.h>
#include <sys/socket.h>

#include <list>
#include <vector>

#include "kernel/libevent/DhtMessages.h"

namespace qn {

class DhtNode;

// The callback of the node's events (see DhtNode.h).
using DhtCallback = void (*)(void* closure, int event, const unsigned char* info_hash,
                             const void* data, int length);

struct DhtSearchEntry {
  unsigned char id[kDhtIdSize] = {};
  sockaddr_storage addr = {};
  int addr_len = 0;
  int64_t request_time = 0;  // last query sent; 0 when none
  int64_t reply_time = 0;
  int pinged = 0;  // queries sent since the last reply
  unsigned char token[40] = {};
  int token_len = 0;
  bool replied = false;
  bool acked = false;  // the announce was acknowledged, or needs none
};

struct DhtSearchState {
  unsigned short number = 0;  // the last two bytes of "gp" and "ap" ids
  int family = 0;
  int64_t step_time = 0;  // 0 before the first step
  unsigned char info_hash[kDhtIdSize] = {};
  int port = 0;  // 0: search only
  bool done = false;
  std::vector<DhtSearchEntry> entries;
  unsigned char hostaddrs[512] = {};
  int hostaddrs_len = 0;
};

class DhtSearches {
 public:
  static constexpr int kMaxSearches = 1024;
  static constexpr int kMaxEntries = 14;
  static constexpr int kStepEntries = 8;
  static constexpr int64_t kExpiry = 3720;

  explicit DhtSearches(DhtNode* node) : node_(node) {}

  // Starts or restarts the search of |info_hash| in |family|: 1, or -1 with
  // errno EAFNOSUPPORT (no table of that family) or ENOSPC (no search).
  int Search(const unsigned char* info_hash, int port, int family,
             const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
             void* closure);
  // The first search with |number| in |family|, or null.
  DhtSearchState* Find(unsigned short number, int family);
  // Inserts or updates an entry by its id; false when refused.
  bool InsertNode(DhtSearchState* search, const unsigned char* id, const sockaddr* addr,
                  int addr_len, bool replied, const unsigned char* token, int token_len);
  void Step(DhtSearchState* search, DhtCallback callback, void* closure);
  // Sends one get_peers to |entry| or, when null, to the last entry still
  // worth asking; 1 when sent, else 0.
  int SendGetPeers(DhtSearchState* search, DhtSearchEntry* entry);
  // The announce of |search| to the entry with |id| was acknowledged.
  void Acked(DhtSearchState* search, const unsigned char* id);
  // Every search forgets the entries with |id|.
  void DropNode(const unsigned char* id);
  // Removes the searches whose last step is more than 3720 s old.
  void Expire(int64_t now);
  // Steps the searches that are due, then sets the next search time.
  void RunDue(DhtCallback callback, void* closure);
  // Forgets every search; the next number is |counter|.
  void Reset(unsigned short counter);

  bool has_search_time() const { return has_search_time_; }
  int64_t search_time() const { return search_time_; }
  int Count() const { return static_cast<int>(list_.size()); }
  const std::list<DhtSearchState>& searches() const { return list_; }

 private:
  DhtSearchState* NewSearch();
  void InsertBucket(int bucket, DhtSearchState* search);

  DhtNode* node_;
  std::list<DhtSearchState> list_;
  unsigned short counter_ = 0;
  bool has_search_time_ = false;
  int64_t search_time_ = 0;
};

}  // namespace qn

#endif  // QN_LIBEVENT_DHT_SEARCHES_H_
