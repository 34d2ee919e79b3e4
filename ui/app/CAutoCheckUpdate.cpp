#include "ui/app/CAutoCheckUpdate.h"

bool CAutoCheckUpdate::IsEnabled() {
  return key_.is_open() && key_.PeekDword(mirabel::kOptAutoUpdate, 0) == 1;
}

bool CAutoCheckUpdate::Enable() { return key_.WriteDword(mirabel::kOptAutoUpdate, 1); }

bool CAutoCheckUpdate::Disable() { return key_.WriteDword(mirabel::kOptAutoUpdate, 0); }
