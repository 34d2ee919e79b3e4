/*
 * Keeps groups of device rows and paints them as a scrolled list. Each group gives a caption row,
 * with IP and Port headings and rules, followed by its device rows. Rows are always appended, and
 * all geometry comes from walking the groups down from the content offset, so GetRowRect and
 * paintEvent must keep the same order of heights. Texts and icons are set by group and row index
 * after the row is inserted, and bad indices are ignored. Icons come from the skin cache and are
 * handed back in DeleteAll, which the destructor also runs.
 */
#include "ui/kit/CQoListNearBy.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {
constexpr unsigned kCaptionGrey = 0x666666;
constexpr unsigned kRuleColour = 0x9F9F9F;
// Rules stop at these x values: the caption rule at kRuleEnd, just left of the IP heading at kIpX,
// and the IP rule at kIpRuleEnd, just left of the Port heading at kPortX.
constexpr int kRuleEnd = 400;
constexpr int kIpRuleEnd = 500;
}  // namespace

CQoListNearBy::CQoListNearBy(QWidget* parent) : CQoScrollHost(parent) {
  setFocusPolicy(Qt::ClickFocus);
}

CQoListNearBy::~CQoListNearBy() { DeleteAll(); }

int CQoListNearBy::InsertGroup(int id) {
  // The id is stored but never chooses a position: with two groups, ids 0, 1 and 2 all append at
  // index 2.
  if (id > GetGroupCount()) return -1;
  auto group = std::make_unique<NearbyGroup>();
  group->id = id;
  groups_.push_back(std::move(group));
  return GetGroupCount() - 1;
}

int CQoListNearBy::InsertDevice(int group, int row_id) {
  if (group < 0 || row_id < 0 || group >= GetGroupCount()) return -1;
  auto& rows = groups_[static_cast<size_t>(group)]->rows;
  if (row_id > static_cast<int>(rows.size())) return -1;
  auto row = std::make_unique<NearbyRow>();
  row->id = row_id;
  rows.push_back(std::move(row));
  // Returns the new row count, which is one more than the new row's index: the first device of a
  // group gives 1.
  return static_cast<int>(rows.size());
}

// Returns null for any bad index, which turns the setters below into no-ops.
CQoListNearBy::NearbyRow* CQoListNearBy::Row(int group, int row) {
  if (group < 0 || group >= GetGroupCount()) return nullptr;
  auto& rows = groups_[static_cast<size_t>(group)]->rows;
  if (row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
  return rows[static_cast<size_t>(row)].get();
}

void CQoListNearBy::SetGroupText(int group, const QString& text) {
  if (group >= 0 && group < GetGroupCount()) groups_[static_cast<size_t>(group)]->caption = text;
}

bool CQoListNearBy::SetDeviceIcon(int group, int row, unsigned id, const QString& type) {
  NearbyRow* r = Row(group, row);
  if (!r) return false;
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&r->icon, id, type, nullptr));
}

void CQoListNearBy::SetDeviceName(int group, int row, const QString& text) {
  if (NearbyRow* r = Row(group, row)) r->name = text;
}
void CQoListNearBy::SetDeviceIp(int group, int row, const QString& text) {
  if (NearbyRow* r = Row(group, row)) r->address = text;
}
void CQoListNearBy::SetDevicePort(int group, int row, const QString& text) {
  if (NearbyRow* r = Row(group, row)) r->port = text;
}

void CQoListNearBy::DeleteAll() {
  for (auto& g : groups_) {
    for (auto& r : g->rows) CSkinCache::GetInstance().ReleaseImage(&r->icon);
  }
  groups_.clear();
  ResetOffset();
}

int CQoListNearBy::GetDeviceCount() const {
  int n = 0;
  for (const auto& g : groups_) n += static_cast<int>(g->rows.size());
  return n;
}

int CQoListNearBy::ContentHeight() const {
  // Two groups holding three devices, with all heights 20, give 2*20 + 3*20 = 100.
  return GetGroupCount() * group_row_height_ + GetDeviceCount() * row_height_;
}

QRect CQoListNearBy::GetRowRect(int group, int row) const {
  // With group 0 holding two rows of 20, group 1's caption lies at offset + 60 and its row 0 at
  // offset + 80.
  int y = GetContentOffset();
  for (int g = 0; g < GetGroupCount(); ++g) {
    const int n = static_cast<int>(groups_[static_cast<size_t>(g)]->rows.size());
    if (g == group) {
      if (row < 0) return QRect(0, y, ContentWidth(), group_row_height_);
      // A row past the group's end gives an empty rect, and so does a group that does not exist.
      if (row >= n) return QRect();
      return QRect(0, y + group_row_height_ + row * row_height_, ContentWidth(), row_height_);
    }
    y += group_row_height_ + n * row_height_;
  }
  return QRect();
}

void CQoListNearBy::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  DrawParentBackground(this, &p);
  // The current content height goes to CheckContent before the offset is read.
  CheckContent(ContentHeight());
  int y = GetContentOffset();
  const int width = ContentWidth();
  for (const auto& group : groups_) {
    // Caption rows are drawn without a visibility test; only device rows lying wholly outside
    // 0..height() are skipped.
    DrawCaption(&p, *group, QRect(0, y, width, group_row_height_));
    y += group_row_height_;
    for (const auto& row : group->rows) {
      if (y + row_height_ > 0 && y < height()) DrawDevice(&p, *row, QRect(0, y, width, row_height_));
      y += row_height_;
    }
  }
  // The scroll bar is drawn last, so it lies over the rows.
  DrawScrollBar(&p);
}

void CQoListNearBy::DrawCaption(QPainter* p, const NearbyGroup& group, const QRect& r) {
  p->save();
  p->setFont(GetNormalFont());
  p->setPen(QoColor(kCaptionGrey));
  const int mid = r.top() + r.height() / 2;
  const int caption_left = r.left() + 20;
  // The caption is cut so it never runs past kRuleEnd; starting at 20, it may be at most 380 wide.
  const int caption_w = std::min(qolist::TextWidth(p, group.caption), std::max(0, kRuleEnd - caption_left));
  qolist::DrawLine(p, QRect(caption_left, r.top(), caption_w, r.height()), group.caption);
  const QColor rule = QoColor(kRuleColour);
  const auto line = [p, mid, &rule](int from, int to) {
    // Each rule is a 1-pixel line through the row's middle, drawn only when it has a positive
    // length.
    if (to > from) p->fillRect(QRect(from, mid, to - from, 1), rule);
  };
  // For a caption 100 wide, this rule runs from 144 to 400.
  line(caption_left + caption_w + 24, kRuleEnd);
  const QString ip = QStringLiteral("IP");
  const QString port = QStringLiteral("Port");
  const int ip_w = qolist::TextWidth(p, ip);
  p->drawText(QRect(kIpX, r.top(), ip_w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, ip);
  line(kIpX + ip_w + 10, kIpRuleEnd);
  const int port_w = qolist::TextWidth(p, port);
  p->drawText(QRect(kPortX, r.top(), port_w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, port);
  // The Port rule runs to 10 px short of the row's right edge.
  line(kPortX + port_w + 10, r.left() + r.width() - 10);
  p->restore();
}

void CQoListNearBy::DrawDevice(QPainter* p, const NearbyRow& row, const QRect& r) {
  p->save();
  p->setFont(GetLargeFont());
  p->setPen(QoColor(qolook::kBodyText));
  int icon_right = r.left() + kIconX;
  if (IsDrawable(row.icon)) {
    const QRect icon = qolist::ImageRectCentredV(row.icon, r.left() + kIconX, r);
    row.icon->Draw(p, icon);
    icon_right = icon.left() + icon.width();
  }
  // The name column starts 35 px after the icon; without an icon it starts 35 px after kIconX, at
  // 83.
  const int name_left = icon_right + 35;
  const int name_right = name_left + kNameWidth;
  qolist::DrawLine(p, QRect(name_left, r.top(), kNameWidth, r.height()), row.name);
  // The address fills the gap from the end of the name column to kPortX: 139 px when the name
  // starts at 83.
  qolist::DrawLine(p, QRect(name_right, r.top(), kPortX - name_right, r.height()), row.address);
  qolist::DrawLine(p, QRect(kPortX, r.top(), r.left() + r.width() - 10 - kPortX, r.height()), row.port);
  p->restore();
}

void CQoListNearBy::mousePressEvent(QMouseEvent* event) {
  // Focus is taken on any click; the base class then handles the scroll bar.
  setFocus(Qt::MouseFocusReason);
  CQoScrollHost::mousePressEvent(event);
}
