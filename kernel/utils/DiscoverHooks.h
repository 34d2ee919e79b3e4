// What kernel control asks of the discovery server directly, without the
// router: immediate announcements, and closing or reopening its UDP socket
// for the background mode. The discovery server registers itself when it
// starts; until then every request is logged and dropped. Each call returns
// at once: the server does the work on its event loop.
#ifndef QN_UTILS_DISCOVER_HOOKS_H_
#define QN_UTILS_DISCOVER_HOOKS_H_

namespace qn {

// Implemented by the discovery server.
class IDiscoverControl {
 public:
  virtual ~IDiscoverControl() = default;
  virtual void Broadcast() = 0;    // an immediate LAN broadcast
  virtual void DhtAnnounce() = 0;  // an immediate DHT announce
  virtual void SetBackground() = 0;  // closes the UDP socket
  virtual void SetForeground() = 0;  // opens it again
};

// Installs |control| (null: back to "not started"). It must outlive its
// registration.
void SetDiscoverControl(IDiscoverControl* control);

void IssueBroadcast();
void IssueDhtAnnounce();
// A DHT announce, then a LAN broadcast.
void IssueDhtAnnounceAndBroadcast();
void IssueDiscoverSetBackground();
void IssueDiscoverSetForeground();

}  // namespace qn

#endif  // QN_UTILS_DISCOVER_HOOKS_H_
