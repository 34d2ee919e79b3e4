/*
 * Drives the "check for updates" dialog through its states, held in mode_. In kModeCheck,
 * OnInitDialog emits checkRequested and DrawClient animates the busy image. Another part answers
 * through OnCheckResult, which shows the offer or a state text. The Update button emits
 * downloadRequested, and OnDownloadResult reports the package path and the refusal reason. OK then
 * starts the updater program found beside this program, passing it the package path and the
 * offered version, and closes the dialog. OnInitDialog can also open straight onto a stored check
 * or download result.
 */
#include "ui/app/CCheckUpDate.h"

#include <spawn.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "ui/app/CAutoUpdater.h"
#include "ui/app/UiUtils.h"
#include "ui/common/InstanceLock.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CUpdateStatic.h"
#include "ui/kit/QoLook.h"

// The process environment, passed unchanged to the spawned updater.
extern char** environ;

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kTitleIcon = 318;
constexpr unsigned kBusyGif = 249;
constexpr unsigned kCentreLogo = 182;
constexpr unsigned kButtonNormal = 176;
constexpr unsigned kButtonHover = 334;
constexpr int kWidth = 400;
constexpr int kHeight = 250;
constexpr int kButtonY = 200;
constexpr int kTextLeft = 20;
constexpr int kTextRight = kWidth - 20;
constexpr int kOfferTop = 42;
constexpr int kLineHeight = 20;
constexpr int kStateTop = 160;

// |reason| is a CAutoUpdater result. Only a missing key and a bad signature get their own text;
// every other reason reads "Update failed".
QString RefusalText(int reason) {
  switch (reason) {
    case CAutoUpdater::kNoKey:
      return QStringLiteral(
          "A new version is available, but no update signing key is set, so it cannot be "
          "installed");
    case CAutoUpdater::kBadSignature:
      return QStringLiteral("Update refused: the download does not match its signature");
    default:
      return QStringLiteral("Update failed");
  }
}

}  // namespace

CCheckUpDate::CCheckUpDate(QWidget* parent) : CQoDialog(parent) {
  setObjectName(QStringLiteral("QoUpdateDlg"));
  setWindowTitle(QStringLiteral("QoUpdateDlg"));
  // The updater is looked for in the folder of this program's own file.
  updater_path_ = QDir(QFileInfo(mirabel::GetModulePath()).absolutePath())
                      .filePath(QString::fromLatin1(mirabel::kUpdaterFileName));
}

CCheckUpDate::~CCheckUpDate() = default;

bool CCheckUpDate::OnInitDialog() {
  CQoDialog::OnInitDialog();
  band_.LoadFromResource(kBandImage, QStringLiteral("PNG"));
  title_icon_.LoadFromResource(kTitleIcon, QStringLiteral("PNG"));
  busy_.LoadFromResource(kBusyGif, QStringLiteral("GIF"));
  logo_.LoadFromResource(kCentreLogo, QStringLiteral("PNG"));
  resize(kWidth, kHeight);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  auto make_label = [this](const QString& text) {
    auto* label = new QLabel(text, this);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->hide();
    return label;
  };
  // An offer: the new version and the running one above the release notes.
  new_version_ = make_label(QStringLiteral("New version available:"));
  // Sized to its text first, so the bold version line can start 5 px after its right edge.
  new_version_->adjustSize();
  new_version_->setGeometry(kTextLeft, kOfferTop, new_version_->width(), kLineHeight);
  offered_line_ = make_label(QString());
  QFont bold = offered_line_->font();
  bold.setBold(true);
  offered_line_->setFont(bold);
  offered_line_->setGeometry(new_version_->geometry().right() + 5, kOfferTop,
                             kTextRight - new_version_->geometry().right() - 5, kLineHeight);
  current_line_ = make_label(QString());
  current_line_->setGeometry(kTextLeft, kOfferTop + kLineHeight, kTextRight - kTextLeft,
                             kLineHeight);
  picture_ = make_label(QString());
  picture_->setGeometry(176, 109, 48, 48);
  // Long texts (a refused update says why) wrap onto a second line within
  // the window instead of running out of it.
  state_ = new QLabel(this);
  state_->setAttribute(Qt::WA_TranslucentBackground);
  state_->setAlignment(Qt::AlignCenter);
  state_->setWordWrap(true);
  // 160 to 198: the state text ends 2 px above the buttons.
  state_->setGeometry(kTextLeft, kStateTop, kTextRight - kTextLeft, kButtonY - 2 - kStateTop);

  auto make_button = [this](const QString& text, int id) {
    auto* b = new CQoButton(text, this);
    b->setObjectName(QString::number(id));
    b->SetImages(kButtonNormal, kButtonHover, 0, 0, QStringLiteral("PNG"), nullptr);
    b->SetButtonType(0);
    b->SetSize(74, 26);
    // Every button sits at the same spot, x (400 - 74) / 2 = 163 and y 200, so the result handlers
    // hide and show them to pick the one visible.
    b->move((kWidth - 74) / 2, kButtonY);
    return b;
  };
  cancel_ = make_button(QStringLiteral("Cancel"), qolook::kIdCancel);
  connect(cancel_, &QAbstractButton::clicked, this, &CCheckUpDate::reject);
  update_ = make_button(QStringLiteral("Update"), kIdUpdate);
  connect(update_, &QAbstractButton::clicked, this, &CCheckUpDate::OnUpdate);
  update_->hide();
  ok_ = make_button(QStringLiteral("OK"), kIdOkButton);
  connect(ok_, &QAbstractButton::clicked, this, &CCheckUpDate::OnOk);
  ok_->hide();

  notes_ = new CUpdateStatic(this);
  // Below the two version lines: 42 + 2 * 20 + 4 = 86, leaving 200 - 6 - 86 = 108 px above the
  // buttons.
  const int notes_top = kOfferTop + 2 * kLineHeight + 4;
  notes_->setGeometry(kTextLeft, notes_top, kTextRight - kTextLeft, kButtonY - 6 - notes_top);
  notes_->hide();

  current_version_ = mirabel::GetProductVersionString();
  current_line_->setText(QStringLiteral("Current version：%1").arg(current_version_));
  state_->setText(
      QStringLiteral("Current version %1, checking for update...").arg(current_version_));
  state_->show();

  // In kModeCheck the dialog asks for a check as soon as it opens. The result modes show a
  // result_code_ that was stored before the dialog opened.
  if (mode_ == kModeCheck) {
    emit checkRequested();
  } else if (mode_ == kModeCheckResult) {
    ShowCheckResult(result_code_);
  } else if (mode_ == kModeDownloadResult) {
    ShowDownloadResult(result_code_);
  }
  return true;
}

void CCheckUpDate::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, 34));
  title_icon_.DrawStretched(p, QRect(12, 8, 16, 16));
  const QColor edge = QoColor(0x8E8E8E);
  p->fillRect(0, 34, 1, cy - 34, edge);
  p->fillRect(cx - 1, 34, 1, cy - 34, edge);
  p->fillRect(0, cy - 1, cx, 1, edge);
  p->setPen(Qt::white);
  QRect title(36, 7, cx - 36 - 40, 20);
  p->drawText(title, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(QStringLiteral("Check for updates"), Qt::ElideRight,
                                          title.width()));
  // The busy animation is drawn only while a check is under way; OnCheckResult unloads it and
  // leaves kModeCheck, so it stops on the next paint. The logo is drawn 32 x 32 over the
  // animation's centre, (cx / 2, cy / 2 + 10).
  if (mode_ == kModeCheck && !busy_.IsInvalid()) {
    QRect anim(0, 0, busy_.GetWidth(), busy_.GetHeight());
    anim.moveCenter(QPoint(cx / 2, cy / 2 + 10));
    busy_.StartGifAnimation(this, anim);
    busy_.DrawAnimationFrame(p);
    QRect centre(0, 0, 32, 32);
    centre.moveCenter(anim.center());
    logo_.DrawStretched(p, centre);
  }
}

void CCheckUpDate::CentreState(const QString& text) {
  state_->setText(text);
  state_->show();
  picture_->show();
}

void CCheckUpDate::ShowCheckResult(int code) {
  switch (code) {
    case kCheckNewer:
      offered_line_->setText(version_);
      // An offer shows the offered version, the running one and the release notes in place of the
      // state text, with Update instead of Cancel.
      for (QLabel* line : {new_version_, offered_line_, current_line_}) line->show();
      notes_->SetWindowText(release_notes_);
      notes_->show();
      state_->hide();
      cancel_->hide();
      update_->show();
      break;
    case kCheckUpToDate:
      CentreState(QStringLiteral("Mirabel is already the latest version"));
      cancel_->setText(QStringLiteral("Ok"));
      cancel_->show();
      break;
    case kCheckFailed:
      CentreState(QStringLiteral("Check update failed"));
      break;
    // A busy check, or any unknown code, closes the dialog with no message.
    case kCheckBusy:
    default:
      accept();
      break;
  }
}

void CCheckUpDate::ShowDownloadResult(int code) {
  notes_->hide();
  switch (code) {
    case kDownloaded:
      CentreState(QStringLiteral("Please Enter ok, install new version of mirabel"));
      update_->hide();
      ok_->show();
      break;
    case kDownloadFailed:
      CentreState(RefusalText(download_reason_));
      update_->setText(QStringLiteral("Retry"));
      // Without a key a retry cannot succeed.
      update_->setVisible(download_reason_ != CAutoUpdater::kNoKey);
      break;
    // Any code but the two above closes the dialog.
    default:
      accept();
      break;
  }
}

void CCheckUpDate::OnCheckResult(CheckResult result, const QString& version) {
  busy_.Unload();
  // Cancel is hidden before the result shows, so only the up-to-date case brings it back (as
  // "Ok").
  cancel_->hide();
  mode_ = kModeCheckResult;
  version_ = version;
  ShowCheckResult(result);
  update();
}

void CCheckUpDate::OnDownloadResult(DownloadResult result, const QString& package_path,
                                    int reason) {
  // The path and the reason are stored before the texts are chosen, since ShowDownloadResult reads
  // both.
  package_path_ = package_path;
  download_reason_ = reason;
  ShowDownloadResult(result);
}

void CCheckUpDate::OnUpdate() {
  emit downloadRequested();
  picture_->show();
  state_->setText(QStringLiteral("Is updating，please wait..."));
  state_->show();
  offered_line_->hide();
  current_line_->hide();
  new_version_->hide();
  update_->hide();
  // Leaving kModeCheck keeps DrawClient from restarting the busy animation while the download
  // runs.
  mode_ = kModeCheckResult;
  update();
}

void CCheckUpDate::OnOk() {
  pid_t pid = 0;
  // An updater that cannot start leaves this program running as it is.
  (void)StartUpdater(updater_path_, package_path_, version_, &pid);
  accept();
}

bool CCheckUpDate::StartUpdater(const QString& updater, const QString& package,
                                const QString& version, pid_t* pid) {
  QFileInfo updater_info(updater);
  // Nothing is started unless the updater is an executable file and the package is an existing
  // file; an empty package path is refused before the file is looked up.
  if (!updater_info.isFile() || !updater_info.isExecutable()) return false;
  if (package.isEmpty() || !QFileInfo(package).isFile()) return false;
  QByteArray u = QFile::encodeName(updater);
  QByteArray p = QFile::encodeName(package);
  QByteArray v = version.toUtf8();
  // The arguments are the updater's own path, the package and the version; the byte arrays live
  // until posix_spawn returns, and data() gives the non-const char* that argv needs.
  char* argv[] = {u.data(), p.data(), v.data(), nullptr};
  // posix_spawn returns 0 once the child starts, with its id stored in *pid. The child is not
  // waited for.
  return posix_spawn(pid, u.constData(), nullptr, nullptr, argv, environ) == 0;
}

// These accessors give empty text or false when the widgets do not exist yet, before OnInitDialog
// has run.
QString CCheckUpDate::StateText() const { return state_ ? state_->text() : QString(); }
bool CCheckUpDate::IsStateShown() const { return state_ && !state_->isHidden(); }
bool CCheckUpDate::IsNotesShown() const { return notes_ && !notes_->isHidden(); }
QString CCheckUpDate::NotesText() const { return notes_ ? notes_->GetWindowText() : QString(); }
QString CCheckUpDate::OfferedVersionText() const {
  return offered_line_ != nullptr && !offered_line_->isHidden() ? offered_line_->text() : QString();
}

// Maps the ids the buttons were made with to the buttons; an unknown id gives nullptr.
CQoButton* CCheckUpDate::button(int id) const {
  switch (id) {
    case qolook::kIdCancel:
      return cancel_;
    case kIdUpdate:
      return update_;
    case kIdOkButton:
      return ok_;
    default:
      return nullptr;
  }
}
