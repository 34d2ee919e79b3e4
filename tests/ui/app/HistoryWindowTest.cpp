// The history window: relative times against a fixed clock, the sentence of
// every record kind, and the rows read from a kernel stand-in.
#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/AppTestEnv.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CHistory.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListHistory.h"

namespace qn {
namespace test {
namespace {

// Hands out a fixed list of records and remembers the mask asked for.
class HistoryKernel : public StubKernel {
 public:
  std::vector<HistoryInfo> records;
  err_t answer = ERR_SUCCESS;
  int32_t asked_mask = 0;
  int calls = 0;

  err_t QueryHistoryInfo(std::vector<HistoryInfo>* out, int32_t, int32_t,
                         int32_t type_mask) override {
    ++calls;
    asked_mask = type_mask;
    *out = records;
    return answer;
  }
};

HistoryInfo Record(int code, int error, const char* src, int64_t stamp) {
  HistoryInfo r;
  r.code = code;
  r.error = error;
  r.srcpath = src;
  r.dstpath = "b/new.txt";
  r.modifier = "laptop";
  r.time_stamp = stamp;
  return r;
}

TEST(HistoryWindowTest, RelativeTimes) {
  const int64_t now = 2000000000;
  struct Case { int64_t age; const char* text; };
  for (const Case& c : std::initializer_list<Case>{
           {0, "now"}, {59, "now"}, {60, "1 minutes ago"}, {3599, "59 minutes ago"},
           {3600, "1 hours ago"}, {86399, "23 hours ago"}, {86400, "1 days ago"},
           {29 * 86400, "29 days ago"},
           // A peer whose clock runs ahead.
           {-500, "now"}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), CHistory::TimeText(now - c.age, now)) << c.age;
  }
  // From 30 days on the date, year first (noon UTC: the same day in every zone).
  const int64_t noon = 1394193600;  // 2014-03-07 12:00:00 UTC
  EXPECT_EQ(QStringLiteral("2014-03-07"), CHistory::TimeText(noon, noon + 30 * 86400));
  EXPECT_EQ(QStringLiteral("2014-03-07"), CHistory::TimeText(noon, now));
  EXPECT_EQ(QString(), CHistory::TimeText(-1, now));
}

TEST(HistoryWindowTest, SentenceOfEveryRecordKind) {
  struct Case { int code; int error; const char* text; };
  for (const Case& c : std::initializer_list<Case>{
           {1, 0, "Add File a/x.txt by laptop"},
           {2, 0, "Delete File a/x.txt by laptop"},
           {3, 0, "Modify File a/x.txt by laptop"},
           {4, 0, "Rename File: a/x.txt to b/new.txt by laptop"},
           {5, 0, "Make Directory a/x.txt by laptop"},
           {6, 0, "Modify a/x.txt Attribute by laptop"},
           {0, 0, ""}, {7, 0, ""},
           // An error wins over the change it came with.
           {1, 1, "Conflict Error:a/x.txt"},
           {3, 2, "Transfer Error:a/x.txt"},
           {2, 3, "IO Error:a/x.txt"},
           {4, 4, "Read Only:a/x.txt"},
           {1, 9, ""}}) {
    EXPECT_EQ(QString::fromLatin1(c.text), CHistory::EventText(Record(c.code, c.error, "a/x.txt", 0)))
        << c.code << "/" << c.error;
  }
  // Names come as UTF-8 and are taken as they are, placeholders included.
  HistoryInfo r = Record(4, 0, "d\xC3\xA9j\xC3\xA0/%1 %2.txt", 0);
  r.dstpath = "%3";
  r.modifier = "%1-pc";
  EXPECT_EQ(QStringLiteral("Rename File: d\u00E9j\u00E0/%1 %2.txt to %3 by %1-pc"),
            CHistory::EventText(r));
}

class HistoryWindowFixture : public ::testing::Test {
 protected:
  AppTestEnv env_;
  struct AppFirst {
    AppFirst() { QtTestApp(); }
  } app_;
  HistoryKernel kernel_;
};

TEST_F(HistoryWindowFixture, RowsAreReadOnceWithTheKindMask) {
  const int64_t now = 1700000000;
  kernel_.records = {Record(1, 0, "a.txt", now - 10), Record(2, 0, "b.txt", now - 7200),
                     Record(3, 3, "c.txt", now - 120)};
  // A call that stopped part way still shows what it found.
  kernel_.answer = ERR_GENERAL;
  CHistory history(&kernel_);
  history.SetClock([now] { return now; });
  history.SetKindMask(6);
  history.show();
  EXPECT_EQ(QStringLiteral("QoHistoryDlg"), history.windowTitle());
  EXPECT_EQ(QSize(640, 476), history.size());
  EXPECT_EQ(6, kernel_.asked_mask);
  CQoListHistory* list = history.GetList();
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(3, list->GetRowCount());
  EXPECT_EQ(QStringLiteral("now"), list->GetRow(0)->time);
  EXPECT_EQ(QStringLiteral("Add File a.txt by laptop"), list->GetRow(0)->event);
  EXPECT_EQ(QStringLiteral("2 hours ago"), list->GetRow(1)->time);
  EXPECT_EQ(QStringLiteral("Delete File b.txt by laptop"), list->GetRow(1)->event);
  EXPECT_EQ(QStringLiteral("IO Error:c.txt"), list->GetRow(2)->event);
  EXPECT_EQ(40, list->GetRowHeight());
  EXPECT_EQ(QRect(1, 34, 637, 407), list->geometry());
  ASSERT_NE(nullptr, history.GetCloseButton());
  EXPECT_EQ(QPoint(640 - 34, 0), history.GetCloseButton()->pos());

  // Not refreshed while open.
  kernel_.records.clear();
  history.hide();
  history.show();
  EXPECT_EQ(1, kernel_.calls);
  EXPECT_EQ(3, list->GetRowCount());
}

TEST_F(HistoryWindowFixture, OpenerShowsTheWindowWithThePagesMask) {
  CDialogOpener opener;
  opener.SetKernel(&kernel_);
  bool was_open = false;
  int rows = -1;
  QTimer::singleShot(0, [&] {
    was_open = opener.IsDialogOpen(CDialogOpener::kHistory);
    auto* dlg = qobject_cast<CHistory*>(QApplication::activeModalWidget());
    if (dlg != nullptr) {
      rows = dlg->GetList()->GetRowCount();
      dlg->GetCloseButton()->click();
    }
  });
  // A tree without history: the titles and no rows.
  EXPECT_EQ(2, opener.OpenDialog(nullptr, CDialogOpener::kHistory, 1, QString()));
  EXPECT_TRUE(was_open);
  EXPECT_EQ(0, rows);
  EXPECT_EQ(1, kernel_.asked_mask);
}

}  // namespace
}  // namespace test
}  // namespace qn
