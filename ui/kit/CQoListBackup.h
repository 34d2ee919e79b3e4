// The rows of the backup page's list, five columns:
//  0 the row icon from x 44, the name, and an icon at the cell's right end;
//  1 a state icon and a text of one or two lines ("\n" splits them);
//  2 a text; 3 a text in link blue; 4 one image shared by every row.
// The hand cursor shows over column 3 and the first 15 px of column 4.
#ifndef QN_UI_KIT_C_QO_LIST_BACKUP_H_
#define QN_UI_KIT_C_QO_LIST_BACKUP_H_

#include <vector>

#include "ui/kit/CQoListCtrl.h"

class CQoListBackup : public CQoListCtrl {
  Q_OBJECT

 public:
  explicit CQoListBackup(QWidget* parent = nullptr);
  ~CQoListBackup() override;

  // The icon at the right end of column 0 (false at once for id 0): a row
  // with a record gets its icon replaced (true when the new one loaded);
  // otherwise a record is added when the icon loads.
  bool SetRowImage(int row, unsigned id, const QString& type);
  // The same for column 1's state icon.
  bool SetRowStateImage(int row, unsigned id, const QString& type);
  // Column 4's image, one for every row (|row| is not used); false for id 0.
  bool SetDefaultImage(int row, unsigned id, const QString& type);
  // Releases both icon sets and removes the rows.
  void DeleteAllRows();

 protected:
  void DrawSubItem(QPainter* painter, int row, int column, const QRect& cell) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct RowImage {
    int row;
    CSkinImage* icon;
  };
  static bool SetRecord(std::vector<RowImage>* records, int row, unsigned id, const QString& type);
  static const CSkinImage* Find(const std::vector<RowImage>& records, int row);
  static void Release(std::vector<RowImage>* records);

  std::vector<RowImage> right_icons_;
  std::vector<RowImage> state_icons_;
  CSkinImage* default_image_ = nullptr;
};

#endif  // QN_UI_KIT_C_QO_LIST_BACKUP_H_
