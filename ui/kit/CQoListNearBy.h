// The list of the nearby devices window: groups of devices, each a caption
// row that doubles as the column header ("IP", "Port") followed by one row
// per device with its icon, name, address and port. Display only: it reacts
// to no clicks but those of its scroll bar.
//
// Layout: per group a caption row of the group row height, then its device
// rows of the device row height (both 20 until set); every y plus the
// content offset. Nothing repaints by itself.
#ifndef QN_UI_KIT_C_QO_LIST_NEAR_BY_H_
#define QN_UI_KIT_C_QO_LIST_NEAR_BY_H_

#include <memory>
#include <vector>

#include <QString>

#include "ui/kit/CQoScrollHost.h"

class CSkinImage;

class CQoListNearBy : public CQoScrollHost {
  Q_OBJECT

 public:
  static constexpr int kIpX = 409;
  static constexpr int kPortX = 510;
  static constexpr int kIconX = 48;
  static constexpr int kNameWidth = 288;

  struct NearbyRow {
    int id = -1;
    CSkinImage* icon = nullptr;
    QString name;
    QString address;
    QString port;
  };
  struct NearbyGroup {
    int id = -1;
    QString caption;
    std::vector<std::unique_ptr<NearbyRow>> rows;
  };

  explicit CQoListNearBy(QWidget* parent = nullptr);
  ~CQoListNearBy() override;

  // Appends a group and returns its index; -1 when |id| is larger than the
  // group count.
  int InsertGroup(int id);
  // Appends a row; -1 when an argument is negative, the group does not exist
  // or |row_id| is larger than the group's row count; otherwise a positive value.
  int InsertDevice(int group, int row_id);
  void SetGroupText(int group, const QString& text);
  bool SetDeviceIcon(int group, int row, unsigned id, const QString& type);
  void SetDeviceName(int group, int row, const QString& text);
  void SetDeviceIp(int group, int row, const QString& text);
  void SetDevicePort(int group, int row, const QString& text);
  void SetRowHeight(int height) { row_height_ = height; }
  void SetGroupRowHeight(int height) { group_row_height_ = height; }
  // Deletes every group with its rows and returns to the top.
  void DeleteAll();
  // Device rows over all groups.
  int GetDeviceCount() const;
  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  // The group at |index|; null for none.
  const NearbyGroup* GetGroup(int index) const {
    return index >= 0 && index < GetGroupCount() ? groups_[static_cast<size_t>(index)].get()
                                                 : nullptr;
  }
  int ContentHeight() const;
  // The caption row of |group| (row -1) or its device row, client coordinates.
  QRect GetRowRect(int group, int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  NearbyRow* Row(int group, int row);
  void DrawCaption(QPainter* p, const NearbyGroup& group, const QRect& r);
  void DrawDevice(QPainter* p, const NearbyRow& row, const QRect& r);

  std::vector<std::unique_ptr<NearbyGroup>> groups_;
  int group_row_height_ = 20;
  int row_height_ = 20;
};

#endif  // QN_UI_KIT_C_QO_LIST_NEAR_BY_H_
