// The feedback dialog: the user picks a kind of feedback in the column on the
// left, types a message and optionally a contact address, and presses Submit.
// The kind, the program version, the message and the contact go to the
// kernel's Feedback. The user is thanked and the dialog closes only when the
// kernel took the feedback; otherwise the dialog says so and keeps the text.
// Found by the main window through its window text "QoFeedBackDlg".
#ifndef MIRABEL_UI_APP_C_FEED_BACK_H_
#define MIRABEL_UI_APP_C_FEED_BACK_H_

#include <QLabel>
#include <QString>
#include <functional>

#include "ui/kit/CQoDialog.h"
#include "ui/kit/CSkinImage.h"

namespace qn {
class IQuorelKernel;
}
class CQoButton;
class CQoEdit;

class CFeedBack : public CQoDialog {
  Q_OBJECT

 public:
  enum { kIdSubmit = 1036, kIdMessage = 1049, kIdContact = 1051 };
  static constexpr int kTabHeight = 37;
  static constexpr int kTabTop = 34;

  explicit CFeedBack(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CFeedBack() override;

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  void SelectKind(int index);
  int kind() const { return kind_; }
  void OnSubmit();

  // Shows a message to the user (default: the kit's message box).
  void SetMessageHook(std::function<void(const QString&)> fn) { message_hook_ = std::move(fn); }

  // For the tests.
  CQoEdit* edit(int id) const { return id == kIdMessage ? message_ : contact_; }
  CQoButton* submit() const { return submit_; }
  QString PromptText() const { return prompt_->text(); }
  bool IsWarningShown() const { return !warning_->isHidden(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void ShowMessage(const QString& text);

  qn::IQuorelKernel* kernel_;
  int kind_ = 0;
  std::function<void(const QString&)> message_hook_;
  CSkinImage band_;
  CSkinImage icon_;
  CQoEdit* message_ = nullptr;
  CQoEdit* contact_ = nullptr;
  CQoButton* submit_ = nullptr;
  QLabel* prompt_ = nullptr;
  QLabel* warning_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_FEED_BACK_H_
