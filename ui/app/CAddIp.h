// The manual address dialog: the user edits the kernel's static peer list,
// one "address:port" a line. It loads the stored list when it opens; OK
// stores the usable lines (see PeerLines.h) in place of the old list. When
// some lines were dropped it names them and stays open; when the kernel
// refuses the list it says so and stays open; otherwise it closes with OK.
#ifndef QN_UI_APP_C_ADD_IP_H_
#define QN_UI_APP_C_ADD_IP_H_

#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

class CQoButton;
class CQoEdit;
class QLabel;

class CAddIp : public CQoDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 390;
  static constexpr int kHeight = 370;
  static constexpr int kIdOkButton = 1001;
  static constexpr int kIdCancelButton = 1005;
  static constexpr int kIdEdit = 1153;
  static constexpr const char* kCaption = "QoIPDlg";
  static constexpr const char* kSaveFailedText = "The addresses could not be saved.";

  explicit CAddIp(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CAddIp() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // The OK button's work.
  void OnOK();

  CQoEdit* GetEdit() const { return edit_; }
  CQoButton* GetOkButton() const { return ok_; }
  CQoButton* GetCancelButton() const { return cancel_; }
  QString GetPeersText() const { return peers_text_; }

 protected:
  // Shows |text| in an OK message box titled "Info".
  virtual void ShowMessage(const QString& text);

 private:
  void LoadPeers();

  qn::IQuorelKernel* kernel_;
  QString peers_text_;
  CSkinImage band_;
  CSkinImage icon_;
  CQoButton* ok_ = nullptr;
  CQoButton* cancel_ = nullptr;
  CQoEdit* edit_ = nullptr;
  QLabel* hint_ = nullptr;
};

#endif  // QN_UI_APP_C_ADD_IP_H_
