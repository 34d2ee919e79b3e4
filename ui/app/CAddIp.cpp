/*
 * Lets the user edit the kernel's static peer list as text. OnInitDialog lays out the buttons,
 * then LoadPeers styles the edit, fetches the stored peers and writes them one per line through
 * peerlines::FormatPeers, or shows the example line when there are none. OnOK splits the edit's
 * text into lines and parses them with peerlines::ParsePeerLines. It then saves the usable peers
 * and either reports a save failure, names the dropped lines, or accepts; the first two keep the
 * dialog open.
 */
#include "ui/app/CAddIp.h"

#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QPlainTextEdit>
#include <vector>

#include "kernel/utils/Log.h"
#include "ui/app/PeerLines.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 489;
constexpr unsigned kEditBorder = 316;
constexpr unsigned kEditHoverBorder = 315;
constexpr int kEditTop = 105;
constexpr unsigned kSideLine = 0x8E8E8E;
const char* const kPlaceholder = "eg\xEF\xBC\x9A" "10.88.1.128:8848";
const char* const kHintText =
    "If you can not auto-discover the mirabel device, \n"
    "please add the device IP and Discover port manually.";

}  // namespace

CAddIp::CAddIp(qn::IQuorelKernel* kernel, QWidget* parent) : CQoDialog(parent), kernel_(kernel) {
  ok_ = new CQoButton(this);
  cancel_ = new CQoButton(this);
  edit_ = new CQoEdit(this, true);
  hint_ = new QLabel(QString::fromUtf8(kHintText), this);
  connect(ok_, &QAbstractButton::clicked, this, &CAddIp::OnOK);
  // Cancel goes straight to reject and saves nothing.
  connect(cancel_, &QAbstractButton::clicked, this, &CQoDialog::reject);
}

CAddIp::~CAddIp() = default;

bool CAddIp::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  resize(kWidth, kHeight);
  icon_.LoadFromResource(kIconImage, "PNG");
  band_.LoadFromResource(kBandImage, "PNG");
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  ok_->SetButtonType(CQoButton::kPush);
  ok_->SetImages(491, 490, 490, 0, "PNG", nullptr);
  ok_->setText("OK");
  ok_->SetParentBackground(BackBuffer(), this);
  ok_->SetSize(90, 31);
  // The two buttons sit symmetrically around the centre: OK starts 125 px left of it and Cancel 35
  // px right of it, both 90 px wide.
  ok_->move(kWidth / 2 - 125, kHeight - 51);
  cancel_->SetButtonType(CQoButton::kPush);
  cancel_->SetImages(494, 493, 493, 0, "PNG", nullptr);
  cancel_->setText("Cancel");
  cancel_->SetParentBackground(BackBuffer(), this);
  cancel_->SetSize(90, 31);
  cancel_->move(kWidth / 2 + 35, kHeight - 51);

  LoadPeers();

  hint_->setGeometry(38, 63, 329, 34);
  hint_->setAttribute(Qt::WA_TranslucentBackground);
  ok_->setFocus();
  return false;
}

void CAddIp::LoadPeers() {
  const QMargins margins(3, 3, 3, 3);
  edit_->SetBorderImage(kEditBorder, "PNG", &margins);
  edit_->SetHoverBorderImage(kEditHoverBorder, "PNG", &margins);
  edit_->SetParentBackground(BackBuffer(), this);
  edit_->SetPlaceholder(QString::fromUtf8(kPlaceholder));
  // With the 390x370 dialog, the edit is 300 px wide and 370 - 105 - 71 = 194 px tall.
  edit_->setGeometry(45, kEditTop, kWidth - 90, kHeight - kEditTop - 71);

  std::vector<qn::IpPort> peers;
  // A failed read is treated as an empty list, so the example line is shown instead.
  if (kernel_->GetStaticPeers(&peers) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("GetStaticPeers fail");
    peers.clear();
  }
  // The formatted text is appended to peers_text_, which is also what OnOK later overwrites with
  // the edit's text.
  peers_text_ += peerlines::FormatPeers(peers);
  if (!peers.empty()) {
    edit_->setFocus();
    edit_->SetText(peers_text_);
  } else {
    edit_->ShowPlaceholder(true);  // the example line shows until the user types
  }
}

void CAddIp::OnOK() {
  // The example line is no input: an edit that shows it is empty.
  peers_text_ = edit_->IsPlaceholderShown() ? QString() : edit_->GetText();
  std::vector<qn::IpPort> peers;
  std::vector<int> dropped;
  const QStringList lines = peers_text_.split(QChar('\n'));
  // The parser fills |peers| with the usable lines and |dropped| with the indexes of the rejected
  // ones, which the message uses.
  peerlines::ParsePeerLines(lines, &peers, &dropped);
  // The usable lines are stored even when others were dropped, so that what
  // the user sees named in the message is exactly what was not kept.
  if (kernel_->SaveStaticPeers(peers) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("SaveStaticPeers fail");
    // If saving fails, the dialog stays open with the user's text so they can try again.
    ShowMessage(kSaveFailedText);
    return;
  }
  if (!dropped.empty()) {
    // The usable peers are already saved; the message names only the dropped lines, and the dialog
    // stays open.
    ShowMessage(peerlines::DroppedLinesMessage(lines, dropped));
    return;
  }
  accept();
}

void CAddIp::ShowMessage(const QString& text) {
  CQoMessageBox box(text, "Info", CQoMessageBox::kStyleOk, this);
  box.DoModal();
}

void CAddIp::DrawClient(QPainter* painter, int cx, int cy) {
  band_.DrawStretched(painter, QRect(0, 0, cx, 34));
  icon_.DrawAt(painter, 0, 0);
  painter->setPen(QoColor(kSideLine));
  painter->drawLine(0, 34, 0, cy - 1);
  painter->drawLine(cx - 1, 34, cx - 1, cy - 1);
  painter->drawLine(0, cy - 1, cx - 1, cy - 1);
  painter->setFont(GetNormalFont());
  painter->setPen(Qt::white);
  const QString title = "Manual IP";
  const QSize size = painter->fontMetrics().size(Qt::TextSingleLine, title);
  painter->drawText(QRect(icon_.GetWidth(), 8, size.width(), size.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, title);
}
