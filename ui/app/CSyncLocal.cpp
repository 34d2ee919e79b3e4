/*
 * Builds and runs the sync-to-local dialog. OnInitDialog asks the kernel whether the sync given by
 * SetSyncId belongs to someone else and hides the permission choices for such a shared sync. OnOK
 * checks the folder in order: it must be given, it must exist, and it must not already root a
 * tree. Join then creates the sync when needed, the tree, the favourite and the permission. The
 * refresh event is posted and the dialog closed only when Join returns an empty message.
 */
#include "ui/app/CSyncLocal.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMargins>
#include <QPainter>

#include "kernel/IQuorelKernel.h"
#include "kernel/utils/Log.h"
#include "ui/app/DialogMessage.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kTitleIcon = 319;

// Labels take their colour through the palette and draw over the dialog's painted background.
QLabel* MakeStatic(QWidget* parent, const QString& text, const QRect& rect, unsigned colour) {
  QLabel* label = new QLabel(text, parent);
  label->setGeometry(rect);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QoColor(colour));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

// Push buttons are not auto-default, so none becomes the default button that Enter presses.
CQoButton* MakePush(QWidget* parent, const QString& text, const QImage* back, QWidget* owner) {
  CQoButton* b = new CQoButton(text, parent);
  b->SetButtonType(CQoButton::kPush);
  b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, QStringLiteral("PNG"),
               nullptr);
  b->SetParentBackground(back, owner);
  b->setAutoDefault(false);
  return b;
}

CQoButton* MakeChoice(QWidget* parent, const QString& text, const QImage* back, QWidget* owner) {
  CQoButton* b = new CQoButton(text, parent);
  b->SetButtonType(CQoButton::kRadio);
  b->SetCheckImages(qolook::kRadioUnchecked, qolook::kRadioUncheckedHover, qolook::kRadioChecked,
                    qolook::kRadioCheckedHover, QStringLiteral("PNG"));
  b->SetParentBackground(back, owner);
  // Auto-exclusive among siblings: checking one of the two choices unchecks the other.
  b->setAutoExclusive(true);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

CSyncLocal::CSyncLocal(QWidget* parent) : CQoDialog(parent) {}

CSyncLocal::~CSyncLocal() = default;

bool CSyncLocal::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  // A missing image is told to the skin watcher and draws nothing.
  (void)band_.LoadFromResource(qolook::kTitleBandImage, QStringLiteral("PNG"));
  (void)icon_.LoadFromResource(kTitleIcon, QStringLiteral("PNG"));
  resize(400, 265);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  // Without a kernel, for a new sync (id below 0), or when the query fails, shared_ stays false
  // and the choices are shown.
  if (kernel_ != nullptr && sync_id_ >= 0) {
    qn::SyncInfo info;
    if (kernel_->QuerySyncInfo(sync_id_, &info) == qn::ERR_SUCCESS) shared_ = !info.creator.is_mine;
  }

  // Buttons are placed from the bottom-right corner: at 400 by 265, Cancel sits at (304, 225) and
  // OK at (208, 225).
  const int cx = width(), cy = height();
  cancel_ = MakePush(this, QStringLiteral("Cancel"), BackBuffer(), this);
  cancel_->setGeometry(cx - 96, cy - 40, 80, 28);
  connect(cancel_, &QPushButton::clicked, this, &CSyncLocal::reject);
  ok_ = MakePush(this, QStringLiteral("OK"), BackBuffer(), this);
  ok_->setGeometry(cx - 192, cy - 40, 80, 28);
  connect(ok_, &QPushButton::clicked, this, &CSyncLocal::OnOK);
  browse_ = MakePush(this, QStringLiteral("Browse"), BackBuffer(), this);
  browse_->setGeometry(294, 120, 80, 28);
  connect(browse_, &QPushButton::clicked, this, &CSyncLocal::OnBrowse);

  read_write_ = MakeChoice(this, QStringLiteral("ReadWrite"), BackBuffer(), this);
  read_write_->setGeometry(45, 159, 80, 16);
  read_only_ = MakeChoice(this, QStringLiteral("Read Only"), BackBuffer(), this);
  read_only_->setGeometry(134, 159, 80, 16);
  // Read-write is the default; for a shared sync the choices stay hidden and Join sets no
  // permission.
  read_write_->setChecked(true);
  read_write_->setVisible(!shared_);
  read_only_->setVisible(!shared_);

  const QMargins margins(3, 3, 3, 3);
  edit_ = new CQoEdit(this);
  edit_->SetBorderImage(qolook::kEditBorder, QStringLiteral("PNG"), &margins);
  edit_->SetHoverBorderImage(qolook::kEditBorderHover, QStringLiteral("PNG"), &margins);
  edit_->SetParentBackground(BackBuffer(), this);
  edit_->setGeometry(44, 122, 237, 23);
  MakeStatic(this, QStringLiteral("Sync files to local folder automatically"), QRect(44, 54, 300, 18),
             qolook::kSecondaryText);
  MakeStatic(this, QStringLiteral("Select a local folder："), QRect(44, 94, 128, 20), qolook::kBodyText);
  return true;
}

// The title is placed at its baseline by adding the font ascent to kTitleTextY.
void CSyncLocal::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, qolook::kTitleBandHeight));
  icon_.DrawStretched(p, QRect(12, 8, 16, 16));
  DrawSideBorders(p, cx, cy, QoColor(qolook::kFrameLine));
  p->setFont(GetLargeFont());
  p->setPen(QoColor(qolook::kTitleText));
  p->drawText(QPoint(qolook::kTitleTextX, qolook::kTitleTextY + p->fontMetrics().ascent()),
              QStringLiteral("Sync to local"));
}

void CSyncLocal::OnBrowse() {
  const QString chosen = mirabel::BrowseForFolder(this);
  if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return;
  folder_ = chosen;
  edit_->SetText(chosen);
}

void CSyncLocal::OnOK() {
  // While the edit shows its placeholder its text counts as empty, so the placeholder is never
  // taken for a path.
  folder_ = edit_->IsPlaceholderShown() ? QString() : edit_->GetText();
  QString message;
  if (folder_.isEmpty()) {
    message = QStringLiteral("Please select local folder");
  } else if (!QFileInfo(folder_).isDir()) {
    message = QStringLiteral("Path not exist");
  } else if (mirabel::IsSyncTreeRoot(kernel_, QDir::cleanPath(folder_))) {
    message = QStringLiteral("The folder is already synced");
  } else {
    // Join gets the path with forward slashes and no redundant separators or dots; an empty result
    // means success.
    message = Join(QDir::cleanPath(QDir::fromNativeSeparators(folder_)));
  }
  if (!message.isEmpty()) {
    (void)mirabel::ShowDialogMessage(this, message);  // an OK box: its answer says nothing
    return;
  }
  // notify_ is a QPointer, so a window destroyed in the meantime reads as null and no event is
  // posted.
  if (notify_ != nullptr) {
    QCoreApplication::postEvent(notify_, new MainWindowEvent(MainWindowEvent::kRefreshList, 0));
  }
  // Reached only when every check and Join passed; each message above leaves the dialog open.
  accept();
}

QString CSyncLocal::Join(const QString& root) {
  if (kernel_ == nullptr) return QStringLiteral("Unknow error!");
  const QByteArray utf8 = root.toUtf8();
  int sync_id = sync_id_;
  bool created_here = false;
  // With no sync id, a new sync named by GetPathTail of the root is created, and its id is used
  // for the tree.
  if (sync_id < 0) {
    qn::SyncInfo sync;
    const qn::err_t err = kernel_->CreateSync(mirabel::GetPathTail(root).toUtf8().constData(), &sync);
    if (err != qn::ERR_SUCCESS) {
      QN_LOG_ERROR("Creating a sync failed : %d", static_cast<int>(err));
      return QStringLiteral("Unknow error!");
    }
    sync_id = sync.sync_id;
    created_here = true;
  }
  qn::TreeInfo tree;
  const qn::err_t err = kernel_->CreateTree(sync_id, utf8.constData(), &tree);
  if (err != qn::ERR_SUCCESS) {
    // The sync made for this folder goes again: no sync without a tree is left.
    if (created_here && kernel_->DestroySync(sync_id) != qn::ERR_SUCCESS) {
      QN_LOG_ERROR("Removing sync %d after its tree failed did not succeed", sync_id);
    }
    // Kernel codes map to the messages OnOK shows; any other code gives the generic error text.
    switch (err) {
      case qn::ERR_DIR_NOENT: return QStringLiteral("Path not exist");
      case qn::ERR_TREE_EXIST: return QStringLiteral("The folder is already synced");
      case qn::ERR_TREE_NOENT: return QStringLiteral("Unknow Error");
      default: return QStringLiteral("Unknow error!");
    }
  }
  // Failures of these two are not shown: the tree exists and the page is
  // refreshed all the same.
  (void)kernel_->AddFavorite(tree.tree_id, "/");
  // For the user's own sync the permission follows the choice: read-only gives kPermReadOnly,
  // otherwise kPermReadWrite.
  if (!shared_) {
    (void)kernel_->SetSyncPerm(sync_id, read_only_->isChecked() ? kPermReadOnly : kPermReadWrite);
  }
  return QString();
}
