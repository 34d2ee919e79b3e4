/*
 * The main window: OnInitDialog builds a two-page tab strip, the caption and tool buttons, and
 * sets the smallest size. LayoutChildren places them again on every resize, and DrawClient paints
 * the header, logo, borders and version band. Buttons, the tool menu, the tray menu and posted
 * command events all go through OnCommand, which opens dialogs through the opener. Closing follows
 * the stored exit mode, and DestroyWindow ends with exitRequested. Update-worker results come back
 * as MainWindowEvent and reach the requesting update dialog through queued signals, or else open a
 * new update dialog.
 */
#include "ui/app/CQuorelDlg.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QResizeEvent>

#include "kernel/utils/Log.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CEventListener.h"
#include "ui/app/CPage0.h"
#include "ui/app/CPage1.h"
#include "ui/app/CPage2.h"
#include "ui/app/CQoCloseBox.h"
#include "ui/app/CRegisterKey.h"
#include "ui/app/CUpdateWorker.h"
#include "ui/app/KernelEvent.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/app/SiteAddresses.h"
#include "ui/app/UiUtils.h"
#include "ui/app/UpdateRoutines.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoCommandEvent.h"
#include "ui/kit/CQoListSync.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/CQoTabCtrl.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/CSystemTray.h"
#include "ui/kit/QoLook.h"
#include "ui/skin/SkinCatalog.h"
#include "ui/skin/SkinResources.h"

namespace {

const QString kPng = QStringLiteral("PNG");
const QString kTitle = QStringLiteral("Mirabel");
// The skin's application icon.
constexpr unsigned kAppIconId = 128;
// The header band above the pages and the version band below them.
constexpr int kHeaderHeight = 80;
// Height of the version band under the pages; the header above them is kHeaderHeight.
constexpr int kBottomBand = 30;

}  // namespace

CQuorelDlg::CQuorelDlg(CEventListener* listener, QWidget* parent)
    : CQoDialog(parent),
      listener_(listener),
      opener_(new CDialogOpener),
      worker_(new CUpdateWorker(this)),
      page2_(new CPage2) {
  setWindowTitle(kTitle);
  // Update dialogs the opener reports through this link are wired to this window's worker by
  // LinkUpdateDialog.
  opener_->SetUpdateDialogLink([this](CCheckUpDate* dialog) { LinkUpdateDialog(dialog); });
  // The application icon: the window's, and the tray's (CreateTrayIcon).
  qn::skin::InitSkinResources();
  setWindowIcon(QIcon(QString::fromStdString(qn::skin::SkinResourcePath(kAppIconId, "ICON"))));
  resize(850, 568);  // the English interface
  mirabel::SetUpdateRoutines(worker_.get());
  // Gives the listener this window; event() below handles the KernelEvent and MainWindowEvent
  // posted to it.
  if (listener_ != nullptr) listener_->SetMainWindow(this);
}

CQuorelDlg::~CQuorelDlg() {
  // The worker first: it writes this window's strings and posts to it.
  worker_.reset();
  // Gives back the two images OnInitDialog took from the shared cache.
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&header_);
  cache.ReleaseImage(&logo_);
}

void CQuorelDlg::SetKernel(qn::IQuorelKernel* kernel) {
  kernel_ = kernel;
  opener_->SetKernel(kernel);
}

// The opener must get the kernel and the update link the constructor gave the first one. Call this
// before OnInitDialog, because the pages made there keep the raw opener_.get() pointer.
void CQuorelDlg::SetOpener(std::unique_ptr<CDialogOpener> opener) {
  opener_ = std::move(opener);
  opener_->SetKernel(kernel_);
  opener_->SetUpdateDialogLink([this](CCheckUpDate* dialog) { LinkUpdateDialog(dialog); });
}

bool CQuorelDlg::OnInitDialog() {
  bool result = CQoDialog::OnInitDialog();
  setWindowTitle(kTitle);
  CSkinCache& cache = CSkinCache::GetInstance();
  // Skin images by id, drawn in DrawClient, which checks each one for null.
  header_ = cache.AcquireImage(429, kPng);
  logo_ = cache.AcquireImage(575, kPng);

  // The tab strip lies under everything else.
  tab_ = new CQoTabCtrl(this);
  tab_->AddTab(0);
  tab_->AddTab(1);
  tab_->SetItemSize(QSize(84, 80), QSize(217, 80));
  tab_->SetTabGap(0, 0);
  tab_->SetTabGap(1, 0);
  tab_->SetTabIcons(0, 430, 0, kPng);
  tab_->SetTabIcons(1, 538, 0, kPng);
  const QMargins margins(2, 2, 2, 2);
  tab_->SetTabImages(0, 381, 380, kPng, &margins);
  tab_->SetTabOrigin(266, 0);
  tab_->SetCurSel(0);
  tab_->SetIconLayout(1);
  tab_->SetDragWindow(this);
  // The tab strip covers the window except the bottom band. LayoutChildren gives it the same
  // rectangle on every resize.
  tab_->setGeometry(0, 0, width(), height() - 30);
  tab_->show();
  // Each selection change shows only the matching page.
  connect(tab_, &CQoTabCtrl::selChanged, this, [this] { OnTabChanged(tab_->GetCurSel()); });

  close_ = new CQoButton(QString(), this);
  close_->SetImages(qolook::kSmallCloseNormal, qolook::kSmallCloseHover, qolook::kSmallClosePressed,
                    qolook::kSmallCloseFocus, kPng, nullptr);
  minimise_ = new CQoButton(QString(), this);
  minimise_->SetImages(208, 209, 210, 211, kPng, nullptr);
  // Both caption buttons are 24x24 push buttons; PlaceCaptionButtons puts minimise just left of
  // close.
  for (CQoButton* b : {close_, minimise_}) {
    b->SetButtonType(CQoButton::kPush);
    b->SetSize(24, 24);
    b->show();
  }
  connect(close_, &QPushButton::clicked, this, [this] { OnCommand(kCmdClose); });
  connect(minimise_, &QPushButton::clicked, this, [this] { OnCommand(kCmdMinimise); });
  // LayoutChildren places the caption buttons only once this is set. A resize can arrive before
  // OnInitDialog has made them.
  caption_buttons_made_ = true;

  tool_ = new CQoButton(QString(), this);
  tool_->SetImages(440, 442, 441, 0, kPng, nullptr);
  tool_->SetButtonType(CQoButton::kPush);
  tool_->SetSize(30, 26);
  tool_->show();
  connect(tool_, &QPushButton::clicked, this, [this] { OnCommand(kCmdTool); });

  // The pages are children of the tab strip, below the 80-pixel header.
  page0_ = new CPage0(kernel_, opener_.get(), tab_);
  page1_ = new CPage1(kernel_, opener_.get(), tab_);
  if (listener_ != nullptr) listener_->RegisterWindows(page0_, page1_);
  page0_->setGeometry(1, 80, width() - 2, height() - 110);
  page1_->setGeometry(1, 80, width() - 2, height() - 110);
  page0_->show();
  page1_->show();  // runs its initialisation
  // Tab 0 is selected at start, so only page 0 stays visible.
  page1_->hide();
  // A page keeps its design size at the least: the window shrinks no further
  // than its pages fit whole between the header and the bottom band.
  const QSize page = page0_->minimumSize().expandedTo(page1_->minimumSize());
  // Example: page minimums of 700x400 and 600x450 give page 700x450, so the window stops at
  // 702x560 (450 + 80 + 30).
  SetMinTrackSize(QSize(page.width() + 2, page.height() + kHeaderHeight + kBottomBand));
  // The window got its size before its children existed: lay them out now,
  // not at the first resize.
  LayoutChildren(width(), height());

  // Drawn as "Version ..." in the bottom band.
  version_ = mirabel::GetAppVersion();
  CRegisterKey key;
  // Read once here; a kBalloonOption event changes it later.
  balloon_tips_ = key.BalloonTips();
  return result;
}

// Example: w=850 with a 24-wide close button puts close at x=826 and minimise at x=802. The tool
// button (cx-78, 30 wide) then ends at 802.
void CQuorelDlg::PlaceCaptionButtons(int w) {
  close_->move(w - close_->width(), 0);
  minimise_->move(w - close_->width() - 24, 0);
  update();
}

void CQuorelDlg::resizeEvent(QResizeEvent* event) {
  CQoDialog::resizeEvent(event);
  LayoutChildren(width(), height());
}

// Each child is null-checked because the constructor's resize runs before OnInitDialog makes them.
// Example: 850x568 gives pages of 848x458 at (1, 80).
void CQuorelDlg::LayoutChildren(int cx, int cy) {
  if (tab_ != nullptr) tab_->setGeometry(0, 0, cx, cy - kBottomBand);
  if (page0_ != nullptr && page1_ != nullptr) {
    const QRect pages(1, kHeaderHeight, cx - 2, cy - kHeaderHeight - kBottomBand);
    page0_->setGeometry(pages);
    page1_->setGeometry(pages);
  }
  if (tool_ != nullptr) tool_->setGeometry(cx - 78, 0, 30, 26);
  if (caption_buttons_made_) PlaceCaptionButtons(cx);
}

// Any index other than 0 or 1 hides both pages.
void CQuorelDlg::OnTabChanged(int index) {
  if (page0_ == nullptr || page1_ == nullptr) return;
  page0_->setVisible(index == 0);
  page1_->setVisible(index == 1);
}

void CQuorelDlg::DrawClient(QPainter* painter, int cx, int cy) {
  // One-shot: the first paint of a window set to start hidden schedules hide. The queued call lets
  // it run after painting, not during it.
  if (start_hidden_) {
    start_hidden_ = false;
    QMetaObject::invokeMethod(this, "hide", Qt::QueuedConnection);
  }
  if (header_ != nullptr) header_->DrawStretched(painter, QRect(0, 0, cx, 80));
  if (logo_ != nullptr) logo_->DrawAt(painter, 30, 19);
  DrawSideBorders(painter, cx, cy, QColor(0x8E, 0x8E, 0x8E));
  painter->setPen(QColor(0xDF, 0xDF, 0xDF));
  // Top edge of the bottom band, 30 pixels above the bottom.
  painter->drawLine(1, cy - 30, cx - 1, cy - 30);
  const QString text = QStringLiteral("Version %1").arg(version_);
  painter->setPen(Qt::black);
  painter->setFont(GetNormalFont());
  const QSize size = QFontMetrics(GetNormalFont()).size(Qt::TextSingleLine, text);
  painter->drawText(QRect(QPoint(20, cy - 26), size), Qt::AlignVCenter | Qt::TextSingleLine, text);
}

void CQuorelDlg::BringToFront() {
  // showNormal also restores a minimised or hidden window, so a tray "Open" or a second start's
  // request makes it visible.
  showNormal();
  raise();
  activateWindow();
}

void CQuorelDlg::CreateTrayIcon() {
  std::vector<CSystemTray::MenuItem> items;
  for (int id : TrayMenuCommands()) {
    // Id 0 gets empty text, and any id not matched gets "Exit". In TrayMenuCommands only
    // kCmdTrayExit reaches that last case.
    const char* text = id == 0                  ? ""
                       : id == kCmdTrayOpen     ? "Open"
                       : id == kCmdTrayUpdate   ? "Update"
                       : id == kCmdTrayFeedback ? "Feedback"
                       : id == kCmdTrayHelp     ? "Help"
                                                : "Exit";
    items.push_back({id, QString::fromLatin1(text)});
  }
  tray_.reset(new CSystemTray);
  tray_->SetMenu(items);
  (void)tray_->Create(nullptr, kTitle, windowIcon(), 128, false, QString(), QString(),
                      CSystemTray::kBalloonNone, 0);  // a failed add is retried by the tray
  tray_->SetTargetWindow(this);
}

// The tray menu's order; the zeros are the empty-text entries.
std::vector<int> CQuorelDlg::TrayMenuCommands() const {
  return {kCmdTrayOpen, 0, kCmdTrayUpdate, kCmdTrayFeedback, kCmdTrayHelp, 0, kCmdTrayExit};
}

bool CQuorelDlg::AnyChildDialogOpen() const {
  // Counts only the dialogs from kShare to kUpdate, so this relies on that enum range being
  // contiguous.
  for (int d = CDialogOpener::kShare; d <= CDialogOpener::kUpdate; ++d) {
    if (opener_->IsDialogOpen(static_cast<CDialogOpener::Dialog>(d))) return true;
  }
  return false;
}

void CQuorelDlg::ShowMessage(const QString& text) {
  opener_->MessageBox(this, text, QStringLiteral("Info"), CQoMessageBox::kStyleOk);
}

void CQuorelDlg::OnCommand(int id) {
  switch (id) {
    case kCmdTool: {
      std::vector<CDialogOpener::MenuItem> items = {
          {kCmdManualIp, QStringLiteral("Manual IP"), 492},
          {kCmdSetting, QStringLiteral("Setting"), 448},
          {kCmdFeedback, QStringLiteral("Feedback"), 445},
          {kCmdAbout, QStringLiteral("About us"), 444},
          {kCmdHelp, QStringLiteral("Help"), 446}};
      QPoint at = tool_ != nullptr ? tool_->mapToGlobal(QPoint(0, tool_->height() + 4)) : QPoint();
      // TrackMenu gives the chosen command id, or 0 when nothing is chosen; a chosen id is
      // dispatched through OnCommand again.
      const int chosen = opener_->TrackMenu(this, items, 42, at, QSize(120, 28));
      if (chosen != 0) OnCommand(chosen);
      break;
    }
    case kCmdMinimise:
      showMinimized();
      break;
    case kCmdClose:
      OnClose();
      break;
    case kCmdManualIp:
      opener_->OpenDialog(this, CDialogOpener::kManualIp, 0, QString());
      break;
    case kCmdSetting:
      opener_->OpenDialog(this, CDialogOpener::kSettings, 0, QString());
      if (page0_ != nullptr) page0_->GetList()->setFocus();
      break;
    case kCmdFeedback:
      // Only a second feedback dialog is refused here; the tray route below refuses while any
      // child dialog is open.
      if (!opener_->IsDialogOpen(CDialogOpener::kFeedback)) {
        opener_->OpenDialog(this, CDialogOpener::kFeedback, 0, QString());
        if (page0_ != nullptr) page0_->GetList()->setFocus();
      }
      break;
    case kCmdAbout:
      opener_->OpenDialog(this, CDialogOpener::kAbout, 0, version_);
      break;
    case kCmdHelp:
    case kCmdTrayHelp: {
      QString url;
      CRegisterKey key;
      // A missing option and an empty address get the same message.
      if (!key.ReadString(mirabel::kOptHelpUrl, &url) || url.isEmpty()) {
        ShowMessage(QStringLiteral("The address of the help page is not set."));
      } else if (!opener_->OpenUrl(url)) {
        ShowMessage(QStringLiteral("The help page could not be opened."));
      }
      break;
    }
    case kCmdTrayOpen:
      BringToFront();
      break;
    case kCmdTrayUpdate:
      // Ignored while any child dialog is open, so an update dialog never opens on top of another
      // one.
      if (!AnyChildDialogOpen()) opener_->OpenDialog(this, CDialogOpener::kUpdate, -1, QString());
      break;
    case kCmdTrayFeedback:
      if (!AnyChildDialogOpen()) opener_->OpenDialog(this, CDialogOpener::kFeedback, 0, QString());
      break;
    case kCmdTrayExit:
      // The tray's Exit ends the program without asking, whatever the exit mode.
      DestroyWindow();
      break;
    default:
      break;
  }
}

void CQuorelDlg::OnClose() {
  CRegisterKey key;
  const uint32_t exit_mode = key.ExitMode();
  // Exit mode 0 hides and 1 exits without asking. Any other value shows the close box, and 3
  // preselects exit. The box answers 1001 for minimise and 1087 for exit. Cancel (2) matches
  // neither, so the window stays.
  if (exit_mode == 0) {
    hide();
  } else if (exit_mode == 1) {
    DestroyWindow();
  } else {
    CQoCloseBox box(this);
    box.SetPreselection(exit_mode == 3 ? 1 : 0);
    const int answer = opener_->RunCloseBox(&box);
    if (answer == CQoCloseBox::kIdCancel) {
      hide();
    } else if (answer == CQoCloseBox::kIdOk) {
      DestroyWindow();
    }
  }
}

// Esc and other rejects hide the window instead of closing it.
void CQuorelDlg::reject() { hide(); }

void CQuorelDlg::DestroyWindow() {
  // Runs once. It stops the worker before anything else, so no update result is handled during
  // shutdown. The queued exitRequested then ends the event loop.
  if (destroyed_) return;
  worker_->Stop();
  QN_LOG_INFO("Destroy Window Ok!");
  destroyed_ = true;
  if (tray_ != nullptr) (void)tray_->RemoveIcon();  // the window goes either way
  hide();
  emit exitRequested();
}

void CQuorelDlg::StartAutoCheckUpdate() {
  // Runs only when SetAutoUpdate enabled it. The null requester makes a result open an update
  // dialog in OnWorkerResult.
  if (!auto_update_) return;
  worker_mode_ = CUpdateWorker::kAutoCheck;
  requester_ = nullptr;
  (void)worker_->Start(CUpdateWorker::kAutoCheck);  // false only while a run goes on
}

void CQuorelDlg::RequestCheck(QObject* requester) {
  StartWorker(CUpdateWorker::kUserCheck, requester);
}

void CQuorelDlg::RequestDownload(QObject* requester) {
  StartWorker(CUpdateWorker::kDownload, requester);
}

void CQuorelDlg::StartWorker(int mode, QObject* requester) {
  // A busy worker still answers the asking dialog: kCheckBusy for a check, kCheckFailed for a
  // download. The user also gets a wait message.
  if (worker_->IsRunning()) {
    if (requester != nullptr) {
      emit checkAnswered(requester,
                         mode == CUpdateWorker::kUserCheck ? CCheckUpDate::kCheckBusy
                                                           : CCheckUpDate::kCheckFailed,
                         worker_->found_version(), QString());
    }
    ShowMessage(QStringLiteral("Checking update, please wait"));
    return;
  }
  worker_mode_ = mode;
  requester_ = requester;
  (void)worker_->Start(worker_mode_);  // no run goes on: it starts
}

void CQuorelDlg::LinkUpdateDialog(CCheckUpDate* dialog) {
  // Queued both ways: a request is taken up, and its answer shown, once the
  // window that sent it has finished what it is doing. A dialog gone before
  // its request is taken up asks as no one.
  const QPointer<QObject> requester(dialog);
  // A dialog opened to show a check's answer shows its release notes.
  dialog->SetReleaseNotes(answer_notes_);
  // Cleared so the notes go to only the one dialog opened for that answer.
  answer_notes_.clear();
  connect(dialog, &CCheckUpDate::checkRequested, this,
          [this, requester] { RequestCheck(requester); }, Qt::QueuedConnection);
  connect(dialog, &CCheckUpDate::downloadRequested, this,
          [this, requester] { RequestDownload(requester); }, Qt::QueuedConnection);
  connect(
      this, &CQuorelDlg::checkAnswered, dialog,
      [dialog](QObject* to, CCheckUpDate::CheckResult result, const QString& version,
               const QString& notes) {
        // checkAnswered reaches every linked dialog, so each one acts only on answers addressed to
        // it.
        if (to != dialog) return;
        dialog->SetReleaseNotes(notes);
        dialog->OnCheckResult(result, version);
      },
      Qt::QueuedConnection);
  connect(
      this, &CQuorelDlg::downloadAnswered, dialog,
      [dialog](QObject* to, CCheckUpDate::DownloadResult result, const QString& package_path,
               int reason) {
        if (to == dialog) dialog->OnDownloadResult(result, package_path, reason);
      },
      Qt::QueuedConnection);
}

void CQuorelDlg::OnWorkerResult(int message, int code, int reason) {
  const bool check = message == MainWindowEvent::kCheckResult;
  // A check's release notes go to the dialog that shows its answer, once.
  const QString notes = check ? worker_->TakeReleaseNotes() : QString();
  // With no requester, for example after an automatic check or when the asking dialog was already
  // gone, the result opens an update dialog instead.
  if (opener_->IsDialogOpen(CDialogOpener::kUpdate) && requester_ != nullptr) {
    if (check) {
      emit checkAnswered(requester_, static_cast<CCheckUpDate::CheckResult>(code),
                         worker_->found_version(), notes);
    } else {
      emit downloadAnswered(requester_, static_cast<CCheckUpDate::DownloadResult>(code),
                            worker_->package_path(), reason != 0 ? reason : -1);
    }
  } else {
    // Set around OpenDialog so that LinkUpdateDialog, if the opener calls it for the new dialog,
    // hands these notes over.
    answer_notes_ = notes;
    opener_->OpenDialog(this, CDialogOpener::kUpdate,
                        check ? code : CDialogOpener::DownloadResultArg(code, reason),
                        check ? worker_->found_version() : worker_->package_path());
    answer_notes_.clear();
  }
}

bool CQuorelDlg::event(QEvent* event) {
  if (event->type() == KernelEvent::kType) {
    auto* e = static_cast<KernelEvent*>(event);
    // Example: param 3 with balloon tips on gives the balloon "3 file update". Every KernelEvent
    // is consumed, shown or not.
    if (e->code() == KernelEvent::kFilesUpdated && e->param() > 0 && balloon_tips_) {
      last_balloon_ = QStringLiteral("%1 file update").arg(e->param());
      // Without a tray host no balloon shows; nothing else to do then.
      if (tray_ != nullptr) {
        // False when the host shows none: the same case.
        (void)tray_->ShowBalloon(last_balloon_, kTitle, CSystemTray::kBalloonNone, 30);
      }
    }
    return true;
  }
  if (event->type() == CQoCommandEvent::EventType()) {
    OnCommand(static_cast<CQoCommandEvent*>(event)->GetCommandId());
    return true;
  }
  if (event->type() == MainWindowEvent::kType) {
    auto* e = static_cast<MainWindowEvent*>(event);
    switch (e->message()) {
      case MainWindowEvent::kSyncToLocal:
        // The sync page owns it: a joined sync shows there at once.
        opener_->OpenDialog(page0_ != nullptr ? static_cast<QWidget*>(page0_) : this,
                            CDialogOpener::kSyncToLocal, -1, QString());
        break;
      case MainWindowEvent::kCheckResult:
      case MainWindowEvent::kUpdateResult:
        // Results arriving after DestroyWindow are dropped.
        if (!destroyed_) {
          OnWorkerResult(e->message(), static_cast<int>(e->wparam()), static_cast<int>(e->value()));
        }
        break;
      case MainWindowEvent::kBalloonOption:
        balloon_tips_ = e->value() != 0;
        break;
      default:
        break;
    }
    return true;
  }
  return CQoDialog::event(event);
}
