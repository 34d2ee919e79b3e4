// The small modal dialog the remote preview shows while one download or
// upload runs: a line naming the transfer, a progress bar from 0 to 100 with
// the percentage beside it, and a close button that cancels.
//
// It holds no transfer logic. The owner sets the text before DoModal, drives
// SetProgress from its poll, and ends the dialog with close() when the
// transfer has ended; the close button ends it too. Both answer
// qolook::kIdCancel; the owner tells them apart by whether its transfer is
// still running. Every run starts at 0% with the text last set. The dialog
// cannot be dragged.
#ifndef MIRABEL_UI_APP_C_PREVIEW_WAIT_H_
#define MIRABEL_UI_APP_C_PREVIEW_WAIT_H_

#include <QString>

#include "ui/kit/CQoDialog.h"

class CSkinImage;
class QLabel;
class QProgressBar;

class CPreviewWait : public CQoDialog {
  Q_OBJECT

 public:
  explicit CPreviewWait(QWidget* parent = nullptr);
  ~CPreviewWait() override;

  // The line shown from the next run on.
  void SetText(const QString& text) { text_ = text; }
  QString GetText() const { return text_; }
  // Moves the bar to |percent| and shows "<percent>%".
  void SetProgress(int percent);

  bool OnInitDialog() override;
  void DrawClient(QPainter* painter, int cx, int cy) override;

  // What is shown now, for owners and tests.
  int GetProgress() const;
  QString GetPercentText() const;
  QString GetShownText() const;
  const CSkinImage* GetPicture() const { return picture_; }

 protected:
  bool InDragZone(const QPoint& pos) const override;
  void showEvent(QShowEvent* event) override;

 private:
  CSkinImage* picture_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* percent_ = nullptr;
  QLabel* line_ = nullptr;
  QString text_;
};

#endif  // MIRABEL_UI_APP_C_PREVIEW_WAIT_H_
