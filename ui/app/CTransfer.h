// The transfer list window of one local tree: a summary band with the upload
// and download speeds, the bytes still to move and the time that will take,
// and one row per file in transfer, waiting or being indexed. The summary is
// read every second, the file list ten times a second; rows are rebuilt only
// when the files or their order change, otherwise updated in place.
//
// The opener sets the tree id before DoModal. A failed status query shows
// zeros; a file of length 0 counts as complete.
#ifndef MIRABEL_UI_APP_C_TRANSFER_H_
#define MIRABEL_UI_APP_C_TRANSFER_H_

#include <stdint.h>

#include <vector>

#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"

class CQoListTransfer;
class CSkinImage;
class QLabel;
class QTimer;

class CTransfer : public CQoDialog {
  Q_OBJECT

 public:
  // The six figures of the summary band.
  enum Figure {
    kUploadSpeed,
    kUploadBytes,
    kUploadTime,
    kDownloadSpeed,
    kDownloadBytes,
    kDownloadTime,
    kFigureCount
  };
  static constexpr int kListPeriodMs = 100;
  static constexpr int kSummaryPeriodMs = 1000;

  explicit CTransfer(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CTransfer() override;

  void SetTreeId(int tree_id) { tree_id_ = tree_id; }
  int tree_id() const { return tree_id_; }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // What the timers run.
  void RefreshList();
  void RefreshSummary();

  CQoListTransfer* GetList() const { return list_; }
  QString GetFigureText(Figure figure) const;

  // Share of |record| already moved, 0.0 to 1.0.
  static double Fraction(const qn::FileTransferStat& record);

 protected:
  bool InDragZone(const QPoint& pos) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildRows();
  // Row state, progress and waiting text of |row| from |record|; |indexing|
  // is the text of an indexing entry.
  void ShowState(int row, const qn::FileTransferStat& record, const QString& indexing);

  qn::IQuorelKernel* kernel_;
  int tree_id_ = -1;
  bool laid_out_ = false;
  CSkinImage* band_ = nullptr;
  CSkinImage* icon_ = nullptr;
  CQoListTransfer* list_ = nullptr;
  QLabel* figures_[kFigureCount] = {};
  QTimer* list_timer_ = nullptr;
  QTimer* summary_timer_ = nullptr;
  std::vector<qn::FileTransferStat> last_list_;
};

#endif  // MIRABEL_UI_APP_C_TRANSFER_H_
