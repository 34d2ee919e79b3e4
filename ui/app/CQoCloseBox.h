// The box the main window shows when its close button is pressed and the
// option "dwExit" says to ask: hide in the notification area or end the
// program, with "Not remind" to take the choice without asking from then on.
//
// Set the preselection (0 minimise, 1 exit) before DoModal. Results: 1001 the
// minimise choice was confirmed, 1087 the exit choice, 2 cancelled (Cancel,
// the close button, Esc). OK writes "dwExit": minimise 0 with "Not remind",
// else 2; exit 1 with "Not remind", else 3. Cancel writes nothing.
#ifndef MIRABEL_UI_APP_C_QO_CLOSE_BOX_H_
#define MIRABEL_UI_APP_C_QO_CLOSE_BOX_H_

#include "ui/kit/CQoDialog.h"

class CQoButton;
class CSkinImage;
class QLabel;

class CQoCloseBox : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr int kIdOk = 1087;
  static constexpr int kIdCancel = 1001;  // also the answer of the minimise choice
  static constexpr int kIdMinimise = 1088;
  static constexpr int kIdExit = 1089;
  static constexpr int kIdNotRemind = 1090;

  explicit CQoCloseBox(QWidget* parent = nullptr);
  ~CQoCloseBox() override;

  void SetPreselection(int index) { preselection_ = index; }
  int preselection() const { return preselection_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetCancelButton() const { return cancel_; }
  CQoButton* GetMinimiseChoice() const { return minimise_; }
  CQoButton* GetExitChoice() const { return exit_; }
  CQoButton* GetNotRemindBox() const { return not_remind_; }

 protected:
  bool InDragZone(const QPoint& pos) const override;

 private:
  void OnOk();

  int preselection_ = 0;
  QString title_;
  CSkinImage* band_ = nullptr;
  CSkinImage* title_icon_ = nullptr;
  CSkinImage* info_icon_ = nullptr;
  CQoButton* ok_ = nullptr;
  CQoButton* cancel_ = nullptr;
  CQoButton* minimise_ = nullptr;
  CQoButton* exit_ = nullptr;
  CQoButton* not_remind_ = nullptr;
  QLabel* text_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_QO_CLOSE_BOX_H_
