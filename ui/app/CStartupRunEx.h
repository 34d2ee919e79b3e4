// Start at login: the XDG autostart entry "$XDG_CONFIG_HOME/autostart/
// mirabel.desktop", whose Exec line starts this program hidden in the tray:
//   Exec="<program path>" -AutoRun
// The entry counts as set only when its Exec line is exactly that for the
// running program's path; an entry left by a copy at another path counts as
// not set.
#ifndef MIRABEL_UI_APP_C_STARTUP_RUN_EX_H_
#define MIRABEL_UI_APP_C_STARTUP_RUN_EX_H_

#include <QString>

class CStartupRunEx {
 public:
  // |program_path| empty: the running program.
  explicit CStartupRunEx(const QString& program_path = QString());
  virtual ~CStartupRunEx() = default;

  // Whether the autostart folder exists or could be made.
  bool Open();
  bool Set();
  bool Delete();
  bool IsSet();

  QString EntryPath() const;
  // The Exec line's value for |program_path| (quoted as the desktop entry
  // format wants).
  static QString ExecLine(const QString& program_path);

 private:
  QString program_path_;
  bool opened_ = false;
};

#endif  // MIRABEL_UI_APP_C_STARTUP_RUN_EX_H_
