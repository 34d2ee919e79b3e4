/*
 * Implements the sync page. It builds a toolbar and a five-column sync list, fills the list from
 * the kernel's sync records through synclines::SyncLines, and keeps rows current from posted
 * kernel events and three Qt timers whose ids sit in timer_ids_, indexed by the Timer enum.
 * syncing_ids_ and scanning_ids_ hold the syncs with a run or a scan under way: start and finish
 * events add and remove ids, the timers read them to choose what the status cell shows, and
 * RebuildList prunes them. Clicks on the list viewport come through the event filter and lead
 * either to CDialogOpener dialogs or to kernel calls. A row menu choice acts on current_sync_id_,
 * which the click that opened the menu has set.
 */
#include "ui/app/CPage0.h"

#include <time.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Log.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/KernelEvent.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/app/SyncLines.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CQoListSync.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

// The image format passed with every skin image, plus the captions and shared texts for the page's
// message boxes; kMirabel is the caption of every Confirm question.
const QString kPng = QStringLiteral("PNG");
const QString kInfo = QStringLiteral("Info");
const QString kMirabel = QStringLiteral("Mirabel");
const QString kUnknownError = QStringLiteral("Unknow Error");
const QString kPause = QStringLiteral("Pause");

// Skin images of the page.
constexpr unsigned kEmptyPicture = 379;  // "No sync folders", drawn when the list is empty
constexpr unsigned kSyncOnceIcon = 237, kNearbyIcon = 495;
constexpr unsigned kHeaderArrow = 454, kHeaderArrowPressed = 455;
constexpr unsigned kMarkImage = 408, kErrorImage = 364;
constexpr unsigned kUploadArrow = 461, kDownloadArrow = 460;
// The row menu's icons.
constexpr unsigned kMenuPauseIcon = 578, kMenuContinueIcon = 577, kMenuSyncOnceIcon = 400,
                   kMenuDeviceListIcon = 409, kMenuDisconnectIcon = 398, kMenuPreviewIcon = 428;

}  // namespace

// The widgets are only created here; OnInitDialog gives them images, sizes and columns. The filter
// on the list's viewport sends its mouse releases and double clicks to eventFilter, which turns
// them into OnListClick and OnListDblClick.
CPage0::CPage0(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel), opener_(opener) {
  // With Qt::Widget the dialog is embedded as a child of its parent instead of opening as its own
  // top-level window.
  setWindowFlags(Qt::Widget);
  // Layout measures the proportional column widths against this width, so the design columns (340,
  // 172, 251) come out exactly at 848 px.
  design_width_ = 848;  // the English interface
  SetMinTrackSize(QSize(848, 458));
  list_ = new CQoListSync(this);
  add_button_ = new CQoButton(QString(), this);
  sync_once_button_ = new CQoButton(QString(), this);
  history_button_ = new CQoButton(QString(), this);
  nearby_button_ = new CQoButton(QString(), this);
  connect(add_button_, &QPushButton::clicked, this, [this] { OnAddSync(); });
  connect(sync_once_button_, &QPushButton::clicked, this, [this] { OnSyncOnce(); });
  connect(history_button_, &QPushButton::clicked, this, [this] { OnHistory(); });
  connect(nearby_button_, &QPushButton::clicked, this, [this] { OnNearbyDevices(); });
  list_->viewport()->installEventFilter(this);
}

// Releases the image that OnInitDialog acquired from the shared skin cache, so every acquire is
// paired with a release.
CPage0::~CPage0() { CSkinCache::GetInstance().ReleaseImage(&empty_picture_); }

bool CPage0::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Sync Page"));
  // This may stay null; DrawClient checks for that before drawing the picture.
  empty_picture_ = CSkinCache::GetInstance().AcquireImage(kEmptyPicture, kPng);

  add_button_->SetImages(qolook::kPageAddNormal, qolook::kPageAddHover, qolook::kPageAddPressed,
                         qolook::kPageAddNormal, kPng, nullptr);
  add_button_->SetButtonType(CQoButton::kPush);
  add_button_->SetSize(143, 39);
  // Each Tool entry gives a toolbar button its icon, x offset, button type and tooltip. The
  // buttons sit 50 px apart at y 4, and only the nearby button is a push button.
  const QMargins tool_margins(3, 3, 3, 3);
  struct Tool {
    CQoButton* button;
    unsigned icon;
    int x;
    int type;
    const char* tip;
  } tools[] = {{sync_once_button_, kSyncOnceIcon, 33, CQoButton::kTool, "Sync Once"},
               {history_button_, qolook::kHistoryIcon, 83, CQoButton::kTool, "History"},
               {nearby_button_, kNearbyIcon, 133, CQoButton::kPush, "Nearby Device"}};
  for (const Tool& tool : tools) {
    tool.button->SetImages(0, qolook::kToolBackdrop, qolook::kToolBackdrop, 0, kPng, &tool_margins);
    tool.button->SetButtonType(tool.type);
    tool.button->SetIcon(tool.icon, kPng, true);
    tool.button->SetIconSize(24, 24);
    tool.button->SetSize(42, 30);
    tool.button->move(tool.x, 4);
    tool.button->setToolTip(QString::fromLatin1(tool.tip));
  }
  for (CQoButton* b : {add_button_, sync_once_button_, history_button_, nearby_button_}) {
    b->SetParentBackground(BackBuffer(), this);
  }

  // Columns 3 and 4 are the action cell and the row menu cell, which OnListClick tells apart by
  // index. 340 + 172 + 251 = 763 = 848 − 85, and 40 + 45 = 85, which gives the fixed share that
  // Layout subtracts.
  list_->InsertColumn(0, QStringLiteral("Name"), 340);
  list_->InsertColumn(1, QStringLiteral("Device"), 172);
  list_->InsertColumn(2, QStringLiteral("Status"), 251);
  list_->InsertColumn(3, QString(), 40);
  list_->InsertColumn(4, QString(), 45);
  CQoHeaderCtrl* header = list_->GetHeaderCtrl();
  header->SetCaptionIcons(kHeaderArrow, kHeaderArrowPressed, kPng);
  header->SetTextColor(QColor(0x67, 0x67, 0x67));
  // A disabled header takes no mouse input, so the columns cannot be clicked or dragged; Layout is
  // the only thing that sizes them.
  header->setEnabled(false);
  header->SetLockedColumns(5);
  const QMargins row_margins(2, 2, 2, 2);
  list_->SetHoverImage(qolook::kRowHover, kPng, row_margins);
  list_->SetSelectedImage(qolook::kRowSelected, kPng, row_margins);
  list_->SetMarkImage(kMarkImage, kPng);
  list_->SetActionImage(qolook::kRowMenuImage, kPng);
  list_->SetErrorImage(kErrorImage, kPng);
  list_->SetTransferImages(kUploadArrow, kDownloadArrow, kPng);
  // Layout divides by this same 40 px to get visible_rows_.
  list_->SetRowHeight(40);

  std::vector<qn::SyncInfo> syncs;
  if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(&syncs);  // a failure shows an empty list
  RebuildList(syncs);
  // Only the minute-long last-sync timer runs from the start. The transfer and scan timers start
  // when a kernel start event arrives and stop when the last matching finish event arrives.
  StartTimer(kTimerLastSync, 60000);
  Layout(width(), height());
  return true;
}

// Each slot holds at most one Qt timer, and 0 marks a free slot. Restarting kills the old timer
// first, so a second start event resets the period instead of adding a timer.
void CPage0::StartTimer(int timer, int period_ms) {
  if (timer_ids_[timer] != 0) killTimer(timer_ids_[timer]);
  timer_ids_[timer] = startTimer(period_ms);
}

void CPage0::StopTimer(int timer) {
  if (timer_ids_[timer] == 0) return;
  killTimer(timer_ids_[timer]);
  timer_ids_[timer] = 0;
}

bool CPage0::IsTimerRunning(int timer) const { return timer_ids_[timer] != 0; }

// Slot 0 of timer_ids_ is never used. The loop maps the Qt timer id back to slot 1–3, and any
// other timer goes to the base class.
void CPage0::timerEvent(QTimerEvent* event) {
  for (int timer = 1; timer <= 3; ++timer) {
    if (timer_ids_[timer] == event->timerId()) {
      OnTimer(timer);
      return;
    }
  }
  CQoDialog::timerEvent(event);
}

void CPage0::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  Layout(width(), height());
}

// Updates stay off while the children move, so no half-laid-out state gets painted. Example at cx
// 1000: span = 915, col0 = 915·340/763 = 407, col1 = 915·172/763 = 206, and column 2 takes the
// remaining 302. Columns 3 and 4 keep their own widths.
void CPage0::Layout(int cx, int cy) {
  setUpdatesEnabled(false);
  add_button_->setGeometry(cx - 143, 0, 143, 39);
  list_->setGeometry(0, 38, cx, cy - 37);
  const int span = cx - 85;
  const int w = design_width_ - 85;
  const int col0 = span * 340 / w;
  const int col1 = span * 172 / w;
  list_->SetColumnWidth(0, col0);
  list_->SetColumnWidth(1, col1);
  list_->SetColumnWidth(2, span - col0 - col1);
  const int header_height = list_->GetHeaderCtrl()->height();
  // This counts the whole 40 px rows below the header and the 38 px toolbar band. For example, cy
  // 458 with a 30 px header gives 390/40 = 9 rows. The max keeps a very short page at 0.
  visible_rows_ = std::max(0, (cy - header_height - 38) / 40);
  FitMenuColumn();
  setUpdatesEnabled(true);
  update();
}

void CPage0::FitMenuColumn() {
  // Once there are more items than visible rows (for example 10 items and 9 rows), the menu column
  // narrows from 45 to 28 px. It goes back to 45 when the rows fit.
  list_->SetColumnWidth(4, list_->GetItemCount() > visible_rows_ ? 28 : 45);
}

// The grey line at y 37 sits just above the list, which starts at y 38. The centred picture is
// drawn only while the list has no rows; RebuildList hides the list then.
void CPage0::DrawClient(QPainter* painter, int cx, int cy) {
  painter->setPen(QColor(0xE5, 0xE5, 0xE5));
  painter->drawLine(1, 37, cx - 1, 37);
  if (list_->GetItemCount() == 0 && empty_picture_ != nullptr) {
    const int w = empty_picture_->GetWidth();
    const int h = empty_picture_->GetHeight();
    empty_picture_->DrawAt(painter, (cx - w) / 2, (cy - h) / 2);
  }
}

// Escape, Return and Enter are consumed here, so the dialog base's default handling of these keys
// never runs for the embedded page.
void CPage0::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CQoDialog::keyPressEvent(event);
}

// Kernel notifications reach the page as posted KernelEvent objects carrying a code and a sync id.
// A MainWindowEvent counts only with the refresh message, which rebuilds the whole list; anything
// else goes to the base.
bool CPage0::event(QEvent* event) {
  if (event->type() == KernelEvent::kType) {
    auto* e = static_cast<KernelEvent*>(event);
    OnKernelEvent(e->code(), e->param());
    return true;
  }
  if (event->type() == MainWindowEvent::kType &&
      static_cast<MainWindowEvent*>(event)->message() == MainWindowEvent::kRefreshList) {
    OnRefreshList();
    return true;
  }
  return CQoDialog::event(event);
}

// Only the left button counts, and a release (not a press) makes a click. The column comes from
// the header position at the click's x. Every event still goes on through the base filter.
bool CPage0::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    if (event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonDblClick) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        const QPoint pos = mouse->position().toPoint();
        const int row = list_->HitRow(pos);
        if (event->type() == QEvent::MouseButtonDblClick) {
          OnListDblClick(row);
        } else {
          OnListClick(row, list_->header()->logicalIndexAt(pos.x()), pos);
        }
      }
    }
  }
  return CQoDialog::eventFilter(watched, event);
}

// ---- the list ----

void CPage0::RebuildList(const std::vector<qn::SyncInfo>& list) {
  // cached_ and last_sync_ are the snapshot that OnKernelEvent compares against when the kernel
  // reports a changed list.
  cached_ = list;
  list_->DeleteAllRows();
  last_sync_.clear();
  for (const qn::SyncInfo& sync : list) last_sync_[sync.sync_id] = sync.last_sync;
  const std::vector<synclines::SyncLine> lines = synclines::SyncLines(
      list, syncing_ids_, scanning_ids_, static_cast<int64_t>(::time(nullptr)));
  // Only syncs with a tree here run a sync or a scan that the page follows.
  std::vector<int> local_ids;
  for (const synclines::SyncLine& line : lines) {
    if (line.has_local_tree) local_ids.push_back(line.sync_id);
  }
  // Drops tracked ids whose sync is gone or has no local tree here, so the timers no longer follow
  // them. For example, syncing_ids_ {3, 7} with local ids {7} becomes {7}. Duplicate ids of a kept
  // sync stay.
  auto prune = [&local_ids](std::vector<int>* ids) {
    ids->erase(std::remove_if(ids->begin(), ids->end(),
                              [&local_ids](int id) { return !Contains(local_ids, id); }),
               ids->end());
  };
  prune(&syncing_ids_);
  prune(&scanning_ids_);
  int row = 0;
  for (const synclines::SyncLine& line : lines) {
    // Mark, count and state are appended once per line, in the same order the rows are inserted,
    // so the n-th entry belongs to row n.
    list_->AddRowMark(line.mark);
    list_->AddRowCount(line.count);
    list_->AddRowState(line.state);
    list_->InsertItem(row, line.name);
    list_->SetItemImage(row, line.icon, kPng);
    list_->SetItemText(row, 1, line.devices);
    list_->SetRowImage(row, line.device_image, kPng);
    list_->SetItemText(row, 2, line.status);
    list_->SetItemText(row, 3, line.action);
    // The sync id stored here is what FindRow and the click handlers read back to find a row's
    // sync.
    list_->topLevelItem(row)->setData(0, Qt::UserRole, line.sync_id);
    // Flag 1 marks a row whose sync has a tree on this device; 0 marks all others.
    list_->SetRowFlag(row, line.has_local_tree ? 1 : 0);
    ++row;
  }
  // The list is hidden when empty, so DrawClient's empty picture shows through.
  list_->setVisible(list_->GetItemCount() > 0);
  FitMenuColumn();
  QN_LOG_INFO("update list ok");
  update();
}

// A linear scan over the rows' stored sync ids that answers -1 when no row has the id. Callers use
// -1 to skip row updates.
int CPage0::FindRow(int sync_id) const {
  for (int row = 0; row < list_->GetItemCount(); ++row) {
    if (list_->topLevelItem(row)->data(0, Qt::UserRole).toInt() == sync_id) return row;
  }
  return -1;
}

QString CPage0::LastSyncText(int64_t time) const {
  return LastSyncText(time, static_cast<int64_t>(::time(nullptr)));
}

QString CPage0::LastSyncText(int64_t time, int64_t now) {
  return synclines::LastSyncText(time, now);
}

// A part is added only when something is left to move in that direction: files for upload, bytes
// for download. Both parts can appear, joined with no separator, and the text is empty when
// neither applies. OnTimer then keeps the old cell text.
QString CPage0::TransferText(const qn::TreeStatus& status) {
  // "-u" or "-d", the speed, the bytes left and the time left ("0" at speed 0).
  auto part = [](const char* direction, int64_t speed, int64_t bytes) {
    const QString remain =
        speed <= 0 ? QStringLiteral("0") : mirabel::FormatRemainTimeOf(bytes, speed);
    return QStringLiteral("%1 %2 . %3 . %4")
        .arg(QLatin1String(direction), mirabel::FormatSpeed(static_cast<double>(speed)),
             mirabel::FormatSize(bytes), remain);
  };
  QString text;
  if (status.num_file_to_upload > 0) {
    text += part("-u", status.speed_upload, status.num_byte_to_upload);
  }
  if (status.num_byte_to_download > 0) {
    text += part("-d", status.speed_download, status.num_byte_to_download);
  }
  return text;
}

QString CPage0::ScanText(int row, const qn::TreeStatus& status) const {
  // Scan text shows only while no transfer speed is reported and files remain to index; otherwise
  // it is empty and the cell is left alone.
  if (status.speed_upload != 0 || status.speed_download != 0 || status.num_file_to_index <= 0) {
    return QString();
  }
  QString file = QString::fromStdString(status.indexing_file);
  const int slash = file.lastIndexOf(QLatin1Char('/'));
  // Keeps only the last path element, so "a/b/c.txt" shows "c.txt"; a name without a slash is kept
  // whole.
  if (slash >= 0) file = file.mid(slash + 1);
  return QStringLiteral("Scan(%1/%2) %3 ")
      .arg(status.num_file_to_index)
      .arg(list_->GetRowProgress(row))
      .arg(file);
}

// Compares position by position against the last rebuilt list, so a reordering also counts as a
// change. Only the fields that shape a row are compared. A changed last-sync time alone returns
// false and is handled through last_sync_ instead.
bool CPage0::IsListChanged(const std::vector<qn::SyncInfo>& list) const {
  if (list.size() != cached_.size()) return true;
  for (size_t i = 0; i < list.size(); ++i) {
    const qn::SyncInfo& a = list[i];
    const qn::SyncInfo& b = cached_[i];
    if (a.sync_id != b.sync_id || a.is_share != b.is_share || a.sync_perm != b.sync_perm ||
        a.creator.device_id != b.creator.device_id || a.trees.size() != b.trees.size() ||
        a.share_devices.size() != b.share_devices.size()) {
      return true;
    }
    const qn::TreeInfo* la = synclines::LocalTree(a);
    const qn::TreeInfo* lb = synclines::LocalTree(b);
    if ((la == nullptr) != (lb == nullptr)) return true;
    if (la != nullptr && la->is_root_moved != lb->is_root_moved) return true;
  }
  return false;
}

bool CPage0::Contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Removes one occurrence only. An id pushed by two start events therefore needs two finish events
// before it leaves the list.
void CPage0::RemoveFirst(std::vector<int>* ids, int id) {
  auto it = std::find(ids->begin(), ids->end(), id);
  if (it != ids->end()) ids->erase(it);
}

// Rows missing from the list or in error are left unchanged. A sync still running keeps its speeds
// state and a sync still scanning keeps its tooltip state; only an idle sync gets plain state and
// the idle text.
void CPage0::RefreshRowStatus(int sync_id, const qn::SyncInfo& info) {
  const int row = FindRow(sync_id);
  if (row < 0 || list_->IsRowInError(row)) return;
  const QString text = synclines::IdleStatusText(mirabel::IsLocalTreeEnabled(info), info.last_sync,
                                                 static_cast<int64_t>(::time(nullptr)));
  if (Contains(syncing_ids_, sync_id)) {
    list_->SetRowState(row, CQoListSync::kSpeeds);
  } else if (Contains(scanning_ids_, sync_id)) {
    list_->SetRowState(row, CQoListSync::kToolTip);
  } else {
    list_->SetRowState(row, CQoListSync::kPlain);
    list_->SetItemText(row, 2, text);
  }
}

void CPage0::OnKernelEvent(int code, long long param) {
  // For start and finish events the parameter is the sync id. An id is tracked even when no row
  // shows it yet, and then only the row update is skipped.
  const int id = static_cast<int>(param);
  const int row = FindRow(id);
  switch (code) {
    case KernelEvent::kSyncStarted:
      if (row >= 0 && list_->IsRowInError(row)) return;
      StartTimer(kTimerTransfer, 1000);
      syncing_ids_.push_back(id);
      if (row >= 0) list_->SetRowState(row, CQoListSync::kSpeeds);
      return;
    case KernelEvent::kIndexingStarted:
      if (row >= 0 && list_->IsRowInError(row)) return;
      StartTimer(kTimerScan, 200);
      scanning_ids_.push_back(id);
      // A sync that is also transferring keeps its speeds state; a scan does not override the
      // transfer display.
      if (row >= 0 && !Contains(syncing_ids_, id)) list_->SetRowState(row, CQoListSync::kToolTip);
      return;
    case KernelEvent::kSyncFinished:
    // The record is fetched first, so RefreshRowStatus sees the sync's current enable state and
    // last-sync time. A timer stops only when its id list becomes empty. The finish of a scan also
    // resets the row's progress to 0.
    case KernelEvent::kIndexingFinished: {
      qn::SyncInfo info;
      if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(id, &info);  // gone: empty record
      if (code == KernelEvent::kSyncFinished) {
        RemoveFirst(&syncing_ids_, id);
        if (syncing_ids_.empty()) StopTimer(kTimerTransfer);
      } else {
        RemoveFirst(&scanning_ids_, id);
        if (scanning_ids_.empty()) StopTimer(kTimerScan);
        if (row >= 0) list_->SetRowProgress(row, 0);
      }
      RefreshRowStatus(id, info);
      return;
    }
    case KernelEvent::kListChanged: {
      QN_LOG_INFO("receive event modify");
      std::vector<qn::SyncInfo> syncs;
      if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(&syncs);  // a failure lists none
      // A new sync id also forces a rebuild even when the structural comparison matched. Otherwise
      // only rows whose last-sync time differs from the snapshot get their status refreshed.
      bool changed = IsListChanged(syncs);
      for (const qn::SyncInfo& sync : syncs) {
        if (last_sync_.find(sync.sync_id) == last_sync_.end()) changed = true;
      }
      if (!changed) {
        for (const qn::SyncInfo& sync : syncs) {
          if (last_sync_[sync.sync_id] != sync.last_sync) RefreshRowStatus(sync.sync_id, sync);
        }
      } else {
        QN_LOG_INFO("begin update list");
        RebuildList(syncs);
      }
      // Every open window titled as the device-manage dialog gets its own list-changed event with
      // parameter 0, so it can refresh as well.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == CDialogOpener::DialogCaption(CDialogOpener::kDeviceManage)) {
          QCoreApplication::postEvent(w, new KernelEvent(KernelEvent::kListChanged, 0));
        }
      }
      return;
    }
    default:
      return;
  }
}

void CPage0::OnRefreshList() {
  std::vector<qn::SyncInfo> syncs;
  if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(&syncs);  // a failure lists none
  RebuildList(syncs);
}

// One tick handles every sync that has both a local tree and a row. The timer slot picks the cell
// text: transfer figures for syncing rows, elapsed time for idle, enabled rows without error, and
// scan progress for rows that scan without syncing. A failed status query skips only that row.
void CPage0::OnTimer(int timer) {
  if (kernel_ == nullptr) return;
  std::vector<qn::SyncInfo> syncs;
  (void)kernel_->QuerySyncInfo(&syncs);  // a failure changes no row
  for (const qn::SyncInfo& sync : syncs) {
    const qn::TreeInfo* local = synclines::LocalTree(sync);
    const int row = FindRow(sync.sync_id);
    if (local == nullptr || row < 0) continue;
    const bool syncing = Contains(syncing_ids_, sync.sync_id);
    const bool scanning = Contains(scanning_ids_, sync.sync_id);
    if (timer == kTimerTransfer && syncing) {
      qn::TreeStatus status;
      if (kernel_->QueryTreeStatus(local->tree_id, &status) != qn::ERR_SUCCESS) continue;
      const QString text = TransferText(status);
      if (!text.isEmpty()) list_->SetItemText(row, 2, text);
    } else if (timer == kTimerLastSync && !syncing && !scanning && !list_->IsRowInError(row) &&
               local->is_enabled) {
      const QString text = LastSyncText(sync.last_sync);
      if (!text.isEmpty()) {
        list_->SetItemText(row, 2, text);
        list_->SetRowState(row, CQoListSync::kPlain);
      }
    } else if (timer == kTimerScan && scanning && !syncing) {
      qn::TreeStatus status;
      if (kernel_->QueryTreeStatus(local->tree_id, &status) != qn::ERR_SUCCESS) continue;
      // The row's progress is set before ScanText reads it back, so the text shows this tick's
      // figure.
      list_->SetRowProgress(row, status.num_file_to_index);
      const QString text = ScanText(row, status);
      if (!text.isEmpty()) list_->SetItemText(row, 2, text);
    }
  }
}

// ---- commands ----

void CPage0::ShowError(const QString& text) {
  opener_->MessageBox(this, text, kInfo, CQoMessageBox::kStyleOk);
}

void CPage0::ShowKernelError(qn::err_t err) {
  ShowError(QString::fromUtf8(qn::ErrorText(err)));
}

// The answer is true only for Yes; any other button or closing the box returns false.
bool CPage0::Confirm(const QString& text) {
  return opener_->MessageBox(this, text, kMirabel, CQoMessageBox::kStyleYesNo) ==
         CQoMessageBox::kIdYes;
}

// The path and name are kept in members because CreateSyncForFolder reads them. Picking nothing,
// picking a folder that is already synced, or picking a path that is not a directory stops before
// any kernel call.
void CPage0::OnAddSync() {
  folder_path_ = opener_->BrowseForFolder(this);
  if (folder_path_.isEmpty()) return;
  if (mirabel::IsSyncTreeRoot(kernel_, folder_path_)) {
    ShowError(QStringLiteral("The folder is already synced"));
    return;
  }
  if (!QFileInfo(folder_path_).isDir()) return;
  folder_name_ = mirabel::GetPathTail(folder_path_);
  // When the path has no tail, the sync name becomes the path's first character.
  if (folder_name_.isEmpty()) folder_name_ = folder_path_.left(1);
  CreateSyncForFolder();
}

// Three kernel calls in order: the sync named after the folder, then its tree at the folder (which
// needs the new sync id), then the root "/" as a favourite of that tree. Backslashes become
// slashes before the path is passed on. Each failure is reported and stops the remaining steps.
void CPage0::CreateSyncForFolder() {
  if (kernel_ == nullptr) return;
  qn::SyncInfo sync;
  qn::err_t err = kernel_->CreateSync(folder_name_.toUtf8().constData(), &sync);
  if (err != qn::ERR_SUCCESS) {
    ShowError(err == qn::ERR_SYNC_EXIST ? QStringLiteral("The sync name already exist")
                                        : kUnknownError);
    return;
  }
  QString root = folder_path_;
  root.replace(QLatin1Char('\\'), QLatin1Char('/'));
  qn::TreeInfo tree;
  err = kernel_->CreateTree(sync.sync_id, root.toUtf8().constData(), &tree);
  if (err != qn::ERR_SUCCESS) {
    if (err == qn::ERR_DIR_NOENT) {
      ShowError(QStringLiteral("Path not exist"));
    } else if (err == qn::ERR_TREE_EXIST) {
      ShowError(QStringLiteral("The folder is already synced"));
    } else {
      ShowError(kUnknownError);
    }
    return;  // the new sync stays, without a tree on this device
  }
  err = kernel_->AddFavorite(tree.tree_id, "/");
  if (err != qn::ERR_SUCCESS) ShowKernelError(err);
}

// Only syncs with more than one tree or at least one share device, and with a tree here, are
// started. The loop goes on after a failure, and only the first error is shown, once.
void CPage0::OnSyncOnce() {
  if (kernel_ == nullptr) return;
  std::vector<qn::SyncInfo> syncs;
  (void)kernel_->QuerySyncInfo(&syncs);  // a failure syncs nothing
  qn::err_t first_error = qn::ERR_SUCCESS;
  for (const qn::SyncInfo& sync : syncs) {
    if ((sync.trees.size() > 1 || !sync.share_devices.empty()) && mirabel::HasLocalTree(sync)) {
      qn::err_t err = kernel_->SyncOnce(sync.sync_id);
      if (err != qn::ERR_SUCCESS && first_error == qn::ERR_SUCCESS) first_error = err;
    }
  }
  if (first_error != qn::ERR_SUCCESS) ShowKernelError(first_error);
}

void CPage0::OnHistory() {
  opener_->OpenDialog(this, CDialogOpener::kHistory, qn::HistoryInfo::kKindSync, QString());
}

void CPage0::OnNearbyDevices() { opener_->OpenDialog(this, CDialogOpener::kNearby, 0, QString()); }

// current_sync_id_ is set by every click, and set to -1 outside the rows, because OnMenuCommand
// acts on it after the menu closes. Column 1 reacts only to the first 90 px of its cell. Column 3
// deletes an error row and otherwise runs the action cell.
void CPage0::OnListClick(int row, int column, const QPoint& pos) {
  if (row < 0) {
    current_sync_id_ = -1;
    return;
  }
  const int id = list_->topLevelItem(row)->data(0, Qt::UserRole).toInt();
  current_sync_id_ = id;
  const bool error = list_->IsRowInError(row);
  QRect cell;
  switch (column) {
    case 1:
      if (list_->GetCellRect(row, 1, &cell) && pos.x() >= cell.left() &&
          pos.x() < cell.left() + 90) {
        opener_->OpenDialog(this, CDialogOpener::kDeviceManage, id, QString());
      }
      break;
    case 2:
      if (!error) {
        opener_->OpenDialog(this, CDialogOpener::kTransferList,
                            mirabel::GetSyncFirstTreeId(kernel_, id), QString());
      }
      break;
    case 3:
      if (error) {
        DeleteSync(id);
      } else {
        OnActionCell(id);
      }
      break;
    case 4:
      if (!error && list_->GetCellRect(row, 4, &cell)) {
        // The list lies 38 px below the page's top.
        const QPoint at = mapToGlobal(QPoint(cell.left() + 14, cell.top() + cell.height() / 2 + 43));
        ShowRowMenu(id, at);
      }
      break;
    default:
      break;
  }
}

// A sync with a tree here opens its folder. Any other sync opens the preview dialog, unless its
// row is in error.
void CPage0::OnListDblClick(int row) {
  if (row < 0) return;
  const int id = list_->topLevelItem(row)->data(0, Qt::UserRole).toInt();
  if (mirabel::SyncHasLocalTree(kernel_, id)) {
    OpenSyncFolder(id);
  } else if (!list_->IsRowInError(row)) {
    opener_->OpenDialog(this, CDialogOpener::kPreview, id, QString());
  }
}

// The sync's creator gets the share dialog, a device with a local tree opens the folder, and any
// other device gets the dialog that syncs to this device.
void CPage0::OnActionCell(int sync_id) {
  qn::SyncInfo info;
  if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(sync_id, &info);  // gone: empty record
  if (mirabel::IsLocalSyncCreator(kernel_, sync_id)) {
    opener_->OpenDialog(this, CDialogOpener::kShare, sync_id, QString());
  } else if (mirabel::HasLocalTree(info)) {
    OpenSyncFolder(sync_id);
  } else {
    opener_->OpenDialog(this, CDialogOpener::kSyncToLocal, sync_id, QString());
  }
}

// Cases: a creator device id of 0 gives pause, sync once, device list and delete. A shared sync
// gives pause, sync once and delete with a local tree, or preview and delete without one. Any
// other sync gives pause, sync once, device list and disconnect with a local tree, or preview and
// device list without one.
std::vector<int> CPage0::MenuCommands(const qn::SyncInfo& sync) {
  const bool local = mirabel::HasLocalTree(sync);
  if (sync.creator.device_id == 0) return {kCmdPause, kCmdSyncOnce, kCmdDeviceList, kCmdDelete};
  if (sync.is_share) {
    if (local) return {kCmdPause, kCmdSyncOnce, kCmdDelete};
    return {kCmdPreview, kCmdDelete};
  }
  if (local) return {kCmdPause, kCmdSyncOnce, kCmdDeviceList, kCmdDisconnect};
  return {kCmdPreview, kCmdDeviceList};
}

void CPage0::ShowRowMenu(int sync_id, const QPoint& screen_pos) {
  qn::SyncInfo sync;
  if (kernel_ != nullptr) (void)kernel_->QuerySyncInfo(sync_id, &sync);  // gone: empty record
  const bool enabled = mirabel::IsLocalTreeEnabled(sync);
  std::vector<CDialogOpener::MenuItem> items;
  for (int command : MenuCommands(sync)) {
    switch (command) {
      case kCmdPause:
        // The label and icon follow whether the local tree is enabled, so the same command reads
        // Pause or Continue.
        items.push_back({command, enabled ? kPause : QStringLiteral("Continue"),
                         enabled ? kMenuPauseIcon : kMenuContinueIcon});
        break;
      case kCmdSyncOnce:
        items.push_back({command, QStringLiteral("Sync Once"), kMenuSyncOnceIcon});
        break;
      case kCmdDeviceList:
        items.push_back({command, QStringLiteral("Device list"), kMenuDeviceListIcon});
        break;
      case kCmdDelete:
        // kCmdDelete is labelled Delete only for a creator device id of 0; otherwise it reads
        // Disconnect with the disconnect icon.
        if (sync.creator.device_id == 0) {
          items.push_back({command, QStringLiteral("Delete"), qolook::kMenuDeleteIcon});
        } else {
          items.push_back({command, QStringLiteral("Disconnect"), kMenuDisconnectIcon});
        }
        break;
      case kCmdDisconnect:
        items.push_back({command, QStringLiteral("Disconnect"), kMenuDisconnectIcon});
        break;
      case kCmdPreview:
        items.push_back({command, QStringLiteral("Preview"), kMenuPreviewIcon});
        break;
    }
  }
  // A return of 0 means nothing was chosen. OnMenuCommand acts on current_sync_id_, which the
  // click that opened this menu set to the same sync.
  const int chosen = opener_->TrackMenu(this, items, 32, screen_pos);
  if (chosen != 0) OnMenuCommand(chosen);
}

void CPage0::OpenSyncFolder(int sync_id) {
  qn::SyncInfo sync;
  if (!mirabel::FindSyncInfo(kernel_, sync_id, &sync)) return;
  QStringList roots;
  for (const qn::TreeInfo& tree : sync.trees) {
    if (tree.is_local) roots << QString::fromStdString(tree.tree_root);
  }
  // A folder opens only when exactly one tree of the sync is local. When opening fails, the
  // message depends on whether the folder still exists.
  if (roots.size() != 1) return;
  if (opener_->OpenFolder(roots.front())) return;
  ShowError(QFileInfo(roots.front()).isDir() ? CDialogOpener::OpenFolderFailedText(roots.front())
                                             : QStringLiteral("Path not exist"));
}

// Success is silent; the row disappears when the kernel's list-changed event triggers a rebuild.
void CPage0::DeleteSync(int sync_id) {
  if (kernel_ == nullptr) return;
  qn::err_t err = kernel_->DestroySync(sync_id);
  if (err == qn::ERR_SUCCESS) return;
  ShowError(err == qn::ERR_SYNC_NOENT ? QStringLiteral("The sync relationship doesn't exist")
                                      : kUnknownError);
}

void CPage0::RemoveLocalTree(int sync_id) {
  qn::SyncInfo sync;
  if (!mirabel::FindSyncInfo(kernel_, sync_id, &sync)) return;
  const int tree_id = mirabel::GetLocalTreeId(sync);
  // A negative tree id means the sync has no local tree, and nothing is called.
  if (tree_id < 0) return;
  qn::err_t err = kernel_->DestroyTree(tree_id);
  if (err != qn::ERR_SUCCESS) ShowKernelError(err);
}

// This runs with the id set by the last list click. Preview, a confirmed disconnect or delete, and
// pause all reset the id to -1. Disconnect and delete then move focus to the add button, whichever
// answer was given.
void CPage0::OnMenuCommand(int command) {
  const int id = current_sync_id_;
  if (id < 0 || kernel_ == nullptr) return;
  switch (command) {
    case kCmdSyncOnce: {
      qn::err_t err = kernel_->SyncOnce(id);
      if (err != qn::ERR_SUCCESS) ShowKernelError(err);
      break;
    }
    case kCmdDeviceList:
      opener_->OpenDialog(this, CDialogOpener::kDeviceManage, id, QString());
      break;
    case kCmdPreview:
      opener_->OpenDialog(this, CDialogOpener::kPreview, id, QString());
      current_sync_id_ = -1;
      break;
    case kCmdDisconnect:
      if (Confirm(QStringLiteral("Are sure to disconnect with this sync folder?"))) {
        RemoveLocalTree(id);
        current_sync_id_ = -1;
      }
      add_button_->setFocus();
      break;
    case kCmdDelete: {
      qn::SyncInfo sync;
      (void)kernel_->QuerySyncInfo(id, &sync);  // gone: empty record, plain question
      QString text;
      if (sync.creator.device_id == 0) {
        text = QStringLiteral(
            "Are you sure to delete\xFF1F All folder synced with this folder will be disabled.");
      } else if (sync.is_share) {
        text = QStringLiteral("Are you sure to disconnect\xFF1F");
      }
      if (Confirm(text)) {
        DeleteSync(id);
        current_sync_id_ = -1;
      }
      add_button_->setFocus();
      break;
    }
    case kCmdPause: {
      qn::SyncInfo sync;
      (void)kernel_->QuerySyncInfo(id, &sync);  // gone: no tree, and the kernel says so
      const int tree_id = mirabel::GetLocalTreeId(sync);
      current_sync_id_ = -1;
      // Toggles the local tree: an enabled tree is disabled and any other is enabled. The kernel's
      // error text is shown with an "Error: " prefix.
      qn::err_t err = mirabel::IsLocalTreeEnabled(sync) ? kernel_->DisableSync(tree_id)
                                                        : kernel_->EnableSync(tree_id);
      if (err != qn::ERR_SUCCESS) {
        ShowError(QStringLiteral("Error: ") + QString::fromUtf8(qn::ErrorText(err)));
      }
      break;
    }
    default:
      break;
  }
}
