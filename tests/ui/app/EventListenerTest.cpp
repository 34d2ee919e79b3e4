#include "ui/app/CEventListener.h"

#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "ui/app/KernelEvent.h"

namespace {

// A window stand-in that records the kernel events it receives.
class Receiver : public QObject {
 public:
  std::vector<std::pair<int, long long>> events;
  bool event(QEvent* event) override {
    if (event->type() != KernelEvent::kType) return QObject::event(event);
    auto* kernel_event = static_cast<KernelEvent*>(event);
    events.emplace_back(kernel_event->code(), kernel_event->param());
    return true;
  }
};

using Events = std::vector<std::pair<int, long long>>;

class EventListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { qn::test::QtTestApp(); }
  void Deliver() { QCoreApplication::processEvents(); }
  void RegisterAll() {
    listener_.SetMainWindow(&main_);
    listener_.RegisterWindows(&sync_, &backup_);
  }

  CEventListener listener_;
  Receiver main_, sync_, backup_;
};

TEST_F(EventListenerTest, EachEventReachesItsWindow) {
  RegisterAll();
  // Called from a kernel thread, as the kernel does.
  std::thread kernel([this] {
    listener_.OnSyncStart(1, 1);
    listener_.OnSyncStart(2, 2);
    listener_.OnSyncFinish(3, 3);
    listener_.OnSyncFinish(4, 9);  // unknown type: nowhere
    listener_.OnRefreshStart(5, 2);
    listener_.OnRefreshFinish(6, 3);
    listener_.OnSyncListChanged();
    listener_.OnBackupListChanged();
    listener_.OnFilesUpdated(12);
  });
  kernel.join();
  Deliver();
  EXPECT_EQ((Events{{0, 1}, {1, 3}, {5, 6}, {2, 0}}), sync_.events);
  EXPECT_EQ((Events{{0, 2}, {4, 5}, {2, 0}}), backup_.events);
  EXPECT_EQ((Events{{3, 12}}), main_.events);
}

TEST_F(EventListenerTest, StartsBeforeRegistrationReachBothPagesLaterFirst) {
  listener_.OnSyncStart(1, 1);
  listener_.OnSyncStart(2, 2);
  listener_.OnSyncStart(3, 1);
  listener_.OnSyncFinish(3, 1);  // started and finished early: no message at all
  listener_.OnFilesUpdated(4);   // no main window yet: dropped
  listener_.OnRefreshStart(1, 1);
  listener_.OnSyncListChanged();
  Deliver();
  RegisterAll();
  Deliver();
  EXPECT_EQ((Events{{0, 2}, {0, 1}}), sync_.events);
  EXPECT_EQ((Events{{0, 2}, {0, 1}}), backup_.events);
  EXPECT_TRUE(main_.events.empty());
}

TEST_F(EventListenerTest, EventsForAWindowThatIsGoneAreDropped) {
  auto* sync_page = new Receiver;
  auto* main_window = new Receiver;
  listener_.SetMainWindow(main_window);
  listener_.RegisterWindows(sync_page, &backup_);
  listener_.OnSyncStart(1, 1);   // posted while the page still exists
  listener_.OnFilesUpdated(3);
  delete sync_page;              // the window goes before delivery
  delete main_window;
  listener_.OnSyncListChanged();  // and after it went
  listener_.OnFilesUpdated(4);
  listener_.OnBackupListChanged();
  Deliver();  // must not touch the deleted windows
  EXPECT_EQ((Events{{2, 0}}), backup_.events);
}

}  // namespace
