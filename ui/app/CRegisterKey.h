// The program's own options: an INI file "$XDG_CONFIG_HOME/mirabel/
// mirabel.ini" (folder 0700, file 0600), group "Setting". The values:
//
//   dwCheckFireWall  uint  1, written when absent  at start: ask the firewall layer
//   version          text  written                 the program version ("2.0.8")
//   dwUpdateTip      uint  0 is written            reset at each normal start
//   IsAutoUpdate     uint  off                     1: check for updates at start
//   dwExit           uint  2, not written          close button: 0 tray, 1 exit,
//                                                  2 ask (tray), 3 ask (exit)
//   dwBallonTip      uint  1, written when absent  balloon when files arrived
//
// Each option has its typed getter and setter below, which hold its default;
// the windows use those. The site addresses are options of the same group,
// with their own table (SiteAddresses.h).
//
// Short-lived: open, read or write, destroy. Nothing is cached: a window
// reads an option when it needs it. A value that cannot be read takes its
// default; a write that fails leaves the old value.
#ifndef MIRABEL_UI_APP_C_REGISTER_KEY_H_
#define MIRABEL_UI_APP_C_REGISTER_KEY_H_

#include <stdint.h>

#include <memory>

#include <QSettings>
#include <QString>

namespace mirabel {
inline constexpr char kOptCheckFireWall[] = "dwCheckFireWall";
inline constexpr char kOptVersion[] = "version";
inline constexpr char kOptUpdateTip[] = "dwUpdateTip";
inline constexpr char kOptAutoUpdate[] = "IsAutoUpdate";
inline constexpr char kOptExit[] = "dwExit";
inline constexpr char kOptBallonTip[] = "dwBallonTip";

// $XDG_CONFIG_HOME ($HOME/.config when unset or not absolute).
QString XdgConfigHome();
// "$XDG_CONFIG_HOME/mirabel".
QString ConfigDir();
// The options file in it.
QString OptionsFilePath();
}  // namespace mirabel

class CRegisterKey {
 public:
  // Opens (creating when missing) the options file.
  CRegisterKey();
  virtual ~CRegisterKey();

  // The stored value; when absent, |default_value| is written and returned;
  // when unreadable, |default_value|.
  uint32_t ReadDword(const char* name, uint32_t default_value);
  // The stored value, or |default_value| without writing anything.
  uint32_t PeekDword(const char* name, uint32_t default_value);
  bool WriteDword(const char* name, uint32_t value);
  // false when absent.
  bool ReadString(const char* name, QString* out);
  bool WriteString(const char* name, const QString& value);
  bool Contains(const char* name);
  bool is_open() const { return open_; }

  // The options, typed. Each setter returns whether the value was stored.
  // dwCheckFireWall: whether to ask the firewall layer at start (stored 1).
  bool CheckFireWall();
  bool SetCheckFireWall(bool on);
  // version: false when absent.
  bool ReadVersion(QString* out);
  bool WriteVersion(const QString& version);
  // dwUpdateTip: written 0 unless it is stored as 0 already.
  bool ResetUpdateTip();
  // IsAutoUpdate: on only when stored as exactly 1.
  bool AutoUpdate();
  bool SetAutoUpdate(bool on);
  // dwExit: the close button's behaviour as stored (0 to 3, see above).
  uint32_t ExitMode();
  bool SetExitMode(uint32_t mode);
  // dwBallonTip: balloon tips on (stored other than 0).
  bool BalloonTips();
  bool SetBalloonTips(bool on);

 private:
  bool Flush();

  std::unique_ptr<QSettings> settings_;
  bool open_ = false;
};

#endif  // MIRABEL_UI_APP_C_REGISTER_KEY_H_
