// The automatic update check option ("IsAutoUpdate" of the options file):
// on only when it is exactly 1.
#ifndef MIRABEL_UI_APP_C_AUTO_CHECK_UPDATE_H_
#define MIRABEL_UI_APP_C_AUTO_CHECK_UPDATE_H_

#include "ui/app/CRegisterKey.h"

class CAutoCheckUpdate {
 public:
  virtual ~CAutoCheckUpdate() = default;
  bool IsEnabled();
  bool Enable();
  bool Disable();

 private:
  CRegisterKey key_;
};

#endif  // MIRABEL_UI_APP_C_AUTO_CHECK_UPDATE_H_
