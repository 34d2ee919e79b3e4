/*
 * The Network settings page edits three ports, and only the discover field is enabled. On each
 * edit the field's text becomes a working number, which is checked for range and against the other
 * two ports, with an error label shown beside the field. ApplyNetwork re-reads and checks all
 * three, then sends only the changed ports to the kernel, stopping at the first refusal. saved_
 * takes the working numbers only when every change was accepted.
 */
#include "ui/app/CSetPage1.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "kernel/IQuorelKernel.h"
#include "kernel/utils/PeerInput.h"
#include "ui/kit/CQoEdit.h"

namespace {

constexpr unsigned kEditBorder = 316;
constexpr unsigned kEditHoverBorder = 315;

const char* const kLabels[3] = {"Discover Port：", "Notification Port：", "Data Transfer Port："};
const int kEditY[3] = {26, 50, 76};
const int kErrorY[3] = {28, 54, 81};

}  // namespace

CSetPage1::CSetPage1(qn::IQuorelKernel* kernel, QWidget* parent) : CSetPageBase(kernel, parent) {}

CSetPage1::~CSetPage1() = default;

// The range comes first, so a repeated out-of-range port reports the range error. With ports
// {5000, 5000, 6000}, indexes 0 and 1 report "Port Repeated" and index 2 passes, provided
// qn::IsValidPort accepts them.
QString CSetPage1::CheckPort(int index, const int ports[3]) {
  int port = ports[index];
  if (!qn::IsValidPort(port)) return QStringLiteral("Illegal port (1024-65535)");
  for (int other = 0; other < 3; ++other) {
    if (other != index && ports[other] == port) return QStringLiteral("Port Repeated");
  }
  return QString();
}

bool CSetPage1::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(QStringLiteral("Network"));
  const QMargins margins(3, 3, 3, 3);
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(QString::fromUtf8(kLabels[i]), this);
    label->setGeometry(26, 28 + 26 * i, 126, 18);
    edits_[i] = new CQoEdit(this);
    edits_[i]->SetBorderImage(kEditBorder, QStringLiteral("PNG"), &margins);
    edits_[i]->SetHoverBorderImage(kEditHoverBorder, QStringLiteral("PNG"), &margins);
    edits_[i]->setGeometry(161, kEditY[i], 69, 23);
    // Only digits get in, so toInt fails only on an empty field or on digits beyond the int range.
    edits_[i]->GetLineEdit()->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), edits_[i]));
    edits_[i]->setEnabled(i == kDiscover);
    errors_[i] = new QLabel(QStringLiteral("Illegal port（1024-65535）"), this);
    errors_[i]->setStyleSheet(QStringLiteral("color: #FF0000"));
    errors_[i]->setGeometry(242, kErrorY[i], 156, 20);
    errors_[i]->hide();
    connect(edits_[i]->GetLineEdit(), &QLineEdit::textChanged, this,
            [this, i] { OnPortChanged(i); });
  }
  if (kernel_ != nullptr) {
    saved_[kDiscover] = working_[kDiscover] = kernel_->GetDiscoverPort();
    saved_[kRoute] = working_[kRoute] = kernel_->GetRoutePort();
    saved_[kData] = working_[kData] = kernel_->GetDataPort();
  }
  for (int i = 0; i < 3; ++i) edits_[i]->SetText(QString::number(working_[i]));
  return true;
}

bool CSetPage1::IsChanged() const {
  for (int i = 0; i < 3; ++i) {
    if (working_[i] != saved_[i]) return true;
  }
  return false;
}

// pushing_ stops re-entry, since rewriting the texts below can fire textChanged again. Typing
// "08080" stores 8080 and the field then shows "8080". Clearing the field stores 0 and shows "0",
// which then fails the range check.
void CSetPage1::OnPortChanged(int index) {
  if (pushing_) return;
  bool ok = false;
  int port = edits_[index]->GetText().toInt(&ok);
  working_[index] = ok ? port : 0;
  // Show the numbers as read (a leading zero goes, an empty field shows 0).
  pushing_ = true;
  for (int i = 0; i < 3; ++i) {
    QString text = QString::number(working_[i]);
    if (edits_[i]->GetText() != text) edits_[i]->SetText(text);
  }
  pushing_ = false;
  // Only this field's label is refreshed. A field that was its duplicate keeps its "Port Repeated"
  // label until it is edited itself or until apply.
  PortCheck(index);
  UpdateApplyState();
}

void CSetPage1::ShowError(int index, const QString& text) {
  if (text.isEmpty()) {
    errors_[index]->hide();
    return;
  }
  errors_[index]->setText(text);
  errors_[index]->show();
}

bool CSetPage1::PortCheck(int index) {
  QString error = CheckPort(index, working_);
  ShowError(index, error);
  return error.isEmpty();
}

QString CSetPage1::ErrorText(int index) const {
  return errors_[index]->isHidden() ? QString() : errors_[index]->text();
}

// Every field is re-read, so one not edited since init is still checked.
bool CSetPage1::ApplyNetwork() {
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    int port = edits_[i]->GetText().toInt(&ok);
    working_[i] = ok ? port : 0;
  }
  for (int i : {kDiscover, kRoute, kData}) {
    if (!PortCheck(i)) {
      ShowMessage(QStringLiteral("Please check your port settings"));
      return false;
    }
  }
  if (kernel_ == nullptr) return false;
  struct Step {
    int index;
    qn::err_t (qn::IQuorelKernel::*set)(int32_t);
  };
  // The kernel is called for discover, data and route in that order. A refusal ends the loop, so
  // earlier ports may already be set in the kernel while saved_ keeps all the old values and the
  // page still counts as changed.
  const Step steps[] = {{kDiscover, &qn::IQuorelKernel::SetDiscoverPort},
                        {kData, &qn::IQuorelKernel::SetDataPort},
                        {kRoute, &qn::IQuorelKernel::SetRoutePort}};
  for (const Step& step : steps) {
    if (working_[step.index] == saved_[step.index]) continue;
    qn::err_t err = (kernel_->*step.set)(working_[step.index]);
    if (err == qn::ERR_ADDR_IN_USE) {
      ShowError(step.index, QStringLiteral("Port is occupied"));
      return false;
    }
    if (err != qn::ERR_SUCCESS) {
      // Refused for another reason: not stored, so it is not shown as saved.
      ShowError(step.index, QStringLiteral("Port setting failed"));
      return false;
    }
    ShowError(step.index, QString());
  }
  // All three are copied only after every changed port was accepted.
  for (int i = 0; i < 3; ++i) saved_[i] = working_[i];
  UpdateApplyState();
  return true;
}
