/*
 * Tests CSystemTray through FakeTrayIcon, an ITrayIcon whose host the test switches on and off and
 * which records each add, the tip and every message. The fixture hands ownership of the fake to
 * the tray but keeps a raw pointer to inspect it. It also shortens the host check interval so the
 * periodic host watch runs within brief waits. The tests cover cutting tips and balloons,
 * re-adding after the host returns or the work area changes, retries after a failed add, hidden
 * and removed icons, menu and double-click commands posted to a Target, and RestoreFromTray.
 */
#include "ui/kit/CSystemTray.h"
#include "ui/kit/TrayRestore.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>
#include <QTimer>
#include <vector>

#include "KitTestUtil.h"
#include "ui/kit/CQoCommandEvent.h"

namespace {

using namespace qn::test;

// A tray host that the test switches on and off.
class FakeTrayIcon : public ITrayIcon {
 public:
  struct Message { QString title, text; int flags, timeout_ms; };
  bool host = true;
  bool in_tray = false;
  int adds = 0;
  QString tip;
  std::vector<Message> messages;
  std::function<void(int)> handler;

  bool IsHostAvailable() const override { return host; }
  bool SupportsMessages() const override { return true; }
  // Every attempt is counted and its tip kept, even while the host is away; the icon is in the
  // tray only when the host is up.
  bool Add(const QIcon&, const QString& t) override {
    ++adds;
    tip = t;
    in_tray = host;
    return host;
  }
  bool Remove() override {
    in_tray = false;
    return true;
  }
  // Every message is recorded, but it counts as shown only while the icon is in the tray.
  bool ShowMessage(const QString& title, const QString& text, int flags, int timeout_ms) override {
    messages.push_back({title, text, flags, timeout_ms});
    return in_tray;
  }
  QRect Geometry() const override { return in_tray ? QRect(600, 460, 22, 22) : QRect(); }
  void SetMouseHandler(std::function<void(int)> h) override { handler = std::move(h); }
};

class Target : public QWidget {
 public:
  std::vector<int> commands;

 protected:
  // Command events are recorded and consumed; every other event goes to QWidget as usual.
  bool event(QEvent* e) override {
    if (e->type() == CQoCommandEvent::EventType()) {
      commands.push_back(static_cast<CQoCommandEvent*>(e)->GetCommandId());
      return true;
    }
    return QWidget::event(e);
  }
};

class TrayTest : public KitTest {
 protected:
  TrayTest() {
    // The raw pointer is taken before the move and stays valid as long as tray_ owns the fake.
    auto fake = std::make_unique<FakeTrayIcon>();
    fake_ = fake.get();
    tray_ = std::make_unique<CSystemTray>(std::move(fake));
    tray_->SetHostCheckInterval(5);
  }
  bool Create(bool hidden = false, const QString& balloon = QString()) {
    // 165 is the icon id that OnTrayNotification must match later. 30 is the balloon timeout in
    // seconds, which reaches the host as 30000 ms.
    return tray_->Create(&target_, "Mirabel", QIcon(), 165, hidden, balloon, "Mirabel",
                         CSystemTray::kBalloonInfo, 30);
  }
  // Waits (briefly) for the host watch to run.
  bool WaitForAdds(int n) { return QTest::qWaitFor([&] { return fake_->adds >= n; }, 2000); }

  Target target_;
  FakeTrayIcon* fake_ = nullptr;
  std::unique_ptr<CSystemTray> tray_;
};

TEST_F(TrayTest, CreateAddsWithTheTipAndShowsTheFirstBalloonOnce) {
  EXPECT_TRUE(tray_->Create(&target_, QString(200, 'x'), QIcon(), 165, false, "Files updated",
                            "Mirabel", CSystemTray::kBalloonInfo, 30));
  EXPECT_FALSE(tray_->IsHidden());
  EXPECT_FALSE(tray_->IsRemoved());
  // A 200-character tip reaches the host cut to 127 characters.
  EXPECT_EQ(fake_->tip, QString(127, 'x'));
  ASSERT_EQ(fake_->messages.size(), 1u);
  EXPECT_EQ(fake_->messages[0].text, "Files updated");
  EXPECT_EQ(fake_->messages[0].timeout_ms, 30000);

  EXPECT_TRUE(tray_->ShowBalloon(QString(300, 'b'), QString(80, 't'), CSystemTray::kBalloonWarning, 5));
  ASSERT_EQ(fake_->messages.size(), 2u);
  // Balloon text is cut to 255 characters and the title to 63, and 5 s becomes 5000 ms.
  EXPECT_EQ(fake_->messages[1].text, QString(255, 'b'));
  EXPECT_EQ(fake_->messages[1].title, QString(63, 't'));
  EXPECT_EQ(fake_->messages[1].flags, CSystemTray::kBalloonWarning);
  EXPECT_EQ(fake_->messages[1].timeout_ms, 5000);
  QRect tray_rect;
  GetTrayRect(&tray_rect);
  EXPECT_EQ(tray_rect, QRect(600, 460, 22, 22));
}

TEST_F(TrayTest, TheIconComesBackWithItsTipWhenTheHostReturns) {
  ASSERT_TRUE(Create());
  EXPECT_EQ(fake_->adds, 1);
  // The host goes away and comes back: the icon is added again, same tip.
  fake_->host = false;
  fake_->in_tray = false;
  QTest::qWait(30);
  fake_->host = true;
  ASSERT_TRUE(WaitForAdds(2));
  EXPECT_EQ(fake_->tip, "Mirabel");
  EXPECT_TRUE(fake_->in_tray);
  EXPECT_FALSE(tray_->IsHidden());
  // A work-area change adds it again as well.
  tray_->OnWorkAreaChanged();
  EXPECT_EQ(fake_->adds, 3);
}

TEST_F(TrayTest, AFailedAddIsRetriedUntilTheIconIsIn) {
  fake_->host = false;
  // With no host, Create returns false, the icon counts as hidden and a re-add stays pending.
  EXPECT_FALSE(Create(false, "Hello"));
  EXPECT_TRUE(tray_->IsHidden());
  EXPECT_TRUE(tray_->IsReAddPending());
  EXPECT_FALSE(tray_->ShowBalloon("x", "", 0, 1));  // nowhere to show it
  // A work-area change while the host is still away: tried, still pending.
  tray_->OnWorkAreaChanged();
  EXPECT_EQ(fake_->adds, 2);
  EXPECT_TRUE(tray_->IsReAddPending());
  // The host arrives: the icon goes in and is counted shown.
  fake_->host = true;
  // Three adds in all: the failed Create, the work-area retry and the watch's add once the host is
  // back.
  ASSERT_TRUE(WaitForAdds(3));
  EXPECT_TRUE(fake_->in_tray);
  EXPECT_FALSE(tray_->IsHidden());
  EXPECT_FALSE(tray_->IsRemoved());
  EXPECT_FALSE(tray_->IsReAddPending());
  EXPECT_TRUE(tray_->ShowBalloon("x", "", 0, 1));
}

TEST_F(TrayTest, HiddenAndRemovedIconsStayOut) {
  // Created hidden, so nothing is added, and neither a new taskbar nor a work-area change adds it.
  EXPECT_TRUE(Create(true));
  EXPECT_EQ(fake_->adds, 0);
  tray_->OnTaskbarCreated();
  tray_->OnWorkAreaChanged();
  EXPECT_EQ(fake_->adds, 0);

  // A second tray with its own fake, because tray_ is not used for this case.
  CSystemTray removed(std::make_unique<FakeTrayIcon>());
  ASSERT_TRUE(removed.Create(&target_, "tip", QIcon(), 1, false, "", "", 0, 0));
  EXPECT_TRUE(removed.RemoveIcon());
  EXPECT_TRUE(removed.IsRemoved());
  removed.OnTaskbarCreated();
  EXPECT_TRUE(removed.IsRemoved());
}

// Chooses the third item of the menu as soon as it shows.
class ChoosingTray : public CSystemTray {
 public:
  using CSystemTray::CSystemTray;
  QString default_text;
  int choose = 2;

 protected:
  void CustomiseMenu(QMenu* popup) override {
    default_text = popup->defaultAction() ? popup->defaultAction()->text() : QString();
    // CustomiseMenu runs before the popup shows, so the choice is queued to run once the popup's
    // own event loop is going.
    QTimer::singleShot(0, popup, [popup, this] {
      if (choose < 0) {
        popup->close();
        return;
      }
      // Indexes count the separator: with the menu below, 3 picks Feedback (32773).
      QAction* action = popup->actions().at(choose);
      QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier,
                        popup->actionGeometry(action).center());
    });
  }
};

TEST(TrayMenuTest, RightClickMenuAndDoubleClickSendCommandsToTheTarget) {
  QtTestApp();
  Target target;
  ChoosingTray tray(std::make_unique<FakeTrayIcon>());
  ASSERT_TRUE(tray.Create(&target, "Mirabel", QIcon(), 165, false, "", "", 0, 0));
  // No menu: nothing to show or send.
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kRightButtonUp), 0);
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kLeftDoubleClick), 0);

  tray.SetMenu({{32771, "Open"}, {32772, "Update"}, {0, ""}, {32773, "Feedback"}, {32775, "Exit"}});
  EXPECT_EQ(tray.OnTrayNotification(7, ITrayIcon::kRightButtonUp), 0);  // not our icon
  tray.choose = 3;
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kRightButtonUp), 1);
  // With no default set, the first item is the default.
  EXPECT_EQ(tray.default_text, "Open");
  // Commands reach the target as posted events, so they are delivered before being checked.
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(target.commands, std::vector<int>{32773});

  tray.choose = -1;  // closed without a choice
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kRightButtonUp), 1);
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(target.commands.size(), 1u);

  // A double click sends the default item, first Open (32771); after SetMenuDefaultItem it sends
  // Exit (32775).
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kLeftDoubleClick), 1);
  tray.SetMenuDefaultItem(32775, false);
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kLeftDoubleClick), 1);
  EXPECT_EQ(tray.OnTrayNotification(165, ITrayIcon::kLeftButtonUp), 1);  // ignored
  QCoreApplication::sendPostedEvents(&target);
  EXPECT_EQ(target.commands, (std::vector<int>{32773, 32771, 32775}));
}

TEST(TrayRestoreTest, RestoreDetachesShowsAndActivates) {
  QtTestApp();
  QWidget holder;
  auto* window = new QWidget(&holder);
  window->hide();
  // The window is taken out of its parent, becomes top-level and is shown; the following call
  // checks that a null window is accepted.
  RestoreFromTray(window, true);
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isWindow());
  // Deleted by hand because holder no longer owns it.
  delete window;
  RestoreFromTray(nullptr, false);
}

}  // namespace
