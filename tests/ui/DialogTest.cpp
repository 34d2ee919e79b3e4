/*
 * Tests the skinned dialog base through BandDialog, a subclass that loads a title band image,
 * makes a close button when it is first set up, and paints the band and frame lines. Each test
 * builds the dialog, shows it and checks the result in one of several ways: by reading pixels from
 * its picture, by asking SkinTrace or ImageAt which image lies under a point, or by sending mouse
 * and key events. The tests cover the back buffer following the dialog's size, where the close
 * button sits, Return and Escape results, resize hit zones, dragging by the band, the control
 * font, and controls made during set-up. They also check that exec() returns when a dialog ends
 * while it sets itself up, and the pure rectangle-centring helpers.
 */
#include "ui/kit/CQoDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

// A standard dialog: title band, frame lines, close button.
class BandDialog : public CQoDialog {
 public:
  // The 400 x 300 size fixes the coordinates the pixel checks use: the last column is x 399 and
  // the last row is y 299.
  BandDialog() {
    band_.LoadFromResource(qolook::kTitleBandImage, "PNG");
    resize(400, 300);
  }
  // The base set-up runs before the counter is bumped, so inits counts exactly the calls the
  // framework makes; the tests expect one per dialog, even after hide and show.
  bool OnInitDialog() override {
    CQoDialog::OnInitDialog();
    ++inits;
    CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                      qolook::kClosePressed, qolook::kCloseFocus);
    return true;
  }
  // The band covers the full width down to kTitleBandHeight; the first test expects the frame line
  // colour on the left, right and bottom edges and white in the middle of the client area.
  void DrawClient(QPainter* p, int cx, int cy) override {
    band_.DrawStretched(p, QRect(0, 0, cx, qolook::kTitleBandHeight));
    DrawSideBorders(p, cx, cy, QoColor(qolook::kFrameLine));
  }
  int inits = 0;
  CSkinImage band_;
};

// Creating the test application in SetUp makes sure it exists before each test builds its widgets.
class DialogTest : public testing::Test {
 protected:
  void SetUp() override { QtTestApp(); }
};

TEST_F(DialogTest, PaintsBandFrameAndWhiteClientIntoItsBuffer) {
  BandDialog dlg;
  dlg.show();
  EXPECT_EQ(dlg.inits, 1);
  SkinTrace trace;
  QImage pic = Picture(&dlg);
  // The point (100, 10) lies inside the title band, so the trace reports the band image drawn
  // there.
  EXPECT_EQ(trace.IdAt(&dlg, {100, 10}), 458u);
  EXPECT_EQ(pic.pixel(0, 100), QoColor(qolook::kFrameLine).rgb());
  EXPECT_EQ(pic.pixel(399, 100), QoColor(qolook::kFrameLine).rgb());
  EXPECT_EQ(pic.pixel(200, 299), QoColor(qolook::kFrameLine).rgb());
  EXPECT_EQ(pic.pixel(200, 150), 0xFFFFFFFFu);
  EXPECT_EQ(dlg.BackBuffer()->size(), QSize(400, 300));
  // The buffer follows the size.
  dlg.resize(500, 300);
  // Taking a new picture repaints at the new width, which is when the buffer is expected to have
  // grown to 500 x 300 and the right frame line to have moved to x 499.
  pic = Picture(&dlg);
  EXPECT_EQ(dlg.BackBuffer()->size(), QSize(500, 300));
  EXPECT_EQ(pic.pixel(499, 100), QoColor(qolook::kFrameLine).rgb());
  dlg.hide();
  dlg.show();
  EXPECT_EQ(dlg.inits, 1);  // initialised once only
}

TEST_F(DialogTest, CloseButtonSitsAtTheRightEndAndCancels) {
  BandDialog dlg;
  dlg.show();
  CQoButton* close = dlg.GetCloseButton();
  ASSERT_NE(close, nullptr);
  // The button is 34 px square and anchored to the top-right corner: 400 - 34 = 366.
  EXPECT_EQ(close->geometry(), QRect(400 - 34, 0, 34, 34));
  // Over the band the button shows its own image, drawn over the dialog's picture.
  EXPECT_EQ(ImageAt(&dlg, 400 - 17, 17), qolook::kCloseNormal);
  dlg.resize(450, 300);
  // After the resize the button follows the right edge: 450 - 34 = 416.
  EXPECT_EQ(close->geometry(), QRect(450 - 34, 0, 34, 34));
  // Clicking close is expected to end the dialog with kIdCancel and hide it.
  close->click();
  EXPECT_EQ(dlg.result(), qolook::kIdCancel);
  EXPECT_FALSE(dlg.isVisible());
}

// Each case uses its own dialog in its own scope, because each key press ends the dialog it goes
// to.
TEST_F(DialogTest, EnterIsOkEscIsCancelAndFocusedButtonsTakeEnter) {
  {
    BandDialog dlg;
    dlg.show();
    dlg.setFocus();
    QTest::keyClick(&dlg, Qt::Key_Return);
    EXPECT_EQ(dlg.result(), qolook::kIdOk);
  }
  {
    BandDialog dlg;
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), qolook::kIdCancel);
  }
  {
    BandDialog dlg;
    // A focused child button takes Return for itself: its clicked handler runs once, and its
    // done(1001) is the result instead of kIdOk.
    CQoButton yes("Yes", &dlg);
    int clicks = 0;
    QObject::connect(&yes, &QAbstractButton::clicked, [&] { ++clicks; dlg.done(1001); });
    dlg.show();
    yes.setFocus();
    QTest::keyClick(dlg.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(dlg.result(), 1001);
  }
}

TEST_F(DialogTest, HitTestZonesOnlyWhileResizable) {
  BandDialog dlg;
  // Points within a few pixels of the 400 x 300 edges map to edge or corner codes, while (10, 150)
  // is already client; (395, 295) shows that the bottom-right corner zone reaches at least 5 px
  // in.
  struct Case { QPoint pos; CQoDialog::HitCode hit; } cases[] = {
      {{2, 150}, CQoDialog::kHitLeft},        {{398, 150}, CQoDialog::kHitRight},
      {{200, 1}, CQoDialog::kHitTop},         {{200, 298}, CQoDialog::kHitBottom},
      {{2, 2}, CQoDialog::kHitTopLeft},       {{397, 3}, CQoDialog::kHitTopRight},
      {{1, 297}, CQoDialog::kHitBottomLeft},  {{395, 295}, CQoDialog::kHitBottomRight},
      {{200, 150}, CQoDialog::kHitClient},    {{10, 150}, CQoDialog::kHitClient},
  };
  // Until SetResizable(true), every point, edges included, reports kHitClient.
  for (const Case& c : cases) EXPECT_EQ(dlg.HitTest(c.pos), CQoDialog::kHitClient);
  dlg.SetResizable(true);
  for (const Case& c : cases) {
    EXPECT_EQ(dlg.HitTest(c.pos), c.hit) << c.pos.x() << "," << c.pos.y();
  }
}

TEST_F(DialogTest, DragsByTheTitleBandOnly) {
  BandDialog dlg;
  dlg.move(100, 100);
  dlg.show();
  const QPoint start = dlg.pos();
  // The press at y 10 is inside the band, so dragging by (30, 20) moves the window by the same
  // amount.
  Press(&dlg, QPoint(50, 10));
  DragTo(&dlg, QPoint(80, 30));
  Release(&dlg, QPoint(80, 30));
  EXPECT_EQ(dlg.pos(), start + QPoint(30, 20));
  // Below the band nothing moves.
  const QPoint now = dlg.pos();
  // A press at y 100 is below the band and starts no drag.
  Press(&dlg, QPoint(50, 100));
  DragTo(&dlg, QPoint(90, 140));
  Release(&dlg, QPoint(90, 140));
  EXPECT_EQ(dlg.pos(), now);
  // Hidden while the button is down: the drag ends there.
  Press(&dlg, QPoint(50, 10));
  // Hiding and showing while the button is still down ends the drag, so the later move leaves the
  // position unchanged.
  dlg.hide();
  dlg.show();
  DragTo(&dlg, QPoint(90, 40));
  EXPECT_EQ(dlg.pos(), now);
}

TEST_F(DialogTest, ControlsUseTheTwelvePixelInterfaceFont) {
  BandDialog dlg;
  QLabel label("text", &dlg);
  dlg.show();
  // Both a plain child label and the close button are expected to carry the 12 px font.
  EXPECT_EQ(label.font().pixelSize(), 12);
  EXPECT_EQ(dlg.GetCloseButton()->font().pixelSize(), 12);
}

// Controls made on the first show are seen with the dialog; one the dialog
// hid stays hidden, also after the dialog is hidden and shown again.
TEST_F(DialogTest, ControlsMadeOnTheFirstShowAreShownUnlessHidden) {
  // Both labels are made during set-up; the second is hidden right away, to check that showing the
  // dialog does not reveal it.
  class ControlsDialog : public CQoDialog {
   public:
    bool OnInitDialog() override {
      CQoDialog::OnInitDialog();
      made = new QLabel("made", this);
      hidden = new QLabel("hidden", this);
      hidden->hide();
      return true;
    }
    QLabel* made = nullptr;
    QLabel* hidden = nullptr;
  } dlg;
  dlg.resize(200, 100);
  dlg.show();
  ASSERT_NE(dlg.made, nullptr);
  EXPECT_TRUE(dlg.made->isVisible());
  EXPECT_FALSE(dlg.hidden->isVisible());
  dlg.hide();
  dlg.show();
  EXPECT_TRUE(dlg.made->isVisible());
  EXPECT_FALSE(dlg.hidden->isVisible());
}

// A dialog that ends itself while it sets itself up (it finds nothing to
// show) returns from exec() with its result, instead of waiting hidden.
TEST_F(DialogTest, ADialogEndedWhileItSetsItselfUpReturnsFromExec) {
  // Both ways of ending the dialog, accept and reject, are checked.
  for (const int result : {qolook::kIdOk, qolook::kIdCancel}) {
    class EndsAtOnce : public CQoDialog {
     public:
      explicit EndsAtOnce(int result) : result_(result) {}
      bool OnInitDialog() override {
        CQoDialog::OnInitDialog();
        if (result_ == qolook::kIdOk) {
          accept();
        } else {
          reject();
        }
        return true;
      }

     private:
      int result_;
    } dlg(result);
    dlg.resize(200, 100);
    // Ends a loop that would otherwise never end, so that the test fails.
    QTimer::singleShot(3000, &dlg, [&dlg] { dlg.QDialog::done(-7); });
    // The 3 s timer calls QDialog::done(-7), which skips any override, so a dialog that never
    // returns makes this check fail instead of hanging.
    EXPECT_EQ(result, dlg.exec());
    EXPECT_FALSE(dlg.isVisible());
  }
}

TEST_F(DialogTest, CenterRect) {
  // The expected rectangles fit an offset of (outer - inner + 1) / 2 with truncating division:
  // (100 - 21 + 1) / 2 = 40, (34 - 21 + 1) / 2 = 7, and (20 - 30 + 1) / 2 = -4, which gives 10 - 4
  // = 6.
  EXPECT_EQ(QoDialogBase::CenterRect(QRect(0, 0, 100, 34), 21, 21), QRect(40, 7, 21, 21));
  EXPECT_EQ(QoDialogBase::CenterRect(QRect(10, 10, 20, 20), 30, 30), QRect(6, 6, 30, 30));
  QRect r(1, 2, 3, 4);
  // CenterRectH changes only x and width, so y 2 and height 4 stay.
  QoDialogBase::CenterRectH(QRect(0, 0, 100, 34), 21, &r);
  EXPECT_EQ(r, QRect(40, 2, 21, 4));
  // CenterRectV sets y to (34 - 20 + 1) / 2 = 7 and height to 20, keeping x 40 and width 21 from
  // the previous step.
  QoDialogBase::CenterRectV(QRect(0, 0, 100, 34), 20, &r);
  EXPECT_EQ(r, QRect(40, 7, 21, 20));
}

}  // namespace
