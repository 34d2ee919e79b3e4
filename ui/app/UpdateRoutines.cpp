#include "ui/app/UpdateRoutines.h"

#include "ui/app/CAutoUpdater.h"
#include "ui/app/SiteAddresses.h"
#include "ui/app/UiUtils.h"
#include "ui/common/InstanceLock.h"

namespace mirabel {

void SetUpdateRoutines(CUpdateWorker* worker) {
  // The options are read here, on the interface thread; each run makes its
  // own agent on the worker's thread.
  auto make = [version = GetProductVersionString(), key = UpdatePublicKey()] {
    return std::make_unique<CAutoUpdater>(version, key, QString::fromLatin1(kProgramFileName));
  };
  worker->SetRoutines(
      [make, base = UpdateBaseUrl()](const std::atomic<bool>&, QString* version, QString* notes) {
        return make()->CheckUpdate(base, version, notes);
      },
      [make, base = UpdateBaseUrl()](const std::atomic<bool>&, QString* path) {
        return make()->DownloadUpdate(base, path);
      });
}

}  // namespace mirabel
