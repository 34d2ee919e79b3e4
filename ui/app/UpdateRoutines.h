// The main window's update worker routines over CAutoUpdater: the update base
// URL and the signing key from the options (SiteAddresses.h), the running
// program's version, and the package saved under the program's file name.
#ifndef MIRABEL_UI_APP_UPDATE_ROUTINES_H_
#define MIRABEL_UI_APP_UPDATE_ROUTINES_H_

#include "ui/app/CUpdateWorker.h"

namespace mirabel {

// Gives |worker| its check and download routines.
void SetUpdateRoutines(CUpdateWorker* worker);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_UPDATE_ROUTINES_H_
