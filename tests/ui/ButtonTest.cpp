/*
 * Drives CQoButton, the skinned button, through mouse and key events from the KitTest helpers. It
 * reads either the skin image id that covers a point (ImageAt) or the ids SkinTrace records as
 * drawn in each rectangle. The tests cover the push, radio/check box, tool, gif and path bar
 * types, the reference counts CSkinCache keeps for loaded images, and qolist::TextWidth. Buttons
 * are children of a shown host widget, so their own show() makes them really visible, able to
 * paint and to receive events.
 */
#include "ui/kit/CQoButton.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

using namespace qn::test;

class ButtonTest : public KitTest {
 protected:
  void SetUp() override {
    // The host is shown before any button is created. In Qt a child shown inside a hidden parent
    // stays invisible.
    host_.resize(300, 200);
    host_.show();
  }
  // The skin image the button shows at its centre.
  unsigned Centre(CQoButton* b) { return ImageAt(b, b->width() / 2, b->height() / 2); }
  QWidget host_;
};

// The push button's image for each state.
TEST_F(ButtonTest, PushButtonShowsTheImageOfEachState) {
  // Each row lists the expected centre image after each step, in order. A focus id of 0 means no
  // focus image.
  struct Case { unsigned normal, hover, pressed, focus, after_leave; } cases[] = {
      {354, 353, 355, 0, 354},    // no focus image: leaving shows the normal image again
      {497, 521, 498, 520, 520},  // the focus image stays after the mouse has left
  };
  for (const Case& c : cases) {
    CQoButton b(&host_);
    b.SetButtonType(CQoButton::kPush);
    EXPECT_TRUE(b.SetImages(c.normal, c.hover, c.pressed, c.focus, "PNG", nullptr));
    b.SetDisabledImage(357, "PNG", nullptr);
    b.SetSize(80, 28);
    b.show();
    EXPECT_EQ(Centre(&b), c.normal);
    Enter(&b);
    EXPECT_EQ(Centre(&b), c.hover);
    Press(&b, QPoint(10, 10));
    EXPECT_EQ(Centre(&b), c.pressed);
    Release(&b, QPoint(10, 10));
    EXPECT_EQ(Centre(&b), c.hover);
    Leave(&b);
    EXPECT_EQ(Centre(&b), c.after_leave);
    // Hover is entered again before disabling, to check that the disabled image 357 wins over the
    // hover image.
    Enter(&b);
    b.setEnabled(false);
    EXPECT_EQ(Centre(&b), 357u);
  }
}

// Follows QAbstractButton rules. The press alone does not click; the release inside does. A
// release at (200, 100), outside the 80 x 28 button, cancels the click. Space on the focused
// button counts as a click.
TEST_F(ButtonTest, ClickAndKeyboardActivationAsANativeButton) {
  CQoButton b("OK", &host_);
  b.SetImages(354, 353, 355, 0, "PNG", nullptr);
  b.SetSize(80, 28);
  b.show();
  QSignalSpy clicked(&b, &QAbstractButton::clicked);
  Press(&b, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 0);
  Release(&b, QPoint(10, 10));
  EXPECT_EQ(clicked.count(), 1);
  // Released outside: no click.
  Press(&b, QPoint(10, 10));
  Release(&b, QPoint(200, 100));
  EXPECT_EQ(clicked.count(), 1);
  b.setFocus();
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 2);
}

// Hiding or disabling the button while the mouse button is down ends the
// press: nothing stays pressed and the later release clicks nothing.
TEST_F(ButtonTest, HiddenOrDisabledWhilePressedReleasesThePress) {
  // The same press is ended once by disabling the button and once by hiding it.
  for (bool hide : {false, true}) {
    CQoButton b(&host_);
    b.SetImages(354, 353, 355, 0, "PNG", nullptr);
    b.SetSize(80, 28);
    b.show();
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    Press(&b, QPoint(10, 10));
    ASSERT_TRUE(b.IsPressedLook());
    ASSERT_TRUE(b.isDown());
    if (hide) b.hide(); else b.setEnabled(false);
    EXPECT_FALSE(b.IsPressedLook());
    EXPECT_FALSE(b.isDown());
    if (hide) b.show(); else b.setEnabled(true);
    Release(&b, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);
    // The centre must not show the pressed image 355 after the press was ended.
    EXPECT_NE(Centre(&b), 355u);
  }
}

// The argument order implied by the checks is unchecked, unchecked hovered, checked, checked
// hovered. So a click under the mouse shows 341, leaving shows 342, and Space unchecks back to
// 340. The box is sampled at (7, 8).
TEST_F(ButtonTest, CheckBoxImagesFollowCheckAndHover) {
  CQoButton b("Not remind", &host_);
  b.SetButtonType(CQoButton::kRadio);
  EXPECT_TRUE(b.SetCheckImages(340, 339, 342, 341, "PNG"));
  b.SetSize(90, 16);
  b.show();
  auto box = [&] { return ImageAt(&b, 7, 8); };
  EXPECT_EQ(box(), 340u);
  Enter(&b);
  EXPECT_EQ(box(), 339u);
  Press(&b, QPoint(5, 5));
  Release(&b, QPoint(5, 5));
  EXPECT_TRUE(b.isChecked());
  EXPECT_EQ(box(), 341u);
  Leave(&b);
  EXPECT_EQ(box(), 342u);
  b.setFocus();
  QTest::keyClick(&b, Qt::Key_Space);
  EXPECT_FALSE(b.isChecked());
  EXPECT_EQ(box(), 340u);
  // Caption starts right of the box: nothing of it left of x 20 without images.
  CQoButton bare("Caption", &host_);
  bare.SetButtonType(CQoButton::kCheckBox);
  bare.SetSize(120, 16);
  bare.show();
  // Without check images, every pixel in the first 20 columns must be transparent or the same as
  // the top-left background pixel.
  QImage pic = Picture(&bare);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(qAlpha(pic.pixel(x, y)) == 0 || pic.pixel(x, y) == pic.pixel(0, 0), true);
}

TEST_F(ButtonTest, ToolButtonStateImageHoverIconAndIconSize) {
  CQoButton b(&host_);
  b.SetButtonType(CQoButton::kTool);
  QMargins m(3, 3, 3, 3);
  // The normal state id is 0, so nothing is drawn behind the icon until hover. Margins of 3 apply
  // to the state image.
  b.SetImages(0, 350, 350, 0, "PNG", &m);
  EXPECT_TRUE(b.SetIcon(237, "PNG", true));
  EXPECT_TRUE(b.SetHoverIcon(443, "PNG"));
  b.SetIconSize(16, 16);
  b.SetSize(42, 30);
  b.show();
  SkinTrace trace;
  trace.Repaint(&b);
  EXPECT_EQ(trace.IdAt(&b, {21, 15}), 237u);  // icon centred, no state image
  EXPECT_TRUE(trace.RectsOf(&b, 350).empty());
  // Drawn 16 x 16 from (13, 7).
  EXPECT_EQ(trace.RectsOf(&b, 237), std::vector<QRect>{QRect(13, 7, 16, 16)});
  Enter(&b);
  trace.Repaint(&b);
  EXPECT_EQ(trace.IdAt(&b, {21, 15}), 443u);
  // On hover the hover icon replaces 237 at the centre, and the state image 350 shows at (4, 4),
  // inside the 3 px margins.
  EXPECT_EQ(trace.IdAt(&b, {4, 4}), 350u);
  b.SetIconSize(0, 0);  // the icon's own size, centred
  trace.Repaint(&b);
  CSkinImage hover_icon;
  ASSERT_TRUE(hover_icon.LoadFromResource(443, "PNG"));
  EXPECT_EQ(trace.RectsOf(&b, 443),
            std::vector<QRect>{CQoButton::CenterRect(QRect(0, 0, 42, 30), hover_icon.GetWidth(),
                                                     hover_icon.GetHeight())});
}

// A click toggles between the still image 182 and the animation 249. When it becomes active, the
// animation starts at frame 0.
TEST_F(ButtonTest, GifButtonTogglesBetweenStillImageAndAnimation) {
  CQoButton b(&host_);
  b.SetButtonType(CQoButton::kGif);
  EXPECT_TRUE(b.SetGifImages(182, 249, "PNG"));
  b.SetSize(64, 64);
  b.show();
  EXPECT_EQ(Centre(&b), 182u);
  Press(&b, QPoint(5, 5));
  Release(&b, QPoint(5, 5));
  EXPECT_TRUE(b.IsToggled());
  SkinTrace trace;
  trace.Repaint(&b);
  const SkinTrace::Drawing* shown = trace.At(&b, {32, 32});
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->id, 249u);
  EXPECT_EQ(shown->frame, 0);  // the first frame
  Press(&b, QPoint(5, 5));
  Release(&b, QPoint(5, 5));
  EXPECT_FALSE(b.IsToggled());
  EXPECT_EQ(Centre(&b), 182u);
}

// Image 997 does not load, so SetImages reports false but keeps the ids that did load. 354 is
// counted twice because it fills both the normal and the focus slot. Replacing the set drops 354
// to zero, and destroying the button releases 212. The images given to SetCheckImages also hold no
// reference once the button is gone.
TEST_F(ButtonTest, SettersReportMissingImagesAndReleaseReplacedOnes) {
  CSkinCache& cache = CSkinCache::GetInstance();
  {
    CQoButton b(&host_);
    EXPECT_FALSE(b.SetImages(354, 353, 997, 0, "PNG", nullptr));
    EXPECT_EQ(cache.GetRefCount(354, "PNG"), 2);  // normal and focus
    b.SetImages(212, 213, 214, 215, "PNG", nullptr);
    EXPECT_EQ(cache.GetRefCount(354, "PNG"), 0);
    EXPECT_EQ(cache.GetRefCount(212, "PNG"), 1);
    EXPECT_FALSE(b.SetDisabledImage(0, "PNG", nullptr));
    EXPECT_FALSE(b.SetCheckImages(340, 339, 0, 341, "PNG"));
  }
  EXPECT_EQ(cache.GetRefCount(212, "PNG"), 0);
  EXPECT_EQ(cache.GetRefCount(340, "PNG"), 0);
}

// The root contributes the leading "/", so Root, a, b gives "/a/b/". Clicking item 1 removes
// everything after it. PopPathItems never removes the root, even when asked for more items than
// exist.
TEST_F(ButtonTest, PathBarItemsClicksAndOverflow) {
  CQoButton bar(&host_);
  bar.SetButtonType(CQoButton::kPathBar);
  bar.SetIcon(415, "PNG", true);
  bar.SetPathImages(417, 416, "PNG");
  bar.SetSize(280, 30);
  bar.show();
  bar.AddPathItem("Root");
  bar.AddPathItem("a");
  bar.AddPathItem("b");
  EXPECT_EQ(bar.GetPath(), "/a/b/");
  // Painting computes the item rectangles. GetPathItemRect is only meaningful after a paint.
  Picture(&bar);  // lays the items out
  const QRect a = bar.GetPathItemRect(1);
  ASSERT_GT(a.width(), 0);
  Press(&bar, a.center());
  Release(&bar, a.center());
  EXPECT_EQ(bar.GetPathItemCount(), 2);
  EXPECT_EQ(bar.GetPath(), "/a/");
  bar.PopPathItems(1);
  EXPECT_EQ(bar.GetPath(), "/");
  bar.PopPathItems(5);  // only the root: nothing happens
  EXPECT_EQ(bar.GetPathItemCount(), 1);

  // Too many items: the root, "...", and the tail that fits.
  for (const char* s : {"first folder", "second folder", "third folder", "fourth folder", "last"}) {
    bar.AddPathItem(s);
    Picture(&bar);
  }
  Picture(&bar);
  const QString hidden = bar.GetHiddenPath();
  EXPECT_TRUE(hidden.startsWith("first folder/")) << hidden.toStdString();
  EXPECT_FALSE(hidden.contains("last"));
  EXPECT_EQ(bar.GetOverflowListX(), 0);
  // The overflow mark sits just right of the root item. Clicking it places the overflow list 6 px
  // past the root's right edge. A click on the mark removes no items: the root and 5 folders
  // remain, 6 in all.
  const QPoint mark(bar.GetPathItemRect(0).right() + 10, 15);
  Press(&bar, mark);
  Release(&bar, mark);
  EXPECT_TRUE(bar.IsOverflowClicked());
  EXPECT_EQ(bar.GetOverflowListX(), bar.GetPathItemRect(0).x() + bar.GetPathItemRect(0).width() + 6);
  bar.ResetOverflowClick();
  EXPECT_FALSE(bar.IsOverflowClicked());
  EXPECT_EQ(bar.GetPathItemCount(), 6);
}

// Paths of any length come back whole (no fixed 260-character buffer).
TEST_F(ButtonTest, PathBarPathsAreNotCut) {
  // Each item is "folder-<i>-" plus 10 x's, so 40 items with their slashes come to more than 600
  // characters. The hidden part, without the leading "/", must be a whole prefix of the full path
  // and longer than 260.
  CQoButton bar(&host_);
  bar.SetButtonType(CQoButton::kPathBar);
  bar.SetSize(200, 30);
  bar.show();
  bar.AddPathItem("Root");
  QString want = "/";
  for (int i = 0; i < 40; ++i) {
    const QString item = QString("folder-%1-%2").arg(i).arg(QString(10, QChar('x')));
    bar.AddPathItem(item);
    want += item + "/";
    Picture(&bar);
  }
  ASSERT_GT(want.size(), 600);
  EXPECT_EQ(bar.GetPath(), want);
  const QString hidden = bar.GetHiddenPath();
  EXPECT_GT(hidden.size(), 260);
  EXPECT_TRUE(want.startsWith("/" + hidden));
}

// A rectangle as wide as TextWidth shows the text whole in the interface
// fonts: the tool buttons' captions beside their icons and the lists' group
// captions are drawn into exactly that width.
TEST(TextWidthTest, ARectangleThatWideShowsTheTextWhole) {
  // elidedText returns the text unchanged only when it fits in the given width, so equality shows
  // that TextWidth is wide enough. This is checked in both interface fonts.
  QtTestApp();
  CSkinCache& cache = CSkinCache::GetInstance();
  for (const QFont* font : {&cache.NormalFont(), &cache.LargeFont()}) {
    const QFontMetrics fm(*font);
    for (const char* t : {"Next", "Previous", "Folder info", "My Devices", "Other Devices",
                          "Local Device", "Backed up in  this device", "Default Path"}) {
      const QString text = QString::fromLatin1(t);
      EXPECT_EQ(text, fm.elidedText(text, Qt::ElideRight, qolist::TextWidth(*font, text)))
          << t << " at " << font->pixelSize() << " px";
    }
  }
}

}  // namespace
