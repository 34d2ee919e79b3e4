// The device list of the device management dialog: a folder-info header
// (caption, folder icon, three text lines, the own permission line and, for
// a manageable list, a "delete sync" hot spot), then groups of devices, each
// a caption row and its device rows. Rows of the second group show their
// permission and, in a manageable list, a permission arrow and a
// "Disconnect" hot spot. Clicks on the hot spots are posted to the parent as
// CQoListEvent (on the left button's release).
//
// Layout: header 110 px, then per group a caption row and its device rows,
// all of the row height; every y plus the content offset. Nothing repaints by
// itself: the parent updates the list after filling it.
#ifndef QN_UI_KIT_C_QO_LIST_DEVICE_H_
#define QN_UI_KIT_C_QO_LIST_DEVICE_H_

#include <memory>
#include <vector>

#include <QRect>
#include <QString>

#include "ui/kit/CQoScrollHost.h"

class CSkinImage;

class CQoListDevice : public CQoScrollHost {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 110;

  struct DeviceRow {
    bool hover = false;  // pointer over its "Disconnect" hot spot
    int device_id = -1;
    QString name;
    QString permission;
    QString disconnect_text = QStringLiteral("Disconnect");
    int state = 1;  // 0: the first state image, otherwise the second
  };
  struct DeviceGroup {
    int id = -1;
    QString caption;
    std::vector<std::unique_ptr<DeviceRow>> rows;
  };

  explicit CQoListDevice(QWidget* parent = nullptr);
  ~CQoListDevice() override;

  void SetRowHeight(int height) { row_height_ = height; }
  bool SetArrowImage(unsigned id, const QString& type);
  bool SetDisconnectImages(unsigned normal, unsigned hover, const QString& type);
  bool SetStateImages(unsigned first, unsigned second, const QString& type);
  bool SetDeleteImages(unsigned normal, unsigned hover, const QString& type);
  void SetDeleteTip(const QString& text) { delete_tip_ = text; }
  void SetFolderCaption(const QString& text) { caption_ = text; }
  void SetFolderInfo(const QString& name, const QString& creator, const QString& local_path,
                     const QString& permission);
  bool SetFolderIcon(unsigned id, const QString& type);
  void SetManageable(bool on) { manageable_ = on; }
  void SetOwnPermissionEditable(bool on) { own_permission_editable_ = on; }

  // Appends a group; -1 when |id| is negative or larger than the group count.
  int InsertGroup(int id);
  // Appends a row to |group|; its index in the group, or -1 when an argument
  // is negative or the group does not exist.
  int InsertDevice(int group, int row_id);
  void SetGroupText(int group, const QString& text);
  void SetDeviceName(int group, int row, const QString& text);
  void SetDevicePermission(int group, int row, const QString& text);
  void SetDisconnectText(int group, int row, const QString& text);
  void SetDeviceId(int group, int row, int id);
  void SetDeviceState(int group, int row, int state);
  // Deletes every group with its rows (the images stay).
  void DeleteAll();

  int GetGroupCount() const { return static_cast<int>(groups_.size()); }
  // The group at |index|; null for none.
  const DeviceGroup* GetGroup(int index) const {
    return index >= 0 && index < GetGroupCount() ? groups_[static_cast<size_t>(index)].get()
                                                 : nullptr;
  }
  // The header's lines as last set: 0 name, 1 creator, 2 local path, 3 permission.
  QString GetFolderLine(int index) const {
    return index >= 0 && index < 4 ? lines_[index] : QString();
  }
  bool IsManageable() const { return manageable_; }
  bool IsOwnPermissionEditable() const { return own_permission_editable_; }
  const DeviceRow* GetRow(int group, int row) const;
  // The row's rectangle in client coordinates (empty for none).
  QRect GetRowRect(int group, int row) const;
  int ContentHeight() const;
  // Hot spots laid out by the last paint.
  QRect GetDeleteHotSpot() const { return delete_spot_; }
  QRect GetPermissionHotSpot() const { return permission_spot_; }
  bool IsDeleteHovered() const { return delete_hover_; }

  // Relative to a second-group row's left edge.
  static constexpr int kPermissionLeft = 370, kPermissionRight = 450;
  static constexpr int kDisconnectLeft = 500, kDisconnectRight = 600;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  DeviceRow* Row(int group, int row);
  void DrawHeader(QPainter* p);
  void DrawGroupCaption(QPainter* p, const DeviceGroup& group, const QRect& r);
  void DrawDeviceRow(QPainter* p, const DeviceRow& row, bool second_group, const QRect& r);
  QRect PermissionSpot(const QRect& row) const;
  QRect DisconnectSpot(const QRect& row) const;
  void Post(int code, int device_id, int row, QPoint anchor);
  void ReleaseImages();

  CSkinImage* state_images_[2] = {nullptr, nullptr};
  CSkinImage* arrow_image_ = nullptr;
  CSkinImage* disconnect_images_[2] = {nullptr, nullptr};
  CSkinImage* folder_icon_ = nullptr;
  CSkinImage* delete_images_[2] = {nullptr, nullptr};
  bool manageable_ = false;
  bool own_permission_editable_ = false;
  int row_height_ = 0;
  QString caption_;
  QString lines_[4];  // name, creator, local path, permission
  QString delete_tip_ = QStringLiteral("delete sync");
  std::vector<std::unique_ptr<DeviceGroup>> groups_;
  QRect permission_spot_;
  QRect delete_spot_;
  bool delete_hover_ = false;
};

#endif  // QN_UI_KIT_C_QO_LIST_DEVICE_H_
