/*
 * Shows the remote content of one sync as a browsable file list and runs single downloads and
 * uploads from it. OnInitDialog builds the widgets, lists the root and starts refresh_timer_,
 * which re-lists the current folder and rebuilds rows only when the listing changed. The path bar
 * holds the current folder as a stack of names, and opening, going back or choosing a hidden piece
 * changes it and re-lists. A transfer starts a kernel task, then blocks in the modal wait dialog
 * while a timer polls the task; finishing, failing or closing the dialog stops the task.
 * SetTimings must come before OnInitDialog to change the refresh interval.
 */
#include "ui/app/CPreView.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMargins>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "kernel/utils/Log.h"
#include "kernel/utils/PeerInput.h"
#include "kernel/utils/StringUtils.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CPreviewWait.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CListBoxEx.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoFileDialog.h"
#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CQoListSync.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/FileIconTable.h"
#include "ui/kit/QoLook.h"

namespace {

const QString kPng = QStringLiteral("PNG");
constexpr int kWidth = 680;
constexpr int kHeight = 480;
constexpr int kBandHeight = 34;
constexpr int kRowsWithScrollBar = 10;  // more rows than this narrow column 2
constexpr int kHiddenItemHeight = 25;
constexpr int kHiddenListWidth = 160;

QString Info() { return QStringLiteral("Info"); }
QString UnknownError() { return QStringLiteral("Unknow error!"); }

}  // namespace

// wait_ has no parent and so is a window of its own; the three timers are children of the page and
// are deleted with it.
CPreView::CPreView(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel), opener_(opener), wait_(new CPreviewWait(nullptr)) {
  download_timer_ = new QTimer(this);
  upload_timer_ = new QTimer(this);
  refresh_timer_ = new QTimer(this);
  connect(download_timer_, &QTimer::timeout, this, [this] { PollDownload(); });
  connect(upload_timer_, &QTimer::timeout, this, [this] { PollUpload(); });
  connect(refresh_timer_, &QTimer::timeout, this, [this] { RefreshListing(); });
}

// Removes the application-wide filter that OnInitDialog installed, then returns the two skin
// images to the cache.
CPreView::~CPreView() {
  qApp->removeEventFilter(this);
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&band_);
  cache.ReleaseImage(&icon_);
}

// All values are in milliseconds: poll_ms_ is read when each transfer starts, refresh_ms_ only by
// OnInitDialog, and done_pause_ms_ when a transfer finishes.
void CPreView::SetTimings(int poll_ms, int refresh_ms, int done_pause_ms) {
  poll_ms_ = poll_ms;
  refresh_ms_ = refresh_ms;
  done_pause_ms_ = done_pause_ms;
}

bool CPreView::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("QoPreView"));
  resize(kWidth, kHeight);
  CSkinCache& cache = CSkinCache::GetInstance();
  band_ = cache.AcquireImage(458, kPng);
  icon_ = cache.AcquireImage(410, kPng);
  CQoButton* close = CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal,
                                       qolook::kCloseHover, qolook::kClosePressed,
                                       qolook::kCloseFocus, 0);
  close->setFont(GetNormalFont());

  // The file list.
  list_ = new CQoListSync(this);
  list_->InsertColumn(kColumnName, QStringLiteral("Name"), 346);
  list_->InsertColumn(kColumnSize, QStringLiteral("Size"), 70);
  list_->InsertColumn(kColumnDate, QStringLiteral("Date Modified"), 188);
  list_->InsertColumn(kColumnOpen, QString(), 40);
  list_->InsertColumn(kColumnAction, QString(), 34);
  if (CQoHeaderCtrl* header = list_->GetHeaderCtrl()) {
    header->SetTextColor(QoColor(0x676767));
    header->setEnabled(false);
    header->SetLockedColumns(5);
    header->SetColumnSeparator(kColumnDate, false);
    header->SetColumnSeparator(kColumnOpen, false);
  }
  list_->SetRowHeight(34);
  const QMargins margins(2, 2, 2, 2);
  list_->SetHoverImage(qolook::kRowHover, kPng, margins);
  list_->SetMarkImage(425, kPng);
  list_->SetActionImage(qolook::kRowMenuImage, kPng);
  list_->SetFileListMode(true);
  list_->setGeometry(1, 80, 678, 355);
  list_->show();

  // The path bar, Back and Upload.
  path_bar_ = new CQoButton(QString(), this);
  path_bar_->SetButtonType(CQoButton::kPathBar);
  path_bar_->SetIcon(415, kPng, true);
  path_bar_->SetPathImages(417, 416, kPng);
  path_bar_->SetPathBorderColor(QoColor(0xEBEBEB));
  path_bar_->setGeometry(70, 41, 500, 30);
  connect(path_bar_, &QPushButton::clicked, this, [this] { OnPathBar(); });

  const QMargins tool_margins(3, 3, 3, 3);
  back_ = new CQoButton(QString(), this);
  back_->SetButtonType(CQoButton::kTool);
  back_->SetImages(0, qolook::kToolBackdrop, qolook::kToolBackdrop, 0, kPng, &tool_margins);
  back_->SetIcon(412, kPng, true);
  back_->SetDisabledImage(411, kPng, nullptr);
  back_->setGeometry(20, 42, 24, 24);
  back_->EnableButton(false);
  connect(back_, &QPushButton::clicked, this, [this] { OnBack(); });

  upload_ = new CQoButton(QStringLiteral("Upload"), this);
  upload_->SetButtonType(CQoButton::kTool);
  upload_->SetImages(0, qolook::kToolBackdrop, qolook::kToolBackdrop, 0, kPng, &tool_margins);
  upload_->SetIcon(414, kPng, true);
  upload_->SetHoverIcon(413, kPng);
  upload_->SetNormalTextColor(QoColor(0xD09333));
  upload_->SetHoverTextColor(QoColor(0x906520));
  upload_->setGeometry(590, 42, 75, 24);
  connect(upload_, &QPushButton::clicked, this, [this] { OnUpload(); });
  for (CQoButton* b : {back_, upload_, path_bar_}) b->SetParentBackground(BackBuffer(), this);

  hidden_list_ = new CListBoxEx(this);
  hidden_list_->SetItemHeight(kHiddenItemHeight);
  hidden_list_->SetHoverImage(qolook::kRowHover, kPng, &margins);
  hidden_list_->hide();
  connect(hidden_list_, &QListWidget::currentRowChanged, this,
          [this](int index) { OnHiddenPathChosen(index); });

  item_count_ = new QLabel(this);
  item_count_->setAttribute(Qt::WA_TranslucentBackground);
  item_count_->setStyleSheet(QStringLiteral("background: transparent;"));
  item_count_->setGeometry(25, 452, 68, 23);
  item_count_->show();

  qn::SyncInfo info;
  if (kernel_ != nullptr) {
    // A sync that cannot be read shows no name and offers no upload.
    (void)kernel_->QuerySyncInfo(sync_id_, &info);
  }
  // The sync's name is the first path-bar item and stands for the root, which is why Back needs at
  // least two items.
  path_bar_->AddPathItem(QString::fromStdString(info.sync_name));
  ListFolder(QStringLiteral("/"));
  // Upload is offered only for a sync with read-write permission.
  upload_allowed_ = info.sync_perm == qn::SyncInfo::kPermReadWrite;
  upload_->setVisible(upload_allowed_);
  path_bar_->show();
  back_->show();

  // Filtering every application event lets a press anywhere in this window close the hidden-path
  // list.
  qApp->installEventFilter(this);
  refresh_timer_->start(refresh_ms_);
  return true;
}

// ---- names, times and figures ----

QString CPreView::ModifiedText(int64_t mtime_ms) {
  // Milliseconds become whole seconds by truncation, so 1700 ms gives 1 s; values of -1000 or less
  // give empty text.
  const int64_t seconds = mtime_ms / 1000;
  if (seconds < 0) return QString();
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("%d-%02d-%02d %02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                           t.minute());
}

bool CPreView::IsUsableName(const std::string& name) {
  // A name must be one non-empty component: it has no slash, is a valid peer path once prefixed
  // with "/", and survives a UTF-8 round trip, which fails when bytes that are not valid UTF-8 get
  // replaced on decoding.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  if (!qn::IsValidPeerPath("/" + name)) return false;
  // The path bar holds names as text: only a name that comes back from it
  // byte for byte names the same file.
  return QString::fromUtf8(name.data(), static_cast<int>(name.size())).toUtf8() ==
         QByteArray(name.data(), static_cast<int>(name.size()));
}

// Compares type, length, name and cache flag position by position. A change in modification time
// alone does not count, while the same entries in another order do.
bool CPreView::ListingDiffers(const std::vector<qn::FileMeta>& a,
                              const std::vector<qn::FileMeta>& b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].length != b[i].length || a[i].name != b[i].name ||
        a[i].has_download_cache != b[i].has_download_cache) {
      return true;
    }
  }
  return false;
}

// 200 bytes in total with 50 left gives 75. A total of zero or less gives 0, more bytes left than
// the total gives 0, and 100 or more gives 100.
int CPreView::Percent(const qn::UpDownloadStatus& status) {
  if (status.num_byte_total <= 0) return 0;
  const double done = static_cast<double>(status.num_byte_total - status.num_byte_left) /
                      static_cast<double>(status.num_byte_total) * 100.0;
  if (done <= 0.0) return 0;
  return done >= 100.0 ? 100 : static_cast<int>(done);
}

QString CPreView::GetItemCountText() const {
  return item_count_ != nullptr ? item_count_->text() : QString();
}

// ---- listing ----

QString CPreView::CurrentFolder() const {
  // The bar's path without its trailing slash, except that "/" stays "/".
  QString path = path_bar_->GetPath();
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path;
}

void CPreView::LogListError(qn::err_t result) const {
  switch (result) {
    case qn::ERR_SYNC_NOENT: QN_LOG_ERROR("UI_ERROR_SYNC_NOENT"); break;
    case qn::ERR_TIMEOUT: QN_LOG_ERROR("UI_ERROR_TIMEOUT"); break;
    case qn::ERR_CONTENT: QN_LOG_ERROR("UI_ERROR_CONTENT"); break;
    default: QN_LOG_ERROR("UI_UNKONWN"); break;
  }
}

// Rows are rebuilt even after a failed listing, from whatever entries then holds. last_listing_ is
// replaced only after BuildRows, by moving in the same vector, so the indexes in row_entries_
// point into last_listing_.
void CPreView::ListFolder(const QString& path) {
  std::vector<qn::FileMeta> entries;
  const qn::err_t result = kernel_ != nullptr
                               ? kernel_->ListSync(sync_id_, path.toUtf8().toStdString(), &entries)
                               : qn::ERR_GENERAL;
  if (result != qn::ERR_SUCCESS) LogListError(result);
  BuildRows(entries);
  last_listing_ = std::move(entries);
}

// Runs on refresh_timer_. A failed listing keeps the rows shown, and an unchanged one is not
// rebuilt, so the list keeps its state.
void CPreView::RefreshListing() {
  if (kernel_ == nullptr || path_bar_ == nullptr) return;
  std::vector<qn::FileMeta> entries;
  const qn::err_t result =
      kernel_->ListSync(sync_id_, CurrentFolder().toUtf8().toStdString(), &entries);
  if (result != qn::ERR_SUCCESS) {
    LogListError(result);
    return;
  }
  if (!ListingDiffers(entries, last_listing_)) return;
  BuildRows(entries);
  last_listing_ = std::move(entries);
}

// Adds folders first, then files, each in listing order, so rows below folder_count_ are folders.
// row_entries_[row] keeps each row's index into the listing, since rows are not in listing order.
void CPreView::BuildRows(const std::vector<qn::FileMeta>& entries) {
  list_->DeleteAllRows();
  row_entries_.clear();
  const QString open = QStringLiteral("Open");
  auto add_row = [&](size_t index, unsigned icon, const QString& size) {
    const qn::FileMeta& entry = entries[index];
    const int row = list_->InsertItem(static_cast<int>(row_entries_.size()),
                                      QString::fromStdString(entry.name));
    list_->SetItemImage(row, icon, kPng);
    list_->AddRowMark(entry.has_download_cache ? 1 : 0);
    list_->SetItemText(row, kColumnSize, size);
    list_->AddRowState(CQoListSync::kPlain);
    list_->SetItemText(row, kColumnDate, ModifiedText(entry.mtime));
    list_->SetItemText(row, kColumnOpen, open);
    list_->SetRowFlag(row, 1);
    row_entries_.push_back(index);
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type == qn::FileMeta::kTypeDir) add_row(i, 419, QStringLiteral("-"));
  }
  folder_count_ = static_cast<int>(row_entries_.size());
  list_->SetFolderCount(folder_count_);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].type == qn::FileMeta::kTypeDir) continue;
    const QString name = QString::fromStdString(entries[i].name);
    // The extension includes its dot and starts at the last dot: "a.tar.gz" gives ".gz", and a
    // name without a dot gives no extension.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    add_row(i, GetFileIconId(dot >= 0 ? name.mid(dot) : QString()),
            mirabel::FormatSize(entries[i].length));
  }
  const int rows = static_cast<int>(row_entries_.size());
  list_->SetColumnWidth(kColumnDate, rows > kRowsWithScrollBar ? 171 : 188);
  item_count_->setText(QStringLiteral("%1 Items").arg(rows));
}

// Returns null for a row outside the rows or an index past last_listing_, so callers may pass -1
// or a stale selected_row_.
const qn::FileMeta* CPreView::EntryOfRow(int row) const {
  if (row < 0 || row >= static_cast<int>(row_entries_.size())) return nullptr;
  const size_t index = row_entries_[static_cast<size_t>(row)];
  return index < last_listing_.size() ? &last_listing_[index] : nullptr;
}

bool CPreView::CheckName(const std::string& name) {
  if (IsUsableName(name)) return true;
  RefuseName(name);
  return false;
}

void CPreView::RefuseName(const std::string& name) {
  QN_LOG_WARN("Refused a listed name that is not one path component");
  opener_->MessageBox(this,
                      QStringLiteral("The name \"%1\" cannot be used as a file or folder name "
                                     "on this device.")
                          .arg(QString::fromStdString(name)),
                      Info(), CQoMessageBox::kStyleOk);
}

// ---- navigation ----

void CPreView::OnListClick(int row, int column) {
  // Open on a folder row pushes its name onto the path bar and lists that folder. On a file row it
  // downloads to a target the kernel chooses and opens the result. The action column of a file row
  // offers a one-item menu whose Download first asks for a folder.
  const qn::FileMeta* entry = EntryOfRow(row);
  if (entry == nullptr || entry->name.empty()) return;
  const std::string name = entry->name;
  if (column == kColumnOpen) {
    if (!CheckName(name)) return;
    if (row < folder_count_) {
      path_bar_->AddPathItem(QString::fromStdString(name));
      ListFolder(CurrentFolder());
      back_->EnableButton(true);
    } else {
      open_after_download_ = true;
      selected_row_ = row;
      Download(name, QString());
    }
  } else if (column == kColumnAction && row >= folder_count_) {
    QRect cell;
    if (!list_->GetCellRect(row, kColumnAction, &cell)) return;
    selected_row_ = row;
    const QPoint at =
        list_->viewport()->mapToGlobal(QPoint(cell.left() + 14, cell.top() + cell.height() / 2));
    const std::vector<CDialogOpener::MenuItem> items = {
        {kCmdDownload, QStringLiteral("Download"), 423}};
    if (opener_->TrackMenu(this, items, 0, at) == kCmdDownload) OnDownloadToFolder();
  }
}

void CPreView::OnListDblClick(int row) { OnListClick(row, kColumnOpen); }

// The first item stands for the sync root and is never popped.
void CPreView::OnBack() {
  if (path_bar_->GetPathItemCount() < 2) return;
  path_bar_->PopPathItems(1);
  ListFolder(CurrentFolder());
  back_->EnableButton(path_bar_->GetPathItemCount() > 1);
}

// An overflow click lists the pieces hidden from the bar below it, one 25-pixel item per non-empty
// piece. Signals are blocked while the list is emptied, so clearing it does not reach
// OnHiddenPathChosen as a choice.
void CPreView::OnPathBar() {
  if (path_bar_->IsOverflowClicked()) {
    hidden_list_->blockSignals(true);
    hidden_list_->ResetContent();
    hidden_list_->blockSignals(false);
    int pieces = 0;
    for (const QString& piece : path_bar_->GetHiddenPath().split(QLatin1Char('/'))) {
      if (piece.isEmpty()) continue;
      hidden_list_->AddString(piece);
      (void)hidden_list_->AddItemImage(415, kPng);  // an item without its icon still works
      ++pieces;
    }
    const QRect bar = path_bar_->geometry();
    hidden_list_->setGeometry(bar.left() + path_bar_->GetOverflowListX(), bar.bottom() + 1,
                              kHiddenListWidth, kHiddenItemHeight * pieces);
    hidden_list_->show();
    hidden_list_->raise();
    return;
  }
  // Any other click lists whatever path the bar holds now.
  ListFolder(CurrentFolder());
  back_->EnableButton(path_bar_->GetPathItemCount() > 1);
}

void CPreView::OnHiddenPathChosen(int index) {
  if (index < 0) return;
  const int n = path_bar_->GetPathItemCount();
  // With six items, choosing entry 0 pops four and leaves two; entry 4 or higher pops nothing.
  const int drop = n - index - 2;
  if (drop > 0) path_bar_->PopPathItems(drop);
  ListFolder(CurrentFolder());
  back_->EnableButton(path_bar_->GetPathItemCount() > 1);
}

void CPreView::HideHiddenPathList() {
  hidden_list_->hide();
  path_bar_->ResetOverflowClick();
}

// Sees the events of every object in the application. A left press in this window closes the
// hidden-path list. Releases and double clicks on the list's viewport then become clicks, and
// after_double_click_ drops the release that follows a double click so it is not handled as a
// click as well.
bool CPreView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && hidden_list_ != nullptr &&
      hidden_list_->isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      // The press still goes where it was going, so a press on an entry of
      // the list chooses it.
      HideHiddenPathList();
    }
  }
  if (list_ != nullptr && watched == list_->viewport()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        const QPoint pos = mouse->position().toPoint();
        const int row = list_->HitRow(pos);
        if (type == QEvent::MouseButtonDblClick) {
          after_double_click_ = true;
          OnListDblClick(row);
        } else if (after_double_click_) {
          after_double_click_ = false;  // the release that ends a double click
        } else {
          OnListClick(row, list_->header()->logicalIndexAt(pos.x()));
        }
      }
    }
  }
  return CQoDialog::eventFilter(watched, event);
}

// ---- transfers ----

void CPreView::Download(const std::string& name, const QString& target) {
  // Joins the bar's path and the name with no separator. The kernel may rewrite target_path, and
  // with an empty target the choice is the kernel's; the rewritten path is the one opened later.
  const std::string relative = path_bar_->GetPath().toUtf8().toStdString() + name;
  std::string target_path = target.toUtf8().toStdString();
  int32_t task_id = -1;
  if (kernel_ == nullptr ||
      kernel_->StartupDownload(sync_id_, relative, &target_path, &task_id) != qn::ERR_SUCCESS) {
    opener_->MessageBox(this, UnknownError(), Info(), CQoMessageBox::kStyleOk);
    return;
  }
  download_task_id_ = task_id;
  target_path_ = QString::fromUtf8(target_path.data(), static_cast<int>(target_path.size()));
  const qn::FileMeta* selected = EntryOfRow(selected_row_);
  // With no chosen target, a file row whose listing shows a cache and whose target already exists
  // is opened at once, and the task just started is shut down.
  if (target.isEmpty() && selected != nullptr && selected_row_ >= folder_count_ &&
      selected->has_download_cache && QFileInfo(target_path_).isFile()) {
    // The cache holds the current copy already.
    (void)kernel_->ShutdownDownload(download_task_id_);  // a task that ended is gone anyway
    download_task_id_ = -1;
    OpenDownloadedFile(target_path_);
    RefreshListing();
    return;
  }
  RunTransfer(kDownload);
}

QString CPreView::OpenFileFailedText(const QString& path) {
  return QStringLiteral("No program could open the file %1").arg(path);
}

void CPreView::OpenDownloadedFile(const QString& path) {
  // Said at once when nothing could be started, or later when the desktop
  // found no program for the file, while this window is still there.
  QPointer<CPreView> self(this);
  // The QPointer lets the message run late: if the page has gone by then, nothing is shown.
  auto say = [self, path] {
    if (self.isNull()) return;
    self->opener_->MessageBox(self, OpenFileFailedText(path), Info(), CQoMessageBox::kStyleOk);
  };
  if (opener_->OpenFile(path, say)) return;
  say();
}

// Trims the chosen folder's trailing slashes but keeps a lone "/", so "/home/u/" gives
// "/home/u/name" and "/" gives "/name". The folder must be absolute and the target strictly below
// it, or the name is refused.
void CPreView::OnDownloadToFolder() {
  const qn::FileMeta* entry = EntryOfRow(selected_row_);
  if (entry == nullptr || selected_row_ < folder_count_) return;
  const std::string name = entry->name;
  if (!CheckName(name)) return;
  QString folder = opener_->BrowseForFolder(this);
  if (folder.isEmpty()) return;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  const QString target =
      (folder == QLatin1String("/") ? QString() : folder) + QLatin1Char('/') +
      QString::fromUtf8(name.data(), static_cast<int>(name.size()));
  const std::string folder_bytes = folder.toUtf8().toStdString();
  const std::string target_bytes = target.toUtf8().toStdString();
  if (!folder.startsWith(QLatin1Char('/')) || target_bytes == folder_bytes ||
      !qn::PathIsAtOrBelow(folder_bytes, target_bytes)) {
    RefuseName(name);
    return;
  }
  // A download to a chosen folder is not opened afterwards.
  open_after_download_ = false;
  Download(name, target);
}

void CPreView::OnUpload() {
  CQoFileDialog dialog(CQoFileDialog::kOpenFile, QString(), QString(), QString(), this);
  if (dialog.DoModal() != qolook::kIdOk) return;
  const QString local = dialog.GetPathName();
  const QString name = dialog.GetFileName();
  if (local.isEmpty() || name.isEmpty() || !QFileInfo::exists(local)) return;
  // The file keeps its local name and goes into the folder shown; a name already taken is reported
  // only through the polled status.
  const std::string relative = (path_bar_->GetPath() + name).toUtf8().toStdString();
  int32_t task_id = -1;
  if (kernel_ == nullptr || kernel_->StartupUpload(sync_id_, relative, local.toUtf8().toStdString(),
                                                   &task_id) != qn::ERR_SUCCESS) {
    opener_->MessageBox(this, UnknownError(), Info(), CQoMessageBox::kStyleOk);
    return;
  }
  upload_task_id_ = task_id;
  RunTransfer(kUpload);
}

void CPreView::RunTransfer(Kind kind) {
  // Each transfer gets a new serial, so a finish callback still pending from an earlier transfer
  // sees a mismatch and does nothing.
  ++transfer_serial_;
  QTimer* timer = kind == kDownload ? download_timer_ : upload_timer_;
  // The poll timer fires inside the wait dialog's modal loop below.
  timer->start(poll_ms_);
  wait_->SetText(kind == kDownload ? QStringLiteral("Downloading....")
                                   : QStringLiteral("Uploading...."));
  // Whatever ended the dialog: a task that still runs was cancelled.
  (void)wait_->DoModal();
  if (TaskId(kind) != -1) StopTask(kind);
}

// Stops the timer first even when there is no task, so Poll stops being called. The id is reset to
// -1, so a later stop, such as the one after a finished task's wait dialog returns, does nothing.
void CPreView::StopTask(Kind kind) {
  (kind == kDownload ? download_timer_ : upload_timer_)->stop();
  int& task_id = TaskId(kind);
  if (task_id == -1 || kernel_ == nullptr) return;
  // The kernel stops the task and removes what it had written; an id it no
  // longer knows has nothing left to stop.
  (void)(kind == kDownload ? kernel_->ShutdownDownload(task_id)
                           : kernel_->ShutdownUpload(task_id));
  task_id = -1;
}

void CPreView::PollDownload() { Poll(kDownload); }
void CPreView::PollUpload() { Poll(kUpload); }

// While in progress, updates the bar. On done, stops the task and after done_pause_ms_ closes the
// wait dialog, opens the file if asked and re-lists. On failure, stops the task, closes the dialog
// and reports at once.
void CPreView::Poll(Kind kind) {
  const int task_id = TaskId(kind);
  if (task_id == -1 || kernel_ == nullptr) {
    (kind == kDownload ? download_timer_ : upload_timer_)->stop();
    return;
  }
  qn::UpDownloadStatus status;
  const qn::err_t result = kind == kDownload ? kernel_->QueryDownloadStatus(task_id, &status)
                                             : kernel_->QueryUploadStatus(task_id, &status);
  // A task the kernel cannot report on has not succeeded.
  if (result != qn::ERR_SUCCESS) {
    status = qn::UpDownloadStatus();
    status.status = qn::UpDownloadStatus::kFailed;
  }
  switch (status.status) {
    case qn::UpDownloadStatus::kInProcess:
      wait_->SetProgress(Percent(status));
      break;
    case qn::UpDownloadStatus::kDone: {
      wait_->SetProgress(100);
      StopTask(kind);
      // Serial, open flag and target are captured now, because a later transfer may change these
      // members before the pause ends.
      const int serial = transfer_serial_;
      const bool open = kind == kDownload && open_after_download_;
      const QString target = target_path_;
      QTimer::singleShot(done_pause_ms_, this, [this, serial, open, target] {
        if (serial != transfer_serial_) return;
        wait_->close();
        if (open) OpenDownloadedFile(target);
        RefreshListing();
      });
      break;
    }
    case qn::UpDownloadStatus::kFailed: {
      StopTask(kind);
      wait_->close();
      QString text = QString::fromUtf8("Download failed！");
      // For uploads, an existing file is reported separately from other errors.
      if (kind == kUpload) {
        text = status.error_code == qn::ERR_FILE_EXIST ? QString::fromUtf8("File already exists！")
                                                       : QString::fromUtf8("Upload failed！");
      }
      opener_->MessageBox(this, text, Info(), CQoMessageBox::kStyleOk);
      break;
    }
    default:
      break;
  }
}

// ---- look ----

bool CPreView::InDragZone(const QPoint& pos) const {
  // Only the top 34 pixels across the 680-pixel design width count as the drag zone.
  return QRect(0, 0, kWidth, kBandHeight).contains(pos);
}

// Paints the stretched band with the icon over its left end, then the title elided to the band's
// width minus one band height on the right, then the frame lines and the separator above the item
// count.
void CPreView::DrawClient(QPainter* painter, int cx, int cy) {
  if (band_ != nullptr) band_->DrawStretched(painter, QRect(0, 0, cx, kBandHeight));
  if (icon_ != nullptr) icon_->DrawAt(painter, 0, 0);
  painter->setPen(QoColor(qolook::kTitleText));
  painter->setFont(GetNormalFont());
  const QFontMetrics metrics(GetNormalFont());
  const QRect title(qolook::kTitleTextX, qolook::kTitleTextY, cx - qolook::kTitleTextX - kBandHeight,
                    kBandHeight - 2 * qolook::kTitleTextY);
  painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    metrics.elidedText(QStringLiteral("Preview"), Qt::ElideRight, title.width()));
  // Frame: the sides below the band and the bottom edge.
  const QColor frame = QoColor(qolook::kFrameLine);
  CSkinCache::FillSolidRect(painter, QRect(0, kBandHeight, 1, cy - kBandHeight), frame);
  CSkinCache::FillSolidRect(painter, QRect(cx - 1, kBandHeight, 1, cy - kBandHeight), frame);
  CSkinCache::FillSolidRect(painter, QRect(0, cy - 1, cx, 1), frame);
  // The separator above the status line.
  CSkinCache::FillSolidRect(painter, QRect(1, cy - 36, cx - 2, 1), QoColor(0xF3F3F3));
}
