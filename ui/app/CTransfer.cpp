/*
 * Runs the transfer window of one tree. The constructor makes the six summary figures and two
 * timers. OnInitDialog takes the band and icon from the skin cache, builds and fills the list and
 * the summary once, then starts the timers; the destructor returns the images to the cache.
 * RefreshList compares the kernel's list with the one last shown and either rebuilds the rows or
 * updates state and progress in place. RefreshSummary rewrites the figures and repaints only their
 * area.
 */
#include "ui/app/CTransfer.h"

#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QTimer>

#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CQoListTransfer.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/FileIconTable.h"
#include "ui/kit/QoLook.h"

namespace {

const QString kPng = QStringLiteral("PNG");
constexpr int kBandHeight = 113;
constexpr int kWidth = 640;
constexpr int kHeight = 476;
// Rows from which the last column makes room for the scroll bar.
constexpr int kRowsWithScrollBar = 9;

struct Label {
  const char* text;
  int x;
  int y;
};
constexpr Label kLabels[] = {{"Total Speed", 243, 28},    {"Gross Capacity", 365, 28},
                             {"Remaining Time", 495, 28}, {"Upload", 192, 56},
                             {"Download", 174, 80}};
// x and width of the speed, bytes and time figures; upload at y 56, download at y 80.
constexpr int kFigureX[] = {243, 365, 495};
// Figure i takes its x and width from entry i % 3: kDownloadBytes (4) gets x 365 and width 92, at
// y 80.
constexpr int kFigureWidth[] = {72, 92, 97};

QString RemainText(int64_t bytes, int64_t speed) {
  // A direction with no speed shows 0s instead of a remaining time.
  if (speed <= 0) return QStringLiteral("0s");
  return mirabel::FormatRemainTimeOf(bytes, speed);
}

}  // namespace

CTransfer::CTransfer(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel) {
  // The figures exist from construction, so GetFigureText works before OnInitDialog and returns
  // empty text then.
  for (int i = 0; i < kFigureCount; ++i) {
    figures_[i] = new QLabel(this);
    figures_[i]->setAlignment(Qt::AlignCenter);
    figures_[i]->setAttribute(Qt::WA_TranslucentBackground);
    figures_[i]->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    figures_[i]->setGeometry(kFigureX[i % 3], i < 3 ? 56 : 80, kFigureWidth[i % 3], 19);
  }
  list_timer_ = new QTimer(this);
  summary_timer_ = new QTimer(this);
  // The timers are created here but started only at the end of OnInitDialog.
  connect(list_timer_, &QTimer::timeout, this, [this] { RefreshList(); });
  connect(summary_timer_, &QTimer::timeout, this, [this] { RefreshSummary(); });
}

CTransfer::~CTransfer() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&band_);
  cache.ReleaseImage(&icon_);
}

bool CTransfer::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("QoTransferList"));
  resize(kWidth, kHeight);
  CSkinCache& cache = CSkinCache::GetInstance();
  band_ = cache.AcquireImage(456, kPng);
  icon_ = cache.AcquireImage(457, kPng);
  CQoButton* close = CreateCloseButton(24, 212, 213, 214, 215, 0);
  close->setFont(GetNormalFont());
  for (QLabel* figure : figures_) figure->setFont(GetNormalFont());

  list_ = new CQoListTransfer(this);
  // At 640 by 476 the list is 638 wide and 343 high, from y 113 to 456; the column widths
  // 216+288+84+50 add up to the same 638.
  list_->setGeometry(1, kBandHeight, width() - 2, height() - 133);
  if (list_->GetHeaderCtrl() != nullptr) list_->GetHeaderCtrl()->SetHeight(0);
  const int widths[] = {216, 288, 84, 50};
  for (int c = 0; c < 4; ++c) list_->InsertColumn(c, QString(), widths[c]);
  list_->SetRowHeight(40);
  list_->SetHoverImage(qolook::kRowHover, kPng, QMargins(2, 2, 2, 2));
  list_->SetDirectionImages(461, 460, kPng);
  list_->SetProgressImages(462, 463, kPng);
  list_->show();
  // Filled once before the timers start, so the window opens with content rather than waiting for
  // the first tick.
  BuildRows();
  RefreshSummary();

  list_timer_->start(kListPeriodMs);
  summary_timer_->start(kSummaryPeriodMs);
  // From here on resizeEvent keeps the close button at the right edge; the move below places it
  // the first time.
  laid_out_ = true;
  close->move(width() - close->width(), 0);
  return true;
}

double CTransfer::Fraction(const qn::FileTransferStat& record) {
  // A length of 0 or less counts as complete. Example: length 200 with 50 left gives 0.75; the
  // clamp keeps a left count above the length, or below 0, within 0.0 to 1.0.
  if (record.length <= 0) return 1.0;
  const double f =
      1.0 - static_cast<double>(record.num_byte_left) / static_cast<double>(record.length);
  return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
}

void CTransfer::ShowState(int row, const qn::FileTransferStat& record, const QString& indexing) {
  // Waiting and indexing rows get text in column 1 and state 0; any other state leaves the row as
  // it is.
  switch (record.transfer_state) {
    case qn::FileTransferStat::kDownloading:
      list_->SetRowState(row, 3);
      list_->SetRowProgress(row, Fraction(record));
      break;
    case qn::FileTransferStat::kUploading:
      list_->SetRowState(row, CQoListTransfer::kDirectionFirst);
      list_->SetRowProgress(row, Fraction(record));
      break;
    case qn::FileTransferStat::kWaitUpload:
      list_->SetItemText(row, 1, QStringLiteral("Wait for uploading"));
      list_->SetRowState(row, 0);
      break;
    case qn::FileTransferStat::kWaitDownload:
      list_->SetItemText(row, 1, QStringLiteral("Wait for downloading"));
      list_->SetRowState(row, 0);
      break;
    case qn::FileTransferStat::kIndexing:
      list_->SetItemText(row, 1, indexing);
      list_->SetRowState(row, 0);
      break;
    default: break;
  }
}

void CTransfer::BuildRows() {
  list_->DeleteAllRows();
  std::vector<qn::FileTransferStat> records;
  if (kernel_ != nullptr) {
    // Whatever the query found is shown; an empty list when it failed.
    (void)kernel_->QueryTransferList(tree_id_, &records, 0, -1);
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const qn::FileTransferStat& record = records[i];
    const QString path = QString::fromStdString(record.local_path);
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // The extension counts only when the last dot follows the last slash: "/a/c.txt" gives ".txt"
    // and "/a.b/c" gives none. The shown name is what follows the last slash, or the whole path
    // when there is none.
    const QString extension = dot > slash ? path.mid(dot) : QString();
    const int row = list_->InsertItem(static_cast<int>(i), path.mid(slash + 1));
    list_->SetRowIcon(row, GetFileIconId(extension), kPng);
    ShowState(row, record, QStringLiteral("is indexing"));
    list_->SetItemText(row, 2, mirabel::FormatSize(record.length));
  }
  list_->SetColumnWidth(3, records.size() < static_cast<size_t>(kRowsWithScrollBar) ? 50 : 33);
  // Kept so that RefreshList can tell whether the files or their order changed.
  last_list_ = std::move(records);
}

void CTransfer::RefreshList() {
  if (list_ == nullptr) return;
  std::vector<qn::FileTransferStat> records;
  if (kernel_ != nullptr) (void)kernel_->QueryTransferList(tree_id_, &records, 0, -1);  // as above
  // Any difference in count, or in a path at the same index, rebuilds all rows.
  bool changed = records.size() != last_list_.size();
  for (size_t i = 0; !changed && i < records.size(); ++i) {
    changed = records[i].local_path != last_list_[i].local_path;
  }
  if (changed) {
    BuildRows();
    return;
  }
  // Only state and progress change in place; names, icons and sizes stay as last built. Index i is
  // row i, since the order matched.
  for (size_t i = 0; i < records.size(); ++i) {
    ShowState(static_cast<int>(i), records[i], QStringLiteral("is Indexing"));
  }
}

void CTransfer::RefreshSummary() {
  qn::TreeStatus status;
  if (kernel_ == nullptr || kernel_->QueryTreeStatus(tree_id_, &status) != qn::ERR_SUCCESS) {
    status = qn::TreeStatus();  // a tree that is gone shows nothing moving
  }
  figures_[kUploadSpeed]->setText(mirabel::FormatSpeed(static_cast<double>(status.speed_upload)));
  figures_[kUploadBytes]->setText(mirabel::FormatSize(status.num_byte_to_upload));
  figures_[kUploadTime]->setText(RemainText(status.num_byte_to_upload, status.speed_upload));
  figures_[kDownloadSpeed]->setText(mirabel::FormatSpeed(static_cast<double>(status.speed_download)));
  figures_[kDownloadBytes]->setText(mirabel::FormatSize(status.num_byte_to_download));
  figures_[kDownloadTime]->setText(RemainText(status.num_byte_to_download, status.speed_download));
  // Repaints only the figures: x from 243 to 592 (495 + 97) and y from 56 to 99 (80 + 19).
  update(QRect(243, 56, 592 - 243, 99 - 56));
}

QString CTransfer::GetFigureText(Figure figure) const {
  return figure >= 0 && figure < kFigureCount ? figures_[figure]->text() : QString();
}

bool CTransfer::InDragZone(const QPoint& pos) const { return pos.y() < kBandHeight; }

void CTransfer::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  // Skipped until OnInitDialog has finished, because the resize there comes before the close
  // button exists.
  if (laid_out_ && GetCloseButton() != nullptr) {
    GetCloseButton()->move(width() - GetCloseButton()->width(), 0);
  }
}

void CTransfer::DrawClient(QPainter* painter, int cx, int cy) {
  DrawSideBorders(painter, cx, cy, QColor(0x8E, 0x8E, 0x8E));
  if (band_ != nullptr) band_->DrawStretched(painter, QRect(0, 0, cx, kBandHeight));
  if (icon_ != nullptr) icon_->DrawAt(painter, 26, 22);
  painter->setPen(Qt::white);
  painter->setFont(GetNormalFont());
  QFontMetrics metrics(GetNormalFont());
  for (const Label& label : kLabels) {
    const QString text = QString::fromLatin1(label.text);
    // Each label is elided to the space from its x to the right edge: at 640 wide, "Remaining
    // Time" at x 495 gets 145 pixels.
    const QRect rect(label.x, label.y, cx - label.x, metrics.height());
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      metrics.elidedText(text, Qt::ElideRight, rect.width()));
  }
}
