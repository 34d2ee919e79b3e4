#include "ui/app/UpdateRoutines.h"

#include "kernel/utils/Log.h"
#include "ui/app/CAutoUpdater.h"
#include "ui/app/SiteAddresses.h"
#include "ui/app/UiUtils.h"
#include "ui/common/InstanceLock.h"

namespace mirabel {
namespace {

// Every run says how it ended and, when the network failed, why.
void LogResult(const char* what, int result, const CAutoUpdater& agent) {
  if (agent.last_error().isEmpty()) {
    QN_LOG_INFO("Update %s: %s", what, CAutoUpdater::ResultText(result));
  } else {
    QN_LOG_INFO("Update %s: %s (%s)", what, CAutoUpdater::ResultText(result),
                agent.last_error().toUtf8().constData());
  }
}

}  // namespace

void SetUpdateRoutines(CUpdateWorker* worker) {
  // The options are read here, on the interface thread; each run makes its
  // own agent on the worker's thread.
  // The worker's stop flag aborts a request that is under way, so quitting
  // never waits for the update host.
  auto make = [version = GetProductVersionString(), key = UpdatePublicKey()](
                  const std::atomic<bool>& stop) {
    auto agent = std::make_unique<CAutoUpdater>(version, key, QString::fromLatin1(kProgramFileName));
    agent->SetStopFlag(&stop);
    return agent;
  };
  worker->SetRoutines(
      [make, base = UpdateBaseUrl()](const std::atomic<bool>& stop, QString* version,
                                     QString* notes) {
        auto agent = make(stop);
        const int result = agent->CheckUpdate(base, version, notes);
        LogResult("check", result, *agent);
        return result;
      },
      [make, base = UpdateBaseUrl()](const std::atomic<bool>& stop, QString* path) {
        auto agent = make(stop);
        const int result = agent->DownloadUpdate(base, path);
        LogResult("download", result, *agent);
        return result;
      });
}

}  // namespace mirabel
