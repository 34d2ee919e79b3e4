// A history recorder stand-in that keeps the lines it is given.
#ifndef QN_TESTS_MONITOR_RECORDING_HISTORY_H_
#define QN_TESTS_MONITOR_RECORDING_HISTORY_H_

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernel/history/HistoryInfo.h"
#include "kernel/libevent/IHistoryManager.h"

namespace qn {
namespace test {

// One recorded history call. destination is "" when the call passed none, so equality compares all
// three fields.
struct HistoryLine {
  int code;
  std::string source;
  std::string destination;
  bool operator==(const HistoryLine& other) const {
    return code == other.code && source == other.source && destination == other.destination;
  }
};

// Lets gtest print a line when an expectation on lines fails.
inline std::ostream& operator<<(std::ostream& out, const HistoryLine& line) {
  return out << line.code << " " << line.source << " " << line.destination;
}

// Every call succeeds without effect, except AppendHistory, which appends a line.
class RecordingHistory : public IHistoryManager {
 public:
  err_t Startup(ILibEventBase*) override { return ERR_SUCCESS; }
  err_t Shutdown(ILibEventBase*) override { return ERR_SUCCESS; }
  err_t SetDataSource(std::unique_ptr<IHistoryDataSource>) override { return ERR_SUCCESS; }
  err_t CleanUp() override { return ERR_SUCCESS; }
  err_t QueryHistory(std::vector<HistoryInfo>*, int, int, int) override { return ERR_SUCCESS; }
  // Only the source path, code, destination and folder flag are kept. A null destination becomes
  // "".
  err_t AppendHistory(const std::string&, int, int, int64_t, const std::string& source_path, int,
                      int code, const char* destination_path, bool is_dir) override {
    // As the recorder stores it: a made directory has its own code.
    if (code == HistoryInfo::kCodeAdded && is_dir) code = HistoryInfo::kCodeDirMade;
    lines.push_back({code, source_path, destination_path != nullptr ? destination_path : ""});
    return ERR_SUCCESS;
  }
  // Lines are kept in call order and never cleared here; the scan fixture clears them before each
  // scan.
  std::vector<HistoryLine> lines;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_MONITOR_RECORDING_HISTORY_H_
