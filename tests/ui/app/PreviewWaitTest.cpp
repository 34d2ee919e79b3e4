// The progress dialog of a single-file transfer, run modally as its owner
// runs it: text set before the run, progress while it runs, closed from
// outside or by its own close button.
#include <gtest/gtest.h>

#include <QTimer>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/SkinTrace.h"
#include "tests/ui/app/AppTestEnv.h"
#include "ui/app/CPreviewWait.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/QoLook.h"

namespace qn {
namespace test {
namespace {

class PreviewWaitTest : public ::testing::Test {
 protected:
  AppTestEnv env_;
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  CPreviewWait wait_;
};

TEST_F(PreviewWaitTest, EachRunShowsItsTextFromZeroAndEndsAsCancel) {
  wait_.SetText(QStringLiteral("Downloading...."));
  QString title, text, start_percent, mid_percent;
  int mid = -1;
  QRgb border = 0;
  unsigned picture = 0;
  QTimer::singleShot(0, [&] {
    title = wait_.windowTitle();
    text = wait_.GetShownText();
    start_percent = wait_.GetPercentText();
    wait_.SetProgress(42);
    mid = wait_.GetProgress();
    mid_percent = wait_.GetPercentText();
    SkinTrace trace;
    const QImage shot = wait_.grab().toImage();
    border = shot.pixel(0, 60);
    picture = trace.IdAt(&wait_, {124 + 16, 20 + 16});  // the centre of the 32 x 32 picture
    wait_.close();  // what the owner does when the transfer has ended
  });
  EXPECT_EQ(qolook::kIdCancel, wait_.DoModal());
  EXPECT_EQ(QStringLiteral("QoPreviewWait"), title);
  EXPECT_EQ(QSize(275, 138), wait_.size());
  EXPECT_EQ(QStringLiteral("Downloading...."), text);
  EXPECT_EQ(QStringLiteral("0%"), start_percent);
  EXPECT_EQ(42, mid);
  EXPECT_EQ(QStringLiteral("42%"), mid_percent);
  EXPECT_EQ(qRgb(20, 138, 240), border);
  EXPECT_EQ(422u, picture);

  // A second run: the new text, from 0% again, the same picture; the close
  // button ends it as a cancel.
  const CSkinImage* first_picture = wait_.GetPicture();
  wait_.SetText(QStringLiteral("Uploading...."));
  QPoint close_at;
  QTimer::singleShot(0, [&] {
    text = wait_.GetShownText();
    start_percent = wait_.GetPercentText();
    close_at = wait_.GetCloseButton()->geometry().topLeft();
    wait_.GetCloseButton()->click();
  });
  EXPECT_EQ(qolook::kIdCancel, wait_.DoModal());
  EXPECT_EQ(QStringLiteral("Uploading...."), text);
  EXPECT_EQ(QStringLiteral("0%"), start_percent);
  EXPECT_EQ(QPoint(275 - 24, 0), close_at);
  EXPECT_EQ(first_picture, wait_.GetPicture());
}

TEST_F(PreviewWaitTest, ProgressStaysWithinItsRange) {
  const struct {
    int given;
    int shown;
  } cases[] = {{0, 0}, {100, 100}, {150, 100}, {-5, 0}};
  for (const auto& c : cases) {
    wait_.SetProgress(c.given);
    EXPECT_EQ(c.shown, wait_.GetProgress()) << c.given;
    EXPECT_EQ(QStringLiteral("%1%").arg(c.shown), wait_.GetPercentText()) << c.given;
  }
}

}  // namespace
}  // namespace test
}  // namespace qn
