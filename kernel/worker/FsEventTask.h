// The change monitor's report of one tree root turned into row changes: each
// reported path is stat'ed and compared with its row in the tree's File
// table, and the two halves of a move (one cookie) become a rename that
// keeps the files' digests. The rows go through ReadFsTask's guarded row
// operations and batches; its history turns a removal and an insertion of
// equal content into a rename record.
//
// Only paths strictly below the report's root are acted on; any other path
// in a report is passed over.
#ifndef QN_WORKER_FS_EVENT_TASK_H_
#define QN_WORKER_FS_EVENT_TASK_H_

#include <stdint.h>

#include <map>
#include <set>
#include <memory>
#include <string>

#include "kernel.pb.h"
#include "kernel/monitor/ReadFsTask.h"
#include "kernel/utils/MessageHandler.h"

namespace qn {

class FsEventTask;
class IndexMonitor;

// The move halves of one run, by cookie (signed order) to full path.
class MoveEventMatcher {
 public:
  MoveEventMatcher(FsEventTask* task, IndexMonitor* index) : task_(task), index_(index) {}

  // Files a move half; a second half of the same kind and cookie is dropped.
  void Add(const MsgReportEvent& event);
  // Renames every source whose target carries its cookie; the pairs that
  // rename whole leave the matcher, and so do those whose target cannot be
  // read whole (their rows stay as they are until a scan can read it).
  void MatchPairs();
  // A lone source is rescanned and everything below it removed; a lone
  // target is rescanned with everything below it.
  void HandleUnmatched();

  size_t sources() const { return sources_.size(); }
  size_t targets() const { return targets_.size(); }

 private:
  FsEventTask* task_;
  IndexMonitor* index_;
  std::map<int64_t, std::string> sources_;
  std::map<int64_t, std::string> targets_;
};

class FsEventTask : public ReadFsTask {
 public:
  // |mode| from ReadFsTask::GetType; the root is the request's.
  FsEventTask(const std::string& tree_uuid, int tree_id, int mode,
              const MsgMonitorReportEventRequest& request);

  // ERR_SUCCESS, or ERR_GENERAL when a batch wrote fewer rows than it held.
  // Returns ERR_SUCCESS at once, applying nothing more, when the kernel aborts
  // or the tree leaves the active set.
  err_t Run() override;

  // |path| (tree-relative) against its row: no |disk| removes the row, a
  // |disk| without row is inserted, else the row is updated. ReadFsTask's
  // result (ERR_CALC_SHA1 when the file could not be read).
  err_t HandleFile(const Uri& uri, const std::string& path, std::unique_ptr<FileStat> disk);
  // Stats the path, then HandleFile; a path that cannot be stat'ed for
  // another reason than its absence is left alone (ERR_SUCCESS).
  err_t HandlePath(const Uri& uri, const std::string& path);
  // Removes every normal row strictly below |path|.
  void RemoveChildren(const Uri& uri, const std::string& path);
  // The rows of |source| and below become the entries of |target| and below
  // on disk, carrying their digests. True when at least one row was read and
  // each found its entry; the operations queued stay either way. When
  // |target| cannot be read whole nothing is queued, |unreadable| is set and
  // false returned.
  bool RenameTree(const Uri& uri, const std::string& source, const std::string& target,
                  bool* unreadable);

  // The tree-relative form of |full_path|, or false when it is not strictly
  // below the root.
  bool RelativePath(const std::string& full_path, std::string* out) const;
  // Collects |full_path| and everything below it, sorted by path. False
  // when some of it could not be read (what could is collected).
  bool Walk(const std::string& full_path, std::vector<std::unique_ptr<FileStat>>* out) const;

 private:
  bool Stopped() const;
  // RemoveFile, once per row and run: a folder's deletion and the deletion
  // of a file in it name the same row.
  err_t QueueRemove(std::unique_ptr<FileStat> row);

  std::set<int64_t> removing_;

  MsgMonitorReportEventRequest request_;
};

// MC_MONITOR_REPORT_EVENT_REQUEST on an inner worker.
class MonitorReportEventHanlder : public MessageHandler {
 public:
  google::protobuf::Message* mutable_msg() override { return &request_; }
  // Runs the task for the normal local tree of the report's root;
  // ERR_TREE_NOENT when there is none, ERR_GENERAL when its write mode is
  // unknown or the run fails; else the empty answer and ERR_SUCCESS.
  err_t HandleMessage(const ZmqSocket& socket, const MsgHead& head, void* context) override;

 private:
  MsgMonitorReportEventRequest request_;
};

}  // namespace qn

#endif  // QN_WORKER_FS_EVENT_TASK_H_
