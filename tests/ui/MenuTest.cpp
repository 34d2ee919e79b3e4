#include "ui/kit/CQoMenu.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>
#include <vector>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoCommandEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

// Records the commands it receives.
class Owner : public QWidget {
 public:
  std::vector<int> commands;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == CQoCommandEvent::EventType()) {
      commands.push_back(static_cast<CQoCommandEvent*>(e)->GetCommandId());
      return true;
    }
    return QWidget::event(e);
  }
};

void Key(QWidget* w, int key) {
  QKeyEvent ev(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

// The main window's tool menu: 120 x 40 items, icon column 42, icons of
// three sizes, the third item disabled.
class MenuTest : public KitTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu_.CreatePopup());
    menu_.SetItemSize(120, 40);
    menu_.SetIconAreaWidth(42);
    ASSERT_TRUE(menu_.AppendItem(101, "Manual IP", 358, 359, CQoMenu::kEnabled));   // 16 px
    ASSERT_TRUE(menu_.AppendItem(102, "Setting", 545, 0, CQoMenu::kEnabled));       // 24 px
    ASSERT_TRUE(menu_.AppendItem(103, "Feedback", 362, 0, CQoMenu::kGrayed));       // 32 px
    menu_.resize(menu_.MenuSize());
  }
  QRgb At(int x, int y) { return Picture(&menu_).pixel(x, y); }

  CQoMenu menu_;
  Owner owner_;
};

TEST_F(MenuTest, FixedSizeItemsStackAndIconsCentreInTheirColumn) {
  EXPECT_EQ(menu_.MenuSize(), QSize(120, 120));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(menu_.GetItemRect(i), QRect(0, 40 * i, 120, 40)) << i;
  EXPECT_FALSE(menu_.AppendItem(104, "", 0, 0, CQoMenu::kSeparator));
  EXPECT_EQ(menu_.GetItemCount(), 3);

  struct Case { int item; unsigned icon; int size; };
  SkinTrace trace;
  trace.Repaint(&menu_);
  for (const Case& c : {Case{0, 358, 16}, Case{1, 545, 24}, Case{2, 362, 32}}) {
    const int left = (42 - c.size) / 2;
    const int cy = 40 * c.item + 20;
    const std::vector<QRect> drawn = trace.RectsOf(&menu_, c.icon);
    ASSERT_EQ(drawn.size(), 1u) << c.item;
    EXPECT_EQ(drawn[0].left(), left) << c.item;
    EXPECT_EQ(drawn[0].width(), c.size) << c.item;
    EXPECT_TRUE(drawn[0].top() <= cy && cy <= drawn[0].bottom()) << c.item;
  }
}

TEST_F(MenuTest, FrameRunsRoundTheMenuAndHoverBandOnlyOnEnabledItems) {
  const QRgb frame = QoColor(CQoMenu::kFrameColour).rgb();
  const QRgb band = QoColor(CQoMenu::kHoverBandColour).rgb();
  const QRgb white = qRgb(255, 255, 255);
  for (int y : {0, 39, 40, 80, 119}) {
    EXPECT_EQ(At(0, y), frame) << y;
    EXPECT_EQ(At(119, y), frame) << y;
  }
  EXPECT_EQ(At(60, 0), frame);     // top of the first item
  EXPECT_EQ(At(60, 119), frame);   // bottom of the last
  EXPECT_EQ(At(60, 39), white);    // no line between items
  EXPECT_EQ(At(60, 40), white);

  MoveTo(&menu_, QPoint(60, 50));
  EXPECT_EQ(menu_.GetHoveredItem(), 1);
  EXPECT_EQ(At(100, 42), band);     // inset by 2
  EXPECT_EQ(At(100, 41), white);
  EXPECT_EQ(At(100, 2), white);     // other items keep their ground

  MoveTo(&menu_, QPoint(60, 10));   // hover icon on the hovered item
  EXPECT_EQ(ImageAt(&menu_, 21, 20), 359u);

  MoveTo(&menu_, QPoint(60, 90));   // disabled: no band
  EXPECT_EQ(menu_.GetHoveredItem(), 2);
  EXPECT_EQ(At(100, 82), white);
}

TEST(MenuWidthTest, WithoutAFixedSizeTheWidestTextWidensEveryItem) {
  QtTestApp();
  CQoMenu menu;
  ASSERT_TRUE(menu.CreatePopup());
  ASSERT_TRUE(menu.AppendItem(1, "Open", 0, 0, 0));
  ASSERT_TRUE(menu.AppendItem(2, "A much longer item text", 0, 0, 0));
  const QFontMetrics fm(CSkinCache::GetInstance().NormalFont());
  const int widest = fm.horizontalAdvance("A much longer item text") + 37;
  EXPECT_EQ(menu.MeasureItem(0), QSize(fm.horizontalAdvance("Open") + 37, 24));
  EXPECT_EQ(menu.MenuSize(), QSize(widest, 48));
  EXPECT_EQ(menu.GetItemRect(0), QRect(0, 0, widest, 24));
  EXPECT_EQ(menu.GetItemRect(1), QRect(0, 24, widest, 24));
  // A missing icon leaves the item without it; it still appends.
  EXPECT_TRUE(menu.AppendItem(3, "x", 99999, 0, 0));
  EXPECT_TRUE(menu.DestroyMenu());
  EXPECT_EQ(menu.GetItemCount(), 0);
}

TEST_F(MenuTest, ChosenItemReachesTheOwnerAsItsCommandAndCancelSendsNone) {
  const int icon_owners = CSkinCache::GetInstance().GetRefCount(358, "PNG");
  EXPECT_GE(icon_owners, 1);

  // A release on the second item chooses it.
  QTimer::singleShot(0, [&] {
    EXPECT_TRUE(menu_.isVisible());
    MoveTo(&menu_, QPoint(60, 50));
    Release(&menu_, QPoint(60, 50));
  });
  EXPECT_TRUE(menu_.TrackPopup(10, 10, &owner_));
  EXPECT_FALSE(menu_.isVisible());
  EXPECT_EQ(menu_.GetChosenCommand(), 102);
  EXPECT_TRUE(owner_.commands.empty());  // posted: after the menu is gone
  QCoreApplication::sendPostedEvents(&owner_);
  EXPECT_EQ(owner_.commands, std::vector<int>{102});

  // A release on the disabled item keeps the menu open; Escape cancels.
  owner_.commands.clear();
  QTimer::singleShot(0, [&] {
    Release(&menu_, QPoint(60, 90));
    EXPECT_TRUE(menu_.isVisible());
    Key(&menu_, Qt::Key_Escape);
  });
  menu_.TrackPopup(10, 10, &owner_);
  QCoreApplication::sendPostedEvents(&owner_);
  EXPECT_EQ(menu_.GetChosenCommand(), 0);
  EXPECT_TRUE(owner_.commands.empty());

  // The keyboard skips the disabled item.
  QTimer::singleShot(0, [&] {
    Key(&menu_, Qt::Key_Up);      // from none upwards: the last enabled item
    EXPECT_EQ(menu_.GetHoveredItem(), 1);
    Key(&menu_, Qt::Key_Down);    // past the disabled one, round to the first
    EXPECT_EQ(menu_.GetHoveredItem(), 0);
    Key(&menu_, Qt::Key_Return);
  });
  menu_.TrackPopup(10, 10, &owner_);
  QCoreApplication::sendPostedEvents(&owner_);
  EXPECT_EQ(owner_.commands, std::vector<int>{101});

  // Destroying the menu gives its icons back.
  menu_.DestroyMenu();
  EXPECT_EQ(CSkinCache::GetInstance().GetRefCount(358, "PNG"), icon_owners - 1);
}

}  // namespace
