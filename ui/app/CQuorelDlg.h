// The main window. For now only its frame: the caption "Mirabel", the link
// to the event listener, the balloon option and the start-hidden flag; the
// pages, the tray icon, the update check and the handling of kernel events
// come with the main window's own work.
#ifndef MIRABEL_UI_APP_C_QUOREL_DLG_H_
#define MIRABEL_UI_APP_C_QUOREL_DLG_H_

#include "ui/kit/CQoDialog.h"

class CEventListener;

class CQuorelDlg : public CQoDialog {
  Q_OBJECT

 public:
  explicit CQuorelDlg(CEventListener* listener, QWidget* parent = nullptr);
  ~CQuorelDlg() override;

  bool OnInitDialog() override;

  void SetStartHidden(bool hidden) { start_hidden_ = hidden; }
  bool start_hidden() const { return start_hidden_; }
  void SetAutoUpdate(bool on) { auto_update_ = on; }
  // The automatic update check; does nothing while the option is off.
  void StartAutoCheckUpdate();
  // Shows the window and brings it to the front (a later start asked).
  void BringToFront();

  // Kernel events received so far (the pages will act on them).
  int kernel_events() const { return kernel_events_; }

 protected:
  bool event(QEvent* event) override;

 private:
  CEventListener* listener_;
  bool start_hidden_ = false;
  bool auto_update_ = false;
  int kernel_events_ = 0;
};

#endif  // MIRABEL_UI_APP_C_QUOREL_DLG_H_
