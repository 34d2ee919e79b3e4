/*
 * Implements the frameless dialog's painting, first-show setup, ending, moving, sizing and keys.
 * paintEvent rebuilds back_buffer_ on every paint and lets DrawClient draw into it before copying
 * it to the screen. showEvent runs OnInitDialog a single time with initialising_ set, and done()
 * postpones any end asked for during that call. A left press goes first to HitTest for system
 * sizing, then to InDragZone for moving through dragging_ and drag_offset_, and otherwise to
 * QDialog.
 */
#include "ui/kit/CQoDialog.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/kit/CQoButton.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"

CQoDialog::CQoDialog(QWidget* parent) : QDialog(parent) {
  // Without a native title bar or frame, moving and sizing are done by the mouse handlers below.
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Every child inherits the interface font.
  setFont(GetNormalFont());
}

CQoDialog::~CQoDialog() = default;

// The default draws nothing, so the buffer keeps its background fill.
void CQoDialog::DrawClient(QPainter*, int, int) {}

bool CQoDialog::OnInitDialog() { return true; }

void CQoDialog::DrawBorder(QPainter* p, int cx, int cy, const QColor& c) {
  // Differs from DrawSideBorders only by this top line.
  CSkinCache::FillSolidRect(p, QRect(0, 0, cx, 1), c);
  DrawSideBorders(p, cx, cy, c);
}

void CQoDialog::DrawSideBorders(QPainter* p, int cx, int cy, const QColor& c) {
  CSkinCache::FillSolidRect(p, QRect(0, 0, 1, cy), c);
  CSkinCache::FillSolidRect(p, QRect(cx - 1, 0, 1, cy), c);
  CSkinCache::FillSolidRect(p, QRect(0, cy - 1, cx, 1), c);
}

void CQoDialog::SetMinTrackSize(const QSize& size) { setMinimumSize(size); }

// In a resizable 300 x 200 dialog, (2, 100) gives kHitLeft; (2, 4) fails the left test because y
// is not above 6 and falls through to kHitTopLeft; (150, 100) gives kHitClient.
CQoDialog::HitCode CQoDialog::HitTest(const QPoint& pos) const {
  if (!resizable_) return kHitClient;
  const int left = 0, top = 0, right = width(), bottom = height();
  const int x = pos.x(), y = pos.y();
  // The side zones stop 6 px short of each corner, so the 6 x 6 corner zones
  // stay reachable.
  if (x <= left + 3 && y > top + 6 && y < bottom - 6) return kHitLeft;
  if (x >= right - 3 && y > top + 6 && y < bottom - 6) return kHitRight;
  if (y <= top + 3 && x > left + 6 && x < right - 6) return kHitTop;
  if (y >= bottom - 3 && x > left + 6 && x < right - 6) return kHitBottom;
  if (x <= left + 6 && y <= top + 6) return kHitTopLeft;
  if (x >= right - 6 && y <= top + 6) return kHitTopRight;
  if (x <= left + 6 && y >= bottom - 6) return kHitBottomLeft;
  if (x >= right - 6 && y >= bottom - 6) return kHitBottomRight;
  return kHitClient;
}

CQoButton* CQoDialog::CreateCloseButton(int size, unsigned normal, unsigned hover, unsigned pressed,
                                        unsigned focus, int top) {
  // The button is made once; later calls reapply images, size and position to it, so clicked is
  // not connected to reject a second time.
  if (!close_button_) {
    close_button_ = new CQoButton(this);
    connect(close_button_, &QAbstractButton::clicked, this, &CQoDialog::reject);
  }
  close_button_->SetParentBackground(BackBuffer(), this);
  close_button_->SetButtonType(CQoButton::kPush);
  close_button_->SetImages(normal, hover, pressed, focus, "PNG", nullptr);
  close_button_->SetSize(size, size);
  close_top_ = top;
  // Flush with the right edge; resizeEvent repeats this with close_top_.
  close_button_->move(width() - size, top);
  close_button_->show();
  return close_button_;
}

// accept and reject both go through done, so the deferral during OnInitDialog covers them, Enter
// and Esc included.
void CQoDialog::accept() { done(qolook::kIdOk); }

void CQoDialog::done(int result) {
  // initialising_ is set only around OnInitDialog; the queued call runs once the event loop turns,
  // when the flag is false again and QDialog::done can end exec().
  if (initialising_) {
    QMetaObject::invokeMethod(
        this, [this, result] { done(result); }, Qt::QueuedConnection);
    return;
  }
  QDialog::done(result);
}

void CQoDialog::reject() { done(qolook::kIdCancel); }

// Only the vertical position counts, across the whole width.
bool CQoDialog::InDragZone(const QPoint& pos) const { return pos.y() < qolook::kTitleBandHeight; }

void CQoDialog::showEvent(QShowEvent* event) {
  // initialised_ keeps OnInitDialog to the first show, even when the dialog is hidden and shown
  // again.
  if (!initialised_) {
    initialised_ = true;
    initialising_ = true;
    OnInitDialog();
    initialising_ = false;
    // The dialog is already visible here, and Qt leaves a child made under a
    // visible parent hidden: the controls made just now are shown, except
    // those the dialog hid on purpose.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The attribute is set on children whose visibility was set on purpose, so those hidden in
      // OnInitDialog stay hidden; separate windows are left alone.
      if (!child->isWindow() && !child->testAttribute(Qt::WA_WState_ExplicitShowHide)) child->show();
    }
  }
  QDialog::showEvent(event);
}

void CQoDialog::hideEvent(QHideEvent* event) {
  dragging_ = false;
  QDialog::hideEvent(event);
}

void CQoDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (close_button_) close_button_->move(width() - close_button_->width(), close_top_);
}

void CQoDialog::paintEvent(QPaintEvent*) {
  // The buffer follows the client size; it is made anew only when the size changed.
  if (back_buffer_.size() != size()) back_buffer_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
  back_buffer_.fill(QoColor(qolook::kClientBackground));
  {
    // The buffer painter is scoped so it has finished before the buffer is drawn to the widget.
    QPainter bp(&back_buffer_);
    bp.setFont(font());
    DrawClient(&bp, width(), height());
  }
  QPainter p(this);
  p.drawImage(0, 0, back_buffer_);
}

void CQoDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Sizing zones are tested before the drag zone, so in a resizable dialog a press in the top 3
    // px sizes the window instead of moving it.
    const HitCode hit = HitTest(event->position().toPoint());
    if (hit != kHitClient) {
      Qt::Edges edges;
      // Corner codes set two edges, e.g. kHitTopLeft gives LeftEdge | TopEdge.
      if (hit == kHitLeft || hit == kHitTopLeft || hit == kHitBottomLeft) edges |= Qt::LeftEdge;
      if (hit == kHitRight || hit == kHitTopRight || hit == kHitBottomRight) edges |= Qt::RightEdge;
      if (hit == kHitTop || hit == kHitTopLeft || hit == kHitTopRight) edges |= Qt::TopEdge;
      if (hit == kHitBottom || hit == kHitBottomLeft || hit == kHitBottomRight) edges |= Qt::BottomEdge;
      // Without a native window the press is still accepted, and nothing is sized.
      if (windowHandle()) windowHandle()->startSystemResize(edges);
      event->accept();
      return;
    }
    if (InDragZone(event->position().toPoint())) {
      dragging_ = true;
      // The offset from the frame's top-left corner to the press point, in global coordinates;
      // mouseMoveEvent subtracts it so the grabbed point stays under the cursor.
      drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
      event->accept();
      return;
    }
  }
  QDialog::mousePressEvent(event);
}

void CQoDialog::mouseMoveEvent(QMouseEvent* event) {
  // Moves follow only while the left button is held.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - drag_offset_);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CQoDialog::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    event->accept();
    return;
  }
  QDialog::mouseReleaseEvent(event);
}

void CQoDialog::keyPressEvent(QKeyEvent* event) {
  // Only plain keys and keypad keys are handled here; Enter with Ctrl or another modifier goes to
  // QDialog.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: {
        // Enter on a focused push button presses it; anywhere else (check
        // boxes and radio buttons included) it is OK.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        // Checkable buttons are left out, so Enter on a check box ends the dialog instead of
        // toggling it.
        if (button && !button->isCheckable() && button->isVisible() && button->isEnabled()) {
          button->click();
        } else {
          accept();
        }
        return;
      }
      case Qt::Key_Escape:
        reject();
        return;
      default:
        break;
    }
  }
  // Every key not handled above keeps QDialog's behaviour.
  QDialog::keyPressEvent(event);
}
