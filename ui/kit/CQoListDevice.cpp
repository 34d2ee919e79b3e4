/*
 * Paints a folder-info header, then each device group as a caption row followed by its device
 * rows, and turns left-button releases on hot spots into CQoListEvent posts to the parent. Skin
 * images are taken from CSkinCache by the Set*Image methods and handed back on destruction. Groups
 * and rows are owned through unique_ptr in groups_. Geometry is recomputed from row_height_ and
 * the scroll host's content offset on every use. The delete and own-permission hot spots are
 * stored by DrawHeader, so clicks and hovers on them only work after a paint.
 */
#include "ui/kit/CQoListDevice.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "ui/kit/QoLook.h"

namespace {

constexpr unsigned kCaptionGrey = 0x666666;
constexpr unsigned kRuleColour = 0xB9B8B7;
constexpr unsigned kDeleteTipHover = 0x292AA6;
constexpr unsigned kDeleteTip = 0x5541F2;
constexpr unsigned kDisconnectHover = 0x5A46F2;
// The caption rules start at this x and stop 20 px short of the right edge.
constexpr int kRuleLeft = 100;
constexpr int kTextColumnWidth = 390;
constexpr int kDisconnectIconX = 470;
constexpr int kDisconnectIconSize = 18;

// A missing image counts as 0×0, so the header's icon rectangle collapses and the text column
// moves left instead of leaving a gap.
int Width(const CSkinImage* image) { return IsDrawable(image) ? image->GetWidth() : 0; }
int Height(const CSkinImage* image) { return IsDrawable(image) ? image->GetHeight() : 0; }

}  // namespace

CQoListDevice::CQoListDevice(QWidget* parent) : CQoScrollHost(parent) {}

// The rows go first, then every cached image is handed back.
CQoListDevice::~CQoListDevice() {
  DeleteAll();
  ReleaseImages();
}

void CQoListDevice::ReleaseImages() {
  CSkinCache& cache = CSkinCache::GetInstance();
  // All eight image slots, including both halves of each pair, go back to the cache by address.
  for (CSkinImage** slot : {&state_images_[0], &state_images_[1], &arrow_image_, &disconnect_images_[0],
                            &disconnect_images_[1], &folder_icon_, &delete_images_[0], &delete_images_[1]}) {
    cache.ReleaseImage(slot);
  }
}

bool CQoListDevice::SetArrowImage(unsigned id, const QString& type) {
  // Returns true only when the replaced image can be drawn.
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&arrow_image_, id, type, nullptr));
}

namespace {
// Both slots are always replaced, because each result is stored before they are combined. The pair
// counts as loaded only when both images are drawable.
bool ReplacePair(CSkinImage** pair, unsigned a, unsigned b, const QString& type) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const bool first = IsDrawable(cache.ReplaceImage(&pair[0], a, type, nullptr));
  const bool second = IsDrawable(cache.ReplaceImage(&pair[1], b, type, nullptr));
  return first && second;
}
}  // namespace

bool CQoListDevice::SetDisconnectImages(unsigned normal, unsigned hover, const QString& type) {
  return ReplacePair(disconnect_images_, normal, hover, type);
}
bool CQoListDevice::SetStateImages(unsigned first, unsigned second, const QString& type) {
  return ReplacePair(state_images_, first, second, type);
}
bool CQoListDevice::SetDeleteImages(unsigned normal, unsigned hover, const QString& type) {
  return ReplacePair(delete_images_, normal, hover, type);
}
bool CQoListDevice::SetFolderIcon(unsigned id, const QString& type) {
  return IsDrawable(CSkinCache::GetInstance().ReplaceImage(&folder_icon_, id, type, nullptr));
}

// DrawHeader shows indices 0 to 2 stacked in the text column and index 3 centred under the folder
// icon.
void CQoListDevice::SetFolderInfo(const QString& name, const QString& creator,
                                  const QString& local_path, const QString& permission) {
  lines_[0] = name;
  lines_[1] = creator;
  lines_[2] = local_path;
  lines_[3] = permission;
}

int CQoListDevice::InsertGroup(int id) {
  // An id equal to the count is accepted, so ids 0, 1, 2 … can be appended in order.
  if (id < 0 || id > GetGroupCount()) return -1;
  auto group = std::make_unique<DeviceGroup>();
  group->id = id;
  groups_.push_back(std::move(group));
  return GetGroupCount() - 1;
}

int CQoListDevice::InsertDevice(int group, int row_id) {
  if (group < 0 || row_id < 0 || group >= GetGroupCount()) return -1;
  auto& rows = groups_[static_cast<size_t>(group)]->rows;
  rows.push_back(std::make_unique<DeviceRow>());
  return static_cast<int>(rows.size()) - 1;
}

// Shared bounds check for every row setter; a bad group or row makes those setters do nothing.
CQoListDevice::DeviceRow* CQoListDevice::Row(int group, int row) {
  if (group < 0 || group >= GetGroupCount()) return nullptr;
  auto& rows = groups_[static_cast<size_t>(group)]->rows;
  if (row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
  return rows[static_cast<size_t>(row)].get();
}

const CQoListDevice::DeviceRow* CQoListDevice::GetRow(int group, int row) const {
  // The const cast only reuses Row's bounds checks; nothing is written through it.
  return const_cast<CQoListDevice*>(this)->Row(group, row);
}

void CQoListDevice::SetGroupText(int group, const QString& text) {
  if (group >= 0 && group < GetGroupCount()) groups_[static_cast<size_t>(group)]->caption = text;
}
void CQoListDevice::SetDeviceName(int group, int row, const QString& text) {
  if (DeviceRow* r = Row(group, row)) r->name = text;
}
void CQoListDevice::SetDevicePermission(int group, int row, const QString& text) {
  if (DeviceRow* r = Row(group, row)) r->permission = text;
}
void CQoListDevice::SetDisconnectText(int group, int row, const QString& text) {
  if (DeviceRow* r = Row(group, row)) r->disconnect_text = text;
}
void CQoListDevice::SetDeviceId(int group, int row, int id) {
  if (DeviceRow* r = Row(group, row)) r->device_id = id;
}
void CQoListDevice::SetDeviceState(int group, int row, int state) {
  if (DeviceRow* r = Row(group, row)) r->state = state;
}

void CQoListDevice::DeleteAll() { groups_.clear(); }

// Each group adds one caption row plus its device rows. For example, with a row height of 30 and
// groups of 2 and 3 rows: 110 + (3 + 4) × 30 = 320.
int CQoListDevice::ContentHeight() const {
  int rows = 0;
  for (const auto& g : groups_) rows += 1 + static_cast<int>(g->rows.size());
  return kHeaderHeight + rows * row_height_;
}

// Walks the groups, adding each caption row and then the group's rows. Example: offset 0, row
// height 30, group 0 with 2 rows, so GetRowRect(1, 0) gives y = 110 + 30 + 60 + 30 = 230.
QRect CQoListDevice::GetRowRect(int group, int row) const {
  int y = GetContentOffset() + kHeaderHeight;
  for (int g = 0; g < GetGroupCount(); ++g) {
    y += row_height_;  // the caption row
    const int n = static_cast<int>(groups_[static_cast<size_t>(g)]->rows.size());
    if (g == group) {
      if (row < 0 || row >= n) return QRect();
      return QRect(0, y + row * row_height_, ContentWidth(), row_height_);
    }
    y += n * row_height_;
  }
  return QRect();
}

// Example: for a row at x 0 this spot spans x 370 to 449; the disconnect spot spans 500 to 599, so
// the two never overlap.
QRect CQoListDevice::PermissionSpot(const QRect& row) const {
  return QRect(row.left() + kPermissionLeft, row.top(), kPermissionRight - kPermissionLeft, row.height());
}

QRect CQoListDevice::DisconnectSpot(const QRect& row) const {
  return QRect(row.left() + kDisconnectLeft, row.top(), kDisconnectRight - kDisconnectLeft, row.height());
}

void CQoListDevice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // The scroll host gets the content height before any offset is read below.
  CheckContent(ContentHeight());
  DrawHeader(&p);
  int y = GetContentOffset() + kHeaderHeight;
  const int width = ContentWidth();
  // Caption rows are drawn whatever their position; only device rows are culled. The group at
  // index 1 is the one drawn with permission and disconnect parts.
  for (int g = 0; g < GetGroupCount(); ++g) {
    const DeviceGroup& group = *groups_[static_cast<size_t>(g)];
    DrawGroupCaption(&p, group, QRect(0, y, width, row_height_));
    y += row_height_;
    for (const auto& row : group.rows) {
      // Rows out of view are skipped.
      if (y + row_height_ > 0 && y < height()) DrawDeviceRow(&p, *row, g == 1, QRect(0, y, width, row_height_));
      y += row_height_;
    }
  }
  DrawScrollBar(&p);
}

// Besides painting, this lays out permission_spot_ and delete_spot_, which the mouse handlers then
// test against.
void CQoListDevice::DrawHeader(QPainter* p) {
  const int top = GetContentOffset();
  const int right = ContentWidth();
  p->save();
  // Caption and its rule.
  p->setFont(GetLargeFont());
  p->setPen(QoColor(kCaptionGrey));
  const int caption_h = qolist::LineHeight(p);
  const int caption_w = std::min(qolist::TextWidth(p, caption_), right);
  qolist::DrawLine(p, QRect(0, top, caption_w, caption_h), caption_);
  const int rule_y = top + caption_h / 2;
  // std::max keeps the rule's width at 0 when the list is narrower than 120 px.
  p->fillRect(QRect(kRuleLeft, rule_y, std::max(0, right - 20 - kRuleLeft), 1), QoColor(kRuleColour));
  // Folder icon.
  const int caption_bottom = top + caption_h;
  // The icon sits 15 px from the left and 20 px below the caption line.
  const QRect icon(15, caption_bottom + 20, Width(folder_icon_), Height(folder_icon_));
  if (IsDrawable(folder_icon_)) folder_icon_->Draw(p, icon);
  // Own permission line, centred under the icon.
  p->setFont(GetNormalFont());
  p->setPen(QoColor(qolook::kBodyText));
  const int line_h = qolist::LineHeight(p);
  const int perm_w = qolist::TextWidth(p, lines_[3]);
  // Centred under the icon. Example: icon width 48 and text width 60 give left = 15 + (48 − 60) /
  // 2 = 9, which is 10 px below the icon.
  permission_spot_ = QRect(icon.left() + (icon.width() - perm_w) / 2, icon.top() + icon.height() + 10,
                           perm_w, line_h);
  qolist::DrawLine(p, permission_spot_, lines_[3]);
  if (own_permission_editable_ && IsDrawable(arrow_image_)) {
    // The arrow sits just past the permission text. That is why the release test widens this spot
    // by 12 px.
    arrow_image_->DrawAt(p, permission_spot_.left() + permission_spot_.width(), permission_spot_.top() + 2);
  }
  // Name, creator and local path.
  const int text_left = icon.left() + icon.width() + 25;
  for (int i = 0; i < 3; ++i) {
    qolist::DrawLine(p, QRect(text_left, icon.top() + i * (line_h + 6), kTextColumnWidth, line_h), lines_[i]);
  }
  // Delete hot spot.
  delete_spot_ = QRect();
  if (manageable_ && IsDrawable(delete_images_[0]) && IsDrawable(delete_images_[1])) {
    const CSkinImage* image = delete_images_[delete_hover_ ? 1 : 0];
    const QRect img(text_left + kTextColumnWidth, top + 45, image->GetWidth(), image->GetHeight());
    image->DrawAt(p, img.left(), img.top());
    const int tip_w = qolist::TextWidth(p, delete_tip_);
    const QRect tip(img.left() + img.width() + 5, img.top(), tip_w, img.height());
    p->setPen(QoColor(delete_hover_ ? kDeleteTipHover : kDeleteTip));
    p->drawText(tip, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, delete_tip_);
    // The hot spot covers the image and the tip text: from the image's top-left to the tip's right
    // edge, down to the image's bottom.
    delete_spot_ = QRect(img.topLeft(), QPoint(tip.left() + tip.width() - 1, img.bottom()));
  }
  p->restore();
}

void CQoListDevice::DrawGroupCaption(QPainter* p, const DeviceGroup& group, const QRect& r) {
  p->save();
  p->setFont(GetLargeFont());
  p->setPen(QoColor(kCaptionGrey));
  qolist::DrawLine(p, r, group.caption);
  p->fillRect(QRect(kRuleLeft, r.top() + r.height() / 2, std::max(0, r.width() - 20 - kRuleLeft), 1),
              QoColor(kRuleColour));
  p->restore();
}

void CQoListDevice::DrawDeviceRow(QPainter* p, const DeviceRow& row, bool second_group, const QRect& r) {
  p->save();
  p->setFont(GetNormalFont());
  p->setPen(QoColor(qolook::kBodyText));
  // state 0 picks the first image; any other value picks the second.
  const CSkinImage* state = state_images_[row.state == 0 ? 0 : 1];
  const int image_right = qolist::DrawImageCentredV(p, state, r.left() + 15, r);
  const int name_left = image_right + 20;
  // Outside the second group the name may use the full row width; inside it, the name stops where
  // the permission column begins.
  const int name_right = second_group ? r.left() + kPermissionLeft : r.left() + r.width();
  qolist::DrawLine(p, QRect(name_left, r.top(), name_right - name_left, r.height()), row.name);
  if (second_group) {
    const int perm_w = qolist::TextWidth(p, row.permission);
    p->drawText(QRect(r.left() + kPermissionLeft, r.top(), perm_w, r.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.permission);
    if (manageable_) {
      qolist::DrawImageCentredV(p, arrow_image_, r.left() + kPermissionLeft + perm_w + 5, r);
      // The 18 px icon is stretched into a square centred vertically. With a 30 px row its top is
      // (30 − 18 + 1) / 2 = 6 px down.
      const CSkinImage* icon = disconnect_images_[row.hover ? 1 : 0];
      const QRect icon_rect(r.left() + kDisconnectIconX, r.top() + (r.height() - kDisconnectIconSize + 1) / 2,
                            kDisconnectIconSize, kDisconnectIconSize);
      if (IsDrawable(icon)) icon->DrawStretched(p, icon_rect);
      p->setPen(row.hover ? QoColor(kDisconnectHover) : QoColor(qolook::kBodyText));
      const int text_left = icon_rect.left() + icon_rect.width() + 5;
      qolist::DrawLine(p, QRect(text_left, r.top(), r.left() + r.width() - text_left, r.height()),
                       row.disconnect_text);
    }
  }
  p->restore();
}

// Without a parent the click is dropped; otherwise the parent receives the event after this
// handler returns.
void CQoListDevice::Post(int code, int device_id, int row, QPoint anchor) {
  if (parentWidget()) {
    QCoreApplication::postEvent(parentWidget(), new CQoListEvent(code, device_id, row, anchor));
  }
}

// The base class handles the release first; only the left button then triggers hot spots.
void CQoListDevice::mouseReleaseEvent(QMouseEvent* event) {
  CQoScrollHost::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint pt = event->position().toPoint();
  if (delete_spot_.isValid() && delete_spot_.contains(pt)) Post(CQoListEvent::kDeleteSync, 0, 0, QPoint());
  // Only rows of the second group carry hot spots, tested against the current row rectangles. The
  // permission anchor is 20 px left of the spot, at its bottom.
  if (manageable_ && GetGroupCount() > 1) {
    const auto& rows = groups_[1]->rows;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      const QRect r = GetRowRect(1, i);
      const QRect perm = PermissionSpot(r);
      if (perm.contains(pt)) {
        Post(CQoListEvent::kPermission, rows[static_cast<size_t>(i)]->device_id, i,
             QPoint(perm.left() - 20, perm.top() + perm.height()));
      }
      if (DisconnectSpot(r).contains(pt)) {
        Post(CQoListEvent::kDisconnect, rows[static_cast<size_t>(i)]->device_id, i, QPoint());
      }
    }
  }
  // Widened by 12 px to the right so a click on the arrow drawn after the text counts too. Device
  // id 0 and row −1 mark the header's own line.
  if (own_permission_editable_ && permission_spot_.adjusted(0, 0, 12, 0).contains(pt)) {
    Post(CQoListEvent::kPermission, 0, -1,
         QPoint(permission_spot_.left() - 10, permission_spot_.top() + permission_spot_.height()));
  }
}

// Works out hover states and the hand cursor from the same spots the release handler tests, then
// lets the scroll host handle the move.
void CQoListDevice::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pt = event->position().toPoint();
  bool hand = false;
  if (manageable_) {
    const bool over_delete = delete_spot_.isValid() && delete_spot_.contains(pt);
    hand |= over_delete;
    // Only a change of hover state repaints, and only the delete spot.
    if (over_delete != delete_hover_) {
      delete_hover_ = over_delete;
      update(delete_spot_);
    }
    if (GetGroupCount() > 1) {
      const auto& rows = groups_[1]->rows;
      for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const QRect r = GetRowRect(1, i);
        hand |= PermissionSpot(r).contains(pt);
        const QRect spot = DisconnectSpot(r);
        const bool over = spot.contains(pt);
        hand |= over;
        DeviceRow& row = *rows[static_cast<size_t>(i)];
        if (over != row.hover) {
          row.hover = over;
          // Repaints from the icon's x (470) to the end of the disconnect spot (600), covering
          // both the icon and its text in their new colour.
          update(QRect(r.left() + kDisconnectIconX, r.top(), kDisconnectRight - kDisconnectIconX, r.height()));
        }
      }
    }
  }
  // The cursor becomes a hand over a delete, permission or disconnect spot, which happens only in
  // a manageable list.
  if (hand) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
  CQoScrollHost::mouseMoveEvent(event);
}
