/*
 * Holds the discovery server's control object in one atomic pointer. Each Issue function loads it
 * once, and either logs and drops the request while it is null or forwards the call.
 */
#include "kernel/utils/DiscoverHooks.h"

#include <atomic>

#include "kernel/utils/Log.h"

namespace qn {

namespace {

// Release on store and acquire on load make the server's set-up before registration visible to
// callers.
std::atomic<IDiscoverControl*> g_control{nullptr};

IDiscoverControl* Control(const char* request) {
  IDiscoverControl* control = g_control.load(std::memory_order_acquire);
  if (control == nullptr) QN_LOG_INFO("Discover server has not startup, %s dropped.", request);
  return control;
}

}  // namespace

void SetDiscoverControl(IDiscoverControl* control) {
  g_control.store(control, std::memory_order_release);
}

void IssueBroadcast() {
  if (IDiscoverControl* control = Control("broadcast")) control->Broadcast();
}

void IssueDhtAnnounce() {
  if (IDiscoverControl* control = Control("announce")) control->DhtAnnounce();
}

void IssueDhtAnnounceAndBroadcast() {
  // One load serves both calls, so both go to the same server.
  if (IDiscoverControl* control = Control("announce and broadcast")) {
    control->DhtAnnounce();
    control->Broadcast();
  }
}

void IssueDiscoverSetBackground() {
  if (IDiscoverControl* control = Control("background")) control->SetBackground();
}

void IssueDiscoverSetForeground() {
  if (IDiscoverControl* control = Control("foreground")) control->SetForeground();
}

}  // namespace qn
