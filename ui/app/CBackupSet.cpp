/*
 * Builds and runs the preferences dialog for one backup pair from the BackupPrefsInput fields,
 * which must be set before OnInitDialog lays out the widgets. The Change button only updates the
 * shown destination, and the Auto/Manual combo or the hour/minute combos only hold a choice. On
 * OK, OnOK applies both through the kernel: ChangeFolder moves the content with MoveFolderContent
 * and then calls SetTreeRoot, and SetSyncMode stores the way. DrawClient paints the title band,
 * the icon, the title and a separator after each of the three section headings kept in labels_.
 */
#include "ui/app/CBackupSet.h"

#include <algorithm>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMargins>
#include <QPainter>

#include "kernel/IQuorelKernel.h"
#include "kernel/utils/Log.h"
#include "ui/app/DialogMessage.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoComboBox.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kIcon = 365;
constexpr unsigned kLabelColour = 0xCE9742;
constexpr unsigned kComboArrow = 453;

// Makes a label with a translucent background, so the dialog's own painting shows behind the text,
// and with its text colour set through the WindowText palette role.
QLabel* MakeStatic(QWidget* parent, const QString& text, const QRect& rect, unsigned colour) {
  QLabel* label = new QLabel(text, parent);
  label->setGeometry(rect);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QoColor(colour));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

// Turns exclusive left, top, right and bottom edges into a QRect, whose corner points are
// inclusive; Ltrb(33, 47, 173, 67) is 140 by 20 px at (33, 47).
QRect Ltrb(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

CQoComboBox* MakeCombo(QWidget* parent, const QImage* back, QWidget* owner) {
  const QMargins margins(3, 3, 3, 3);
  CQoComboBox* box = new CQoComboBox(parent);
  box->SetImages(qolook::kEditBorder, qolook::kEditBorderHover, qolook::kEditBorderHover,
                 QStringLiteral("PNG"), &margins);
  box->SetArrowImage(kComboArrow, QStringLiteral("PNG"));
  box->SetParentBackground(back, owner);
  return box;
}

CQoButton* MakePush(QWidget* parent, const QString& text, const QImage* back, QWidget* owner) {
  const QMargins margins(3, 3, 3, 3);
  CQoButton* b = new CQoButton(text, parent);
  b->SetButtonType(CQoButton::kPush);
  b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, QStringLiteral("PNG"),
               &margins);
  b->SetParentBackground(back, owner);
  // Keeps a focused button from turning into the dialog's default button, so Enter does not press
  // it.
  b->setAutoDefault(false);
  return b;
}

// A function-local static, so the text is built once on first use and a reference to it stays
// valid.
const QString& ChangeFailed() {
  static const QString text = QStringLiteral("Failed to change backup folder !");
  return text;
}

}  // namespace

CBackupSet::CBackupSet(QWidget* parent) : CQoDialog(parent) {}

CBackupSet::~CBackupSet() = default;

QString CBackupSet::DeviceLabel(bool is_local, const std::string& device_name) {
  return is_local ? QStringLiteral("Local Device") : QString::fromStdString(device_name);
}

bool CBackupSet::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  // A missing image is told to the skin watcher and draws nothing.
  (void)band_.LoadFromResource(qolook::kTitleBandImage, QStringLiteral("PNG"));
  (void)icon_.LoadFromResource(kIcon, QStringLiteral("PNG"));
  resize(520, 273);
  // An empty title falls back here, before DrawClient first reads it.
  if (title.isEmpty()) title = QStringLiteral("Preferences");
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);
  // Read after resize, so the OK and Cancel positions below come from 520 x 273: OK at (424, 233)
  // and Cancel at (328, 233).
  const int cx = width(), cy = height();

  labels_[0] = MakeStatic(this, QStringLiteral("Backup Source Folder"), Ltrb(33, 47, 173, 67), kLabelColour);
  QLabel* src = MakeStatic(this, src_path, Ltrb(33, 73, 342, 93), qolook::kBodyText);
  src->setToolTip(src_path);
  QLabel* src_dev = MakeStatic(this, src_device, Ltrb(368, 73, 448, 93), qolook::kBodyText);
  src_dev->setToolTip(src_device);
  labels_[1] = MakeStatic(this, QStringLiteral("Backup Destination Folder"), Ltrb(33, 102, 186, 122),
                          kLabelColour);
  dst_label_ = MakeStatic(this, dst_path, Ltrb(33, 130, 342, 150), qolook::kBodyText);
  dst_label_->setToolTip(dst_path);
  dst_device_label_ = MakeStatic(this, dst_device, Ltrb(368, 130, 448, 150), qolook::kBodyText);
  dst_device_label_->setToolTip(dst_device);
  change_ = MakePush(this, QStringLiteral("Change"), BackBuffer(), this);
  change_->setGeometry(417, 125, 70, 26);
  if (folder_changeable) {
    // The label ends 4 px before the Change button, as wide as its text
    // (never reaching into the path before it).
    const int right = change_->x() - 4;
    // right is 417 - 4 = 413, and the width is capped at 413 - 346 = 67 px, so the label never
    // starts left of x 346 and stays clear of the path label that ends at 342.
    const int w = std::min(qolist::TextWidth(font(), dst_device), right - 346);
    dst_device_label_->setGeometry(right - w, 130, w, 20);
  }
  change_->setVisible(folder_changeable);
  connect(change_, &QPushButton::clicked, this, &CBackupSet::OnChangeFolder);

  labels_[2] = MakeStatic(this, QStringLiteral("Backup ways"), Ltrb(33, 159, 122, 179), kLabelColour);
  way_ = MakeCombo(this, BackBuffer(), this);
  way_->setGeometry(33, 185, 75, 25);
  way_->addItem(QStringLiteral("Auto"));
  way_->addItem(QStringLiteral("Manual"));
  // Only modes 0 and 1 have an entry; any other mode, timed included, leaves no entry selected
  // (-1), and OnOK reads that -1 as "keep the stored mode".
  way_->setCurrentIndex(sync_mode == 0 || sync_mode == 1 ? sync_mode : -1);
  way_->setVisible(way_editable);
  // Shown when the way cannot be edited. Every mode but 0 reads "Manual", the timed mode 2
  // included.
  way_text_ = MakeStatic(this, sync_mode == 0 ? QStringLiteral("Auto") : QStringLiteral("Manual"),
                         Ltrb(33, 184, 122, 204), qolook::kBodyText);
  way_text_->setVisible(!way_editable);
  connect(way_, qOverload<int>(&QComboBox::currentIndexChanged), this, &CBackupSet::OnWaySelChange);

  hour_ = MakeCombo(this, BackBuffer(), this);
  hour_->setGeometry(118, 185, 50, 25);
  hour_label_ = MakeStatic(this, QStringLiteral("h"), QRect(172, 188, 14, 20), qolook::kBodyText);
  minute_ = MakeCombo(this, BackBuffer(), this);
  minute_->setGeometry(190, 185, 50, 25);
  minute_label_ = MakeStatic(this, QStringLiteral("min"), QRect(244, 188, 30, 20), qolook::kBodyText);
  for (int h = 0; h < 24; ++h) hour_->addItem(QString::number(h));
  for (int m = 0; m < 60; ++m) minute_->addItem(QString::number(m));
  // sync_time is seconds after midnight: 45000 gives hour 45000 / 3600 = 12 and minute (45000 %
  // 3600) / 60 = 30. The % 24 keeps the hour index within the 24 entries.
  const bool timed = sync_mode == 2 && sync_time >= 0;
  hour_->setCurrentIndex(timed ? (sync_time / 3600) % 24 : 0);
  minute_->setCurrentIndex(timed ? (sync_time % 3600) / 60 : 0);
  for (QWidget* w : {static_cast<QWidget*>(hour_), static_cast<QWidget*>(minute_),
                     static_cast<QWidget*>(hour_label_), static_cast<QWidget*>(minute_label_)}) {
    w->setVisible(sync_mode == 2);
  }

  MakeStatic(this, status_text, Ltrb(25, 243, 220, 263), qolook::kBodyText);
  ok_ = MakePush(this, QStringLiteral("OK"), BackBuffer(), this);
  ok_->setGeometry(cx - 96, cy - 40, 80, 28);
  connect(ok_, &QPushButton::clicked, this, &CBackupSet::OnOK);
  cancel_ = MakePush(this, QStringLiteral("Cancel"), BackBuffer(), this);
  cancel_->setGeometry(cx - 192, cy - 40, 80, 28);
  cancel_->hide();
  connect(cancel_, &QPushButton::clicked, this, &CBackupSet::reject);
  return true;
}

void CBackupSet::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, qolook::kTitleBandHeight));
  icon_.DrawStretched(p, QRect(0, 0, 36, 33));
  DrawSideBorders(p, cx, cy, QoColor(qolook::kFrameLine));
  p->setFont(GetLargeFont());
  p->setPen(QoColor(qolook::kTitleText));
  const QRect title_rect(qolook::kTitleTextX, qolook::kTitleTextY, std::max(0, cx - 36 - 40), 20);
  p->drawText(title_rect, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(title, Qt::ElideRight, title_rect.width()));
  p->setPen(QoColor(qolook::kSeparatorBackup));
  // The separator starts 5 px after the end of the heading's text and runs to 30 px from the right
  // edge, at the heading's vertical centre; unset slots are skipped.
  for (QLabel* label : labels_) {
    if (label == nullptr) continue;
    const QRect r = label->geometry();
    const int x = r.x() + label->fontMetrics().horizontalAdvance(label->text()) + 5;
    const int y = r.center().y();
    p->drawLine(x, y, cx - 30, y);
  }
}

QString CBackupSet::GetShownDestination() const { return dst_label_->text(); }

void CBackupSet::SetShownDestination(const QString& path) {
  // The label is left as it is, so OnOK sees no change and moves nothing.
  if (path.isEmpty() || !QFileInfo(path).isDir()) return;  // a pick that does not exist is ignored
  dst_label_->setText(path);
  dst_label_->setToolTip(path);
}

void CBackupSet::OnChangeFolder() { SetShownDestination(mirabel::BrowseForFolder(this)); }

void CBackupSet::OnWaySelChange(int index) {
  const bool timed = index == 2;
  hour_->setVisible(timed);
  minute_->setVisible(timed);
  hour_label_->setVisible(timed);
  minute_label_->setVisible(timed);
}

bool CBackupSet::MoveFolderContent(const QString& from, const QString& to, QString* why) {
  const QString old_root = QDir::cleanPath(from), new_root = QDir::cleanPath(to);
  if (!QFileInfo(old_root).isDir()) {
    *why = QStringLiteral("The backup folder %1 is gone").arg(old_root);
    return false;
  }
  if (!QFileInfo(new_root).isDir()) {
    *why = QStringLiteral("The folder %1 is gone").arg(new_root);
    return false;
  }
  // The "/" keeps a sibling such as /a/bc from counting as inside /a/b. Equal folders are refused
  // too, since moving a folder's entries onto themselves has no target.
  if (new_root == old_root || new_root.startsWith(old_root + QLatin1Char('/'))) {
    *why = QStringLiteral("The new folder lies inside the backup folder");
    return false;
  }
  // Hidden and system entries are listed too, so nothing stays behind. "." and ".." are left out.
  const QStringList names =
      QDir(old_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // All clashes are checked before anything moves, so this refusal changes nothing. A dangling
  // symlink does not "exist" to QFileInfo::exists, which follows links, so isSymLink catches it
  // separately.
  for (const QString& name : names) {
    if (QFileInfo::exists(new_root + QLatin1Char('/') + name) ||
        QFileInfo(new_root + QLatin1Char('/') + name).isSymLink()) {
      *why = QStringLiteral("%1 is already in the new folder").arg(name);
      return false;
    }
  }
  std::vector<QString> moved;
  QDir dir;
  for (const QString& name : names) {
    if (!dir.rename(old_root + QLatin1Char('/') + name, new_root + QLatin1Char('/') + name)) {
      *why = QStringLiteral("%1 could not be moved").arg(name);
      // Rollback moves back only the entries that arrived; a failure here is only logged, and the
      // function still returns false with the first problem in |why|.
      for (const QString& back : moved) {
        if (!dir.rename(new_root + QLatin1Char('/') + back, old_root + QLatin1Char('/') + back)) {
          QN_LOG_ERROR("Moving an entry back to the backup folder failed");
        }
      }
      return false;
    }
    moved.push_back(name);
  }
  return true;
}

bool CBackupSet::ChangeFolder(const QString& new_path) {
  // Picks which tree's root gets replaced: remote_tree_id when both sides are on this device,
  // local_tree_id otherwise.
  const int tree_id = src_local && dst_local ? remote_tree_id : local_tree_id;
  QString why;
  // With no kernel, or a destination that is not on this device, |why| stays empty and only the
  // plain failure text is shown.
  if (kernel_ == nullptr || !dst_local || !MoveFolderContent(dst_path, new_path, &why)) {
    if (!why.isEmpty()) QN_LOG_ERROR("Changing the backup folder: %s", why.toUtf8().constData());
    // An OK box, here and below: its answer says nothing.
    (void)mirabel::ShowDialogMessage(this, why.isEmpty() ? ChangeFailed() : ChangeFailed() + "\n" + why);
    return false;
  }
  // The path is cleaned the same way MoveFolderContent cleans it, so the stored root names the
  // folder the content went to.
  const QByteArray utf8 = QDir::cleanPath(new_path).toUtf8();
  const qn::err_t err = kernel_->SetTreeRoot(tree_id, utf8.constData());
  if (err != qn::ERR_SUCCESS) {
    QN_LOG_ERROR("SetTreeRoot(%d) fail : %d", tree_id, static_cast<int>(err));
    QString back_why;
    // The content goes back to dst_path, so the folder on disk matches the root the kernel still
    // holds.
    if (!MoveFolderContent(new_path, dst_path, &back_why)) {
      QN_LOG_ERROR("Moving the backup back failed: %s", back_why.toUtf8().constData());
    }
    (void)mirabel::ShowDialogMessage(this, ChangeFailed());  // an OK box
    return false;
  }
  return true;
}

void CBackupSet::OnOK() {
  const QString shown = GetShownDestination();
  // The folder is touched only when the shown path differs from the one given.
  if (shown != dst_path) (void)ChangeFolder(shown);  // a failure is shown; the way still applies
  if (way_editable && kernel_ != nullptr) {
    int mode = way_->currentIndex();
    int time = -1;
    // Only a stored mode outside 0 and 1 leaves the combo at -1, so the stored mode and time are
    // sent back unchanged.
    if (mode < 0) {  // a timed pair set elsewhere: the combo offers no entry for it, keep it
      mode = sync_mode;
      time = sync_time;
    } else if (mode == 2) {
      time = hour_->currentIndex() * 3600 + minute_->currentIndex() * 60;
    }
    const qn::err_t err = kernel_->SetSyncMode(local_tree_id, remote_tree_id, mode, time);
    if (err != qn::ERR_SUCCESS) {
      if (err == qn::ERR_TREE_NOENT) QN_LOG_ERROR("UI_ERROR_TREE_NOENT");
      if (err == qn::ERR_CONTENT) QN_LOG_ERROR("UI_ERROR_CONTENT");
      // An OK box: its answer says nothing.
      (void)mirabel::ShowDialogMessage(this, QStringLiteral("Failed to change backup way！"));
    }
  }
  // Runs on every path, so the dialog closes even after a reported failure.
  accept();
}
