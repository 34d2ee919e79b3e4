/*
 * Tests of the sync device dialog against DeviceKernel: each test fills kernel_.syncs, opens the
 * dialog on kSync and checks the header lines, the two row groups and what the dialog asks of the
 * kernel. TestDeviceManage swaps the message box, permission menu and share dialog for scripted
 * answers and records the texts, so no modal window opens and a test can read what the user would
 * have seen. A permission change shows in the list only once a list-changed KernelEvent arrives,
 * which ListChanged sends synchronously, while a disconnect removes its row at once.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/DeviceKernel.h"
#include "ui/app/CDeviceManage.h"
#include "ui/app/KernelEvent.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoListDevice.h"
#include "ui/kit/CQoMessageBox.h"
#include "ui/kit/QoLook.h"

namespace {

// The id of the one sync each test puts in the kernel and opens the dialog on.
constexpr int kSync = 4;

qn::DeviceInfo Device(int id, const char* name, int type, bool mine) {
  qn::DeviceInfo d;
  d.device_id = id;
  d.device_name = name;
  d.device_type = type;
  d.is_mine = mine;
  return d;
}

qn::TreeInfo Tree(const qn::DeviceInfo& device, const char* root, bool local) {
  qn::TreeInfo t;
  t.device = device;
  t.tree_root = root;
  t.is_local = local;
  return t;
}

// The dialog with its message boxes, menu and share dialog answered in place
// of the user.
class TestDeviceManage : public CDeviceManage {
 public:
  using CDeviceManage::CDeviceManage;
  // What every message box returns; Yes by default, so confirmations go ahead unless a test sets
  // No.
  int answer = CQoMessageBox::kIdYes;
  // The command id the permission menu returns; 0 is a menu closed without a choice, which the
  // tests expect to ask nothing of the kernel.
  int menu_choice = 0;
  int share_runs = 0;
  std::vector<QString> messages;

 protected:
  // Texts are kept in order, so a test sees both the confirmation question and the result that
  // follows it (messages[1] in the disconnect cases).
  int MessageBox(const QString& text, int) override {
    messages.push_back(text);
    return answer;
  }
  int TrackPermissionMenu(const QPoint&) override { return menu_choice; }
  // Counts the runs and answers OK without opening the share dialog.
  int RunShareDialog() override {
    ++share_runs;
    return qolook::kIdOk;
  }
};

class DeviceManageTest : public ::testing::Test {
 protected:
  void SetUp() override { qn::test::QtTestApp(); }

  // A sync made on this device, shared with two devices and once disconnected.
  void AddSyncCreatedHere() {
    qn::SyncInfo s;
    s.sync_id = kSync;
    s.sync_name = "Photos";
    s.sync_perm = qn::SyncInfo::kPermReadWrite;
    s.creator = Device(0, "this", qn::DeviceInfo::kTypeLinux, true);
    // The creator's local tree and a tree on another own device; only the laptop tree lands in
    // group 0, as "name\npath".
    s.trees = {Tree(s.creator, "/home/u/Photos", true),
               Tree(Device(3, "laptop", qn::DeviceInfo::kTypeWindows, true), "/data/Photos", false)};
    // The second field is the share's permission: alice's 1 shows as "Read Only" and bob's 3 as
    // "ReadWrite", while device 13 with 5 is the one the dialog leaves out of the list.
    s.share_devices = {{Device(12, "alice", qn::DeviceInfo::kTypeAndroid, false), 1},
                       {Device(13, "gone", qn::DeviceInfo::kTypeLinux, false), 5},
                       {Device(14, "bob", qn::DeviceInfo::kTypeLinux, false), 3}};
    kernel_.syncs.push_back(s);
  }
  static const CQoListDevice::DeviceRow* Row(CDeviceManage* dlg, int group, int row) {
    return dlg->GetList()->GetRow(group, row);
  }
  // sendEvent delivers at once, so the dialog has reloaded from the kernel before the next check;
  // a posted event would wait for the event loop.
  static void ListChanged(CDeviceManage* dlg) {
    KernelEvent event(KernelEvent::kListChanged, 0);
    QCoreApplication::sendEvent(dlg, &event);
  }

  // A fixture member, so it outlives the dialog each test body builds on its address.
  qn::test::DeviceKernel kernel_;
};

TEST_F(DeviceManageTest, ASyncCreatedHereListsItsSharesAndLetsThemBeManaged) {
  AddSyncCreatedHere();
  TestDeviceManage dlg(&kernel_);
  dlg.SetSyncId(kSync);
  dlg.show();
  EXPECT_EQ(QString(CDeviceManage::kCaption), dlg.windowTitle());
  CQoListDevice* list = dlg.GetList();
  EXPECT_EQ("Name: Photos", list->GetFolderLine(0));
  EXPECT_EQ("Local path: /home/u/Photos", list->GetFolderLine(2));
  EXPECT_EQ("Creator", list->GetFolderLine(3));
  EXPECT_TRUE(dlg.GetShareButton()->isVisible());
  EXPECT_TRUE(list->IsManageable());
  ASSERT_EQ(2, list->GetGroupCount());
  ASSERT_EQ(1u, list->GetGroup(0)->rows.size());
  EXPECT_EQ("laptop\n/data/Photos", Row(&dlg, 0, 0)->name);
  EXPECT_EQ(0, Row(&dlg, 0, 0)->state);  // a monitor
  // The disconnected share is not listed.
  ASSERT_EQ(2u, list->GetGroup(1)->rows.size());
  EXPECT_EQ("alice", Row(&dlg, 1, 0)->name);
  EXPECT_EQ(1, Row(&dlg, 1, 0)->state);  // a handheld device
  EXPECT_EQ("Read Only", Row(&dlg, 1, 0)->permission);
  EXPECT_EQ("Disconnect", Row(&dlg, 1, 0)->disconnect_text);
  EXPECT_EQ("ReadWrite", Row(&dlg, 1, 1)->permission);

  // Read-write for alice: asked of the kernel, shown once the kernel says the list changed.
  dlg.menu_choice = CDeviceManage::kIdReadWrite;
  // The kernel stores the new permission, but the row keeps "Read Only" until the list-changed
  // event below makes the dialog read it again.
  dlg.OnPermissionMenu(12, QPoint(400, 200));
  ASSERT_EQ(1u, kernel_.perm_changes.size());
  EXPECT_EQ(12, kernel_.perm_changes[0].device_id);
  EXPECT_EQ(kSync, kernel_.perm_changes[0].sync_id);
  EXPECT_EQ(qn::SyncInfo::kPermReadWrite, kernel_.perm_changes[0].perm);
  EXPECT_TRUE(dlg.messages.empty());
  ListChanged(&dlg);
  EXPECT_EQ("ReadWrite", Row(&dlg, 1, 0)->permission);

  // Ending the share.
  dlg.OnDisconnect(12);
  ASSERT_EQ(1u, kernel_.disconnects.size());
  EXPECT_EQ(12, kernel_.disconnects[0].device_id);
  EXPECT_EQ(kSync, kernel_.disconnects[0].sync_id);
  ASSERT_EQ(1u, list->GetGroup(1)->rows.size());
  EXPECT_EQ("bob", Row(&dlg, 1, 0)->name);

  dlg.OnShare();
  EXPECT_EQ(1, dlg.share_runs);
}

TEST_F(DeviceManageTest, ARefusedPermissionChangeIsShownAsRefused) {
  AddSyncCreatedHere();
  // DeviceKernel still records the call, but with this answer it leaves the share's permission at
  // 1.
  kernel_.perm_answer = qn::ERR_SHARE_SYNC_NOENT;
  TestDeviceManage dlg(&kernel_);
  dlg.SetSyncId(kSync);
  dlg.show();
  dlg.menu_choice = CDeviceManage::kIdReadWrite;
  dlg.OnPermissionMenu(12, QPoint());
  ASSERT_EQ(1u, dlg.messages.size());
  EXPECT_EQ(CDeviceManage::kPermissionRefusedText, dlg.messages[0]);
  EXPECT_EQ("Read Only", Row(&dlg, 1, 0)->permission);
  // No choice in the menu asks nothing.
  dlg.menu_choice = 0;
  dlg.OnPermissionMenu(12, QPoint());
  // Still the one refused call: the empty choice reached no kernel method.
  EXPECT_EQ(1u, kernel_.perm_changes.size());
}

TEST_F(DeviceManageTest, AFailedOrDeclinedDisconnectKeepsTheRow) {
  AddSyncCreatedHere();
  TestDeviceManage dlg(&kernel_);
  dlg.SetSyncId(kSync);
  dlg.show();
  // Declining the question must stop before DisconnectShareSync is called.
  dlg.answer = CQoMessageBox::kIdNo;
  dlg.OnDisconnect(12);
  EXPECT_TRUE(kernel_.disconnects.empty());

  // Each kernel error maps to its own message; a generic error such as ERR_TIMEOUT gets the
  // general failure text.
  struct {
    qn::err_t err;
    const char* text;
  } cases[] = {{qn::ERR_SYNC_NOENT, CDeviceManage::kSyncMissingText},
               {qn::ERR_IS_SYNC_CREATOR, CDeviceManage::kCreatorText},
               {qn::ERR_TIMEOUT, CDeviceManage::kDisconnectFailedText}};
  dlg.answer = CQoMessageBox::kIdYes;
  for (const auto& c : cases) {
    kernel_.disconnect_answer = c.err;
    dlg.messages.clear();
    dlg.OnDisconnect(12);
    ASSERT_EQ(2u, dlg.messages.size());  // the question, then the answer
    EXPECT_EQ(c.text, dlg.messages[1]);
    // DeviceKernel removes a share only when it answers success, so both rows stay.
    EXPECT_EQ(2u, dlg.GetList()->GetGroup(1)->rows.size());
  }
}

// The creator is another device of this account, so sharing is hidden and only this device's own
// permission can change.
TEST_F(DeviceManageTest, ASyncOfAnotherOwnDeviceChangesThisDevicesPermission) {
  qn::SyncInfo s;
  s.sync_id = kSync;
  s.sync_name = "Docs";
  s.sync_perm = qn::SyncInfo::kPermReadWrite;
  s.creator = Device(3, "laptop", qn::DeviceInfo::kTypeWindows, true);
  s.trees = {Tree(s.creator, "/data/Docs", false),
             Tree(Device(0, "this", qn::DeviceInfo::kTypeLinux, true), "/home/u/Docs", true)};
  kernel_.syncs.push_back(s);
  TestDeviceManage dlg(&kernel_);
  dlg.SetSyncId(kSync);
  dlg.show();
  CQoListDevice* list = dlg.GetList();
  EXPECT_FALSE(dlg.GetShareButton()->isVisible());
  EXPECT_FALSE(list->IsManageable());
  EXPECT_TRUE(list->IsOwnPermissionEditable());
  EXPECT_EQ("ReadWrite", list->GetFolderLine(3));
  dlg.menu_choice = CDeviceManage::kIdReadOnly;
  // Device id 0 reaches SetSyncPerm, which DeviceKernel records as a change for device 0.
  dlg.OnPermissionMenu(0, QPoint());
  ASSERT_EQ(1u, kernel_.perm_changes.size());
  EXPECT_EQ(0, kernel_.perm_changes[0].device_id);  // the sync's own permission
  EXPECT_EQ(qn::SyncInfo::kPermReadOnly, kernel_.perm_changes[0].perm);
}

// A sync shared from another account: nothing is editable, group 0 is empty and group 1 holds the
// creator, labelled "Creator", and the other device with no permission text.
TEST_F(DeviceManageTest, HeaderAndRowsOfASyncOfAnotherAccount) {
  struct {
    int perm;
    bool local;
    const char* path;
    const char* permission;
  } cases[] = {
      {qn::SyncInfo::kPermReadOnly, true, "Local path: /home/u/Shared", "Read Only"},
      {qn::SyncInfo::kPermReadOnly, false, "not sync to local", "Read Only"},
      {qn::SyncInfo::kPermDisconnect, true, "Deleted or cancelled by creator", "Disconnected"},
      {qn::SyncInfo::kPermTokenDiff, true, "Different sync token", "Disconnected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    kernel_.syncs.clear();
    qn::SyncInfo s;
    s.sync_id = kSync;
    s.sync_perm = c.perm;
    s.is_share = true;
    s.creator = Device(20, "carol", qn::DeviceInfo::kTypeIos, false);
    s.trees = {Tree(s.creator, "/var/mobile/Shared", false),
               Tree(Device(21, "dave", qn::DeviceInfo::kTypeMac, false), "/Users/d", false)};
    // Without a tree of this device the header reads "not sync to local" instead of a local path.
    if (c.local) {
      s.trees.push_back(Tree(Device(0, "this", qn::DeviceInfo::kTypeLinux, true),
                             "/home/u/Shared", true));
    }
    kernel_.syncs.push_back(s);
    TestDeviceManage dlg(&kernel_);
    dlg.SetSyncId(kSync);
    dlg.show();
    CQoListDevice* list = dlg.GetList();
    EXPECT_EQ(c.path, list->GetFolderLine(2));
    EXPECT_EQ(c.permission, list->GetFolderLine(3));
    EXPECT_FALSE(dlg.GetShareButton()->isVisible());
    EXPECT_FALSE(list->IsManageable());
    EXPECT_FALSE(list->IsOwnPermissionEditable());
    ASSERT_EQ(2u, list->GetGroup(1)->rows.size());
    EXPECT_EQ("carol", Row(&dlg, 1, 0)->name);
    EXPECT_EQ("Creator", Row(&dlg, 1, 0)->permission);
    EXPECT_EQ(1, Row(&dlg, 1, 0)->state);  // a handheld device
    EXPECT_EQ("", Row(&dlg, 1, 1)->permission);
    EXPECT_TRUE(list->GetGroup(0)->rows.empty());
  }
}

TEST_F(DeviceManageTest, DeleteAsksFirstAndClosesOnlyWhenTheSyncWentAway) {
  AddSyncCreatedHere();
  TestDeviceManage dlg(&kernel_);
  dlg.SetSyncId(kSync);
  dlg.show();
  dlg.answer = CQoMessageBox::kIdNo;
  // With No, DestroySync is never called and the dialog stays open.
  dlg.OnDeleteSync();
  EXPECT_TRUE(kernel_.destroyed.empty());
  EXPECT_TRUE(dlg.isVisible());

  dlg.answer = CQoMessageBox::kIdYes;
  kernel_.destroy_answer = qn::ERR_SYNC_NOENT;
  dlg.OnDeleteSync();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(CDeviceManage::kDeleteFailedText, dlg.messages.back());

  kernel_.destroy_answer = qn::ERR_SUCCESS;
  dlg.OnDeleteSync();
  // Both the failed and the successful call are recorded, since DeviceKernel records before
  // answering.
  EXPECT_EQ((std::vector<int32_t>{kSync, kSync}), kernel_.destroyed);
  EXPECT_FALSE(dlg.isVisible());
  // Success closes the dialog with OK as its result.
  EXPECT_EQ(qolook::kIdOk, dlg.result());
}

}  // namespace
