/*
 * Writes and reads the DHT datagrams as bencoded text. Each builder walks a Writer through fixed
 * literal pieces and the caller's bytes in one pass. The Writer latches the first overflow, so
 * later calls do nothing and Finish reports the failure once. DhtParseMessage runs a Parser over a
 * zero-terminated buffer. Each field is found on its own by searching for its key text and is
 * copied into the DhtParsedMessage buffers within their capacities. The message type is decided
 * last, from fixed marker strings.
 */
#include "kernel/libevent/DhtMessages.h"

#include <errno.h>
#include <string.h>

#include <cstdio>

namespace qn {

namespace {

// Fills a buffer left to right; a part that does not fit spoils the message.
class Writer {
 public:
  // |size| is the whole capacity of |buf|; nothing is written past it and no terminating zero is
  // added.
  Writer(char* buf, int size) : buf_(buf), size_(size) {}

  // Once ok_ is false every later call returns at once, so a builder can chain calls without
  // checking each one; a negative length also spoils the message. Example: size 10, pos_ 8, len 3:
  // 3 > 10 - 8, so ok_ turns false and pos_ stays 8.
  void Bytes(const void* data, int len) {
    if (!ok_ || len < 0 || len > size_ - pos_) {
      ok_ = false;
      return;
    }
    if (len > 0) memcpy(buf_ + pos_, data, static_cast<size_t>(len));
    pos_ += len;
  }
  void Text(const char* text) { Bytes(text, static_cast<int>(strlen(text))); }
  // "%lld" of any long long fits in 32 bytes, so n is the full count of characters, including a
  // '-' for negative values.
  void Number(long long value) {
    char digits[32];
    int n = snprintf(digits, sizeof(digits), "%lld", value);
    Bytes(digits, n);
  }
  // A bencoded byte string: its length, ':' and the bytes.
  void String(const void* data, int len) {
    // Example: len 4 writes "4:" and then the four bytes. A negative len writes its digits, after
    // which Bytes refuses the length and spoils the message.
    Number(len);
    Text(":");
    Bytes(data, len);
  }
  // With a null tag the whole "v" entry is left out; otherwise the key and exactly four bytes are
  // written.
  void Version(const unsigned char* version) {
    if (version == nullptr) return;
    Text("1:v4:");
    Bytes(version, 4);
  }
  // Example: want 3 writes "4:wantl2:n42:n6e" and want 1 writes "4:wantl2:n4e". A positive want
  // with neither bit set still writes the empty list "4:wantle".
  void Want(int want) {
    if (want <= 0) return;
    Text("4:wantl");
    if (want & kDhtWant4) Text("2:n4");
    if (want & kDhtWant6) Text("2:n6");
    Text("e");
  }
  // On overflow the bytes already copied stay in buf, but they form no whole message.
  int Finish() {
    if (!ok_) {
      errno = ENOSPC;
      return -1;
    }
    return pos_;
  }

 private:
  char* buf_;
  int size_;
  int pos_ = 0;
  bool ok_ = true;
};

// Reads the decimal digits at |p| (bounded by |end|). Answers the position
// after them, or null when there is no digit; |value| saturates instead of
// overflowing.
const unsigned char* ReadNumber(const unsigned char* p, const unsigned char* end, long* value) {
  const unsigned char* start = p;
  long v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Once v reaches 100000000, further digits are consumed but no longer added, so v stays below
    // a billion. Example: "1234567890" gives 123456789 after nine digits, and the tenth digit is
    // skipped.
    if (v < 100000000) v = v * 10 + (*p - '0');
    ++p;
  }
  if (p == start) return nullptr;
  *value = v;
  return p;
}

// Answers the first place where |key| occurs anywhere in the buffer, pointing at the key's first
// byte, or null. Because the match can fall anywhere, a key text can also be found inside an
// earlier value.
const unsigned char* Find(const unsigned char* buf, int length, const char* key) {
  size_t key_len = strlen(key);
  if (length < 0 || key_len > static_cast<size_t>(length)) return nullptr;
  const void* hit = memmem(buf, static_cast<size_t>(length), key, key_len);
  return static_cast<const unsigned char*>(hit);
}

bool Contains(const unsigned char* buf, int length, const char* key) {
  return Find(buf, length, key) != nullptr;
}

class Parser {
 public:
  // Keeps a reference to |debug|, so the Parser must not outlive the sink it was given.
  Parser(const unsigned char* buf, int length, const DhtDebugSink& debug)
      : buf_(buf), end_(buf + length), length_(length), debug_(debug) {}

  void Trace(const char* text) {
    if (debug_) debug_(text);
  }

  // A length-prefixed value after |key|: accepted when 1 <= length <
  // capacity; refused (length 0) otherwise. False when it runs past the end.
  bool LengthValue(const char* key, DhtField* field, bool absent_is_empty) {
    const unsigned char* p = Find(buf_, length_, key);
    if (p == nullptr) {
      // With absent_is_empty false (used for the transaction id), the field keeps the length its
      // owner set.
      if (absent_is_empty) field->length = 0;
      return true;
    }
    p += strlen(key);
    long len = 0;
    const unsigned char* q = ReadNumber(p, end_, &len);
    // Example: "5:token8:" followed by eight bytes, with capacity 128, copies the eight bytes and
    // sets length 8. A length of 0 or of 128 and more, a missing ':' or no digits sets length 0
    // and still answers true.
    if (q != nullptr && q < end_ && *q == ':' && len > 0 && len < field->capacity) {
      // The declared length is checked against the bytes that remain, so memcpy never reads past
      // the received data.
      if (len > end_ - (q + 1)) {
        Trace("Truncated message.");
        return false;
      }
      memcpy(field->data, q + 1, static_cast<size_t>(len));
      field->length = static_cast<int>(len);
    } else {
      field->length = 0;
    }
    return true;
  }

  // A 20-byte value after |key|; zero bytes when the key is absent.
  bool IdValue(const char* key, unsigned char* out) {
    // The keys passed here end in "20:", so only a value declared as exactly 20 bytes is matched.
    const unsigned char* p = Find(buf_, length_, key);
    if (p == nullptr) {
      memset(out, 0, kDhtIdSize);
      return true;
    }
    p += strlen(key);
    if (end_ - p < kDhtIdSize) {
      Trace("Truncated message.");
      return false;
    }
    memcpy(out, p, kDhtIdSize);
    return true;
  }

  // An integer value after |key| ("i", digits, "e"); false when the key is
  // absent or the value is not a closed non-negative number.
  bool Integer(const char* key, long* value) {
    const unsigned char* p = Find(buf_, length_, key);
    if (p == nullptr) return false;
    // ReadNumber takes no '-' sign, so a negative number fails here just like an absent key.
    const unsigned char* q = ReadNumber(p + strlen(key), end_, value);
    return q != nullptr && q < end_ && *q == 'e';
  }

  // The key is the whole bencoded "4:port": a bare "porti" would also be
  // found inside "12:implied_porti1e", which common clients send first.
  void Port(int* port) {
    *port = 0;
    long value = 0;
    // The range check keeps 0 and values above 65535 out, which leaves port at 0.
    if (Integer("4:porti", &value) && value > 0 && value < 0x10000) {
      *port = static_cast<int>(value);
    }
  }

  // Only the value 1 counts; 0, any other number or an absent key gives false.
  void ImpliedPort(bool* implied) {
    long value = 0;
    *implied = Integer("12:implied_porti", &value) && value == 1;
  }

  // Both fields are reset first, so a message without a list leaves them empty. Items of 6 bytes
  // go to |values| and items of 18 bytes to |values6|; other sizes are traced and skipped. An item
  // that would overflow its field's capacity is dropped without a trace, and the loop goes on.
  bool Values(DhtField* values, DhtField* values6) {
    values->length = 0;
    values6->length = 0;
    const unsigned char* p = Find(buf_, length_, "6:valuesl");
    if (p == nullptr) return true;
    // 9 is the length of "6:valuesl", so p lands on the first item.
    p += 9;
    for (;;) {
      long len = 0;
      const unsigned char* q = ReadNumber(p, end_, &len);
      // The loop ends at the first item that does not start with digits and ':', which is normally
      // the closing 'e' of the list.
      if (q == nullptr || q >= end_ || *q != ':' || len < 1) break;
      if (len > end_ - (q + 1)) {
        Trace("Truncated message.");
        return false;
      }
      const unsigned char* item = q + 1;
      // p moves past the item before its size is judged, so the continue statements below still
      // advance.
      p = item + len;
      DhtField* field = len == 6 ? values : len == 18 ? values6 : nullptr;
      if (field == nullptr) {
        char text[64];
        snprintf(text, sizeof(text), "Received weird value -- %ld bytes.", len);
        Trace(text);
        continue;
      }
      if (field->length + len > field->capacity) continue;
      memcpy(field->data + field->length, item, static_cast<size_t>(len));
      field->length += static_cast<int>(len);
    }
    if (p >= end_ || *p != 'e') Trace("eek... unexpected end for values.");
    return true;
  }

  void Want(int* want) {
    *want = -1;
    // want is -1 when there is no list and 0 for a list without a known flag.
    const unsigned char* p = Find(buf_, length_, "4:wantl");
    if (p == nullptr) return;
    *want = 0;
    p += 7;
    // Only single-digit lengths from 1 to 9 are read, and the last test demands at least one byte
    // after the item, for the closing 'e'. Example: "2:n42:n6e" sets both bits and gives want 3.
    while (end_ - p >= 2 && p[0] > '0' && p[0] <= '9' && p[1] == ':' &&
           (p[0] - '0') + 2 < end_ - p) {
      int len = p[0] - '0';
      if (len == 2 && memcmp(p + 2, "n4", 2) == 0) {
        *want |= kDhtWant4;
      } else if (len == 2 && memcmp(p + 2, "n6", 2) == 0) {
        *want |= kDhtWant6;
      } else {
        char text[64];
        snprintf(text, sizeof(text), "eek... unexpected want flag (%c)", p[0]);
        Trace(text);
      }
      p += 2 + len;
    }
    if (p >= end_ || *p != 'e') Trace("eek... unexpected end for want.");
  }

  int Type() const {
    // A broadcast reply also carries "1:y1:r", so it must be tested before the plain reply check
    // or it would be taken for an ordinary reply.
    if (Contains(buf_, length_, "e1:q16:broadcast_repley")) return kDhtBroadcastReply;
    if (Contains(buf_, length_, "1:y1:r")) return kDhtReply;
    if (Contains(buf_, length_, "1:y1:e")) return kDhtError;
    // Any query whose name matches none of the markers below also ends as kDhtNotMessage.
    if (!Contains(buf_, length_, "1:y1:q")) return kDhtNotMessage;
    if (Contains(buf_, length_, "1:q4:ping")) return kDhtPing;
    if (Contains(buf_, length_, "1:q9:find_node")) return kDhtFindNode;
    if (Contains(buf_, length_, "1:q9:get_peers")) return kDhtGetPeers;
    if (Contains(buf_, length_, "1:q13:announce_peer")) return kDhtAnnouncePeer;
    if (Contains(buf_, length_, "1:q9:broadcast")) return kDhtBroadcast;
    return kDhtNotMessage;
  }

 private:
  const unsigned char* buf_;
  const unsigned char* end_;
  int length_;
  const DhtDebugSink& debug_;
};

}  // namespace

// Swaps the two low bytes; applying it twice gives the port back.
int DhtSwapPort(int port) { return ((port & 0xFF) << 8) | ((port >> 8) & 0xFF); }

int DhtBuildPing(char* buf, int size, const unsigned char* id, const unsigned char* tid,
                 int tid_len, const unsigned char* version) {
  Writer w(buf, size);
  // The argument dictionary "a" holds only our id; "q", "t", "v" and "y" follow in that order, and
  // the reader depends on that order.
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("e1:q4:ping1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:qe");
  return w.Finish();
}

int DhtBuildFindNode(char* buf, int size, const unsigned char* id, const unsigned char* target,
                     int want, const unsigned char* tid, int tid_len,
                     const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("6:target20:");
  w.Bytes(target, kDhtIdSize);
  w.Want(want);
  w.Text("e1:q9:find_node1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:qe");
  return w.Finish();
}

int DhtBuildGetPeers(char* buf, int size, const unsigned char* id, const unsigned char* info_hash,
                     int want, const unsigned char* tid, int tid_len,
                     const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("9:info_hash20:");
  w.Bytes(info_hash, kDhtIdSize);
  w.Want(want);
  w.Text("e1:q9:get_peers1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:qe");
  return w.Finish();
}

int DhtBuildAnnouncePeer(char* buf, int size, const unsigned char* id,
                         const unsigned char* info_hash, int port, const unsigned char* hostaddrs,
                         int hostaddrs_len, const unsigned char* token, int token_len,
                         const unsigned char* tid, int tid_len, const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("9:info_hash20:");
  w.Bytes(info_hash, kDhtIdSize);
  // Unlike the LAN messages, this port is written unswapped, as a plain integer inside "a".
  w.Text("4:porti");
  w.Number(port);
  w.Text("e");
  w.Text("9:hostaddrs");
  w.String(hostaddrs, hostaddrs_len);
  w.Text("5:token");
  w.String(token, token_len);
  w.Text("e1:q13:announce_peer1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:qe");
  return w.Finish();
}

int DhtBuildBroadcast(char* buf, int size, const unsigned char* id, const unsigned char* info_hash,
                      int port, const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("9:info_hash20:");
  w.Bytes(info_hash, kDhtIdSize);
  w.Text("4:porti");
  w.Number(DhtSwapPort(port));
  w.Text("e");
  // The first "e" closes the "a" dictionary. No "t" entry follows, so the broadcast has no
  // transaction id.
  w.Text("e1:q9:broadcast");
  w.Version(version);
  w.Text("1:y1:qe");
  return w.Finish();
}

int DhtBuildPong(char* buf, int size, const unsigned char* id, const unsigned char* tid,
                 int tid_len, const unsigned char* version) {
  Writer w(buf, size);
  // A reply carries our id in the "r" dictionary instead of "a".
  w.Text("d1:rd2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("e1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:re");
  return w.Finish();
}

int DhtBuildNodesReply(char* buf, int size, const unsigned char* id, const unsigned char* nodes,
                       int nodes_len, const unsigned char* nodes6, int nodes6_len,
                       const unsigned char* token, int token_len,
                       const std::vector<std::string>& values, const unsigned char* tid,
                       int tid_len, const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:rd2:id20:");
  w.Bytes(id, kDhtIdSize);
  // Empty node lists, an empty token and an empty value list are left out instead of being written
  // as empty strings.
  if (nodes_len > 0) {
    w.Text("5:nodes");
    w.String(nodes, nodes_len);
  }
  if (nodes6_len > 0) {
    w.Text("6:nodes6");
    w.String(nodes6, nodes6_len);
  }
  if (token_len > 0) {
    w.Text("5:token");
    w.String(token, token_len);
  }
  if (!values.empty()) {
    w.Text("6:valuesl");
    for (const std::string& value : values) {
      // Each value becomes its own byte string with its length prefix, whatever its size.
      w.String(value.data(), static_cast<int>(value.size()));
    }
    w.Text("e");
  }
  w.Text("e1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:re");
  return w.Finish();
}

int DhtBuildBroadcastReply(char* buf, int size, const unsigned char* id,
                           const unsigned char* info_hash, int port,
                           const unsigned char* version) {
  Writer w(buf, size);
  w.Text("d1:ad2:id20:");
  w.Bytes(id, kDhtIdSize);
  w.Text("9:info_hash20:");
  w.Bytes(info_hash, kDhtIdSize);
  w.Text("4:porti");
  w.Number(DhtSwapPort(port));
  w.Text("e");
  // Although "y" is "r", this message keeps the "a" dictionary and a "q" entry; Type tells it
  // apart from other replies by this "q" text.
  w.Text("e1:q16:broadcast_repley");
  w.Version(version);
  w.Text("1:y1:re");
  return w.Finish();
}

int DhtBuildError(char* buf, int size, int code, const char* message, const unsigned char* tid,
                  int tid_len, const unsigned char* version) {
  Writer w(buf, size);
  // The "e" entry is a list: the integer code, then the message string.
  w.Text("d1:eli");
  w.Number(code);
  w.Text("e");
  // strlen gives the message length, so |message| must be zero-terminated and non-null.
  w.String(message, static_cast<int>(strlen(message)));
  w.Text("e1:t");
  w.String(tid, tid_len);
  w.Version(version);
  w.Text("1:y1:ee");
  return w.Finish();
}

// tid starts at full capacity with zero bytes, so a message without "t" still yields a 16-byte
// transaction id; every other field starts empty.
DhtParsedMessage::DhtParsedMessage() {
  memset(id, 0, sizeof(id));
  memset(info_hash, 0, sizeof(info_hash));
  memset(target, 0, sizeof(target));
  memset(tid_buf_, 0, sizeof(tid_buf_));
  tid = {tid_buf_, kTidCapacity, kTidCapacity};
  token = {token_buf_, kTokenCapacity, 0};
  nodes = {nodes_buf_, kNodesCapacity, 0};
  nodes6 = {nodes6_buf_, kNodes6Capacity, 0};
  values = {values_buf_, kValuesCapacity, 0};
  values6 = {values6_buf_, kValuesCapacity, 0};
  hostaddrs = {hostaddrs_buf_, kHostAddrsCapacity, 0};
}

int DhtParseMessage(const unsigned char* buf, int length, DhtParsedMessage* out,
                    const DhtDebugSink& debug) {
  // Reading buf[length] is why the byte after the data must be readable; if it is not zero, the
  // message is rejected.
  if (buf == nullptr || length < 0 || buf[length] != '\0') return kDhtNotMessage;
  Parser parser(buf, length, debug);
  // Any false step returns at once, leaving in |out| the fields parsed so far.
  if (!parser.LengthValue("1:t", &out->tid, false)) return kDhtNotMessage;
  if (!parser.IdValue("2:id20:", out->id)) return kDhtNotMessage;
  if (!parser.IdValue("9:info_hash20:", out->info_hash)) return kDhtNotMessage;
  parser.Port(&out->port);
  parser.ImpliedPort(&out->implied_port);
  if (!parser.LengthValue("9:hostaddrs", &out->hostaddrs, true)) return kDhtNotMessage;
  if (!parser.IdValue("6:target20:", out->target)) return kDhtNotMessage;
  if (!parser.LengthValue("5:token", &out->token, true)) return kDhtNotMessage;
  if (!parser.LengthValue("5:nodes", &out->nodes, true)) return kDhtNotMessage;
  if (!parser.LengthValue("6:nodes6", &out->nodes6, true)) return kDhtNotMessage;
  if (!parser.Values(&out->values, &out->values6)) return kDhtNotMessage;
  parser.Want(&out->want);
  // The type is decided after the fields, so |out| is filled even for bytes that turn out not to
  // be a message.
  return parser.Type();
}

}  // namespace qn
