// The rows of the sync page's list (and, in file-list mode, of the remote
// preview's file list), five columns:
//  0 name: a mark image left of x 44 for marked rows, the row icon from x 44,
//    the name (or a title over a grey subtitle when the text holds "\n");
//  1 status: a status icon and its text (count blue when the row's count is
//    non-zero, grey otherwise);
//  2 state: the text, or for state 3 (error) the error image and red text, or
//    for state 2 the upload and download speeds after "-u" and "-d" markers;
//  3 link: the text in link blue;
//  4 action: the action image, not for rows in error or folder rows.
// Per-row values are appended by the owner right after each InsertItem
// (AddRowMark, AddRowCount, AddRowState). A progress value per row is kept
// for the owner across DeleteAllRows.
#ifndef QN_UI_KIT_C_QO_LIST_SYNC_H_
#define QN_UI_KIT_C_QO_LIST_SYNC_H_

#include <vector>

#include "ui/kit/CQoListCtrl.h"

class CQoListSync : public CQoListCtrl {
  Q_OBJECT

 public:
  enum RowState { kPlain = 0, kToolTip = 1, kSpeeds = 2, kError = 3 };

  explicit CQoListSync(QWidget* parent = nullptr);
  ~CQoListSync() override;

  // Column 1's icon of |row|. A row with a record gets its icon replaced
  // (true); otherwise a record is added when the icon loads.
  bool SetRowImage(int row, unsigned id, const QString& type);
  // Loaded once: true at once when already present, else true when it loads.
  bool SetActionImage(unsigned id, const QString& type);
  bool SetMarkImage(unsigned id, const QString& type);
  bool SetErrorImage(unsigned id, const QString& type);
  // Replaces both arrows of the speeds; true when at least one loaded.
  bool SetTransferImages(unsigned upload_id, unsigned download_id, const QString& type);

  void AddRowMark(int mark) { marks_.push_back(mark); }
  void AddRowCount(int count) { counts_.push_back(count); }
  void AddRowState(int state) { states_.push_back(state); }
  void SetRowState(int row, int state);
  int GetRowState(int row) const;
  bool IsRowInError(int row) const { return GetRowState(row) == kError; }
  // Stores |value| when it is 0 or larger than the stored one.
  void SetRowProgress(int row, int value);
  // The stored value, -1 out of range.
  int GetRowProgress(int row) const;
  void SetFileListMode(bool on) { file_list_mode_ = on; }
  void SetFolderCount(int count) { folder_count_ = count; }
  // Releases the status icons, clears marks, states and counts and removes
  // the rows; the progress values stay.
  void DeleteAllRows();

  // The upload and download parts of a state-2 text ("-u ..." / "-d ...").
  static void SplitSpeeds(const QString& text, QString* upload, QString* download);

 protected:
  void DrawSubItem(QPainter* painter, int row, int column, const QRect& cell) override;
  void OnItemInserted(int row) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct StatusIcon {
    int row;
    int state;
    CSkinImage* icon;
  };

  void DrawName(QPainter* p, int row, const QRect& cell);
  void DrawStatus(QPainter* p, int row, const QRect& cell);
  void DrawState(QPainter* p, int row, const QRect& cell);
  const StatusIcon* FindStatus(int row) const;
  bool LoadOnce(CSkinImage** slot, unsigned id, const QString& type);
  void ReleaseImages();

  std::vector<StatusIcon> status_icons_;
  CSkinImage* action_image_ = nullptr;
  CSkinImage* mark_image_ = nullptr;
  CSkinImage* error_image_ = nullptr;
  CSkinImage* upload_image_ = nullptr;
  CSkinImage* download_image_ = nullptr;
  bool file_list_mode_ = false;
  std::vector<int> counts_;
  std::vector<int> marks_;
  std::vector<int> states_;
  std::vector<int> progress_;
  int folder_count_ = 0;
};

#endif  // QN_UI_KIT_C_QO_LIST_SYNC_H_
