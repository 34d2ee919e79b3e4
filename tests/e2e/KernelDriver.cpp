// One device for the end-to-end tests: starts the kernel with a data
// directory, a discover port and an account, then reads commands, one a
// line, on standard input and prints one line per result and per event.
//
//   kernel_driver --home DIR --backup-root DIR --account NAME
//                 [--discover PORT] [--name DEVICE] [--log FILE]
//
// Results are "OK <command> ..." or "ERR <command> <code> <error text>";
// events are "EVENT <name> ...". Lines are printed whole and flushed, so a
// test can read them from a pipe while the kernel runs. The command table
// is below (kCommands); "help" prints it.
#include <stdio.h>
#include <stdlib.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/IQuorelKernel.h"
#include "kernel/QuorelKernel.h"
#include "kernel/utils/ErrorCode.h"
#include "kernel/utils/Log.h"

namespace {

// Serialises stdout, so that lines from listener callbacks and from the command loop never
// interleave within a line.
std::mutex g_out_mutex;

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_out_mutex);
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  // Flushing after each line matters because standard output to a pipe is otherwise fully
  // buffered. Without it, a test reading the pipe would see nothing until the buffer filled.
  fflush(stdout);
}

class FileLogger : public qn::ILogger {
 public:
  explicit FileLogger(FILE* file) : file_(file) {}
  // Writes one line per record: time, level, thread id, file:line, then the text. The length is
  // ignored, so the text is used as a terminated C string.
  void Log(int level, const char* file, int line, const char* time_text, int thread_id,
           const char* text, int /*length*/) override {
    std::lock_guard<std::mutex> lock(mutex_);
    fprintf(file_, "%s %d %d %s:%d %s\n", time_text, level, thread_id, file, line, text);
    fflush(file_);
  }

 private:
  std::mutex mutex_;
  FILE* file_;
};

// Turns each kernel event into one EVENT line carrying its numbers. For example, OnSyncStart(3, 1)
// prints "EVENT SyncStart 3 1".
class PrintingListener : public qn::IEventListener {
 public:
  void OnSyncStart(int sync_id, int sync_type) override {
    PrintLine("EVENT SyncStart " + std::to_string(sync_id) + " " + std::to_string(sync_type));
  }
  void OnSyncFinish(int sync_id, int sync_type) override {
    PrintLine("EVENT SyncFinish " + std::to_string(sync_id) + " " + std::to_string(sync_type));
  }
  void OnSyncListChanged() override { PrintLine("EVENT SyncListChanged"); }
  void OnBackupListChanged() override { PrintLine("EVENT BackupListChanged"); }
  void OnFilesUpdated(int count) override {
    PrintLine("EVENT FilesUpdated " + std::to_string(count));
  }
  void OnRefreshStart(int sync_id, int sync_type) override {
    PrintLine("EVENT RefreshStart " + std::to_string(sync_id) + " " + std::to_string(sync_type));
  }
  void OnRefreshFinish(int sync_id, int sync_type) override {
    PrintLine("EVENT RefreshFinish " + std::to_string(sync_id) + " " +
              std::to_string(sync_type));
  }
};

using Args = std::vector<std::string>;

// An error drops |detail|. For example, Result("sync", err) with err 5 gives "ERR sync 5 " plus
// ErrorText(5), while success with no detail gives just "OK sync".
std::string Result(const std::string& command, qn::err_t err, const std::string& detail = "") {
  if (err != qn::ERR_SUCCESS) {
    return "ERR " + command + " " + std::to_string(err) + " " + qn::ErrorText(err);
  }
  return "OK " + command + (detail.empty() ? "" : " " + detail);
}

// atoi returns 0 for text that is not a number, so a mistyped id reaches the kernel as 0 rather
// than causing an error here.
int Num(const std::string& text) { return atoi(text.c_str()); }

std::string TreeLine(int sync_id, const qn::TreeInfo& tree) {
  std::ostringstream out;
  // The flags are printed through the stream's default formatting, as 1 or 0. The first number is
  // whatever id the caller passes: a sync id for "syncs", a backup id for "backups".
  out << "TREE " << sync_id << " " << tree.tree_id << " " << tree.tree_uuid << " local="
      << tree.is_local << " enabled=" << tree.is_enabled << " device=" << tree.device.device_id
      << " online=" << tree.device.is_online << " root=" << tree.tree_root;
  return out.str();
}

std::string DeviceLine(const qn::DeviceInfo& device) {
  std::ostringstream out;
  // The device name is printed as it is, so a name containing spaces spreads over several words of
  // the line.
  out << "DEVICE " << device.device_id << " " << device.device_name << " mine=" << device.is_mine
      << " online=" << device.is_online << " backup=" << device.is_backup << " ip=" << device.ip
      << " root=" << device.backup_dst_root;
  return out.str();
}

// |args| is a minimum: extra words are handed to |run| as well. |run| returns the final result
// line, and it may print other lines before it through PrintLine.
struct Command {
  const char* name;
  size_t args;  // least number of arguments
  const char* usage;
  std::string (*run)(qn::IQuorelKernel* kernel, const Args& a);
};

// Run looks commands up by exact name in this order, and "help" prints their usages in the same
// order. Listing commands print their lines before their OK line, so a test collecting the lines
// between a command and its answer receives them.
const Command kCommands[] = {
    {"info", 0, "info", [](qn::IQuorelKernel* k, const Args&) {
       return Result("info", qn::ERR_SUCCESS,
                     k->GetDeviceUuid() + " " + k->GetDeviceName() + " " + k->GetAccountName() +
                         " discover=" + std::to_string(k->GetDiscoverPort()) +
                         " route=" + std::to_string(k->GetRoutePort()) +
                         " data=" + std::to_string(k->GetDataPort()));
     }},
    {"interval", 1, "interval SECONDS", [](qn::IQuorelKernel* k, const Args& a) {
       return Result("interval", k->SetSyncInterval(Num(a[0])));
     }},
    {"create", 2, "create NAME FOLDER  (a sync with its first tree)",
     [](qn::IQuorelKernel* k, const Args& a) {
       qn::SyncInfo sync;
       qn::err_t err = k->CreateSync(a[0].c_str(), &sync);
       // On failure here no tree is made. If CreateTree fails later instead, the sync created
       // above stays, and only the error is reported.
       if (err != qn::ERR_SUCCESS) return Result("create", err);
       qn::TreeInfo tree;
       err = k->CreateTree(sync.sync_id, a[1].c_str(), &tree);
       // As the desktop does: a new tree takes its whole folder.
       if (err == qn::ERR_SUCCESS) err = k->AddFavorite(tree.tree_id, "/");
       return Result("create", err,
                     "sync=" + std::to_string(sync.sync_id) + " tree=" +
                         std::to_string(tree.tree_id) + " uuid=" + sync.sync_uuid);
     }},
    {"tree", 2, "tree SYNC_ID FOLDER  (a local tree of a sync)",
     [](qn::IQuorelKernel* k, const Args& a) {
       qn::TreeInfo tree;
       qn::err_t err = k->CreateTree(Num(a[0]), a[1].c_str(), &tree);
       // Gives the new tree its whole folder, as "create" does.
       if (err == qn::ERR_SUCCESS) err = k->AddFavorite(tree.tree_id, "/");
       return Result("tree", err, "tree=" + std::to_string(tree.tree_id));
     }},
    {"syncs", 0, "syncs  (SYNC and TREE lines, then OK)",
     [](qn::IQuorelKernel* k, const Args&) {
       std::vector<qn::SyncInfo> syncs;
       // Whatever the query returned is printed even on error. The OK line then carries the number
       // of syncs.
       qn::err_t err = k->QuerySyncInfo(&syncs);
       for (const qn::SyncInfo& s : syncs) {
         PrintLine("SYNC " + std::to_string(s.sync_id) + " " + s.sync_uuid + " " + s.sync_name +
                   " perm=" + std::to_string(s.sync_perm) + " share=" +
                   std::to_string(s.is_share));
         for (const qn::TreeInfo& t : s.trees) PrintLine(TreeLine(s.sync_id, t));
       }
       return Result("syncs", err, std::to_string(syncs.size()));
     }},
    {"sync", 1, "sync SYNC_ID  (sync now)", [](qn::IQuorelKernel* k, const Args& a) {
       return Result("sync", k->SyncOnce(Num(a[0])));
     }},
    {"status", 1, "status TREE_ID", [](qn::IQuorelKernel* k, const Args& a) {
       qn::TreeStatus s;
       // On error the status fields are never shown, because Result drops the detail.
       qn::err_t err = k->QueryTreeStatus(Num(a[0]), &s);
       return Result("status", err,
                     "index=" + std::to_string(s.num_file_to_index) + " down=" +
                         std::to_string(s.num_file_to_download) + " up=" +
                         std::to_string(s.num_file_to_upload) + " busy=" +
                         std::to_string(s.is_transferring));
     }},
    {"probe", 1, "probe SYNC_ID  (nearby devices: DEVICE lines, then OK done=)",
     [](qn::IQuorelKernel* k, const Args& a) {
       int32_t id = -1;
       // Only starts a probe. Its devices are read afterwards with "probed DISCOVER_ID" and the
       // probe ends with "unprobe".
       qn::err_t err = k->StartupDiscoverDevice(Num(a[0]), &id);
       return Result("probe", err, "discover=" + std::to_string(id));
     }},
    {"probed", 1, "probed DISCOVER_ID", [](qn::IQuorelKernel* k, const Args& a) {
       qn::DiscoverDeviceResult result;
       qn::err_t err = k->GetDiscoveredDevice(Num(a[0]), &result);
       // The DEVICE lines come first; done= is 0 while the probe is still running and 1 once it
       // has finished.
       for (const qn::DeviceInfo& d : result.devices) PrintLine(DeviceLine(d));
       return Result("probed", err, "done=" + std::to_string(result.is_done));
     }},
    {"unprobe", 1, "unprobe DISCOVER_ID  (ends a probe)", [](qn::IQuorelKernel* k, const Args& a) {
       return Result("unprobe", k->ShutdownDiscoverDevice(Num(a[0])));
     }},
    {"share", 3, "share DISCOVER_ID DEVICE_ID PERM", [](qn::IQuorelKernel* k, const Args& a) {
       // The three numbers are passed in the order typed: discover id, device id, permission.
       return Result("share", k->ShareSync(Num(a[0]), Num(a[1]), Num(a[2])));
     }},
    {"unshare", 2, "unshare DEVICE_ID SYNC_ID  (the creator ends a device's share)",
     [](qn::IQuorelKernel* k, const Args& a) {
       return Result("unshare", k->DisconnectShareSync(Num(a[0]), Num(a[1])));
     }},
    {"destroy", 1, "destroy SYNC_ID  (deletes the sync here; leaves a received share)",
     [](qn::IQuorelKernel* k, const Args& a) {
       return Result("destroy", k->DestroySync(Num(a[0])));
     }},
    {"peers", 0, "peers [IP PORT]...  (replaces the static peers, as the address dialog does)",
     [](qn::IQuorelKernel* k, const Args& a) {
       std::vector<qn::IpPort> peers;
       // Words are taken in pairs and a trailing odd word is ignored. With a minimum of 0
       // arguments, a bare "peers" passes an empty list.
       for (size_t i = 0; i + 1 < a.size(); i += 2) {
         qn::IpPort peer;
         peer.ip = a[i];
         peer.port = Num(a[i + 1]);
         peers.push_back(peer);
       }
       return Result("peers", k->SaveStaticPeers(peers));
     }},
    {"backup", 2, "backup NAME FOLDER", [](qn::IQuorelKernel* k, const Args& a) {
       qn::BackupInfo backup;
       qn::err_t err = k->CreateBackup(a[0].c_str(), a[1].c_str(), &backup);
       return Result("backup", err, "backup=" + std::to_string(backup.backup_id));
     }},
    {"backups", 0, "backups  (BACKUP and TARGET lines, then OK)",
     [](qn::IQuorelKernel* k, const Args&) {
       std::vector<qn::BackupInfo> backups;
       qn::err_t err = k->QueryBackupInfo(&backups);
       for (const qn::BackupInfo& b : backups) {
         PrintLine("BACKUP " + std::to_string(b.backup_id) + " " + b.backup_name +
                   " src=" + std::to_string(b.src_tree.tree_id));
         for (const qn::TreeInfo& t : b.target_trees) PrintLine(TreeLine(b.backup_id, t));
       }
       return Result("backups", err, std::to_string(backups.size()));
     }},
    {"targets", 1, "targets BACKUP_ID  (DEVICE lines of candidate devices, then OK)",
     [](qn::IQuorelKernel* k, const Args& a) {
       std::vector<qn::DeviceInfo> devices;
       qn::err_t err = k->ListBackupTargetDevice(Num(a[0]), &devices);
       for (const qn::DeviceInfo& d : devices) PrintLine(DeviceLine(d));
       return Result("targets", err, std::to_string(devices.size()));
     }},
    {"target", 2, "target BACKUP_ID DEVICE_ID [ROOT]", [](qn::IQuorelKernel* k, const Args& a) {
       qn::TreeInfo tree;
       // Without a third word, ROOT is passed as null rather than as an empty string.
       qn::err_t err = k->AddBackupTargetDevice(Num(a[0]), Num(a[1]), &tree,
                                                a.size() > 2 ? a[2].c_str() : nullptr);
       return Result("target", err, "tree=" + std::to_string(tree.tree_id));
     }},
    {"list", 2, "list SYNC_ID PATH  (a folder as the other devices hold it: ENTRY lines)",
     [](qn::IQuorelKernel* k, const Args& a) {
       std::vector<qn::FileMeta> entries;
       qn::err_t err = k->ListSync(Num(a[0]), a[1], &entries);
       for (const qn::FileMeta& e : entries) {
         // The name is printed last, after the type, length and cache flag.
         PrintLine("ENTRY " + std::string(e.type == qn::FileMeta::kTypeDir ? "dir" : "file") +
                   " " + std::to_string(e.length) + " cached=" +
                   std::to_string(e.has_download_cache) + " " + e.name);
       }
       return Result("list", err, std::to_string(entries.size()));
     }},
    {"download", 2, "download SYNC_ID PATH [TARGET_FILE]  (no target: into the cache)",
     [](qn::IQuorelKernel* k, const Args& a) {
       // |target| is passed by pointer and printed after the call, so path= shows whatever the
       // kernel left in it. It starts empty when no target is given.
       std::string target = a.size() > 2 ? a[2] : std::string();
       int32_t task = -1;
       qn::err_t err = k->StartupDownload(Num(a[0]), a[1], &target, &task);
       return Result("download", err, "task=" + std::to_string(task) + " path=" + target);
     }},
    {"downloaded", 1, "downloaded TASK_ID", [](qn::IQuorelKernel* k, const Args& a) {
       qn::DownloadStatus s;
       qn::err_t err = k->QueryDownloadStatus(Num(a[0]), &s);
       return Result("downloaded", err,
                     "status=" + std::to_string(s.status) + " left=" +
                         std::to_string(s.num_byte_left) + " error=" +
                         std::to_string(s.error_code));
     }},
    {"upload", 3, "upload SYNC_ID PATH LOCAL_FILE", [](qn::IQuorelKernel* k, const Args& a) {
       int32_t task = -1;
       qn::err_t err = k->StartupUpload(Num(a[0]), a[1], a[2], &task);
       return Result("upload", err, "task=" + std::to_string(task));
     }},
    {"uploaded", 1, "uploaded TASK_ID", [](qn::IQuorelKernel* k, const Args& a) {
       qn::UploadStatus s;
       qn::err_t err = k->QueryUploadStatus(Num(a[0]), &s);
       return Result("uploaded", err,
                     "status=" + std::to_string(s.status) + " left=" +
                         std::to_string(s.num_byte_left) + " error=" +
                         std::to_string(s.error_code));
     }},
};

// Splits on whitespace with stream extraction, so runs of spaces or tabs all separate words and no
// argument can contain a space. For example, "create Docs /tmp/a" gives the name "create" and the
// arguments ["Docs", "/tmp/a"]. Too few arguments return the usage without calling the kernel.
std::string Run(qn::IQuorelKernel* kernel, const std::string& line) {
  std::istringstream in(line);
  std::string name;
  in >> name;
  Args args;
  for (std::string word; in >> word;) args.push_back(word);
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    if (args.size() < command.args) return "ERR " + name + " usage: " + command.usage;
    return command.run(kernel, args);
  }
  // Every line that gets this far receives an answer, so a test waiting for an "ERR" line is never
  // left hanging on an unknown command.
  return "ERR " + name + " unknown command (help lists them)";
}

std::string Option(int argc, char** argv, const std::string& name, const std::string& fallback) {
  // The first match wins. A flag given as the last argument has no value after it and is not
  // matched, so the fallback applies.
  for (int i = 1; i + 1 < argc; ++i) {
    if (name == argv[i]) return argv[i + 1];
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string home = Option(argc, argv, "--home", "");
  const std::string backup_root = Option(argc, argv, "--backup-root", "");
  const std::string account = Option(argc, argv, "--account", "");
  const std::string name = Option(argc, argv, "--name", "");
  const std::string log_path = Option(argc, argv, "--log", "");
  // When the option is absent, the kernel receives -1 as the discover port.
  const int discover_port = atoi(Option(argc, argv, "--discover", "-1").c_str());
  // Missing required options exit with status 2 before any logger or kernel is set up.
  if (home.empty() || backup_root.empty() || account.empty()) {
    fprintf(stderr,
            "usage: %s --home DIR --backup-root DIR --account NAME [--discover PORT] "
            "[--name DEVICE] [--log FILE]\n",
            argv[0]);
    return 2;
  }
  // The log is opened for appending. If no path was given or fopen fails, log lines go to stderr
  // instead.
  FILE* log_file = log_path.empty() ? nullptr : fopen(log_path.c_str(), "a");
  FileLogger logger(log_file != nullptr ? log_file : stderr);
  // Installed before the kernel is obtained, so start-up messages are logged too. It is cleared on
  // each return path before |logger| goes out of scope.
  qn::SetLogger(&logger);

  qn::IQuorelKernel* kernel = qn::GetKernel("actual");
  PrintingListener listener;
  qn::err_t err = kernel->Startup(home.c_str(), discover_port, &listener, nullptr, nullptr);
  // ERR_READ_CONFIG is treated as a first run: the account is initialised with the given home and
  // backup root, and Startup is then tried once more.
  if (err == qn::ERR_READ_CONFIG) {  // first run: no account yet
    err = kernel->Initialize(home.c_str(), account.c_str(), "", backup_root.c_str(), nullptr);
    if (err == qn::ERR_SUCCESS) {
      err = kernel->Startup(home.c_str(), discover_port, &listener, nullptr, nullptr);
    }
  }
  // Failure is printed as an "ERR startup" line, so a test waiting for the start-up line sees it,
  // and the process then exits with status 1.
  if (err != qn::ERR_SUCCESS) {
    PrintLine(Result("startup", err));
    qn::SetLogger(nullptr);
    return 1;
  }
  if (!name.empty()) {
    // A failed rename is reported on its own line but does not stop the driver; that line comes
    // before the start-up line.
    qn::err_t name_err = kernel->SetDeviceName(name.c_str());
    if (name_err != qn::ERR_SUCCESS) PrintLine(Result("name", name_err));
  }
  // The "OK startup" line carrying the device uuid is the start-up line a test waits for. No
  // command is read before it.
  PrintLine(Result("startup", qn::ERR_SUCCESS, kernel->GetDeviceUuid()));

  std::string line;
  // End of input ends the loop just as "quit" does, so a closed pipe also shuts the kernel down.
  while (std::getline(std::cin, line)) {
    // A blank line gets no answer line at all.
    if (line.empty()) continue;
    if (line == "quit") break;
    // Handled here rather than in the table. It prints USAGE lines only, with no OK line after
    // them.
    if (line == "help") {
      for (const Command& command : kCommands) PrintLine(std::string("USAGE ") + command.usage);
      PrintLine("USAGE quit");
      continue;
    }
    PrintLine(Run(kernel, line));
  }
  // Shutdown finishes before "OK quit" is printed, so seeing that line means the kernel has
  // already shut down.
  kernel->Shutdown();
  PrintLine("OK quit");
  // The logger is cleared before the log file is closed, so nothing is logged into a closed file
  // from here on.
  qn::SetLogger(nullptr);
  if (log_file != nullptr) fclose(log_file);
  return 0;
}
