/*
 * Reads and changes the automatic update option through a CRegisterKey member.
 */
#include "ui/app/CAutoCheckUpdate.h"

bool CAutoCheckUpdate::IsEnabled() {
  return key_.AutoUpdate();
}

bool CAutoCheckUpdate::Enable() { return key_.SetAutoUpdate(true); }

bool CAutoCheckUpdate::Disable() { return key_.SetAutoUpdate(false); }
