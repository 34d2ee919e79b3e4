// The dark layer that lies over the main window while the first-run dialog
// runs: black, 80 percent opaque. A click hides it; Esc and Enter do nothing.
#ifndef MIRABEL_UI_APP_C_TRANSPARENT_H_
#define MIRABEL_UI_APP_C_TRANSPARENT_H_

#include "ui/kit/CQoDialog.h"

class CTransparent : public CQoDialog {
  Q_OBJECT

 public:
  explicit CTransparent(QWidget* parent = nullptr);
  ~CTransparent() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;
  // Lays the overlay over |main_window| (the parent when null) and shows or hides it.
  void ShowOverlay(bool show, QWidget* main_window = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void CoverWindow(QWidget* window);
};

#endif  // MIRABEL_UI_APP_C_TRANSPARENT_H_
