// A kernel stand-in full of sample data, for opening every window of the
// desktop as a user would see it: syncs in each state (syncing, paused,
// joined from another device, in error), devices of every type online and
// offline, backups both ways, a transfer list with a file at 40 %, history
// of every kind, a remote folder to preview and a nearby device search that
// has found devices. It changes nothing: every command answers success.
#ifndef QN_TESTS_UI_APP_SAMPLE_KERNEL_H_
#define QN_TESTS_UI_APP_SAMPLE_KERNEL_H_

#include <time.h>

#include <string>
#include <vector>

#include "tests/ui/app/StubKernel.h"

namespace qn {
namespace test {

// Every query copies out, or searches, the vectors built in the constructor, and no method changes
// them. The times are set relative to construction, so relative texts such as "minutes ago" stay
// stable from run to run.
class SampleKernel : public StubKernel {
 public:
  // Ids of the sample syncs and of the trees on this device.
  enum { kSyncing = 1, kPaused = 2, kJoined = 3, kBroken = 4 };
  // The ids of this device's tree in each sync. The other devices' trees use 31 to 35 and the
  // backups' trees 41 to 45, so every tree id is distinct.
  enum { kSyncingTree = 11, kPausedTree = 12, kJoinedTree = 13, kBrokenTree = 14 };
  enum { kBackupOut = 21, kBackupIn = 22 };

  SampleKernel() {
    // Seconds since the epoch. The listing's mtimes further down are this value times 1000, in
    // milliseconds.
    const int64_t now = time(nullptr);
    // Device 0 is this device; Tree() marks a tree as local exactly when its device id is 0.
    this_device_ = Device(0, "This laptop", DeviceInfo::kTypeLinux, true);
    const DeviceInfo office = Device(1, "Office desktop", DeviceInfo::kTypeWindows, true);
    const DeviceInfo phone = Device(2, "Pixel phone", DeviceInfo::kTypeAndroid, true);
    const DeviceInfo mac = Device(3, "Old MacBook", DeviceInfo::kTypeMac, false);
    const DeviceInfo tablet = Device(4, "iPad", DeviceInfo::kTypeIos, true);
    // Ids 0 to 4; only device 3 is built offline.
    devices_ = {this_device_, office, phone, mac, tablet};

    // Created by this device 90 seconds ago, with trees on three devices. It is shared with three
    // devices, one of them read-only.
    SyncInfo syncing = Sync(kSyncing, "Photos", this_device_, now - 90);
    syncing.trees = {Tree(kSyncingTree, "/home/user/Photos", this_device_, true),
                     Tree(31, "C:/Users/user/Photos", office, true),
                     Tree(32, "/Users/user/Photos", mac, true)};
    syncing.share_devices = {{office, SyncInfo::kPermReadWrite},
                             {phone, SyncInfo::kPermReadOnly},
                             {mac, SyncInfo::kPermReadWrite}};
    SyncInfo paused = Sync(kPaused, "Documents", this_device_, now - 3 * 86400);
    // This sync's local tree is the one built with is_enabled false.
    paused.trees = {Tree(kPausedTree, "/home/user/Documents", this_device_, false),
                    Tree(33, "C:/Users/user/Documents", office, true)};
    paused.share_devices = {{office, SyncInfo::kPermReadWrite}};
    // Created by device 1 two hours ago, with no share_devices, so GetShareSyncPerm finds nothing
    // for it.
    SyncInfo joined = Sync(kJoined, "Music", office, now - 2 * 3600);
    joined.trees = {Tree(kJoinedTree, "/home/user/Music", this_device_, true),
                    Tree(34, "C:/Users/user/Music", office, true)};
    SyncInfo broken = Sync(kBroken, "Projects", this_device_, now - 40 * 60);
    broken.trees = {Tree(kBrokenTree, "/home/user/Projects", this_device_, true),
                    Tree(35, "/storage/Projects", phone, true)};
    // Only the broken sync's local tree has is_root_moved set.
    broken.trees[0].is_root_moved = 1;
    syncs_ = {syncing, paused, joined, broken};

    BackupInfo out;
    out.backup_id = kBackupOut;
    out.backup_name = "Work";
    out.last_sync = now - 5 * 60;
    out.src_tree = Tree(41, "/home/user/Work", this_device_, true);
    // The outgoing backup goes from this device to two others; the incoming one, at 783, comes
    // from device 2 to this device.
    out.target_trees = {Tree(42, "D:/MirabelBackup/Work", office, true),
                        Tree(43, "/Volumes/Backup/Work", mac, true)};
    BackupInfo in;
    in.backup_id = kBackupIn;
    in.backup_name = "Camera";
    in.last_sync = now - 26 * 3600;
    in.src_tree = Tree(44, "/storage/DCIM/Camera", phone, true);
    in.target_trees = {Tree(45, "/home/user/MirabelBackup/Camera", this_device_, true)};
    backups_ = {out, in};

    // Sizes are in bytes: 5 << 20 with 3 << 20 left is 2 of 5 MiB done. Transfer gives a speed
    // only to states whose value is not above kUploading.
    transfers_ = {Transfer("/home/user/Photos/holiday/beach.jpg", 5 << 20, 3 << 20,
                           FileTransferStat::kDownloading),
                  Transfer("/home/user/Photos/video/party.mp4", 200 << 20, 50 << 20,
                           FileTransferStat::kUploading),
                  Transfer("/home/user/Photos/notes.txt", 4096, 4096,
                           FileTransferStat::kWaitDownload),
                  Transfer("/home/user/Photos/album.pdf", 1 << 20, 1 << 20,
                           FileTransferStat::kWaitUpload),
                  Transfer("/home/user/Photos/raw/DSC0042.png", 30 << 20, 30 << 20,
                           FileTransferStat::kIndexing)};

    const char* names[] = {"report.docx", "budget.xlsx", "slides.pptx", "song.mp3", "clip.mov",
                           "archive.zip"};
    // names is indexed with code - 1, so this loop relies on kCodeAdded being 1 and on there being
    // no more than six codes. Odd codes are credited to device 1, and the entries are 1800 seconds
    // apart.
    for (int code = HistoryInfo::kCodeAdded; code <= HistoryInfo::kCodeAttrChanged; ++code) {
      HistoryInfo h;
      h.modifier = code % 2 ? "Office desktop" : "This laptop";
      h.tree_id = kSyncingTree;
      h.backup_type = HistoryInfo::kKindSync;
      h.srcpath = std::string("/") + names[code - 1];
      // Only the rename gets a destination path, and the folder creation replaces its file name
      // with a folder name.
      if (code == HistoryInfo::kCodeRenamed) h.dstpath = "/slides-final.pptx";
      if (code == HistoryInfo::kCodeDirMade) h.srcpath = "/New folder";
      h.time_stamp = now - code * 1800;
      h.code = code;
      history_.push_back(h);
    }
    // One modified entry per error value on the broken sync's local tree, each a day old and one
    // more minute earlier per error value.
    for (int error = HistoryInfo::kErrorConflict; error <= HistoryInfo::kErrorReadOnly; ++error) {
      HistoryInfo h;
      h.modifier = "Pixel phone";
      h.tree_id = kBrokenTree;
      h.backup_type = HistoryInfo::kKindSync;
      h.srcpath = "/plan-" + std::to_string(error) + ".txt";
      h.time_stamp = now - 86400 - error * 60;
      h.code = HistoryInfo::kCodeModified;
      h.error = error;
      history_.push_back(h);
    }
    for (int kind : {HistoryInfo::kKindBackupSrc, HistoryInfo::kKindBackupDst}) {
      HistoryInfo h;
      h.modifier = kind == HistoryInfo::kKindBackupSrc ? "This laptop" : "Pixel phone";
      // 41 is the outgoing backup's source tree and 45 the incoming backup's target tree.
      h.tree_id = kind == HistoryInfo::kKindBackupSrc ? 41 : 45;
      h.backup_type = kind;
      h.srcpath = kind == HistoryInfo::kKindBackupSrc ? "/contract.pdf" : "/IMG_2040.jpg";
      h.time_stamp = now - 3 * 86400;
      h.code = HistoryInfo::kCodeAdded;
      history_.push_back(h);
    }

    const char* entries[] = {"holiday", "video", "beach.jpg", "notes.txt", "album.pdf",
                             "song.mp3", "report.docx", "budget.xlsx", "archive.zip"};
    for (const char* name : entries) {
      FileMeta m;
      m.name = name;
      // A name without a dot becomes a folder with length 0; every file is 123456 bytes.
      const bool folder = std::string(name).find('.') == std::string::npos;
      m.type = folder ? FileMeta::kTypeDir : FileMeta::kTypeFile;
      m.length = folder ? 0 : 123456;
      m.mtime = (now - 86400) * 1000;
      listing_.push_back(m);
    }

    // Copies of devices 2 and 4 with address fields filled in, plus a device 5 that is not this
    // account's. is_done marks the search as finished.
    DeviceInfo found = phone;
    found.ip = "192.168.1.23";
    found.port = 16020;
    found.is_shared = true;
    DeviceInfo found_static = tablet;
    found_static.ip = "192.168.1.40";
    found_static.port = 16020;
    found_static.is_static = true;
    DeviceInfo found_other = Device(5, "Living room PC", DeviceInfo::kTypeWindows, true);
    found_other.is_mine = false;
    found_other.ip = "192.168.1.57";
    found_other.port = 16020;
    discovered_.is_done = true;
    discovered_.devices = {found, found_static, found_other};

    peers_ = {{"192.168.1.40", 16020}, {"10.0.0.8", 16020}};
  }

  std::string GetDeviceUuid() override { return "0b7f9a52-3c41-4d2e-9d8f-6a1e2b3c4d5e"; }
  std::string GetDeviceName() override { return this_device_.device_name; }
  std::string GetAccountName() override { return "user@example.org"; }
  int32_t GetDiscoverPort() override { return 16010; }
  int32_t GetRoutePort() override { return 16011; }
  int32_t GetDataPort() override { return 16020; }
  int32_t GetTransferThreadCount() override { return 4; }
  int32_t GetSyncInterval() override { return 600; }
  std::string GetBackupRoot() override { return "/home/user/MirabelBackup"; }
  // 1 << 30 bytes of cache volume, of which 120 << 20 are in use.
  int64_t GetDownloadCacheVolume() override { return int64_t{1} << 30; }
  int64_t GetDownloadCacheAmount() override { return int64_t{120} << 20; }

  err_t QuerySyncInfo(std::vector<SyncInfo>* out) override {
    *out = syncs_;
    return ERR_SUCCESS;
  }
  // Looks up by id; an id with no sample sync gives ERR_SYNC_NOENT.
  err_t QuerySyncInfo(int32_t sync_id, SyncInfo* out) override {
    for (const SyncInfo& s : syncs_) {
      if (s.sync_id == sync_id) {
        *out = s;
        return ERR_SUCCESS;
      }
    }
    return ERR_SYNC_NOENT;
  }
  // Searches only the syncs' trees, so the backup tree ids 41 to 45 give ERR_SYNC_NOENT.
  err_t QueryTreeInfo(int32_t tree_id, TreeInfo* out) override {
    for (const SyncInfo& s : syncs_) {
      for (const TreeInfo& t : s.trees) {
        if (t.tree_id == tree_id) {
          *out = t;
          return ERR_SUCCESS;
        }
      }
    }
    return ERR_SYNC_NOENT;
  }
  err_t QueryTreeStatus(int32_t tree_id, TreeStatus* out) override {
    out->tree_id = tree_id;
    // Only kSyncingTree and -1 get transfer figures; for any other id only tree_id is written and
    // the rest of out is left as passed in.
    if (tree_id != kSyncingTree && tree_id != -1) return ERR_SUCCESS;
    out->num_file_to_download = 12;
    out->num_byte_to_download = int64_t{48} << 20;
    out->speed_download = int64_t{1200} << 10;
    out->num_file_to_upload = 3;
    out->num_byte_to_upload = int64_t{150} << 20;
    out->speed_upload = int64_t{350} << 10;
    out->is_transferring = true;
    return ERR_SUCCESS;
  }
  // Every pair of trees gets the same figures, whatever the ids.
  err_t QueryTreePairStatus(int32_t local, int32_t remote, TreePairStatus* out) override {
    out->local_tree_id = local;
    out->remote_tree_id = remote;
    out->num_file_to_upload = 4;
    out->num_byte_to_upload = int64_t{10} << 20;
    out->num_file_consistent = 120;
    out->num_byte_consistent = int64_t{900} << 20;
    out->num_file_left_to_upload = 2;
    out->num_byte_left_to_upload = int64_t{6} << 20;
    out->speed_upload = int64_t{800} << 10;
    out->upload_file = "/contract.pdf";
    out->is_transferring = true;
    return ERR_SUCCESS;
  }
  // The sync id and both int32_t bounds are ignored; the full list is always returned.
  err_t QueryTransferList(int32_t, std::vector<FileTransferStat>* out, int32_t, int32_t) override {
    *out = transfers_;
    return ERR_SUCCESS;
  }
  err_t StartupDiscoverDevice(int32_t, int32_t* discover_id) override {
    *discover_id = 7;
    return ERR_SUCCESS;
  }
  err_t GetDiscoveredDevice(int32_t, DiscoverDeviceResult* out) override {
    *out = discovered_;
    return ERR_SUCCESS;
  }
  // Syncs without share_devices, joined and broken, give ERR_SYNC_NOENT for every device.
  err_t GetShareSyncPerm(int32_t device_id, int32_t sync_id, int32_t* perm) override {
    for (const SyncInfo& s : syncs_) {
      if (s.sync_id != sync_id) continue;
      for (const ShareDeviceInfo& d : s.share_devices) {
        if (d.device.device_id == device_id) {
          *perm = d.sync_perm;
          return ERR_SUCCESS;
        }
      }
    }
    return ERR_SYNC_NOENT;
  }
  // The path is ignored, so every folder shows the same entries, the folders among them included.
  err_t ListSync(int32_t, const std::string&, std::vector<FileMeta>* out) override {
    *out = listing_;
    return ERR_SUCCESS;
  }
  err_t QueryBackupInfo(std::vector<BackupInfo>* out) override {
    *out = backups_;
    return ERR_SUCCESS;
  }
  err_t QueryBackupInfo(int32_t backup_id, BackupInfo* out) override {
    for (const BackupInfo& b : backups_) {
      if (b.backup_id == backup_id) {
        *out = b;
        return ERR_SUCCESS;
      }
    }
    return ERR_SYNC_NOENT;
  }
  // A mask of 0 returns all entries; otherwise an entry passes when its backup_type shares a bit
  // with the mask. Entries are appended to out without clearing it.
  err_t QueryHistoryInfo(std::vector<HistoryInfo>* out, int32_t, int32_t, int32_t mask) override {
    for (const HistoryInfo& h : history_) {
      if (mask == 0 || (h.backup_type & mask) != 0) out->push_back(h);
    }
    return ERR_SUCCESS;
  }
  // Only device 1 is marked as a backup target, with a destination root; the devices stored in
  // devices_ are left unchanged.
  err_t ListBackupTargetDevice(int32_t, std::vector<DeviceInfo>* out) override {
    for (const DeviceInfo& d : devices_) {
      DeviceInfo listed = d;
      listed.is_backup = d.device_id == 1;
      if (listed.is_backup) listed.backup_dst_root = "D:/MirabelBackup";
      out->push_back(listed);
    }
    return ERR_SUCCESS;
  }
  err_t GetSyncMode(int32_t, int32_t, int32_t* mode, int32_t* time_of_day) override {
    *mode = 1;
    *time_of_day = 2 * 3600;
    return ERR_SUCCESS;
  }
  int32_t GetVersion() override { return 0x010203; }
  err_t GetStaticPeers(std::vector<IpPort>* out) override {
    *out = peers_;
    return ERR_SUCCESS;
  }

 private:
  // Every device built here has is_mine true; found_other is set back to false after it is built.
  static DeviceInfo Device(int32_t id, const char* name, int32_t type, bool online) {
    DeviceInfo d;
    d.device_id = id;
    d.device_name = name;
    d.device_type = type;
    d.is_mine = true;
    d.is_online = online;
    return d;
  }
  static SyncInfo Sync(int32_t id, const char* name, const DeviceInfo& creator, int64_t last) {
    SyncInfo s;
    s.sync_id = id;
    // The id is appended to a fixed prefix, so each sample sync gets a different uuid.
    s.sync_uuid = "5d2c7e10-0000-4000-8000-00000000000" + std::to_string(id);
    s.sync_name = name;
    s.sync_perm = SyncInfo::kPermReadWrite;
    s.last_sync = last;
    s.creator = creator;
    return s;
  }
  static TreeInfo Tree(int32_t id, const char* root, const DeviceInfo& device, bool enabled) {
    TreeInfo t;
    t.tree_id = id;
    // The two-digit tree ids complete the prefix, giving each tree a different uuid.
    t.tree_uuid = "9a1b2c3d-0000-4000-8000-0000000000" + std::to_string(id);
    t.tree_root = root;
    t.device = device;
    t.is_local = device.device_id == 0;
    t.is_enabled = enabled;
    return t;
  }
  static FileTransferStat Transfer(const char* path, int64_t length, int64_t left, int32_t state) {
    FileTransferStat f;
    f.local_path = path;
    f.remote_path = path;
    f.length = length;
    f.num_byte_left = left;
    // Only states up to kUploading in value get a speed of 900 << 10 bytes; the waiting and
    // indexing transfers get 0.
    f.speed = state <= FileTransferStat::kUploading ? (int64_t{900} << 10) : 0;
    f.transfer_state = state;
    return f;
  }

  DeviceInfo this_device_;
  std::vector<DeviceInfo> devices_;
  std::vector<SyncInfo> syncs_;
  std::vector<BackupInfo> backups_;
  std::vector<FileTransferStat> transfers_;
  std::vector<HistoryInfo> history_;
  std::vector<FileMeta> listing_;
  DiscoverDeviceResult discovered_;
  std::vector<IpPort> peers_;
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_SAMPLE_KERNEL_H_
