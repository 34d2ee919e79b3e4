/*
 * Drives the wizard through two steps held in step_: OnNext checks the source folder, asks the
 * kernel for a backup, keeps its ids and fills the device list, and OnOk has AddTarget add the
 * selected device as the destination. The ways out without a destination (OnPrevious, reject, and
 * the destructor while done_ is false) go through ReleaseBackup. ReleaseBackup destroys only a
 * backup this wizard created, then resets the ids so a later call does nothing. Mouse releases on
 * the device list's viewport are turned into OnDeviceListClick, which switches between the
 * default-path line and the custom-path controls through default_path_mode_. HeadingRect and
 * GetNameRect lay out the painted heading and backup name so that no text lands on opaque pixels
 * of the step picture.
 */
#include "ui/app/CCreateBackup.h"

#include <algorithm>

#include <QByteArray>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMargins>
#include <QMouseEvent>
#include <QPainter>

#include "kernel/IQuorelKernel.h"
#include "kernel/utils/Log.h"
#include "ui/app/CBackupSet.h"
#include "ui/app/DialogMessage.h"
#include "ui/app/UiUtils.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoListIcon.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

// Image resource ids for LoadFromResource, SetIcon, SetLabelImage and SetItemImages; they are only
// looked up in the skin.
constexpr unsigned kLogo = 392, kStep1 = 383, kStep2 = 384, kDeco = 385, kEmpty = 395;
constexpr unsigned kRowNormal = 389, kRowHover = 388, kRowSelected = 390, kRowLabel = 397;
constexpr unsigned kLinkColour = 0xC98516;
// Place for a list of five or more devices; FillDeviceList still clips it, e.g. its bottom 68 +
// 185 - 1 = 252 is cut to 245.
const QRect kTemplateListRect(29, 68, 360, 185);
// The device list ends above the step-2 line (y 250) and the Select link, so
// that both stay in sight (more rows scroll).
constexpr int kListBottom = 245;
// Place for fewer than five devices; its bottom 120 + 150 - 1 = 269 is clipped to kListBottom as
// well.
const QRect kShortListRect(30, 120, 350, 150);
// The step-2 line with a default path runs from the list's left edge to just
// before the Select link.
constexpr int kDefaultLineLeft = 30;
// The default-path step label is 246 - 30 = 216 px wide, and a longer text is elided to that
// width.
constexpr int kDefaultLineRight = 246;
// Nothing of the step-2 heading line runs past this x.
constexpr int kNameRight = 390;

// The label gets a translucent background so the dialog's own painting shows behind its text,
// drawn in the skin colour |colour|.
QLabel* MakeStatic(QWidget* parent, const QString& text, unsigned colour) {
  QLabel* label = new QLabel(text, parent);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QoColor(colour));
  label->setPalette(palette);
  label->setAttribute(Qt::WA_TranslucentBackground);
  return label;
}

// Every button gets the dialog's back buffer to paint over, and autoDefault is off, so no button
// becomes the one Enter presses.
CQoButton* MakeButton(QWidget* parent, const QString& text, int type, const QImage* back,
                      QWidget* owner) {
  CQoButton* b = new CQoButton(text, parent);
  b->SetButtonType(type);
  b->SetParentBackground(back, owner);
  b->setAutoDefault(false);
  return b;
}

// One function-local static holds the text shown for any kernel error without a message of its
// own; it is built on first use.
const QString& UnknownError() {
  static const QString text = QStringLiteral("Unknow error!");
  return text;
}

}  // namespace

// The widgets are made in OnInitDialog, so every widget pointer stays null until that runs.
CCreateBackup::CCreateBackup(QWidget* parent) : CQoDialog(parent) {}

CCreateBackup::~CCreateBackup() {
  // Gone without a destination: the backup made here goes too.
  if (!done_) ReleaseBackup();
}

bool CCreateBackup::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  resize(400, 315);
  const QString png = QStringLiteral("PNG");
  // A missing image is told to the skin watcher and draws nothing.
  (void)band_.LoadFromResource(qolook::kTitleBandImage, png);
  (void)logo_.LoadFromResource(kLogo, png);
  (void)step1_.LoadFromResource(kStep1, png);
  (void)step2_.LoadFromResource(kStep2, png);
  (void)deco_.LoadFromResource(kDeco, png);
  (void)empty_.LoadFromResource(kEmpty, png);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);
  // Read after resize, so with 400 x 315 the Next button lands at (312, 280) and Ok at (308, 277).
  const int cx = width(), cy = height();
  const QMargins margins3(3, 3, 3, 3), margins2(2, 2, 2, 2);

  next_ = MakeButton(this, QStringLiteral("Next"), CQoButton::kTool, BackBuffer(), this);
  next_->SetIcon(386, png, false);
  next_->SetTextColor(QoColor(kLinkColour));
  next_->setGeometry(cx - 88, cy - 35, 80, 28);
  connect(next_, &QPushButton::clicked, this, &CCreateBackup::OnNext);
  previous_ = MakeButton(this, QStringLiteral("Previous"), CQoButton::kTool, BackBuffer(), this);
  previous_->SetIcon(387, png, true);
  previous_->SetTextColor(QoColor(kLinkColour));
  previous_->setGeometry(8, cy - 35, 80, 28);
  connect(previous_, &QPushButton::clicked, this, &CCreateBackup::OnPrevious);
  ok_ = MakeButton(this, QStringLiteral("Ok"), CQoButton::kPush, BackBuffer(), this);
  ok_->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, png, nullptr);
  ok_->setGeometry(cx - 92, cy - 38, 76, 26);
  connect(ok_, &QPushButton::clicked, this, &CCreateBackup::OnOk);
  browse_ = MakeButton(this, QStringLiteral("Browse"), CQoButton::kPush, BackBuffer(), this);
  browse_->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0, png, &margins2);
  browse_->setGeometry(315, 239, 60, 24);
  connect(browse_, &QPushButton::clicked, this, &CCreateBackup::OnBrowse);

  source_edit_ = new CQoEdit(this);
  source_edit_->SetBorderImage(qolook::kEditBorder, png, &margins3);
  source_edit_->SetHoverBorderImage(qolook::kEditBorderHover, png, &margins3);
  source_edit_->SetParentBackground(BackBuffer(), this);
  source_edit_->setGeometry(63, 239, 237, 23);
  // Every change fires this, whether typed or set by OnBrowse, and each one derives the backup
  // name again.
  connect(source_edit_->GetLineEdit(), &QLineEdit::textChanged, this, &CCreateBackup::OnPathEditChange);

  name_label_ = MakeStatic(this, QStringLiteral("no folder select"), qolook::kSecondaryText);
  name_label_->setGeometry(96, 200, 208, 24);
  step_label_ = MakeStatic(this, QString(), qolook::kSecondaryText);
  step_label_->setGeometry(118, 250, 164, 15);

  custom_edit_ = new CQoEdit(this);
  custom_edit_->SetBorderImage(qolook::kEditBorder, png, &margins3);
  custom_edit_->SetHoverBorderImage(qolook::kEditBorderHover, png, &margins3);
  custom_edit_->SetParentBackground(BackBuffer(), this);
  custom_edit_->setGeometry(93, 244, 227, 23);
  // "Backup path" ends 4 px before the edit and "Default Path" starts 4 px
  // after it, each as wide as its text.
  path_label_ = MakeStatic(this, QStringLiteral("Backup path"), qolook::kBodyText);
  // E.g. a text 70 px wide puts the label at x 93 - 4 - 70 = 19.
  const int path_label_w = qolist::TextWidth(font(), path_label_->text());
  path_label_->setGeometry(93 - 4 - path_label_w, 244 + 2, path_label_w, 20);
  // The two links are text buttons: their captions in the link colour.
  select_ = MakeButton(this, QStringLiteral("Select"), CQoButton::kTool, BackBuffer(), this);
  select_->SetTextColor(QoColor(kLinkColour));
  select_->setGeometry(250, 250, 108, 18);
  connect(select_, &QPushButton::clicked, this, &CCreateBackup::OnSelectPath);
  default_path_ = MakeButton(this, QStringLiteral("Default Path"), CQoButton::kTool, BackBuffer(), this);
  default_path_->SetTextColor(QoColor(kLinkColour));
  // Starts at x 324, 4 px after the custom edit's right end at 93 + 227 = 320, with 4 px added to
  // its text width.
  default_path_->setGeometry(93 + 227 + 4, 244, qolist::TextWidth(font(), default_path_->text()) + 4, 20);
  connect(default_path_, &QPushButton::clicked, this, &CCreateBackup::OnDefaultPath);

  list_ = new CQoListIcon(this);
  list_->InitImageList(40, 40);
  (void)list_->SetLabelImage(kRowLabel, png);  // as above
  list_->SetParentBackground(BackBuffer(), this);
  // list_rect_ is the place for long lists; the geometry set next is only a start until
  // FillDeviceList moves the list.
  list_rect_ = kTemplateListRect;
  list_->setGeometry(30, 100, 350, 90);
  // Mouse events on a scroll area reach its viewport, not the list widget, so the filter sits on
  // the viewport.
  list_->viewport()->installEventFilter(this);

  // Everything that belongs only to step 2 starts hidden; OnNext shows it and OnPrevious hides it
  // again.
  for (QWidget* w : {static_cast<QWidget*>(previous_), static_cast<QWidget*>(ok_),
                     static_cast<QWidget*>(step_label_), static_cast<QWidget*>(custom_edit_),
                     static_cast<QWidget*>(path_label_), static_cast<QWidget*>(select_),
                     static_cast<QWidget*>(default_path_), static_cast<QWidget*>(list_)}) {
    w->hide();
  }
  return true;
}

void CCreateBackup::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, qolook::kTitleBandHeight));
  logo_.DrawAt(p, 0, 0);
  DrawSideBorders(p, cx, cy, QoColor(qolook::kFrameLine));
  p->setFont(GetLargeFont());
  p->setPen(QoColor(qolook::kTitleText));
  p->drawText(QRect(qolook::kTitleTextX, qolook::kTitleTextY, cx - 80, 20),
              Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Create Backup"));
  p->setFont(GetNormalFont());
  p->setPen(QoColor(qolook::kSecondaryText));
  const int flags = Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop;
  // Step 1 paints its picture, a decoration and the heading only; the backup name and the
  // empty-list picture belong to step 2.
  if (step_ == 1) {
    step1_.DrawAt(p, 10, 38);
    deco_.DrawAt(p, 157, 95);
    p->drawText(GetHeadingRect(), flags, StepHeading(step_));
    return;
  }
  // The step-2 picture goes into the rectangle sized from the step-1 picture, so both steps put
  // their pictures in the same place.
  step2_.Draw(p, GetStepPictureRect());
  p->drawText(GetHeadingRect(), flags, StepHeading(step_));
  p->setPen(QoColor(kLinkColour));
  p->drawText(GetNameRect(), flags, backup_name_);
  // Drawn whenever the list holds no rows: either no devices came back, or none passed
  // FillDeviceList's filter.
  if (list_->count() == 0) empty_.DrawAt(p, 46, 66);
}

QString CCreateBackup::StepHeading(int step) {
  return step == 1 ? QStringLiteral("Select the backup source folder")
                   : QStringLiteral("Which device you want to Backup");
}

QRect CCreateBackup::GetStepPictureRect() const {
  return QRect(10, 38, step1_.GetWidth(), step1_.GetHeight());
}

// The heading stands at its place (x 36 in step 1, 46 in step 2; y 45) unless
// the step picture paints there: then it starts just right of the picture,
// so that no text lies on the picture.
QRect CCreateBackup::GetHeadingRect() const { return HeadingRect(step_); }

// The rectangle is exactly the text's width and one font line high, so the overlap test covers
// only where the text paints. E.g. a picture 40 px wide at x 10 has right() 49, so a moved heading
// starts at 49 + 1 + 6 = 56.
QRect CCreateBackup::HeadingRect(int step) const {
  const QFont& font = GetNormalFont();
  const QRect picture = GetStepPictureRect();
  QRect heading(step == 1 ? 36 : 46, 45, qolist::TextWidth(font, StepHeading(step)),
                QFontMetrics(font).height());
  if (PicturePaintsIn(heading)) heading.moveLeft(picture.right() + 1 + 6);
  return heading;
}

// Renders the step-1 picture into a transparent image of its own size and scans only the overlap
// for a pixel with non-zero alpha. A rectangle outside the picture's box returns false without
// rendering anything.
bool CCreateBackup::PicturePaintsIn(const QRect& rect) const {
  const QRect picture = GetStepPictureRect();
  const QRect overlap = rect.intersected(picture);
  if (overlap.isEmpty()) return false;
  QImage painted(picture.size(), QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::transparent);
  {
    QPainter p(&painted);
    step1_.DrawAt(&p, 0, 0);
  }
  // Moves the overlap to picture-local coordinates: (40,45)-(49,60) with the picture at (10,38)
  // becomes (30,7)-(39,22).
  const QRect local = overlap.translated(-picture.topLeft());
  for (int y = local.top(); y <= local.bottom(); ++y) {
    for (int x = local.left(); x <= local.right(); ++x) {
      if (qAlpha(painted.pixel(x, y)) != 0) return true;
    }
  }
  return false;
}

// The backup name follows the heading 6 px after its end when it fits whole
// before x 390; else it takes the next line under the heading, cut at x 390.
QRect CCreateBackup::GetNameRect() const {
  const QRect heading = HeadingRect(2);
  const int width = qolist::TextWidth(GetNormalFont(), backup_name_);
  const int after = heading.right() + 1 + 6;
  // E.g. a heading whose right() is 200 puts the name at 207, and a 150 px name ends at 357 <=
  // 390, so it stays on the heading line.
  if (after + width <= kNameRight) return QRect(after, heading.y(), width, heading.height());
  const int y = heading.y() + QFontMetrics(GetNormalFont()).lineSpacing();
  // On the second line the width is cut to what is left before kNameRight and never drops below 0;
  // with heading x 46, a 400 px name gets 344 px.
  return QRect(heading.x(), y, std::max(0, std::min(width, kNameRight - heading.x())), heading.height());
}

void CCreateBackup::OnBrowse() {
  const QString chosen = mirabel::BrowseForFolder(this);
  if (chosen.isEmpty()) return;
  // The placeholder goes off before SetText, so OnPathEditChange, fired by it, does not skip the
  // text as placeholder.
  source_edit_->ShowPlaceholder(false);
  source_edit_->SetText(chosen);  // the name follows through OnPathEditChange
}

void CCreateBackup::OnPathEditChange() {
  if (source_edit_->IsPlaceholderShown()) return;
  QString text = source_edit_->GetText();
  // Backslashes become slashes so that Windows paths split the same way as others.
  text.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Text with no separator is the name as it stands. Otherwise trailing slashes go first, so
  // "/home/u/photos/" gives "photos", and a text of only slashes gives an empty name.
  if (!text.contains(QLatin1Char('/'))) {
    backup_name_ = text;
  } else {
    while (!text.isEmpty() && text.endsWith(QLatin1Char('/'))) text.chop(1);
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    if (name == backup_name_) return;
    backup_name_ = name;
  }
  name_label_->setText(backup_name_);
  name_label_->setToolTip(backup_name_);
}

void CCreateBackup::OnNext() {
  // A placeholder that is still shown counts as no input.
  source_path_ = source_edit_->IsPlaceholderShown() ? QString() : source_edit_->GetText();
  if (source_path_.isEmpty()) {
    // An OK box, here and below: its answer says nothing.
    (void)mirabel::ShowDialogMessage(this, QStringLiteral("Please select the folder to backup！"));
    return;
  }
  if (!QFileInfo(source_path_).isDir()) {
    (void)mirabel::ShowDialogMessage(this, QStringLiteral("Path not exist！"));  // an OK box
    return;
  }
  // Without a kernel the wizard stays on step 1 and shows nothing.
  if (kernel_ == nullptr) return;
  // Creation is asked only while no backup is held, so Next after a failed device listing reuses
  // the held backup rather than creating another.
  if (backup_id_ < 0) {
    qn::BackupInfo info;
    const QByteArray name = backup_name_.toUtf8();
    // The kernel gets UTF-8 with forward slashes; the byte arrays live until after the call.
    const QByteArray root = QDir::fromNativeSeparators(source_path_).toUtf8();
    const qn::err_t err = kernel_->CreateBackup(name.constData(), root.constData(), &info);
    // ERR_BACKUP_SRC_EXIST is accepted: the folder's existing backup is used, and pre_existing_
    // keeps ReleaseBackup from destroying it.
    if (err != qn::ERR_SUCCESS && err != qn::ERR_BACKUP_SRC_EXIST) {
      QString text = UnknownError();
      // Only some codes have their own message; the logged codes and any others show the generic
      // text.
      switch (err) {
        case qn::ERR_TREE_EXIST:
          text = QStringLiteral("The folder is a sync folder, can not be a backup folder!");
          break;
        case qn::ERR_BACKUP_DST_EXIST: text = QStringLiteral("The folder is already a backup folder"); break;
        case qn::ERR_SYNC_EXIST: QN_LOG_ERROR("UI_ERROR_SYNC_EXIST"); break;
        case qn::ERR_SYNC_NOENT: QN_LOG_ERROR("UI_ERROR_SYNC_NOENT"); break;
        case qn::ERR_NESTED_TREE: QN_LOG_ERROR("UI_ERROR_NESTED_TREE"); break;
        case qn::ERR_DIR_NOENT: QN_LOG_ERROR("UI_ERROR_DIR_NOENT"); break;
        case qn::ERR_CONTENT: QN_LOG_ERROR("UI_ERROR_CONTENT"); break;
        default: break;
      }
      (void)mirabel::ShowDialogMessage(this, text);  // an OK box
      return;
    }
    pre_existing_ = err == qn::ERR_BACKUP_SRC_EXIST;
    backup_id_ = info.backup_id;
    source_tree_id_ = info.src_tree.tree_id;
  }
  if (!FillDeviceList()) return;  // the backup stays held; Previous or Cancel lets it go

  // Step 2 begins only once a backup is held and the list is filled; the custom edit is emptied so
  // that no path from an earlier visit carries over.
  step_ = 2;
  list_->show();
  previous_->show();
  ok_->show();
  next_->hide();
  browse_->hide();
  source_edit_->hide();
  name_label_->hide();
  custom_edit_->SetText(QString());
  PlaceStepLabel(QStringLiteral("Select Backup Device"), false);
  update();
}

bool CCreateBackup::FillDeviceList() {
  std::vector<qn::DeviceInfo> devices;
  // On failure the list keeps its old rows, and OnNext stays on step 1.
  if (kernel_->ListBackupTargetDevice(backup_id_, &devices) != qn::ERR_SUCCESS) {
    (void)mirabel::ShowDialogMessage(this, UnknownError());  // an OK box
    return false;
  }
  list_->DeleteAllItems();
  rows_.clear();
  selected_row_ = -1;
  // Two passes order the rows: first online devices without this backup, then online devices that
  // already hold it, captioned "Backed up". Offline devices are left out. Each row's device id,
  // pass and default root go into rows_.
  for (int pass = 0; pass < 2; ++pass) {
    for (const qn::DeviceInfo& d : devices) {
      if (!d.is_online || d.is_backup != (pass == 1)) continue;
      const int index = static_cast<int>(rows_.size());
      QString caption = QString::fromStdString(d.device_name);
      if (pass == 1) caption += QStringLiteral("\nBacked up");
      list_->InsertItem(index, QString());
      // A row whose images are missing is not added, and has no text to set.
      (void)list_->SetItemImages(index, kRowNormal, kRowHover, kRowSelected, 0, QStringLiteral("PNG"));
      (void)list_->SetItemText(index, caption);
      rows_.push_back({d.device_id, pass, QString::fromStdString(d.backup_dst_root)});
    }
  }
  // With no devices at all the list hides and the empty picture shows. This still counts as
  // success, so the wizard moves to step 2.
  if (devices.empty()) {
    list_->hide();
    update();
    return true;
  }
  QRect place = devices.size() < 5 ? kShortListRect : list_rect_;
  place.setBottom(std::min(place.bottom(), kListBottom));
  // Below the step picture and the heading lines.
  const int above = std::max(GetStepPictureRect().bottom(), GetNameRect().bottom()) + 4;
  if (place.top() < above) place.setTop(above);
  list_->setGeometry(place);
  list_->show();
  step_label_->show();
  return true;
}

bool CCreateBackup::eventFilter(QObject* watched, QEvent* event) {
  // Only releases on the viewport become clicks. The event then goes on to the base filter, whose
  // answer decides whether the list also gets it.
  if (list_ != nullptr && watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    OnDeviceListClick(list_->HitTest(static_cast<QMouseEvent*>(event)->position().toPoint()));
  }
  return CQoDialog::eventFilter(watched, event);
}

void CCreateBackup::PlaceStepLabel(const QString& text, bool with_default) {
  step_label_->setToolTip(text);
  if (with_default) {
    // A long path is shortened in its middle; the tool tip holds it whole.
    const int width = kDefaultLineRight - kDefaultLineLeft;
    step_label_->setGeometry(kDefaultLineLeft, 250, width, 15);
    step_label_->setText(step_label_->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
  } else {
    // Without a default path, the label returns to the place set in OnInitDialog, centred at 118 +
    // 164 / 2 = 200 in the 400 px dialog.
    step_label_->setGeometry(118, 250, 164, 15);
    step_label_->setText(text);
  }
  step_label_->show();
}

// In default-path mode only the Select link is toggled. In custom mode the edit, its label and the
// Default Path link are toggled, and showing them hides the step label that shares their line.
void CCreateBackup::ShowPathControls(bool show) {
  if (default_path_mode_) {
    select_->setVisible(show);
    return;
  }
  default_path_->setVisible(show);
  path_label_->setVisible(show);
  custom_edit_->setVisible(show);
  if (show) step_label_->hide();
}

void CCreateBackup::OnDeviceListClick(int row) {
  // A click off the rows hides the path controls, puts back the prompt and drops any typed path.
  if (row < 0 || row >= static_cast<int>(rows_.size())) {
    ShowPathControls(false);
    PlaceStepLabel(QStringLiteral("Select Backup Device"), false);
    custom_edit_->SetText(QString());
    return;
  }
  // A new row first hides the old mode's controls and then returns to default-path mode; a second
  // click on the same row keeps the mode the user chose.
  if (row != selected_row_) {
    ShowPathControls(false);
    default_path_mode_ = true;
    selected_row_ = row;
  }
  // A device that already holds this backup cannot take it again, so OK is disabled until another
  // row is chosen.
  if (rows_[row].backed_up != 0) {
    ok_->EnableButton(false);
    PlaceStepLabel(QStringLiteral("Backed up in  this device"), false);
    ShowPathControls(false);
    return;
  }
  ok_->EnableButton(true);
  PlaceStepLabel(QStringLiteral("default: ") + rows_[row].default_root, true);
  ShowPathControls(true);
}

// OnOk reads a custom path only while this edit is visible, so showing it is what makes the typed
// path count.
void CCreateBackup::OnSelectPath() {
  default_path_mode_ = false;
  step_label_->hide();
  select_->hide();
  custom_edit_->show();
  default_path_->show();
  path_label_->show();
  list_->setFocus();
}

void CCreateBackup::OnDefaultPath() {
  default_path_mode_ = true;
  step_label_->show();
  select_->show();
  custom_edit_->hide();
  default_path_->hide();
  path_label_->hide();
  list_->setFocus();
}

void CCreateBackup::OnOk() {
  // The custom edit's visibility is what picks a custom destination; in default-path mode nothing
  // is read here and AddTarget passes a null path.
  if (custom_edit_->isVisible()) {
    custom_path_ = custom_edit_->IsPlaceholderShown() ? QString() : custom_edit_->GetText();
    if (custom_path_.isEmpty()) {
      // An OK box: its answer says nothing.
      (void)mirabel::ShowDialogMessage(this, QStringLiteral("Please select the folder to backup！"));
      return;
    }
  }
  // done_ is set only after the kernel accepted the destination, so the destructor then keeps the
  // backup.
  if (AddTarget()) {
    done_ = true;
    accept();
  }
}

bool CCreateBackup::AddTarget() {
  int row = -1;
  // The list's own selection picks the device, not selected_row_.
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
    if (list_->IsItemSelected(i)) {
      row = i;
      break;
    }
  }
  if (row < 0 || kernel_ == nullptr) {
    (void)mirabel::ShowDialogMessage(this, QStringLiteral("Select Backup Device"));  // an OK box
    return false;
  }
  const bool custom = custom_edit_->isVisible();
  const QByteArray path = QDir::fromNativeSeparators(custom_path_).toUtf8();
  qn::TreeInfo tree;
  const qn::err_t err = kernel_->AddBackupTargetDevice(backup_id_, rows_[row].device_id, &tree,
                                                       custom ? path.constData() : nullptr);
  if (err != qn::ERR_SUCCESS) {
    QString text = UnknownError();
    switch (err) {
      case qn::ERR_TREE_EXIST: text = QStringLiteral("Remote folder is a sync folder, can not be backed up！"); break;
      case qn::ERR_OS_IO: text = QStringLiteral("Remote folder dose not exist！"); break;
      case qn::ERR_INVALID_PATH: text = QStringLiteral("Please enter a valid path！"); break;
      case qn::ERR_NOT_DIR: text = QStringLiteral("Remote folder is not a folder！"); break;
      case qn::ERR_SYNC_NOENT: QN_LOG_ERROR("UI_ERROR_SYNC_NOENT"); break;
      case qn::ERR_TREE_NOENT: QN_LOG_ERROR("UI_ERROR_TREE_NOENT"); break;
      case qn::ERR_TIMEOUT: QN_LOG_ERROR("UI_ERROR_TIMEOUT"); break;
      default: break;
    }
    (void)mirabel::ShowDialogMessage(this, text);  // an OK box
    return false;
  }
  if (!custom) custom_path_ = rows_[row].default_root;
  (void)kernel_->SetSyncMode(source_tree_id_, tree.tree_id, 0, -1);  // automatic, as created
  dst_tree_id_ = tree.tree_id;
  // custom_path_ ends up as the root the kernel reports for the new tree, and GetCustomPath
  // returns that.
  custom_path_ = QString::fromStdString(tree.tree_root);
  // The source path is turned to forward slashes for GetSourcePath.
  source_path_ = QDir::fromNativeSeparators(source_path_);
  dst_device_label_ = CBackupSet::DeviceLabel(tree.is_local, tree.device.device_name);
  return true;
}

void CCreateBackup::ReleaseBackup() {
  // A failed destroy is kept in abandoned_backup_id_ for GetAbandonedBackupId. The ids are then
  // reset, so repeated calls (OnPrevious then reject, or reject then the destructor) destroy at
  // most once.
  if (backup_id_ >= 0 && !pre_existing_ && kernel_ != nullptr) {
    if (kernel_->DestroyBackup(backup_id_) != qn::ERR_SUCCESS) {
      QN_LOG_ERROR("Destroying the abandoned backup %d failed", backup_id_);
      abandoned_backup_id_ = backup_id_;
    }
  }
  backup_id_ = -1;
  source_tree_id_ = -1;
  pre_existing_ = false;
}

void CCreateBackup::OnPrevious() {
  // Going back always lets go of the backup, so the next Next creates it again from whatever
  // source is typed then. OK is enabled again because a backed-up row may have disabled it.
  ReleaseBackup();
  step_ = 1;
  for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(previous_),
                     static_cast<QWidget*>(ok_), static_cast<QWidget*>(select_),
                     static_cast<QWidget*>(default_path_), static_cast<QWidget*>(custom_edit_),
                     static_cast<QWidget*>(step_label_), static_cast<QWidget*>(path_label_)}) {
    w->hide();
  }
  ok_->EnableButton(true);
  next_->show();
  browse_->show();
  source_edit_->show();
  name_label_->show();
  update();
}

void CCreateBackup::reject() {
  // Each rejection lets go of the backup before the base class closes the dialog.
  ReleaseBackup();
  CQoDialog::reject();
}

void CCreateBackup::keyPressEvent(QKeyEvent* event) {
  // Both keys are consumed before the base handler, which would otherwise treat them as dialog
  // keys; every other key goes on to it.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();  // Enter never closes the wizard
    return;
  }
  CQoDialog::keyPressEvent(event);
}
