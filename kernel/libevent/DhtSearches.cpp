/*
 * Runs the node's get_peers searches and their announces. Search creates or restarts a
 * DhtSearchState in list_, fills its distance-ordered entries from the routing table through
 * InsertBucket and InsertNode, and takes a first Step. Find returns a search by the number carried
 * in its tids, and InsertNode and Acked take in what replies bring. A Step sends at most three
 * get_peers every 15 s until the closest live entries have all replied, then announces to those
 * holding tokens, and marks the search done once nothing is left to announce. RunDue steps the
 * unfinished searches when search_time_ comes, and Expire drops stale ones.
 */
#include "kernel/libevent/DhtSearches.h"

#include <errno.h>
#include <string.h>

#include <algorithm>

#include "kernel/libevent/DhtNode.h"

namespace qn {

namespace {

// |tid| must hold 4 bytes; only the first two bytes of |prefix| are copied, so "gp" with number 5
// gives 'g', 'p' and the two bytes of 5.
void MakeTid(const char* prefix, unsigned short number, unsigned char* tid) {
  memcpy(tid, prefix, 2);
  memcpy(tid + 2, &number, 2);  // host byte order: only this node reads it back
}

}  // namespace

// Also clears the planned search time, so RunDue does nothing until a new Search sets one.
void DhtSearches::Reset(unsigned short counter) {
  list_.clear();
  counter_ = counter;
  has_search_time_ = false;
  search_time_ = 0;
}

// Linear scan. Once counter_ wraps past 65535, two searches may share a number, and the first in
// list order wins.
DhtSearchState* DhtSearches::Find(unsigned short number, int family) {
  for (DhtSearchState& s : list_) {
    if (s.number == number && s.family == family) return &s;
  }
  return nullptr;
}

// Reuses the done search with the oldest step_time if that step is more than kExpiry (3720 s) old.
// Otherwise it adds a fresh search at the front while fewer than 1024 exist. When the list is full
// it falls back to the oldest done search, however recent, and to null when none is done, which
// Search turns into ENOSPC.
DhtSearchState* DhtSearches::NewSearch() {
  DhtSearchState* oldest = nullptr;
  for (DhtSearchState& s : list_) {
    if (s.done && (oldest == nullptr || s.step_time < oldest->step_time)) oldest = &s;
  }
  if (oldest != nullptr && oldest->step_time < node_->now() - kExpiry) return oldest;
  if (static_cast<int>(list_.size()) >= kMaxSearches) return oldest;
  list_.emplace_front();
  return &list_.front();
}

// Keeps entries sorted by exclusive-or distance to the info hash, at most kMaxEntries (14), with
// one entry per id.
bool DhtSearches::InsertNode(DhtSearchState* search, const unsigned char* id,
                             const sockaddr* addr, int addr_len, bool replied,
                             const unsigned char* token, int token_len) {
  if (addr->sa_family != search->family) return false;
  if (addr_len <= 0 || addr_len > static_cast<int>(sizeof(sockaddr_storage))) return false;
  std::vector<DhtSearchEntry>& entries = search->entries;
  size_t i = 0;
  bool found = false;
  // Stops at the entry that already has this id, or at the first entry farther from the info hash
  // than |id|, which is where it belongs.
  for (; i < entries.size(); ++i) {
    if (memcmp(entries[i].id, id, kDhtIdSize) == 0) {
      found = true;
      break;
    }
    if (DhtXorCompare(search->info_hash, id, entries[i].id) < 0) break;
  }
  if (!found) {
    // A new id farther than all 14 kept entries is refused. Example: with 14 entries and |id|
    // closer than entry 5, it goes in at index 5 and the former last entry is dropped.
    if (i >= static_cast<size_t>(kMaxEntries)) return false;
    DhtSearchEntry fresh;
    memcpy(fresh.id, id, kDhtIdSize);
    entries.insert(entries.begin() + static_cast<long>(i), fresh);
    if (entries.size() > static_cast<size_t>(kMaxEntries)) entries.pop_back();
  }
  DhtSearchEntry& e = entries[i];
  // Zeroing first means the bytes beyond |addr_len| never keep an older address.
  memset(&e.addr, 0, sizeof(e.addr));
  memcpy(&e.addr, addr, static_cast<size_t>(addr_len));
  e.addr_len = addr_len;
  // A reply clears the retry count and request time, so Step counts the entry as answered and
  // SendGetPeers skips it.
  if (replied) {
    e.replied = true;
    e.reply_time = node_->now();
    e.request_time = 0;
    e.pinged = 0;
  }
  // Without a token the previous one is kept; a negative length is ignored.
  if (token != nullptr) {
    if (token_len >= static_cast<int>(sizeof(e.token))) {
      // Too long to keep: the entry gets no announce.
    } else if (token_len >= 0) {
      memcpy(e.token, token, static_cast<size_t>(token_len));
      e.token_len = token_len;
    }
  }
  return true;
}

// Offers every node of one bucket as an unreplied entry without a token; InsertNode drops the
// farther ones once 14 are held.
void DhtSearches::InsertBucket(int bucket, DhtSearchState* search) {
  DhtTable* table = node_->TableFor(search->family);
  for (const DhtTableNode& n : table->Bucket(bucket).nodes) {
    InsertNode(search, n.id, reinterpret_cast<const sockaddr*>(&n.addr), n.addr_len, false,
               nullptr, 0);
  }
}

int DhtSearches::Search(const unsigned char* info_hash, int port, int family,
                        const unsigned char* hostaddrs, int hostaddrs_len, DhtCallback callback,
                        void* closure) {
  DhtTable* table = node_->TableFor(family);
  if (table == nullptr) {
    errno = EAFNOSUPPORT;
    return -1;
  }
  const int64_t now = node_->now();
  DhtSearchState* search = nullptr;
  for (DhtSearchState& s : list_) {
    if (s.family == family && memcmp(s.info_hash, info_hash, kDhtIdSize) == 0) {
      search = &s;
      break;
    }
  }
  if (search != nullptr) {
    search->done = false;
    std::vector<DhtSearchEntry>& entries = search->entries;
    // Restarting drops the entries pinged more than twice or without a reply in the last 7200 s,
    // which includes those never answered (reply_time 0). It then clears replies, tokens and acks,
    // so the announce is made again.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [now](const DhtSearchEntry& e) {
                                   return e.pinged > 2 || e.reply_time < now - 7200;
                                 }),
                  entries.end());
    for (DhtSearchEntry& e : entries) {
      e.pinged = 0;
      e.token_len = 0;
      e.replied = false;
      e.acked = false;
    }
  } else {
    search = NewSearch();
    if (search == nullptr) {
      errno = ENOSPC;
      return -1;
    }
    search->family = family;
    search->number = counter_++;
    search->step_time = 0;
    memcpy(search->info_hash, info_hash, kDhtIdSize);
    search->done = false;
    search->entries.clear();
  }

  search->port = port;
  search->hostaddrs_len = 0;
  // hostaddrs are kept only as whole addresses of the family, 4 or 16 bytes each, cut to the
  // 512-byte buffer. Example: 600 bytes of IPv4 addresses keep 512, that is 128 addresses.
  int unit = family == AF_INET ? 4 : 16;
  if (hostaddrs != nullptr && hostaddrs_len > 0 && hostaddrs_len % unit == 0) {
    search->hostaddrs_len = std::min(hostaddrs_len, static_cast<int>(sizeof(search->hostaddrs)));
    memcpy(search->hostaddrs, hostaddrs, static_cast<size_t>(search->hostaddrs_len));
  }

  // Takes the bucket of the hash, then its two neighbours, then this node's own bucket, each only
  // while fewer than 14 entries are held.
  int b = table->BucketOf(info_hash);
  InsertBucket(b, search);
  if (static_cast<int>(search->entries.size()) < kMaxEntries) {
    if (b + 1 < table->BucketCount()) InsertBucket(b + 1, search);
    if (b > 0) InsertBucket(b - 1, search);
  }
  if (static_cast<int>(search->entries.size()) < kMaxEntries) {
    InsertBucket(table->BucketOf(node_->id()), search);
  }

  // A new search has step_time 0, so this step sends at once. A restarted one may still wait out
  // its 15 s.
  Step(search, callback, closure);
  has_search_time_ = true;
  search_time_ = now;
  return 1;
}

// A given entry is still checked: nothing is sent to an entry that replied, was queried 3 times
// without a reply, or was queried in the last 15 s.
int DhtSearches::SendGetPeers(DhtSearchState* search, DhtSearchEntry* entry) {
  const int64_t now = node_->now();
  if (entry == nullptr) {
    // Keeps the last qualifying entry, which is the farthest of the eligible ones.
    for (DhtSearchEntry& e : search->entries) {
      if (e.pinged < 3 && !e.replied && e.request_time < now - 15) entry = &e;
    }
  }
  if (entry == nullptr || entry->pinged >= 3 || entry->replied ||
      entry->request_time >= now - 15) {
    return 0;
  }
  unsigned char tid[4];
  MakeTid("gp", search->number, tid);
  node_->SendGetPeers(reinterpret_cast<const sockaddr*>(&entry->addr), entry->addr_len, tid, 4,
                      search->info_hash, -1);
  entry->pinged++;
  entry->request_time = now;
  DhtTableNode* node = node_->FindTableNode(entry->id, search->family);
  if (node != nullptr) node_->CountPing(node_->TableFor(search->family), node);
  return 1;
}

// Looks at the closest live entries: up to 8 of those pinged fewer than 3 times. Entries pinged 3
// times are skipped, so dead nodes do not hold the search back.
void DhtSearches::Step(DhtSearchState* search, DhtCallback callback, void* closure) {
  const int64_t now = node_->now();
  bool all_replied = true;
  int seen = 0;
  for (const DhtSearchEntry& e : search->entries) {
    if (seen >= kStepEntries) break;
    if (e.pinged >= 3) continue;
    if (!e.replied) {
      all_replied = false;
      break;
    }
    ++seen;
  }

  // All of them replied; this also holds when no live entry exists. An entry without a token is
  // marked acked and gets no announce. An entry announced to 3 times without an ack reaches pinged
  // 3 and drops out, so the search can still finish.
  if (all_replied) {
    if (search->port != 0) {
      bool announced = false;
      int counted = 0;
      for (DhtSearchEntry& e : search->entries) {
        if (counted >= kStepEntries) break;
        if (e.pinged >= 3) continue;
        if (e.token_len == 0) e.acked = true;
        if (!e.acked) {
          announced = true;
          unsigned char tid[4];
          MakeTid("ap", search->number, tid);
          node_->SendAnnouncePeer(reinterpret_cast<const sockaddr*>(&e.addr), e.addr_len, tid, 4,
                                  search->info_hash, search->port, search->hostaddrs,
                                  search->hostaddrs_len, e.token, e.token_len);
          e.pinged++;
          e.request_time = now;
          DhtTableNode* node = node_->FindTableNode(e.id, search->family);
          if (node != nullptr) node_->CountPing(node_->TableFor(search->family), node);
        }
        ++counted;
      }
      if (announced) {
        search->step_time = now;
        return;
      }
    }
    search->done = true;
    search->step_time = now;
    if (callback != nullptr) {
      callback(closure, search->family == AF_INET ? kDhtEventSearchDone : kDhtEventSearchDone6,
               search->info_hash, nullptr, 0);
    }
    return;
  }

  // Still asking: get_peers goes out at most once per 15 s, to at most 3 entries in distance
  // order.
  if (search->step_time + 15 >= now) return;
  int sent = 0;
  for (DhtSearchEntry& e : search->entries) {
    sent += SendGetPeers(search, &e);
    if (sent >= 3) break;
  }
  search->step_time = now;
}

// Resetting pinged to 0 keeps a retried entry among those Step looks at.
void DhtSearches::Acked(DhtSearchState* search, const unsigned char* id) {
  for (DhtSearchEntry& e : search->entries) {
    if (memcmp(e.id, id, kDhtIdSize) != 0) continue;
    e.pinged = 0;
    e.request_time = 0;
    e.reply_time = node_->now();
    e.acked = true;
  }
}

// Removes the id from the searches of both families.
void DhtSearches::DropNode(const unsigned char* id) {
  for (DhtSearchState& s : list_) {
    s.entries.erase(std::remove_if(s.entries.begin(), s.entries.end(),
                                   [id](const DhtSearchEntry& e) {
                                     return memcmp(e.id, id, kDhtIdSize) == 0;
                                   }),
                    s.entries.end());
  }
}

// Drops searches, done or not, whose last step is more than 3720 s old.
void DhtSearches::Expire(int64_t now) {
  list_.remove_if([now](const DhtSearchState& s) { return s.step_time < now - kExpiry; });
}

// Each unfinished search whose last step is at least 5 s old is stepped. The next time is then the
// earliest step_time + 15 + Rand() % 10 among the unfinished searches; for example, step_time 1000
// and Rand 23 give 1018. When every search is done no time is kept.
void DhtSearches::RunDue(DhtCallback callback, void* closure) {
  const int64_t now = node_->now();
  if (!has_search_time_ || now < search_time_) return;
  for (DhtSearchState& s : list_) {
    if (!s.done && s.step_time + 5 <= now) Step(&s, callback, closure);
  }
  has_search_time_ = false;
  for (const DhtSearchState& s : list_) {
    if (s.done) continue;
    int64_t t = s.step_time + 15 + node_->Rand() % 10;
    if (!has_search_time_ || t < search_time_) {
      search_time_ = t;
      has_search_time_ = true;
    }
  }
}

}  // namespace qn
