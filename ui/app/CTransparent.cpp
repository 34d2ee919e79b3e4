/*
 * A frameless black layer that takes the frame rectangle of a window's top-level window and shows
 * at 204/255 (80 percent) opacity over it. OnInitDialog and ShowOverlay both re-cover their target
 * before it shows. A left click hides it, and Esc, Return and Enter are swallowed.
 */
#include "ui/app/CTransparent.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

CTransparent::CTransparent(QWidget* parent) : CQoDialog(parent) {
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Tool);
}

CTransparent::~CTransparent() = default;

bool CTransparent::OnInitDialog() {
  CQoDialog::OnInitDialog();
  if (parentWidget() != nullptr) CoverWindow(parentWidget());
  setWindowOpacity(204.0 / 255.0);
  return true;
}

void CTransparent::CoverWindow(QWidget* window) {
  QWidget* top = window->window();
  // Covers the whole top-level window, frame included, not only the widget passed in.
  setGeometry(top->frameGeometry());
}

void CTransparent::ShowOverlay(bool show, QWidget* main_window) {
  QWidget* target = main_window != nullptr ? main_window : parentWidget();
  if (target != nullptr) CoverWindow(target);
  setVisible(show);
}

void CTransparent::DrawClient(QPainter* painter, int cx, int cy) {
  painter->fillRect(QRect(0, 0, cx, cy), Qt::black);
}

void CTransparent::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
      event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  CQoDialog::keyPressEvent(event);
}

void CTransparent::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) hide();
}
