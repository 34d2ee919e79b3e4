/*
 * Runs a kernel device search while the dialog is open and shows what it finds, grouped by whether
 * each device is the user's. OnInitDialog lays out the list and the Manual IP button and calls
 * StartDiscovery, which starts a search, reads its first result and starts the poll timer unless
 * the search has already finished. Poll reads the result again on each tick and stops the timer
 * once it is done; both paths pass the result to FillList, which rebuilds the list. reject stops
 * the polling, and the destructor shuts the search down.
 */
#include "ui/app/CNearByDevice.h"

#include <QPainter>
#include <QTimer>

#include "kernel/utils/Log.h"
#include "ui/app/CAddIp.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListNearBy.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 486;
constexpr unsigned kSideLine = 0x8E8E8E;

}  // namespace

// Windows and Linux devices use one icon pair and every other type uses the other; badged picks
// the second icon of the pair.
unsigned CNearByDevice::DeviceIcon(int device_type, bool badged) {
  const bool desktop =
      device_type == qn::DeviceInfo::kTypeWindows || device_type == qn::DeviceInfo::kTypeLinux;
  if (desktop) return badged ? 534 : 533;
  return badged ? 536 : 535;
}

CNearByDevice::CNearByDevice(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel) {
  // The button, list and timer exist from construction on, so Poll, reject and the destructor
  // never find a null member.
  manual_ip_ = new CQoButton(this);
  list_ = new CQoListNearBy(this);
  timer_ = new QTimer(this);
  timer_->setInterval(kPollMs);
  connect(timer_, &QTimer::timeout, this, &CNearByDevice::Poll);
  connect(manual_ip_, &QAbstractButton::clicked, this, &CNearByDevice::OnManualIp);
}

CNearByDevice::~CNearByDevice() { StopDiscovery(); }

bool CNearByDevice::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  resize(kWidth, kHeight);
  band_.LoadFromResource(kBandImage, "PNG");
  icon_.LoadFromResource(kIconImage, "PNG");
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  manual_ip_->SetButtonType(CQoButton::kPush);
  manual_ip_->SetImages(488, 487, 487, 0, "PNG", nullptr);
  manual_ip_->setText("Manual IP");
  manual_ip_->SetParentBackground(BackBuffer(), this);
  manual_ip_->SetSize(90, 31);
  // Sits 106 pixels from the right edge and 40 from the bottom edge of the kWidth by kHeight
  // dialog.
  manual_ip_->move(kWidth - 106, kHeight - 40);

  list_->SetRowHeight(40);
  list_->SetGroupRowHeight(40);
  // The list spans from just below the 34-pixel band down to y 409, one pixel in from the left
  // edge and two from the right.
  list_->setGeometry(QRect(QPoint(1, 34), QPoint(kWidth - 2 - 1, 410 - 1)));
  list_->show();
  StartDiscovery();
  return false;
}

bool CNearByDevice::IsPolling() const { return timer_->isActive(); }

void CNearByDevice::StopDiscovery() {
  // -1 marks that no search is running, so a second call does nothing.
  if (discovery_id_ == -1) return;
  if (kernel_->ShutdownDiscoverDevice(discovery_id_) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("ShutdownDiscoverDevice fail");
  }
  // Cleared even when the shutdown fails, so the same id is never shut down twice.
  discovery_id_ = -1;
}

void CNearByDevice::StartDiscovery() {
  // Any earlier search is shut down before a new id takes its place.
  StopDiscovery();
  int32_t id = -1;
  if (kernel_->StartupDiscoverDevice(-1, &id) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("StartupDiscoverDevice fail");
    id = -1;
  }
  discovery_id_ = id;
  qn::DiscoverDeviceResult result;
  // A search that could not start reports nothing; the window keeps polling
  // until it is closed, as the user has nothing else to wait for.
  (void)kernel_->GetDiscoveredDevice(discovery_id_, &result);
  // The result is read once before any timer tick, so the list fills without waiting a full
  // kPollMs.
  if (!result.is_done) timer_->start();
  FillList(result);
}

void CNearByDevice::Poll() {
  qn::DiscoverDeviceResult result;
  (void)kernel_->GetDiscoveredDevice(discovery_id_, &result);  // an empty result changes nothing
  // The final result still goes to FillList after the timer stops.
  if (result.is_done) timer_->stop();
  FillList(result);
}

void CNearByDevice::FillList(const qn::DiscoverDeviceResult& result) {
  const int count = static_cast<int>(result.devices.size());
  // Devices are compared by count only: an empty result keeps the rows that are shown, and so does
  // a result with as many devices as the list already holds.
  if (count == 0 || count == list_->GetDeviceCount()) return;
  bool any_mine = false;
  for (const qn::DeviceInfo& d : result.devices) any_mine = any_mine || d.is_mine;
  list_->DeleteAll();
  const int mine_group = 0;
  // When none of the devices is the user's, "Other Devices" is group 0 and the only group.
  const int other_group = any_mine ? 1 : 0;
  if (any_mine) {
    list_->InsertGroup(0);
    list_->SetGroupText(0, "My Devices");
    list_->InsertGroup(1);
    list_->SetGroupText(1, "Other Devices");
  } else {
    list_->InsertGroup(0);
    list_->SetGroupText(0, "Other Devices");
  }
  // The next row of each group; for the devices mine A, other B, mine C, the list gets A at (0,
  // 0), B at (1, 0) and C at (0, 1).
  int rows[2] = {0, 0};
  for (const qn::DeviceInfo& d : result.devices) {
    const int group = d.is_mine ? mine_group : other_group;
    const int row = rows[group];
    // A failed insert skips the device without moving the row on, so no gap is left.
    if (list_->InsertDevice(group, row) < 0) continue;
    ++rows[group];
    // is_static decides whether the badged icon is used.
    list_->SetDeviceIcon(group, row, DeviceIcon(d.device_type, d.is_static), "PNG");
    list_->SetDeviceName(group, row, QString::fromStdString(d.device_name));
    list_->SetDeviceIp(group, row, QString::fromStdString(d.ip));
    list_->SetDevicePort(group, row, QString::number(d.port));
  }
  list_->setFocus();
  list_->update();
}

void CNearByDevice::OnManualIp() {
  RunManualIpDialog();
  list_->setFocus();
}

int CNearByDevice::RunManualIpDialog() {
  CAddIp dialog(kernel_, this);
  return dialog.DoModal();
}

void CNearByDevice::reject() {
  // Stops polling when the dialog closes; the search itself is shut down in the destructor.
  timer_->stop();
  CQoDialog::reject();
}

void CNearByDevice::DrawClient(QPainter* painter, int cx, int cy) {
  band_.DrawStretched(painter, QRect(0, 0, cx, 34));
  icon_.DrawAt(painter, 0, 0);
  painter->setPen(QoColor(kSideLine));
  // Draws lines down the left and right sides from below the band, then one along the bottom.
  painter->drawLine(0, 34, 0, cy - 1);
  painter->drawLine(cx - 1, 34, cx - 1, cy - 1);
  painter->drawLine(0, cy - 1, cx - 1, cy - 1);
  painter->setFont(GetLargeFont());
  painter->setPen(Qt::white);
  const QString title = "Nearby devices";
  const QSize size = painter->fontMetrics().size(Qt::TextSingleLine, title);
  painter->drawText(QRect(icon_.GetWidth(), 8, size.width(), size.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, title);
}
