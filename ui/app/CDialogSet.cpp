/*
 * Runs a three-page settings dialog with a page list on the left and OK, Cancel and Apply along
 * the bottom. Each page reports edits through a change hook that updates Apply's state. ApplyAll
 * asks the pages in order to apply their part. SetMainWindow wires the General page's balloon
 * option to the main window and the Advanced page's update button to an update dialog. Clicking a
 * side item selects a page, which shows that page and hides the others.
 */
#include "ui/app/CDialogSet.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "ui/app/CCheckUpDate.h"
#include "ui/app/MainWindowEvent.h"

#include "ui/kit/CQoButton.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr int kWidth = 544;
constexpr int kHeight = 413;
constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 373;
constexpr unsigned kApplyDisabled = 357;
const char* const kPageNames[3] = {"General", "Network", "Advanced"};

// The side item i spans x 1..95 and kItemHeight rows starting at kItemTop + kItemHeight * i. The
// bottom edge is inclusive, hence the -1.
QRect ItemRect(int i) {
  return QRect(QPoint(1, CDialogSet::kItemTop + CDialogSet::kItemHeight * i),
               QPoint(95, CDialogSet::kItemTop + CDialogSet::kItemHeight * (i + 1) - 1));
}

}  // namespace

// The change hooks are set before apply_ exists, so UpdateApplyState has to accept a null apply_.
CDialogSet::CDialogSet(qn::IQuorelKernel* kernel, QWidget* parent) : CQoDialog(parent) {
  setWindowTitle(QStringLiteral("DialogSettting"));
  page0_ = new CSetPage0(kernel, this);
  page1_ = new CSetPage1(kernel, this);
  page2_ = new CSetPage2(kernel, this);
  for (CSetPageBase* p : {static_cast<CSetPageBase*>(page0_), static_cast<CSetPageBase*>(page1_),
                          static_cast<CSetPageBase*>(page2_)}) {
    p->SetChangeHook([this] { UpdateApplyState(); });
    p->hide();
  }
}

CDialogSet::~CDialogSet() = default;

void CDialogSet::SetMainWindow(QObject* window) {
  // The QPointer makes the balloon hook post nothing once the target window has been destroyed.
  // The option travels as 1 or 0.
  QPointer<QObject> target(window);
  page0_->SetBalloonHook([target](bool on) {
    if (target != nullptr) {
      QCoreApplication::postEvent(target,
                                  new MainWindowEvent(MainWindowEvent::kBalloonOption, 0, on ? 1 : 0));
    }
  });
  // update_link_ is read when the button is clicked, not when the hook is set.
  page2_->SetUpdateOpener([this] {
    CCheckUpDate dlg;
    if (update_link_) update_link_(&dlg);
    dlg.DoModal();
  });
}

bool CDialogSet::OnInitDialog() {
  CQoDialog::OnInitDialog();
  band_.LoadFromResource(kBandImage, QStringLiteral("PNG"));
  icon_.LoadFromResource(kIconImage, QStringLiteral("PNG"));
  resize(kWidth, kHeight);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);
  // right_offset is measured from the right edge, which puts OK at x 256, Cancel at 352 and Apply
  // at 448.
  auto make_push = [this](const QString& text, int right_offset) {
    auto* b = new CQoButton(text, this);
    b->SetImages(qolook::kPushNormal, qolook::kPushHover, qolook::kPushPressed, 0,
                 QStringLiteral("PNG"), nullptr);
    b->SetButtonType(CQoButton::kPush);
    b->setGeometry(kWidth - right_offset, kHeight - 40, 80, 28);
    return b;
  };
  ok_ = make_push(QStringLiteral("OK"), 288);
  cancel_ = make_push(QStringLiteral("Cancel"), 192);
  apply_ = make_push(QStringLiteral("Apply"), 96);
  apply_->SetDisabledImage(kApplyDisabled, QStringLiteral("PNG"), nullptr);
  apply_->setEnabled(false);
  connect(ok_, &QAbstractButton::clicked, this, &CDialogSet::OnOk);
  connect(cancel_, &QAbstractButton::clicked, this, &CDialogSet::reject);
  connect(apply_, &QAbstractButton::clicked, this, &CDialogSet::OnApply);

  // Pages fill the area to the right of the 96 px side bar, between the title band and the button
  // row.
  const QRect page_rect(QPoint(97, 35), QPoint(kWidth - 2, kHeight - 46));
  for (int i = 0; i < 3; ++i) {
    page(i)->setGeometry(page_rect);
    page(i)->show();  // runs the page's set-up
    page(i)->setVisible(i == 0);
  }
  // Filling the pages' fields counts as no change.
  UpdateApplyState();
  return true;
}

// The side bar is painted light, with a white background behind the selected item only.
void CDialogSet::DrawClient(QPainter* p, int cx, int cy) {
  band_.DrawStretched(p, QRect(0, 0, cx, 34));
  icon_.DrawStretched(p, QRect(0, 0, 36, 33));
  DrawSideBorders(p, cx, cy, QoColor(0x8E8E8E));
  p->setPen(Qt::white);
  QRect title(36, 7, cx - 36 - qolook::kCloseSize, 20);
  p->drawText(title, Qt::TextSingleLine | Qt::AlignVCenter | Qt::AlignLeft,
              p->fontMetrics().elidedText(QStringLiteral("Settings"), Qt::ElideRight,
                                          title.width()));
  p->fillRect(QRect(QPoint(1, 34), QPoint(96, cy - 2)), QoColor(0xF7F1E7));
  for (int i = 0; i < 3; ++i) {
    if (i == selected_) p->fillRect(ItemRect(i), Qt::white);
    p->setPen(QoColor(0xAE8035));
    p->drawText(ItemRect(i), Qt::AlignCenter, QString::fromLatin1(kPageNames[i]));
  }
}

// Any index other than 0 or 1 maps to page2_.
CSetPageBase* CDialogSet::page(int index) const {
  switch (index) {
    case 0:
      return page0_;
    case 1:
      return page1_;
    default:
      return page2_;
  }
}

void CDialogSet::UpdateApplyState() {
  if (apply_ == nullptr) return;
  apply_->setEnabled(page0_->IsChanged() || page1_->IsChanged() || page2_->IsChanged());
}

// The && stops at the first page that fails, so the later pages are not applied.
bool CDialogSet::ApplyAll() {
  return page0_->ApplyGeneral() && page1_->ApplyNetwork() && page2_->ApplyAdvanced();
}

// The dialog closes only when every page applied. Otherwise it stays open.
void CDialogSet::OnOk() {
  if (ApplyAll()) done(qolook::kIdOk);
}

void CDialogSet::OnApply() {
  if (ApplyAll()) apply_->setEnabled(false);
}

// Out-of-range indexes are ignored. Only the side bar's item strip is repainted.
void CDialogSet::SelectPage(int index) {
  if (index < 0 || index > 2) return;
  selected_ = index;
  for (int i = 0; i < 3; ++i) page(i)->setVisible(i == index);
  update(QRect(1, kItemTop, 96, kItemHeight * 3));
}

// The top 35 px of the dialog, including the title band.
bool CDialogSet::InDragZone(const QPoint& pos) const {
  return QRect(0, 0, kWidth, 35).contains(pos);
}

// A left click on a side item selects its page, and the event still goes on to the base dialog.
void CDialogSet::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  for (int i = 0; i < 3; ++i) {
    if (event->button() == Qt::LeftButton && ItemRect(i).contains(pos)) SelectPage(i);
  }
  CQoDialog::mousePressEvent(event);
}

// Unknown ids give null.
CQoButton* CDialogSet::button(int id) const {
  switch (id) {
    case kIdOk:
      return ok_;
    case kIdApply:
      return apply_;
    case qolook::kIdCancel:
      return cancel_;
    default:
      return nullptr;
  }
}
