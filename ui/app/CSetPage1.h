// The Network settings page: the kernel's discover, route and data ports.
// Only the discover port is editable; all three take part in the checks (range
// 1024 to 65535, no two equal), run as the user types. Apply hands each
// changed port to the kernel; a port the kernel reports in use is shown as
// occupied on its line and the page keeps the user's value for correction.
#ifndef MIRABEL_UI_APP_C_SET_PAGE1_H_
#define MIRABEL_UI_APP_C_SET_PAGE1_H_

#include <QLabel>
#include <QString>

#include "ui/app/CSetPageBase.h"

class CQoEdit;

class CSetPage1 : public CSetPageBase {
  Q_OBJECT

 public:
  enum Port { kDiscover = 0, kRoute = 1, kData = 2 };

  CSetPage1(qn::IQuorelKernel* kernel, QWidget* parent);
  ~CSetPage1() override;

  bool OnInitDialog() override;
  bool IsChanged() const override;
  bool Apply() override { return ApplyNetwork(); }
  bool ApplyNetwork();

  // The check of port |index| among |ports|: "" when it passes, else the
  // error line's text.
  static QString CheckPort(int index, const int ports[3]);

  // For the tests and the dialog.
  CQoEdit* edit(int index) const { return edits_[index]; }
  QString ErrorText(int index) const;
  int working(int index) const { return working_[index]; }

 private:
  void OnPortChanged(int index);
  bool PortCheck(int index);
  void ShowError(int index, const QString& text);

  CQoEdit* edits_[3] = {nullptr, nullptr, nullptr};
  QLabel* errors_[3] = {nullptr, nullptr, nullptr};
  int working_[3] = {0, 0, 0};
  int saved_[3] = {0, 0, 0};
  bool pushing_ = false;
};

#endif  // MIRABEL_UI_APP_C_SET_PAGE1_H_
