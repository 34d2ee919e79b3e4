/*
 * Tests for backups: a Backup is made over a fresh source folder, then BackupDstTree::Create
 * places a destination tree for a device below a per-device folder. The tests check the folder
 * names chosen, the device folder stored in the device row, the errors and the cleanup after a
 * failure, and the BackupInfo built from stored rows. Each test runs on the store that
 * TreeStoreTest sets up, with home_ as its scratch folder. issuer_.device_meta_pushes is read to
 * count device pushes, and watcher_.add_result is set to make tree creation fail.
 */
#include "kernel/utils/Backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kernel/database/ContentResolver.h"
#include "kernel/database/ContentUris.h"
#include "kernel/platform/OsFileSystem.h"
#include "kernel/utils/BackupInfo.h"
#include "kernel/utils/Config.h"
#include "kernel/utils/Tree.h"
#include "utils/TreeFixture.h"

namespace qn {
namespace {

using test::TreeStoreTest;

class BackupTest : public TreeStoreTest {
 protected:
  int NewBackup(const std::string& name) {
    // One counter is shared by every call in the run, so each backup gets its own folder src-1,
    // src-2 and so on; two backups over one folder would fail with ERR_TREE_EXIST, as
    // CreateOnAnExistingTreeRemovesTheNewSync shows.
    static int sources = 0;
    Backup backup;
    EXPECT_EQ(ERR_SUCCESS, backup.Create(name, MakeDir(StringPrintf("src-%d", ++sources))));
    return backup.id();
  }

  // A destination tree of the backup for device |device_id| in a derived
  // folder; the folder, or "" on failure.
  std::string CreateDestination(int device_id, int backup_id, err_t expected = ERR_SUCCESS) {
    BackupDstTree tree;
    // An empty root makes Create derive the folder from the backup root, the device name and the
    // backup name.
    EXPECT_EQ(expected, tree.Create(device_id, backup_id, ""));
    return tree.root();
  }

  std::string StoredDeviceFolder(int device_id) {
    std::string out;
    // Reads the backup_root column of the device row with this id, which is where the first
    // destination stored its device folder.
    GetContentResolver()->QueryString(kDeviceUri, "backup_root", &out, "%s = %d", "id",
                                      device_id);
    return out;
  }
};

TEST_F(BackupTest, DestinationFoldersAreNewFoldersPerDevice) {
  Config::set_backup_root(home_ + "/Backup");
  int laptop = InsertDevice("Laptop", true);
  int photos = NewBackup("Photos");
  int photos_again = NewBackup("Photos");

  // The first destination is backup root, then device name, then backup name; it also stores the
  // device folder and pushes the device's meta once.
  EXPECT_EQ(home_ + "/Backup/Laptop/Photos", CreateDestination(laptop, photos));
  EXPECT_EQ(home_ + "/Backup/Laptop", StoredDeviceFolder(laptop));
  EXPECT_EQ(std::vector<int>{laptop}, issuer_.device_meta_pushes);

  // The name is taken by a tree now: the next one gets a number.
  EXPECT_EQ(home_ + "/Backup/Laptop/Photos_1", CreateDestination(laptop, photos_again));
  // A folder of the user's own under that name is never taken over.
  ASSERT_EQ(0, OsCreateDirectory(home_ + "/Backup/Laptop/Photos_2", false));
  // Photos_2 is a folder and Photos_3 a plain file; neither is taken over, so the next free suffix
  // is 4.
  test::WriteFileForTest(home_ + "/Backup/Laptop/Photos_3");
  EXPECT_EQ(home_ + "/Backup/Laptop/Photos_4", CreateDestination(laptop, NewBackup("Photos")));
  // The stored device folder stays even when the backup root changes.
  Config::set_backup_root(home_ + "/Elsewhere");
  // The new backup root is ignored because the device already has a stored folder.
  EXPECT_EQ(home_ + "/Backup/Laptop/Photos_5", CreateDestination(laptop, NewBackup("Photos")));
  // Only the first destination stored a device folder, so only it pushed device meta.
  EXPECT_EQ(1u, issuer_.device_meta_pushes.size());
}

TEST_F(BackupTest, NamesFromPeersStayOneFolderDeep) {
  Config::set_backup_root(home_ + "/Backup");
  // Device and backup names that climb with ".." must still give a folder inside the backup root.
  int peer = InsertDevice("../..", true);
  int backup = NewBackup("../../../etc");
  std::string folder = CreateDestination(peer, backup);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(0u, folder.find(home_ + "/Backup/"));
  EXPECT_EQ(std::string::npos, folder.find("/../"));
  EXPECT_EQ(std::string::npos, folder.find("/./"));
  // Exactly two levels below the backup root: device folder and backup.
  std::string rest = folder.substr((home_ + "/Backup/").size());
  // One slash in the remainder means exactly one device folder and one backup folder.
  EXPECT_EQ(1, std::count(rest.begin(), rest.end(), '/')) << folder;
  EXPECT_TRUE(OsDirExists(folder));
}

TEST_F(BackupTest, DestinationErrors) {
  int backup = NewBackup("B");
  int device = InsertDevice("D", true);

  // No backup root and no root given: nothing is made.
  Config::set_backup_root("");
  BackupDstTree no_root;
  EXPECT_EQ(ERR_READ_CONFIG, no_root.Create(device, backup, ""));
  std::vector<Tree*> trees;
  Tree::QueryBySyncId(backup, &trees);
  // The failed Create left no destination tree behind.
  EXPECT_EQ(1u, trees.size());  // the source only
  // The test owns the trees it gets back and frees them here.
  for (Tree* tree : trees) delete tree;

  // A root that names a file.
  std::string file = home_ + "/a-file";
  test::WriteFileForTest(file);
  BackupDstTree on_file;
  EXPECT_EQ(ERR_NOT_DIR, on_file.Create(device, backup, file));

  Config::set_backup_root(home_ + "/Backup");
  // Unknown backup and device ids each fail with their own code; an id 100 above a fresh one is
  // taken not to exist.
  EXPECT_EQ(ERR_SYNC_NOENT, BackupDstTree().Create(device, backup + 100, ""));
  EXPECT_EQ(ERR_DEVICE_NOENT, BackupDstTree().Create(device + 100, backup, ""));

  // A given root that does not exist is made; when the tree fails there, the
  // new folder goes again.
  watcher_.add_result = ERR_MONITOR;
  std::string given = home_ + "/given/dst";
  EXPECT_EQ(ERR_MONITOR, BackupDstTree().Create(device, backup, given));
  EXPECT_FALSE(OsExists(given));
  watcher_.add_result = ERR_SUCCESS;
  BackupDstTree ok;
  EXPECT_EQ(ERR_SUCCESS, ok.Create(device, backup, given));
  EXPECT_EQ(TableTree::BACKUP_TYPE_DST, ok.backup_type());
}

TEST_F(BackupTest, CreateOnAnExistingTreeRemovesTheNewSync) {
  std::string root = MakeDir("taken");
  int sync_id = NewSync("s");
  SyncTree tree;
  ASSERT_EQ(ERR_SUCCESS, tree.Create(sync_id, root));

  Backup backup;
  // Create over a folder that already holds a tree fails, yet its sync row is left marked removed
  // and GetById no longer returns it.
  EXPECT_EQ(ERR_TREE_EXIST, backup.Create("B", root));
  EXPECT_EQ(TableSync::STATUS_REMOVED,
            GetContentResolver()->QueryInt(kSyncUri, "status", -1, "%s = %d", "id",
                                           backup.id()));
  EXPECT_EQ(nullptr, Backup::GetById(backup.id()));
}

TEST_F(BackupTest, InfoListsSourceAndDestinations) {
  Config::set_backup_root(home_ + "/Backup");
  int device = InsertDevice("D", true);
  Backup backup;
  std::string source = MakeDir("src");
  ASSERT_EQ(ERR_SUCCESS, backup.Create("B", source));
  ASSERT_FALSE(CreateDestination(device, backup.id()).empty());

  std::unique_ptr<Backup> stored(Backup::GetById(backup.id()));
  ASSERT_NE(nullptr, stored);
  BackupInfo info;
  EXPECT_TRUE(stored->ToBackupInfo(&info));
  EXPECT_EQ("B", info.backup_name);
  EXPECT_EQ(source, info.src_tree.tree_root);
  ASSERT_EQ(1u, info.target_trees.size());

  std::unique_ptr<Tree> src(Tree::GetByRoot(source));
  ASSERT_EQ(ERR_SUCCESS, Tree::DeleteById(src->id()));
  BackupInfo without_source;
  // ToBackupInfo returns false once the source tree is gone, yet still fills in the destination
  // trees.
  EXPECT_FALSE(stored->ToBackupInfo(&without_source));
  EXPECT_EQ(1u, without_source.target_trees.size());

  std::vector<Backup*> all;
  Backup::QueryAll(&all);
  EXPECT_EQ(1u, all.size());
  for (Backup* b : all) delete b;
}

// MakeBackupRootPath leaves out unchanged on ERR_READ_CONFIG and turns a slash in the name into an
// underscore: "a/b" gives "a_b".
TEST(BackupRootPathTest, FormsAFolderBelowTheBackupRoot) {
  std::string out = "unchanged";
  Config::set_backup_root("");
  EXPECT_EQ(ERR_READ_CONFIG, MakeBackupRootPath("Laptop", &out));
  EXPECT_EQ("unchanged", out);
  Config::set_backup_root("/srv/backup");
  EXPECT_EQ(ERR_SUCCESS, MakeBackupRootPath("Laptop", &out));
  EXPECT_EQ("/srv/backup/Laptop", out);
  EXPECT_EQ(ERR_SUCCESS, MakeBackupRootPath("a/b", &out));
  EXPECT_EQ("/srv/backup/a_b", out);
  // The backup root is global, so it is cleared for the tests after this one.
  Config::set_backup_root("");
}

}  // namespace
}  // namespace qn
