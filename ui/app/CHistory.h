// The history window: one row per history record of the syncs or of the
// backups, with how long ago it happened and a sentence naming the file and
// the device that made the change. The opener sets the kind mask (1 syncs,
// 2 backup sources, 4 backup destinations; the bits combine) before DoModal.
// The rows are read once, when the window opens, and do not age while it
// stays open.
#ifndef MIRABEL_UI_APP_C_HISTORY_H_
#define MIRABEL_UI_APP_C_HISTORY_H_

#include <stdint.h>

#include <functional>

#include <QString>

#include "kernel/IQuorelKernel.h"
#include "ui/kit/CQoDialog.h"

class CQoListHistory;
class CSkinImage;

class CHistory : public CQoDialog {
  Q_OBJECT

 public:
  explicit CHistory(qn::IQuorelKernel* kernel, QWidget* parent = nullptr);
  ~CHistory() override;

  void SetKindMask(int mask) { kind_mask_ = mask; }
  int kind_mask() const { return kind_mask_; }
  // The clock the relative times are measured against (Unix seconds, UTC);
  // the system clock until set.
  void SetClock(std::function<int64_t()> now) { now_ = std::move(now); }

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  CQoListHistory* GetList() const { return list_; }

  // "now", "%d minutes ago", "%d hours ago", "%d days ago", and from 30 days
  // on the local date "yyyy-mm-dd". A stamp ahead of |now| reads "now"; a
  // negative stamp gives "".
  static QString TimeText(int64_t time_stamp, int64_t now);
  // The sentence of a record: its error when it has one, else its change.
  static QString EventText(const qn::HistoryInfo& record);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LoadRows();

  qn::IQuorelKernel* kernel_;
  int kind_mask_ = -1;
  std::function<int64_t()> now_;
  bool laid_out_ = false;
  QString title_;
  CSkinImage* band_ = nullptr;
  CSkinImage* icon_ = nullptr;
  CQoListHistory* list_ = nullptr;
};

#endif  // MIRABEL_UI_APP_C_HISTORY_H_
