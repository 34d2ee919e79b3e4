/*
 * Builds and runs the backup page. RebuildList reads every backup from the kernel and turns each
 * source and destination pair that involves this device into one list row, and records_[i] holds
 * the ids for list row i. Clicks on the list's viewport come through eventFilter and either open
 * the local folder or open a row menu whose command acts on current_row_. Kernel events rebuild
 * the list, start a one-second timer while a sync runs and rewrite the status column, and the
 * timer polls each pair's transfer state. Creating a backup runs a wizard through the opener and
 * then rebuilds.
 */
#include "ui/app/CPage1.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Log.h"
#include "ui/app/CBackupSet.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/KernelEvent.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoHeaderCtrl.h"
#include "ui/kit/CQoListBackup.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

const QString kPng = QStringLiteral("PNG");
// The initial column widths add up to this width (271+241+251+40+45 = 848), so Layout at this
// width reproduces them exactly.
constexpr int kDesignWidth = 848;

// Skin images of the page.
constexpr unsigned kEmptyPicture = 190;  // "No backups", drawn when the list is empty
// The row images, each in its online and offline form: this computer, a
// drive, and the folder icons at the name cell's right end (a plain folder
// for a backup made here, a backup folder for one that arrives here).
constexpr unsigned kComputerIcon = 539, kComputerOffline = 543;
constexpr unsigned kDriveIcon = 362, kDriveOffline = 370;
constexpr unsigned kFolderIcon = 369, kFolderOffline = 367;
constexpr unsigned kBackupFolderIcon = 368, kBackupFolderOffline = 366;
// The row menu's icons.
constexpr unsigned kMenuBackupOnceIcon = 396, kMenuPreferencesIcon = 359;

QString Tail(const std::string& root) { return mirabel::GetPathTail(QString::fromStdString(root)); }

}  // namespace

// Only creates and wires the child widgets; skins, columns and rows come in OnInitDialog. The
// filter on the list's viewport is what sends mouse releases and double clicks to eventFilter.
CPage1::CPage1(qn::IQuorelKernel* kernel, CDialogOpener* opener, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel), opener_(opener) {
  setWindowFlags(Qt::Widget);
  SetMinTrackSize(QSize(848, 458));
  list_ = new CQoListBackup(this);
  create_button_ = new CQoButton(QString(), this);
  history_button_ = new CQoButton(QString(), this);
  connect(create_button_, &QPushButton::clicked, this, [this] { OnCreateBackup(); });
  connect(history_button_, &QPushButton::clicked, this, [this] { OnHistory(); });
  list_->viewport()->installEventFilter(this);
}

// Hands back to the shared skin cache the image that OnInitDialog acquired.
CPage1::~CPage1() { CSkinCache::GetInstance().ReleaseImage(&empty_picture_); }

// Columns and row looks are set before RebuildList fills rows. initialised_ is set only
// afterwards, so resizeEvent does not lay out an unconfigured list, and the final Layout then
// sizes everything.
bool CPage1::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("BackUp Page"));
  empty_picture_ = CSkinCache::GetInstance().AcquireImage(kEmptyPicture, kPng);
  create_button_->SetImages(qolook::kPageAddNormal, qolook::kPageAddHover,
                            qolook::kPageAddPressed, qolook::kPageAddNormal, kPng, nullptr);
  create_button_->SetButtonType(CQoButton::kPush);
  create_button_->SetSize(143, 39);
  const QMargins tool_margins(3, 3, 3, 3);
  history_button_->SetImages(0, qolook::kToolBackdrop, qolook::kToolBackdrop, 0, kPng,
                             &tool_margins);
  history_button_->SetButtonType(CQoButton::kTool);
  history_button_->SetIcon(qolook::kHistoryIcon, kPng, true);
  history_button_->SetIconSize(24, 24);
  history_button_->SetSize(42, 30);
  history_button_->move(33, 4);
  history_button_->setToolTip(QStringLiteral("History"));
  for (CQoButton* b : {create_button_, history_button_}) b->SetParentBackground(BackBuffer(), this);

  list_->InsertColumn(0, QStringLiteral("Name"), 271);
  list_->InsertColumn(1, QStringLiteral("Backup Path"), 241);
  list_->InsertColumn(2, QStringLiteral("Backup Info"), 251);
  // Column 3 carries the "Open" text and column 4 the row menu image; OnListClick tells them apart
  // by these numbers.
  list_->InsertColumn(3, QString(), 40);
  list_->InsertColumn(4, QString(), 45);
  CQoHeaderCtrl* header = list_->GetHeaderCtrl();
  header->SetTextColor(QColor(0x67, 0x67, 0x67));
  header->setEnabled(false);
  header->SetLockedColumns(5);
  const QMargins row_margins(2, 2, 2, 2);
  list_->SetHoverImage(qolook::kRowHover, kPng, row_margins);
  list_->SetSelectedImage(qolook::kRowSelected, kPng, row_margins);
  list_->SetRowHeight(40);
  RebuildList();
  initialised_ = true;
  Layout(width(), height());
  return true;
}

// A negative time gives an empty string, which callers replace with their own "not backed up"
// wording. Otherwise the result is local time to the minute, with month, day and minute padded to
// two digits and the hour unpadded.
QString CPage1::BackupText(int64_t time) {
  if (time < 0) return QString();
  const QDateTime t = QDateTime::fromSecsSinceEpoch(time).toLocalTime();
  return QString::asprintf("last backup: %d-%02d-%02d %d:%02d", t.date().year(), t.date().month(),
                           t.date().day(), t.time().hour(), t.time().minute());
}

// Clears the selection and all rows, then adds rows in kernel order. Each record is pushed right
// after its list row, so records_ mirrors the rows, which FindRow, OnListClick and OnMenuCommand
// rely on.
void CPage1::RebuildList() {
  current_row_ = -1;
  records_.clear();
  list_->DeleteAllRows();
  std::vector<qn::BackupInfo> backups;
  if (kernel_ != nullptr) (void)kernel_->QueryBackupInfo(&backups);  // a failure: no rows
  int row = 0;
  for (const qn::BackupInfo& backup : backups) {
    const qn::TreeInfo& src = backup.src_tree;
    // One row per destination: a backup with three destinations gives three rows, and one with
    // none gives no row.
    for (const qn::TreeInfo& dst : backup.target_trees) {
      // Source on this device: the name and computer icon come from the source, and the path
      // column from the destination, whose online state picks the folder and drive images.
      if (src.is_local) {
        const bool online = dst.device.is_online;
        list_->InsertItem(row, Tail(src.tree_root));
        list_->SetItemImage(row, kComputerIcon, kPng);
        list_->SetRowImage(row, online ? kFolderIcon : kFolderOffline, kPng);
        list_->SetItemText(row, 1,
                           Tail(dst.tree_root) + QLatin1Char('\n') +
                               QString::fromStdString(dst.device.device_name));
        list_->SetRowStateImage(row, online ? kDriveIcon : kDriveOffline, kPng);
        QString text;
        if (dst.is_enabled) {
          text = BackupText(backup.last_sync);
          if (text.isEmpty()) text = QStringLiteral("Local folder has not backed up to remote");
        } else {
          text = QStringLiteral("The backup folder is abnormal");
        }
        list_->SetItemText(row, 2, text);
        list_->SetItemText(row, 3, QStringLiteral("Open"));
        list_->SetDefaultImage(row, qolook::kRowMenuImage, kPng);
        // Here local_tree_id is the source and remote_tree_id the destination; the other branch
        // stores them the other way round, so "local" always means this device's tree.
        records_.push_back({true, backup.backup_id, src.tree_id, dst.tree_id, dst.device.device_id});
        ++row;
      } else if (dst.is_local) {
        const bool online = src.device.is_online;
        list_->InsertItem(row, Tail(dst.tree_root));
        list_->SetItemImage(row, kDriveIcon, kPng);
        list_->SetRowImage(row, online ? kBackupFolderIcon : kBackupFolderOffline, kPng);
        list_->SetItemText(row, 1,
                           Tail(src.tree_root) + QLatin1Char('\n') +
                               QString::fromStdString(src.device.device_name));
        list_->SetRowStateImage(row, online ? kComputerIcon : kComputerOffline, kPng);
        QString text;
        if (dst.is_enabled) {
          text = BackupText(backup.last_sync);
          if (text.isEmpty()) text = QStringLiteral("Remote folder has not backed up to local");
        } else {
          text = QStringLiteral("The backup folder is abnormal");
        }
        list_->SetItemText(row, 2, text);
        list_->SetItemText(row, 3, QString());
        list_->SetDefaultImage(row, qolook::kRowMenuImage, kPng);
        records_.push_back({false, backup.backup_id, dst.tree_id, src.tree_id, src.device.device_id});
        ++row;
      }
    }
  }
  // Destroys backups with a local source and no destination (see the class comment). A backup seen
  // with a destination leaves awaiting_destination_, which keeps that set from growing. While
  // creating_ is set, or for an id still awaited, nothing is destroyed.
  if (kernel_ != nullptr) {
    for (const qn::BackupInfo& backup : backups) {
      if (!backup.src_tree.is_local) continue;
      if (!backup.target_trees.empty()) {
        awaiting_destination_.erase(backup.backup_id);
        continue;
      }
      if (creating_ || awaiting_destination_.count(backup.backup_id) != 0) continue;
      qn::err_t err = kernel_->DestroyBackup(backup.backup_id);
      if (err != qn::ERR_SUCCESS) QN_LOG_ERROR("UI:Destroy backup without destination failed!");
    }
  }
  // Same rule as Layout: column 4 narrows from 45 to 28 once the rows outnumber visible_rows_. An
  // empty list is hidden so that DrawClient's picture shows.
  list_->SetColumnWidth(4, row > visible_rows_ ? 28 : 45);
  list_->setVisible(row > 0);
  update();
}

// Linear search that returns the first row matching both ids, or -1; because records_ mirrors the
// list, the index is also a list row.
int CPage1::FindRow(int local_tree_id, int remote_tree_id) const {
  for (size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].local_tree_id == local_tree_id && records_[i].remote_tree_id == remote_tree_id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Re-reads the kernel's whole list on each call, so a backup removed since the last rebuild is
// reported as missing.
bool CPage1::FindBackup(int backup_id, qn::BackupInfo* out) {
  if (kernel_ == nullptr) return false;
  std::vector<qn::BackupInfo> backups;
  (void)kernel_->QueryBackupInfo(&backups);  // a failure finds none
  for (const qn::BackupInfo& backup : backups) {
    if (backup.backup_id == backup_id) {
      *out = backup;
      return true;
    }
  }
  return false;
}

void CPage1::ShowKernelError(qn::err_t err) {
  opener_->MessageBox(this, QString::fromUtf8(qn::ErrorText(err)), QStringLiteral("Info"),
                      CQoMessageBox::kStyleOk);
}

// Before OnInitDialog has finished, the list has no columns, so early resizes do nothing.
void CPage1::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  if (initialised_) Layout(width(), height());
}

// Columns 0 to 2 scale with the page, while columns 3 and 4 keep their 85 pixels, and column 2
// absorbs the rounding. Example: cx 1000 gives span 915, col0 = 915*271/763 = 324, col1 = 289,
// col2 = 302.
void CPage1::Layout(int cx, int cy) {
  setUpdatesEnabled(false);
  create_button_->setGeometry(cx - 143, 0, 143, 39);
  list_->setGeometry(0, 38, cx, cy - 37);
  const int span = cx - 85;
  const int w = kDesignWidth - 85;
  const int col0 = span * 271 / w;
  const int col1 = span * 241 / w;
  list_->SetColumnWidth(0, col0);
  list_->SetColumnWidth(1, col1);
  list_->SetColumnWidth(2, span - col0 - col1);
  // Counts 40-pixel rows below the header and the 38-pixel strip. A 458-pixel page with a 30-pixel
  // header gives 390/40 = 9, the field's starting value, and the result is never negative.
  visible_rows_ = std::max(0, (cy - list_->GetHeaderCtrl()->height() - 38) / 40);
  list_->SetColumnWidth(4, list_->GetItemCount() > visible_rows_ ? 28 : 45);
  setUpdatesEnabled(true);
  update();
}

// Draws the grey line under the button strip and, when there are no rows, the empty picture
// centred on the page.
void CPage1::DrawClient(QPainter* painter, int cx, int cy) {
  painter->setPen(QColor(0xE5, 0xE5, 0xE5));
  painter->drawLine(1, 37, cx - 1, 37);
  if (list_->GetItemCount() == 0 && empty_picture_ != nullptr) {
    empty_picture_->DrawAt(painter, (cx - empty_picture_->GetWidth()) / 2,
                           (cy - empty_picture_->GetHeight()) / 2);
  }
}

// Escape, Return and Enter are accepted here, so the base dialog's key handling never sees them.
void CPage1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CQoDialog::keyPressEvent(event);
}

// Kernel notifications arrive as posted events of a custom type and are handled here, never passed
// to the base class.
bool CPage1::event(QEvent* event) {
  if (event->type() == KernelEvent::kType) {
    auto* e = static_cast<KernelEvent*>(event);
    OnKernelEvent(e->code(), e->param());
    return true;
  }
  return CQoDialog::event(event);
}

// A left release becomes a click on the row and column under the pointer, and a left double click
// opens the row's folder. Every event still goes on to the base filter.
bool CPage1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && (event->type() == QEvent::MouseButtonRelease ||
                                       event->type() == QEvent::MouseButtonDblClick)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QPoint pos = mouse->position().toPoint();
      const int row = list_->HitRow(pos);
      if (event->type() == QEvent::MouseButtonDblClick) {
        OnListDblClick(row);
      } else {
        OnListClick(row, list_->header()->logicalIndexAt(pos.x()));
      }
    }
  }
  return CQoDialog::eventFilter(watched, event);
}

// A sync start starts the one shared timer if none is running. A finish stops it whichever backup
// finished, even one that cannot be read, then writes that backup's time into each of its rows
// unless the time is empty. A list change rebuilds everything.
void CPage1::OnKernelEvent(int code, long long param) {
  const int id = static_cast<int>(param);
  if (code == KernelEvent::kSyncStarted) {
    if (timer_id_ == 0) timer_id_ = startTimer(1000);
  } else if (code == KernelEvent::kSyncFinished) {
    qn::BackupInfo backup;
    const bool found = kernel_ != nullptr && kernel_->QueryBackupInfo(id, &backup) == qn::ERR_SUCCESS;
    if (timer_id_ != 0) {
      killTimer(timer_id_);
      timer_id_ = 0;
    }
    if (!found) return;
    const QString text = BackupText(backup.last_sync);
    for (const qn::TreeInfo& dst : backup.target_trees) {
      int row = -1;
      if (backup.src_tree.is_local) {
        row = FindRow(backup.src_tree.tree_id, dst.tree_id);
      } else if (dst.is_local) {
        row = FindRow(dst.tree_id, backup.src_tree.tree_id);
      }
      if (row >= 0 && !text.isEmpty()) list_->SetItemText(row, 2, text);
    }
  } else if (code == KernelEvent::kListChanged) {
    RebuildList();
  }
}

void CPage1::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timer_id_) {
    OnTimer();
    return;
  }
  CQoDialog::timerEvent(event);
}

// For each pair, asks whether it is transferring and writes a progress text, where an upload file
// takes precedence over a download file. Idle or unreadable pairs keep their text, as do pairs
// without a row, for which FindRow gives -1.
void CPage1::OnTimer() {
  if (kernel_ == nullptr) return;
  std::vector<qn::BackupInfo> backups;
  (void)kernel_->QueryBackupInfo(&backups);  // a failure changes no row
  for (const qn::BackupInfo& backup : backups) {
    for (const qn::TreeInfo& dst : backup.target_trees) {
      const int local = backup.src_tree.is_local ? backup.src_tree.tree_id : dst.tree_id;
      const int remote = backup.src_tree.is_local ? dst.tree_id : backup.src_tree.tree_id;
      qn::TreePairStatus status;
      if (kernel_->QueryTreePairStatus(local, remote, &status) != qn::ERR_SUCCESS) continue;
      if (!status.is_transferring) continue;
      QString text;
      if (!status.upload_file.empty()) {
        text = QStringLiteral("Is backup...");
      } else if (!status.download_file.empty()) {
        text = QStringLiteral("Is transferring files...");
      }
      const int row = FindRow(local, remote);
      if (row >= 0 && !text.isEmpty()) list_->SetItemText(row, 2, text);
    }
  }
}

// creating_ stays set through the whole modal wizard, so a rebuild triggered by kernel events
// meanwhile destroys no backup without a destination, including the one the wizard has just made.
void CPage1::OnCreateBackup() {
  CDialogOpener::CreatedBackup created;
  creating_ = true;
  const int result = opener_->RunCreateBackup(this, &created);
  // The backup that got a destination is never looked up again here: a list
  // read before the kernel's cache has caught up still shows it without one,
  // so it is spared until a list shows its destination.
  if (result == qolook::kIdOk && created.backup_id >= 0) {
    awaiting_destination_.insert(created.backup_id);
  }
  if (result == qolook::kIdOk) {
    BackupPrefsInput input;
    input.src_path = created.source_path;
    input.src_device = CBackupSet::DeviceLabel(true, std::string());
    input.dst_path = created.destination_root;
    input.dst_device = created.destination_device_label;
    input.local_tree_id = created.source_tree_id;
    input.remote_tree_id = created.destination_tree_id;
    input.title = QStringLiteral("Backup successful\xFF01");
    opener_->OpenBackupPrefs(this, input);
  }
  // Cleared before this rebuild, so the rebuild may already destroy a backup the wizard left
  // without a destination, unless that backup is awaited.
  creating_ = false;
  RebuildList();
}

void CPage1::OnHistory() {
  opener_->OpenDialog(this, CDialogOpener::kHistory,
                      qn::HistoryInfo::kKindBackupSrc | qn::HistoryInfo::kKindBackupDst, QString());
}

// A click outside the rows clears the selection. Column 3 opens the folder, column 4 opens the row
// menu next to the cell, and other columns do nothing.
void CPage1::OnListClick(int row, int column) {
  if (row < 0 || row >= static_cast<int>(records_.size())) {
    current_row_ = -1;
    return;
  }
  if (column == 3) {
    OpenBackupFolder(row);
  } else if (column == 4) {
    QRect cell;
    if (list_->GetCellRect(row, 4, &cell)) {
      ShowRowMenu(row, mapToGlobal(QPoint(cell.left() + 14, cell.top() + cell.height() / 2 + 43)));
    }
  }
}

void CPage1::OnListDblClick(int row) {
  if (row >= 0 && row < static_cast<int>(records_.size())) OpenBackupFolder(row);
}

// Opens this device's side of the pair: the source root if the source is local, otherwise the root
// of the last local destination. A backup that is gone or a path that is not an existing directory
// does nothing; only a failed open is reported.
void CPage1::OpenBackupFolder(int row) {
  if (row < 0 || row >= static_cast<int>(records_.size())) return;
  const RowRecord record = records_[row];
  qn::BackupInfo backup;
  if (!FindBackup(record.backup_id, &backup)) return;
  QString path;
  if (backup.src_tree.is_local) {
    path = QString::fromStdString(backup.src_tree.tree_root);
  } else {
    for (const qn::TreeInfo& dst : backup.target_trees) {
      if (dst.is_local) path = QString::fromStdString(dst.tree_root);
    }
  }
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;
  if (!opener_->OpenFolder(path)) {
    opener_->MessageBox(this, CDialogOpener::OpenFolderFailedText(path), QStringLiteral("Info"),
                        CQoMessageBox::kStyleOk);
  }
}

// "Backup once" is offered only for a local source. current_row_ is set after the menu closes and
// before the command runs, so OnMenuCommand acts on this row.
void CPage1::ShowRowMenu(int row, const QPoint& screen_pos) {
  if (row < 0 || row >= static_cast<int>(records_.size())) return;
  qn::BackupInfo backup;
  // Gone: an empty record, whose menu offers no backup.
  if (kernel_ != nullptr) (void)kernel_->QueryBackupInfo(records_[row].backup_id, &backup);
  std::vector<CDialogOpener::MenuItem> items;
  if (backup.src_tree.is_local) {
    items.push_back({kCmdBackupOnce, QStringLiteral("Backup once"), kMenuBackupOnceIcon});
  }
  items.push_back({kCmdPreferences, QStringLiteral("Preferences"), kMenuPreferencesIcon});
  items.push_back({kCmdDelete, QStringLiteral("Delete"), qolook::kMenuDeleteIcon});
  const int chosen = opener_->TrackMenu(this, items, 32, screen_pos);
  current_row_ = row;
  if (chosen != 0) OnMenuCommand(chosen);
}

// The preferences of the row's own pair. A backup or destination gone since
// the last rebuild opens nothing: the rebuild that follows drops the row.
void CPage1::OpenPreferences(const RowRecord& record) {
  qn::BackupInfo backup;
  if (!FindBackup(record.backup_id, &backup)) return;
  // The destination side of the row is the remote tree for a local source and the local tree
  // otherwise, the same rule delete uses.
  const int dst_id = record.source_is_local ? record.remote_tree_id : record.local_tree_id;
  const qn::TreeInfo* dst = nullptr;
  for (const qn::TreeInfo& t : backup.target_trees) {
    if (t.tree_id == dst_id) dst = &t;
  }
  if (dst == nullptr) return;
  const qn::TreeInfo& src = backup.src_tree;
  BackupPrefsInput input;
  input.src_path = QString::fromStdString(src.tree_root);
  input.src_device = CBackupSet::DeviceLabel(src.is_local, src.device.device_name);
  input.dst_path = QString::fromStdString(dst->tree_root);
  input.dst_device = CBackupSet::DeviceLabel(dst->is_local, dst->device.device_name);
  input.status_text = BackupText(backup.last_sync);
  if (input.status_text.isEmpty()) {
    input.status_text = QStringLiteral("Remote folder has not backed up to local");
  }
  // The preferences get the same local/remote ordering as records_, whichever side is the source;
  // when the mode cannot be read, input keeps its own defaults.
  input.local_tree_id = src.is_local ? src.tree_id : dst->tree_id;
  input.remote_tree_id = src.is_local ? dst->tree_id : src.tree_id;
  int32_t mode = 0;
  int32_t time = -1;
  if (kernel_->GetSyncMode(input.local_tree_id, input.remote_tree_id, &mode, &time) ==
      qn::ERR_SUCCESS) {
    input.sync_mode = mode;
    input.sync_time = time;
  }
  // Only a local source makes the direction editable, and only a local destination lets its folder
  // change.
  input.way_editable = input.src_local = src.is_local;
  input.folder_changeable = input.dst_local = dst->is_local;
  opener_->OpenBackupPrefs(this, input);
}

// Acts on the row ShowRowMenu stored; an index outside records_ or a missing kernel does nothing.
void CPage1::OnMenuCommand(int command) {
  if (current_row_ < 0 || current_row_ >= static_cast<int>(records_.size()) || kernel_ == nullptr) {
    return;
  }
  // A copy, so a rebuild during the modal message box below cannot leave it dangling.
  const RowRecord record = records_[current_row_];
  switch (command) {
    case kCmdBackupOnce: {
      qn::err_t err = kernel_->SyncOnce(record.backup_id);
      if (err != qn::ERR_SUCCESS) {
        QN_LOG_ERROR("UI:Backup Once failed!");
        ShowKernelError(err);
      }
      break;
    }
    case kCmdDelete: {
      if (opener_->MessageBox(this, QStringLiteral("Do you really want to delete the backup\xFF1F"),
                              QStringLiteral("Mirabel"),
                              CQoMessageBox::kStyleYesNo) != CQoMessageBox::kIdYes) {
        break;
      }
      // Only the destination tree is removed. Once a backup has no destination left, a later
      // RebuildList destroys it.
      const int dst = record.source_is_local ? record.remote_tree_id : record.local_tree_id;
      qn::err_t err = kernel_->DelBackupTarget(dst);
      if (err != qn::ERR_SUCCESS) ShowKernelError(err);
      break;
    }
    case kCmdPreferences:
      OpenPreferences(record);
      break;
    default:
      break;
  }
}
