/*
 * Builds the progress dialog's controls in the constructor, sizes it and takes its picture from
 * the skin cache in OnInitDialog, and resets it on every show: showEvent copies the text last
 * passed to SetText into the line and puts the bar back to 0%. SetProgress clamps whatever the
 * owner's poll passes and keeps the bar and the percentage label in step. The getters read the
 * controls themselves, not stored copies. The picture is released to the skin cache only in the
 * destructor, so it stays held across repeated runs.
 */
#include "ui/app/CPreviewWait.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include "ui/kit/CQoButton.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kWidth = 275;
constexpr int kHeight = 138;
constexpr unsigned kPicture = 422;
constexpr unsigned kBorder = 0xF08A14;

// Makes a label that lets the dialog's painted background show through, both by attribute and by
// style sheet, placed at a fixed rectangle in dialog coordinates.
QLabel* MakeStatic(QWidget* parent, const QString& text, Qt::Alignment align, const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(align);
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  label->setGeometry(place);
  return label;
}

}  // namespace

CPreviewWait::CPreviewWait(QWidget* parent) : CQoDialog(parent) {
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setGeometry(25, 70, 197, 12);
  percent_ = MakeStatic(this, QStringLiteral("0%"), Qt::AlignCenter, QRect(225, 67, 45, 18));
  line_ = MakeStatic(this, QStringLiteral("trying to download...."), Qt::AlignLeft | Qt::AlignVCenter,
                     QRect(90, 101, 125, 21));
}

CPreviewWait::~CPreviewWait() { CSkinCache::GetInstance().ReleaseImage(&picture_); }

bool CPreviewWait::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("QoPreviewWait"));
  resize(kWidth, kHeight);
  // The dialog is shown once per transfer; its picture is taken once.
  if (picture_ == nullptr) picture_ = CSkinCache::GetInstance().AcquireImage(kPicture, "PNG");
  CQoButton* close = CreateCloseButton(qolook::kSmallCloseSize, 421, 213, 214, 421, 0);
  close->setFont(GetNormalFont());
  close->move(width() - close->width(), 0);
  return true;
}

void CPreviewWait::showEvent(QShowEvent* event) {
  CQoDialog::showEvent(event);
  line_->setText(text_);
  SetProgress(0);
}

void CPreviewWait::SetProgress(int percent) {
  // Clamps before either control is set, so the label never shows a value the bar cannot hold: 130
  // becomes 100 and -5 becomes 0.
  const int value = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  progress_->setValue(value);
  percent_->setText(QStringLiteral("%1%").arg(value));
}

int CPreviewWait::GetProgress() const { return progress_->value(); }
QString CPreviewWait::GetPercentText() const { return percent_->text(); }
QString CPreviewWait::GetShownText() const { return line_->text(); }

bool CPreviewWait::InDragZone(const QPoint&) const { return false; }

void CPreviewWait::DrawClient(QPainter* painter, int cx, int cy) {
  if (picture_ != nullptr) picture_->DrawAt(painter, 124, 20);
  DrawBorder(painter, cx, cy, QoColor(kBorder));
}
