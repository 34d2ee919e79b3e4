// A kernel stand-in for the remote preview: folder listings held in memory,
// single-file transfers that move through the statuses a test lists, and a
// record of every listing asked for, every transfer started and stopped.
#ifndef QN_TESTS_UI_APP_PREVIEW_KERNEL_H_
#define QN_TESTS_UI_APP_PREVIEW_KERNEL_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/app/StubKernel.h"

namespace qn {
namespace test {

class PreviewKernel : public StubKernel {
 public:
  SyncInfo sync;
  std::map<std::string, std::vector<FileMeta>> folders;  // path -> entries
  err_t list_answer = ERR_SUCCESS;
  std::vector<std::string> listed;

  // Transfers. Each poll takes the next status; the last one stays.
  struct Started {
    std::string relative;
    std::string target;  // download: as given; upload: the local file
  };
  std::vector<Started> downloads;
  std::vector<Started> uploads;
  std::string cache_path = "/nonexistent/cache/file";  // the target of an empty one
  err_t startup_answer = ERR_SUCCESS;
  std::vector<UpDownloadStatus> statuses;
  err_t query_answer = ERR_SUCCESS;
  std::function<void()> on_poll;
  int polls = 0;
  std::vector<int> shut_down;  // task ids, downloads and uploads alike
  int next_task = 40;

  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) override {
    if (sync_id != sync.sync_id) return ERR_SYNC_NOENT;
    *out = sync;
    return ERR_SUCCESS;
  }
  err_t ListSync(int32_t, const std::string& path, std::vector<FileMeta>* out) override {
    listed.push_back(path);
    if (list_answer != ERR_SUCCESS) return list_answer;
    auto it = folders.find(path);
    if (it != folders.end()) *out = it->second;
    return ERR_SUCCESS;
  }
  err_t StartupDownload(int32_t, const std::string& relative, std::string* target,
                        int32_t* task_id) override {
    downloads.push_back({relative, *target});
    if (startup_answer != ERR_SUCCESS) return startup_answer;
    if (target->empty()) *target = cache_path;
    *task_id = next_task++;
    return ERR_SUCCESS;
  }
  err_t StartupUpload(int32_t, const std::string& relative, const std::string& real_path,
                      int32_t* task_id) override {
    uploads.push_back({relative, real_path});
    if (startup_answer != ERR_SUCCESS) return startup_answer;
    *task_id = next_task++;
    return ERR_SUCCESS;
  }
  err_t QueryDownloadStatus(int32_t, DownloadStatus* out) override { return Poll(out); }
  err_t QueryUploadStatus(int32_t, UploadStatus* out) override { return Poll(out); }
  err_t ShutdownDownload(int32_t task_id) override {
    shut_down.push_back(task_id);
    return ERR_SUCCESS;
  }
  err_t ShutdownUpload(int32_t task_id) override {
    shut_down.push_back(task_id);
    return ERR_SUCCESS;
  }

 private:
  err_t Poll(UpDownloadStatus* out) {
    const size_t index = static_cast<size_t>(polls++);
    if (on_poll) on_poll();
    if (query_answer != ERR_SUCCESS) return query_answer;
    if (!statuses.empty()) *out = statuses[index < statuses.size() ? index : statuses.size() - 1];
    return ERR_SUCCESS;
  }
};

inline FileMeta Entry(const std::string& name, int type, int64_t length = 0,
                      bool cached = false, int64_t mtime = 1600000000000) {
  FileMeta meta;
  meta.name = name;
  meta.type = type;
  meta.length = length;
  meta.mtime = mtime;
  meta.has_download_cache = cached;
  return meta;
}

inline UpDownloadStatus Status(int status, int64_t total = 0, int64_t left = 0,
                               err_t error = ERR_SUCCESS) {
  UpDownloadStatus s;
  s.status = status;
  s.num_byte_total = total;
  s.num_byte_left = left;
  s.error_code = error;
  return s;
}

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_PREVIEW_KERNEL_H_
