/*
 * Asks the user what a close should do. Two radio buttons choose between minimising to the tray
 * and exiting, and a check box asks not to be reminded. The constructor makes the controls,
 * OnInitDialog takes the images from the skin cache and lays everything out, and the destructor
 * releases the images. OK records the choice through CRegisterKey and ends the dialog with kIdOk
 * for exit or kIdCancel for minimise; Cancel ends it with 2. The title band and the bottom strip
 * are the drag zones.
 */
#include "ui/app/CQoCloseBox.h"

#include <QLabel>
#include <QPainter>

#include "ui/app/CRegisterKey.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

CQoCloseBox::CQoCloseBox(QWidget* parent) : CQoDialog(parent), title_(QStringLiteral("Info")) {
  ok_ = new CQoButton(QStringLiteral("OK"), this);
  cancel_ = new CQoButton(QStringLiteral("Cancel"), this);
  minimise_ = new CQoButton(QStringLiteral("Minimize to system tray without exiting"), this);
  exit_ = new CQoButton(QStringLiteral("Exit program"), this);
  not_remind_ = new CQoButton(QStringLiteral("Not remind"), this);
  text_ = new QLabel(QStringLiteral("You click close button\xFF0Cyou need:"), this);
  text_->setAttribute(Qt::WA_TranslucentBackground);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOk(); });
  // Cancel answers 2 and stores nothing, unlike OK, which goes through OnOk.
  connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
}

CQoCloseBox::~CQoCloseBox() {
  CSkinCache& cache = CSkinCache::GetInstance();
  cache.ReleaseImage(&band_);
  cache.ReleaseImage(&title_icon_);
  cache.ReleaseImage(&info_icon_);
}

bool CQoCloseBox::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("ConfirmClose"));
  CSkinCache& cache = CSkinCache::GetInstance();
  band_ = cache.AcquireImage(458, QStringLiteral("PNG"));
  title_icon_ = cache.AcquireImage(qolook::kMessageTitleIcon, QStringLiteral("PNG"));
  info_icon_ = cache.AcquireImage(324, QStringLiteral("PNG"));
  resize(340, 160);
  CreateCloseButton(24, 212, 213, 214, 215, 1);
  const int cx = width();
  const int cy = height();
  for (CQoButton* b : {ok_, cancel_}) {
    b->SetButtonType(CQoButton::kPush);
    b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0,
                 QStringLiteral("PNG"), nullptr);
    b->SetSize(80, 28);
    b->setFont(GetNormalFont());
  }
  ok_->move(cx - 196, cy - 40);
  cancel_->move(cx - 96, cy - 40);
  for (CQoButton* b : {minimise_, exit_}) {
    b->SetButtonType(CQoButton::kRadio);
    b->SetCheckImages(qolook::kRadioUnchecked, qolook::kRadioUncheckedHover,
                      qolook::kRadioChecked, qolook::kRadioCheckedHover, QStringLiteral("PNG"));
    // Auto-exclusive makes the two radio buttons uncheck each other, so OnOk finds at most one
    // choice.
    b->setAutoExclusive(true);
    b->setFont(GetNormalFont());
  }
  minimise_->SetSize(250, 16);
  exit_->SetSize(100, 16);
  minimise_->move(80, 70);
  exit_->move(80, 90);
  (preselection_ == 1 ? exit_ : minimise_)->setChecked(true);
  not_remind_->SetButtonType(CQoButton::kCheckBox);
  not_remind_->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                              qolook::kCheckChecked, qolook::kCheckCheckedHover,
                              QStringLiteral("PNG"));
  not_remind_->SetSize(90, 16);
  not_remind_->setFont(GetNormalFont());
  not_remind_->move(10, cy - 28);
  text_->setFont(GetNormalFont());
  text_->adjustSize();
  text_->move(80, 50);
  return true;
}

void CQoCloseBox::OnOk() {
  int value;
  int answer;
  if (minimise_->isChecked()) {
    // The stored values are 0 (minimise, Not remind checked), 2 (minimise), 1 (exit, Not remind
    // checked) and 3 (exit); the low bit separates exit from minimise.
    value = not_remind_->isChecked() ? 0 : 2;
    answer = kIdCancel;
  } else if (exit_->isChecked()) {
    value = not_remind_->isChecked() ? 1 : 3;
    answer = kIdOk;
  } else {
    return;  // no choice: the box stays open
  }
  CRegisterKey key;
  // This close follows the choice; not stored, the next close asks again.
  (void)key.SetExitMode(static_cast<uint32_t>(value));
  done(answer);
}

bool CQoCloseBox::InDragZone(const QPoint& pos) const {
  // Only the title band above y 30 and the bottom 34 pixels drag the window; for the 160-pixel box
  // that means y below 30 or from 126 on.
  return pos.y() < 30 || pos.y() >= height() - 34;
}

void CQoCloseBox::DrawClient(QPainter* painter, int cx, int cy) {
  if (band_ != nullptr) band_->DrawStretched(painter, QRect(0, 0, cx, 29));
  if (title_icon_ != nullptr) title_icon_->Draw(painter, QRect(10, 5, 20, 20));
  if (info_icon_ != nullptr) info_icon_->Draw(painter, QRect(25, 50, 36, 36));
  DrawBorder(painter, cx, cy, QColor(0x14, 0x8A, 0xF0));
  painter->setPen(Qt::white);
  painter->setFont(GetNormalFont());
  QFontMetrics metrics(GetNormalFont());
  // The rectangle starts at x 33, right of the title icon drawn from x 10 to 30, and is as wide as
  // qolist::TextWidth measures the title in the normal font; elidedText then fits the title into
  // that width.
  QRect text_rect(33, 5, qolist::TextWidth(GetNormalFont(), title_), 20);
  painter->drawText(text_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    metrics.elidedText(title_, Qt::ElideRight, text_rect.width()));
}
