/*
 * Builds the history dialog. OnInitDialog takes the band and icon images from the shared skin
 * cache, sets up the list and fills it once through LoadRows; the destructor gives both images
 * back. LoadRows asks the kernel for the records of the chosen kinds and formats each one with the
 * static TimeText and EventText, all against a single reading of the clock that can be swapped in.
 * Once the layout is done, every resize moves the close button back to the top-right corner.
 */
#include "ui/app/CHistory.h"

#include <time.h>

#include <vector>

#include <QDateTime>
#include <QFontMetrics>
#include <QMargins>
#include <QPainter>

#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListHistory.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

const QString kPng = QStringLiteral("PNG");
constexpr int kBandHeight = 34;
constexpr int kWidth = 640;
constexpr int kHeight = 476;

}  // namespace

CHistory::CHistory(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent),
      kernel_(kernel),
      now_([] { return static_cast<int64_t>(::time(nullptr)); }),
      title_(QStringLiteral("History")) {}

// Pairs with the AcquireImage calls in OnInitDialog.
CHistory::~CHistory() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&band_);
  cache.ReleaseImage(&icon_);
}

bool CHistory::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("QoHistoryDlg"));
  resize(kWidth, kHeight);
  CSkinCache& cache = CSkinCache::GetInstance();
  band_ = cache.AcquireImage(458, kPng);
  icon_ = cache.AcquireImage(459, kPng);
  CQoButton* close = CreateCloseButton(kBandHeight, 497, 521, 498, 520, 0);
  close->setFont(GetNormalFont());

  list_ = new CQoListHistory(this);
  // The list fills the area below the band, from (1, 34) to (637, 440) in the 640 by 476 dialog.
  list_->setGeometry(QRect(QPoint(1, kBandHeight), QPoint(width() - 3, height() - 36)));
  list_->SetColumnTitles(QStringLiteral("Time"), QStringLiteral("Events"));
  const QMargins margins(2, 2, 2, 2);
  list_->SetHoverImage(qolook::kRowHover, kPng, &margins);
  list_->SetRowHeight(40);
  LoadRows();
  list_->show();

  // From this point resizeEvent may move the close button; earlier resizes leave it where it is.
  laid_out_ = true;
  close->move(width() - close->width(), 0);
  list_->setFocus();
  return true;
}

void CHistory::LoadRows() {
  // Clears the old rows first, so a reload never shows a record twice.
  list_->DeleteAllRows();
  std::vector<qn::HistoryInfo> records;
  if (kernel_ != nullptr) {
    // Whatever the call found is shown, even when it stopped part way.
    (void)kernel_->QueryHistoryInfo(&records, -1, -1, kind_mask_);
  }
  // All rows are measured against this one clock reading, so they agree with each other.
  const int64_t now = now_();
  for (size_t i = 0; i < records.size(); ++i) {
    const int row = list_->InsertRow(static_cast<int>(i));
    list_->SetRowText(row, TimeText(records[i].time_stamp, now), EventText(records[i]));
  }
}

QString CHistory::TimeText(int64_t time_stamp, int64_t now) {
  if (time_stamp < 0) return QString();
  // A stamp in the future counts as age 0.
  const int64_t age = time_stamp >= now ? 0 : now - time_stamp;
  if (age < 60) return QStringLiteral("now");
  if (age < 3600) return QStringLiteral("%1 minutes ago").arg(age / 60);
  // Rounds down: an age of 7199 seconds gives 7199 / 3600 = 1, so "1 hours ago".
  if (age < 86400) return QStringLiteral("%1 hours ago").arg(age / 3600);
  // 2592000 seconds is 30 days; anything older is shown as a date in local time.
  if (age < 2592000) return QStringLiteral("%1 days ago").arg(age / 86400);
  const QDate date = QDateTime::fromSecsSinceEpoch(time_stamp, Qt::LocalTime).date();
  return QString::asprintf("%d-%02d-%02d", date.year(), date.month(), date.day());
}

QString CHistory::EventText(const qn::HistoryInfo& record) {
  const QString src = QString::fromStdString(record.srcpath);
  const QString by = QString::fromStdString(record.modifier);
  // The multi-argument arg() keeps a "%1" inside a name from being replaced again.
  switch (record.error) {
    // A record with no error falls through to the switch on its change code.
    case qn::HistoryInfo::kErrorNone: break;
    case qn::HistoryInfo::kErrorConflict: return QStringLiteral("Conflict Error:%1").arg(src);
    case qn::HistoryInfo::kErrorTransfer: return QStringLiteral("Transfer Error:%1").arg(src);
    case qn::HistoryInfo::kErrorIo: return QStringLiteral("IO Error:%1").arg(src);
    case qn::HistoryInfo::kErrorReadOnly: return QStringLiteral("Read Only:%1").arg(src);
    // An unknown error value gives an empty sentence, whatever the change code is.
    default: return QString();
  }
  switch (record.code) {
    case qn::HistoryInfo::kCodeAdded: return QStringLiteral("Add File %1 by %2").arg(src, by);
    case qn::HistoryInfo::kCodeDeleted: return QStringLiteral("Delete File %1 by %2").arg(src, by);
    case qn::HistoryInfo::kCodeModified: return QStringLiteral("Modify File %1 by %2").arg(src, by);
    case qn::HistoryInfo::kCodeRenamed:
      return QStringLiteral("Rename File: %1 to %2 by %3")
          .arg(src, QString::fromStdString(record.dstpath), by);
    case qn::HistoryInfo::kCodeDirMade: return QStringLiteral("Make Directory %1 by %2").arg(src, by);
    case qn::HistoryInfo::kCodeAttrChanged:
      return QStringLiteral("Modify %1 Attribute by %2").arg(src, by);
    // An unknown change code also gives an empty sentence.
    default: return QString();
  }
}

void CHistory::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  // Keeps the close button flush with the right edge after every resize.
  if (laid_out_ && GetCloseButton() != nullptr) {
    GetCloseButton()->move(width() - GetCloseButton()->width(), 0);
  }
}

void CHistory::DrawClient(QPainter* painter, int cx, int cy) {
  DrawSideBorders(painter, cx, cy, QColor(0x8E, 0x8E, 0x8E));
  if (band_ != nullptr) band_->DrawStretched(painter, QRect(0, 0, cx, kBandHeight));
  int text_x = 0;
  if (icon_ != nullptr) {
    icon_->DrawAt(painter, 0, 0);
    // The title starts just after the icon, or at the left edge when no icon was acquired.
    text_x = icon_->GetWidth();
  }
  painter->setPen(Qt::white);
  painter->setFont(GetNormalFont());
  QFontMetrics metrics(GetNormalFont());
  painter->drawText(QRect(text_x, 9, metrics.horizontalAdvance(title_) + 2, metrics.height()),
                    Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}
