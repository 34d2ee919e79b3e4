/*
 * Runs the kernel's device search for the sync set by SetSyncId and turns its result into list
 * rows. StartDiscovery opens a search and reads its first result. If the search is not done, a 50
 * ms timer keeps reading and refilling the list, and a one-second timer repaints the status line
 * until the result reports done. List events update the remembered ticks only while no search
 * runs. OnShare shares the sync with each ticked row through the same search id, and reject or the
 * destructor close that search.
 */
#include "ui/app/CAddDevice.h"

#include <QPainter>
#include <algorithm>
#include <QStringList>
#include <QTimer>

#include "kernel/utils/Log.h"
#include "ui/app/CNearByDevice.h"
#include "ui/app/KernelStart.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CQoListShareDevice.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kBandImage = 458;
constexpr unsigned kIconImage = 323;
constexpr unsigned kBusyImage = 511;
constexpr unsigned kSideLine = 0x8E8E8E;
constexpr unsigned kFootLine = 0xDFDFDF;
constexpr unsigned kHeadText = 0x666666;
constexpr unsigned kSearchAgainText = 0xA97626;

}  // namespace

CAddDevice::CAddDevice(qn::IQuorelKernel* kernel, QWidget* parent)
    : CQoDialog(parent), kernel_(kernel), result_(new qn::DiscoverDeviceResult()) {
  ok_ = new CQoButton(this);
  search_again_ = new CQoButton(this);
  list_ = new CQoListShareDevice(this);
  poll_timer_ = new QTimer(this);
  poll_timer_->setInterval(kPollMs);
  status_timer_ = new QTimer(this);
  status_timer_->setInterval(kStatusMs);
  connect(poll_timer_, &QTimer::timeout, this, &CAddDevice::Poll);
  connect(status_timer_, &QTimer::timeout, this, &CAddDevice::UpdateStatus);
  connect(ok_, &QAbstractButton::clicked, this, &CAddDevice::OnShare);
  connect(search_again_, &QAbstractButton::clicked, this, &CAddDevice::OnSearchAgain);
}

// StopDiscovery does nothing if reject has already closed the search, because the id is then -1.
CAddDevice::~CAddDevice() {
  busy_.StopGifAnimation();
  StopDiscovery();
}

bool CAddDevice::OnInitDialog() {
  CQoDialog::OnInitDialog();
  setWindowTitle(kCaption);
  band_.LoadFromResource(kBandImage, "PNG");
  icon_.LoadFromResource(kIconImage, "PNG");
  busy_.LoadFromResource(kBusyImage, "GIF");
  resize(kWidth, kHeight);
  CreateCloseButton(qolook::kCloseSize, qolook::kCloseNormal, qolook::kCloseHover,
                    qolook::kClosePressed, qolook::kCloseFocus);

  const QMargins margins(4, 4, 4, 4);
  search_again_->SetButtonType(CQoButton::kPush);
  search_again_->SetImages(519, 517, 517, 0, "PNG", &margins);
  search_again_->setText("Search again");
  search_again_->SetNormalTextColor(QoColor(kSearchAgainText));
  search_again_->SetHoverTextColor(QoColor(kSearchAgainText));
  search_again_->SetParentBackground(BackBuffer(), this);
  search_again_->SetSize(90, 31);
  search_again_->move(16, kHeight - 38);
  ok_->SetButtonType(CQoButton::kPush);
  ok_->SetImages(491, 490, 490, 0, "PNG", nullptr);
  ok_->setText("OK");
  ok_->SetParentBackground(BackBuffer(), this);
  ok_->SetSize(90, 31);
  ok_->move(kWidth - 106, kHeight - 40);

  list_->SetCheckImages(qolook::kCheckUnchecked, qolook::kCheckUncheckedHover,
                        qolook::kCheckChecked, qolook::kCheckCheckedHover, "PNG");
  list_->SetChoiceImages(qolook::kRadioUnchecked, qolook::kRadioUncheckedHover,
                         qolook::kRadioChecked, qolook::kRadioCheckedHover, "PNG");
  list_->SetRowHeight(40);
  list_->setGeometry(QRect(QPoint(24, 75), QPoint(kWidth - 1 - 1, kHeight - 79 - 1)));
  list_->show();

  // The search starts only after the list and buttons are set up, since its first result may fill
  // the list at once.
  StartDiscovery();
  return true;
}

void CAddDevice::StopDiscovery() {
  // An id of -1 means no open search, so calling this twice is harmless.
  if (discovery_id_ == -1) return;
  if (kernel_->ShutdownDiscoverDevice(discovery_id_) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("ShutdownDiscoverDevice fail");
  }
  discovery_id_ = -1;
}

void CAddDevice::StartDiscovery() {
  // Any earlier search is closed first, so at most one search id is held at a time.
  StopDiscovery();
  // The ticks are read before the list is refilled, so FillDeviceList can put them back on the
  // same device ids.
  CollectSelection();
  int32_t id = -1;
  // On failure the id stays -1 and is still polled, as the note below says.
  if (kernel_->StartupDiscoverDevice(sync_id_, &id) != qn::ERR_SUCCESS) {
    QN_LOG_WARN("StartupDiscoverDevice fail");
    id = -1;
  }
  discovery_id_ = id;
  *result_ = qn::DiscoverDeviceResult();
  // A search that could not start reports nothing and is polled until the
  // user searches again or closes the dialog.
  (void)kernel_->GetDiscoveredDevice(discovery_id_, result_.get());
  // A search that finishes at once fills the list a single time, with no timers running.
  if (result_->is_done) {
    searching_ = false;
    poll_timer_->stop();
    status_timer_->stop();
    UpdateStatus();
    FillDeviceList();
  } else {
    searching_ = true;
    UpdateStatus();
    poll_timer_->start();
    status_timer_->start();
  }
}

void CAddDevice::OnSearchAgain() { StartDiscovery(); }

void CAddDevice::Poll() {
  (void)kernel_->GetDiscoveredDevice(discovery_id_, result_.get());  // see StartDiscovery
  // The list is refilled on every poll, but FillDeviceList skips the work when nothing changed in
  // size.
  FillDeviceList();
  if (result_->is_done) {
    searching_ = false;
    poll_timer_->stop();
    status_timer_->stop();
    UpdateStatus();
  }
}

void CAddDevice::CollectSelection() {
  selection_.clear();
  for (int row = 0; row < list_->GetRowCount(); ++row) {
    const int state = list_->GetRowState(row);
    // Only rows ticked read-write or read-only count; unticked and fixed rows are left out of the
    // selection.
    if (state == kRowReadWrite || state == kRowReadOnly) {
      selection_[list_->GetRowDeviceId(row)] = state;
    }
  }
}

void CAddDevice::FillDeviceList() {
  const int count = static_cast<int>(result_->devices.size());
  // A result with no devices, or with exactly as many devices as rows, leaves the list as it is;
  // e.g. 3 devices and 3 rows means no rebuild, and the ticks stay untouched.
  if (count == 0 || count == list_->GetRowCount()) return;
  list_->DeleteAllRows();
  auto add_row = [this](const qn::DeviceInfo& d, int state, const QString& first,
                        const QString& second) {
    const int row = list_->InsertRow(list_->GetRowCount());
    // A row that could not be inserted is skipped.
    if (row < 0) return;
    list_->SetRowIcon(row, CNearByDevice::DeviceIcon(d.device_type, false), state, "PNG");
    list_->SetRowText(row, 0, QString::fromStdString(d.device_name));
    list_->SetRowText(row, 1, first);
    list_->SetRowText(row, 2, second);
    list_->SetRowDeviceId(row, d.device_id);
    // Only choosable rows (state 0) get a remembered tick back; fixed rows never carry one.
    if (state == 0) {
      auto it = selection_.find(d.device_id);
      if (it != selection_.end()) list_->SetRowChoice(row, it->second);
    }
  };
  for (const qn::DeviceInfo& d : result_->devices) {
    // Devices that are neither the user's own nor already shared come first and offer both access
    // choices.
    if (!d.is_mine && !d.is_shared) add_row(d, 0, "ReadWrite", "Read Only");
  }
  for (const qn::DeviceInfo& d : result_->devices) {
    // A device that is both the user's own and shared appears once, under "Shared", because the
    // third loop excludes shared devices.
    if (d.is_shared) add_row(d, kRowFixed, "Shared", QString());
  }
  for (const qn::DeviceInfo& d : result_->devices) {
    if (d.is_mine && !d.is_shared) add_row(d, kRowFixed, "My device", QString());
  }
  list_->update();
  list_->setFocus();
}

bool CAddDevice::event(QEvent* e) {
  // The list's own event type signals a tick change; it is consumed here and not passed to the
  // base class.
  if (e->type() == CQoListEvent::EventType()) {
    OnSelectionChanged();
    return true;
  }
  return CQoDialog::event(e);
}

void CAddDevice::OnSelectionChanged() {
  // While a search runs, ticks are not collected and the status shows the row count instead.
  if (searching_) return;
  CollectSelection();
  UpdateStatus();
}

void CAddDevice::OnShare() {
  QStringList refused;
  for (int row = 0; row < list_->GetRowCount(); ++row) {
    const int state = list_->GetRowState(row);
    int perm = 0;
    // List row states are mapped to the kernel's permission values; any other state means the row
    // is not shared.
    if (state == kRowReadWrite) {
      perm = qn::SyncInfo::kPermReadWrite;
    } else if (state == kRowReadOnly) {
      perm = qn::SyncInfo::kPermReadOnly;
    } else {
      continue;
    }
    // The share goes through the open search id, so this relies on the search still being open.
    const qn::err_t err = kernel_->ShareSync(discovery_id_, list_->GetRowDeviceId(row), perm);
    if (err != qn::ERR_SUCCESS) {
      QN_LOG_ERROR("ShareSync fail: %s", mirabel::GetUiErrorName(err).toUtf8().constData());
      // Column 0 holds the device name, which is what the message lists.
      refused << list_->GetRowText(row, 0);
    }
  }
  if (!refused.isEmpty()) {
    ShowMessage(QString("The folder could not be shared with: %1").arg(refused.join(", ")));
  }
  // The dialog closes even when some shares failed, after the message has been shown.
  accept();
}

// The timers are stopped before the search is closed, so no poll runs on a closed id.
void CAddDevice::reject() {
  poll_timer_->stop();
  status_timer_->stop();
  StopDiscovery();
  CQoDialog::reject();
}

void CAddDevice::ShowMessage(const QString& text) {
  CQoMessageBox box(text, "Info", CQoMessageBox::kStyleOk, this);
  box.DoModal();
}

QString CAddDevice::StatusText() const {
  // During a search the count is of listed rows; afterwards it is of ticked rows, or a prompt when
  // there are none.
  if (searching_) return QString("Select %1 devices").arg(list_->GetRowCount());
  if (selection_.empty()) return "Please select devices";
  return QString("Select %1 devices").arg(selection_.size());
}

QRect CAddDevice::StatusRect() const {
  // This is the 300 px wide, 30 px tall strip whose top is 79 px above the bottom, where
  // DrawClient paints the status text.
  return QRect(QPoint(0, height() - 79), QPoint(300 - 1, height() - 49 - 1));
}

void CAddDevice::UpdateStatus() {
  // The busy animation stops once searching ends; the repaint then leaves it out.
  if (!searching_) busy_.StopGifAnimation();
  update(StatusRect());
}

void CAddDevice::DrawClient(QPainter* painter, int cx, int cy) {
  band_.DrawStretched(painter, QRect(0, 0, cx, 34));
  icon_.DrawStretched(painter, QRect(11, 7, 18, 18));
  painter->setPen(QoColor(kSideLine));
  painter->drawLine(0, 34, 0, cy - 1);
  painter->drawLine(cx - 1, 34, cx - 1, cy - 1);
  painter->drawLine(0, cy - 1, cx - 1, cy - 1);
  painter->setPen(QoColor(kFootLine));
  painter->drawLine(0, cy - 49, cx - 1, cy - 49);

  painter->setFont(GetLargeFont());
  const QFontMetrics metrics = painter->fontMetrics();
  painter->setPen(Qt::white);
  // The title may use the width minus 76 px, which leaves room for the close button; it is never
  // negative.
  const QRect title_rect(36, 7, std::max(0, cx - 36 - 40), 20);
  painter->drawText(title_rect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                    metrics.elidedText("Share", Qt::ElideRight, title_rect.width()));

  painter->setPen(QoColor(kHeadText));
  // Each heading is drawn at y = 44, with a rule that runs from 10 px past the text to line_end at
  // the text's mid-height.
  auto head = [&](const QString& text, int x, int line_end) {
    const QSize size = metrics.size(Qt::TextSingleLine, text);
    painter->drawText(QRect(QPoint(x, 44), size), Qt::AlignLeft | Qt::AlignTop, text);
    const int mid = 44 + size.height() / 2;
    painter->drawLine(x + size.width() + 10, mid, line_end, mid);
  };
  head("All devices", 37, 350);
  head("Access", 360, cx - 20);

  const QString status = StatusText();
  const QSize size = metrics.size(Qt::TextSingleLine, status);
  // The status text is capped at 250 px, so text starting at x = 50 ends inside the 300 px status
  // strip.
  const int width = std::min(size.width(), 300 - 50);
  const QRect status_rect(50, cy - 79, width, size.height());
  painter->drawText(status_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    metrics.elidedText(status, Qt::ElideRight, width));
  if (searching_) {
    // An 18x4 busy strip is placed 10 px right of the status text and centred on it; the animation
    // is restarted on every paint while searching.
    const QRect busy_rect(status_rect.right() + 1 + 10, status_rect.center().y() - 2, 18, 4);
    busy_.StartGifAnimation(this, busy_rect);
    busy_.Draw(painter, busy_rect);
  }
}
