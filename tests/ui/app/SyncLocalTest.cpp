/*
 * Tests the dialog that gives a sync a local folder, CSyncLocal, against SyncKernel, an in-memory
 * kernel that keeps syncs, trees, favorites and permission calls in public fields the tests read
 * back. NotifyTarget counts the refresh requests the dialog posts to its notify window. The
 * fixture replaces message boxes with a hook that records each text. Each test opens a dialog on a
 * sync id, or on -1 for none, types a folder, clicks OK, and then checks the dialog's result, the
 * recorded messages and the kernel's contents.
 */
#include "ui/app/CSyncLocal.h"

#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/platform/TempDir.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/DialogMessage.h"
#include "ui/app/MainWindowEvent.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/QoLook.h"

namespace {

// Syncs and their trees in memory; CreateTree fails with |tree_error| when set.
class SyncKernel : public qn::test::StubKernel {
 public:
  // Linear search by id. An unknown id gives ERR_SYNC_NOENT and leaves |out| untouched.
  qn::err_t QuerySyncInfo(int32_t id, qn::SyncInfo* out) override {
    for (const qn::SyncInfo& s : syncs) {
      if (s.sync_id == id) {
        *out = s;
        return qn::ERR_SUCCESS;
      }
    }
    return qn::ERR_SYNC_NOENT;
  }
  // Returns every sync in the order it was added.
  qn::err_t QuerySyncInfo(std::vector<qn::SyncInfo>* out) override {
    *out = syncs;
    return qn::ERR_SUCCESS;
  }
  // Syncs and trees draw ids from the same counter, so they never share one. On a fresh kernel the
  // first CreateSync gets 1 and the next CreateTree gets 2. The creator is marked as mine, so the
  // dialog treats a sync it made as the user's own.
  qn::err_t CreateSync(const char* name, qn::SyncInfo* out) override {
    qn::SyncInfo s;
    s.sync_id = next_id++;
    s.sync_name = name;
    s.creator.is_mine = true;
    syncs.push_back(s);
    *out = s;
    return qn::ERR_SUCCESS;
  }
  qn::err_t DestroySync(int32_t id) override {
    // Returns right after erase, because the iterator is invalid once its element is removed.
    for (auto it = syncs.begin(); it != syncs.end(); ++it) {
      if (it->sync_id == id) {
        syncs.erase(it);
        return qn::ERR_SUCCESS;
      }
    }
    return qn::ERR_SYNC_NOENT;
  }
  qn::err_t CreateTree(int32_t sync_id, const char* root, qn::TreeInfo* out) override {
    // The injected error is returned before any lookup, so a failing case adds no tree anywhere.
    if (tree_error != qn::ERR_SUCCESS) return tree_error;
    for (qn::SyncInfo& s : syncs) {
      if (s.sync_id != sync_id) continue;
      qn::TreeInfo t;
      t.tree_id = next_id++;
      t.tree_root = root;
      t.is_local = true;
      // Appended after the existing trees, so for a sync made by AddRemoteSync the new local tree
      // is trees[1].
      s.trees.push_back(t);
      *out = t;
      return qn::ERR_SUCCESS;
    }
    return qn::ERR_SYNC_NOENT;
  }
  // Records every call, duplicates included, without checking that the tree exists.
  qn::err_t AddFavorite(int32_t tree_id, const char* path) override {
    favorites.emplace_back(tree_id, path);
    return qn::ERR_SUCCESS;
  }
  qn::err_t SetSyncPerm(int32_t sync_id, int32_t perm) override {
    for (qn::SyncInfo& s : syncs) {
      if (s.sync_id == sync_id) s.sync_perm = perm;
    }
    // Counted even when no sync matches, so the counter shows whether the dialog asked at all.
    ++perm_calls;
    return qn::ERR_SUCCESS;
  }

  // A sync made on another device: no tree here yet.
  int AddRemoteSync(bool mine) {
    // Each call takes two ids. On a fresh kernel it gives sync 1 with tree 2, and a second call
    // gives sync 3 with tree 4.
    qn::SyncInfo s;
    s.sync_id = next_id++;
    s.sync_name = "Docs";
    s.creator.is_mine = mine;
    s.creator.device_id = 4;
    qn::TreeInfo remote;
    remote.tree_id = next_id++;
    remote.tree_root = "/far/Docs";
    s.trees.push_back(remote);
    syncs.push_back(s);
    return s.sync_id;
  }

  std::vector<qn::SyncInfo> syncs;
  std::vector<std::pair<int, std::string>> favorites;
  int perm_calls = 0;
  // Shared by syncs and trees; it starts at 1 so ids restart in every new kernel.
  int next_id = 1;
  // ERR_SUCCESS lets CreateTree work normally; any other value makes it fail with that code.
  qn::err_t tree_error = qn::ERR_SUCCESS;
};

// Counts the refresh requests a page would get.
class NotifyTarget : public QObject {
 public:
  bool event(QEvent* e) override {
    // Consumes only refresh-list main-window events. Everything else goes to QObject::event for
    // the default handling.
    if (e->type() == MainWindowEvent::kType &&
        static_cast<MainWindowEvent*>(e)->message() == MainWindowEvent::kRefreshList) {
      ++refreshes;
      return true;
    }
    return QObject::event(e);
  }
  // Tests reset this before the action they measure.
  int refreshes = 0;
};

class SyncLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before any widget is made. The hook answers 1086 to every
    // message, so no box waits for input, and it records each text.
    qn::test::QtTestApp();
    mirabel::SetDialogMessageHook([this](const QString& text, int) {
      messages_ << text;
      return 1086;
    });
    // The folder's last name is "Docs"; when there is no sync, the dialog names the new sync after
    // it.
    folder_ = QString::fromStdString(dir_ / "Docs");
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  // Clears the hook so no later test writes into this fixture's destroyed list.
  void TearDown() override { mirabel::SetDialogMessageHook(nullptr); }

  void Open(CSyncLocal* dialog, int sync_id) {
    dialog->SetKernel(&kernel_);
    dialog->SetSyncId(sync_id);
    // Refresh requests go to |target_|, where they can be counted.
    dialog->SetNotifyWindow(&target_);
    dialog->show();
  }
  static void Ok(CSyncLocal* dialog, const QString& path) {
    // Turns the placeholder off, sets the text, then clicks OK with the mouse, so the dialog's own
    // click handling runs.
    dialog->GetFolderEdit()->ShowPlaceholder(false);
    dialog->GetFolderEdit()->SetText(path);
    QTest::mouseClick(dialog->GetOkButton(), Qt::LeftButton);
  }

  qn::test::TempDir dir_;
  QString folder_;
  SyncKernel kernel_;
  NotifyTarget target_;
  // Texts of the messages shown so far, in order.
  QStringList messages_;
};

TEST_F(SyncLocalTest, JoinsAnOwnSyncReadWriteOrReadOnly) {
  for (bool read_only : {false, true}) {
    // Each pass gets its own kernel, so ids restart: sync 1, remote tree 2, and the new local tree
    // 3. Only |target_| is shared, which is why its count is reset before OK.
    SyncKernel kernel;
    const int sync_id = kernel.AddRemoteSync(true);
    CSyncLocal dialog;
    dialog.SetKernel(&kernel);
    dialog.SetSyncId(sync_id);
    dialog.SetNotifyWindow(&target_);
    dialog.show();
    EXPECT_FALSE(dialog.IsShared());
    EXPECT_TRUE(dialog.GetReadWriteChoice()->isVisible());
    EXPECT_TRUE(dialog.GetReadWriteChoice()->isChecked()) << "preset";
    // Clicking read-only unchecks read-write, so the two choices behave as one group.
    if (read_only) QTest::mouseClick(dialog.GetReadOnlyChoice(), Qt::LeftButton);
    EXPECT_EQ(read_only, !dialog.GetReadWriteChoice()->isChecked());
    target_.refreshes = 0;
    Ok(&dialog, folder_);
    EXPECT_EQ(qolook::kIdOk, dialog.result());
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
    ASSERT_EQ(2u, kernel.syncs[0].trees.size());
    const qn::TreeInfo& tree = kernel.syncs[0].trees[1];
    EXPECT_EQ(folder_.toStdString(), tree.tree_root);
    ASSERT_EQ(1u, kernel.favorites.size());
    EXPECT_EQ(std::make_pair(tree.tree_id, std::string("/")), kernel.favorites[0]);
    // Read-only must store permission 1 and read-write permission 3.
    EXPECT_EQ(read_only ? 1 : 3, kernel.syncs[0].sync_perm);
    // The refresh is posted rather than sent, so posted events must be delivered before counting.
    QCoreApplication::sendPostedEvents(&target_);
    EXPECT_EQ(1, target_.refreshes) << "the page is told to rebuild its list";
  }
}

TEST_F(SyncLocalTest, SyncFromAnotherAccountHidesTheChoicesAndSetsNoPermission) {
  // A creator that is not mine makes the sync shared. The tree is still made, but SetSyncPerm is
  // never called.
  const int sync_id = kernel_.AddRemoteSync(false);
  CSyncLocal dialog;
  Open(&dialog, sync_id);
  EXPECT_TRUE(dialog.IsShared());
  EXPECT_FALSE(dialog.GetReadWriteChoice()->isVisible());
  EXPECT_FALSE(dialog.GetReadOnlyChoice()->isVisible());
  Ok(&dialog, folder_);
  EXPECT_EQ(qolook::kIdOk, dialog.result());
  EXPECT_EQ(2u, kernel_.syncs[0].trees.size());
  EXPECT_EQ(0, kernel_.perm_calls);
}

TEST_F(SyncLocalTest, RefusalsKeepTheDialogOpenAndTheKernelAsItWas) {
  const QString taken = QString::fromStdString(dir_ / "Taken");
  ASSERT_TRUE(QDir().mkpath(taken));
  // The first three cases are refused by the dialog without asking the kernel: an empty path, a
  // missing folder, and a folder that is already another sync's local tree. The rest come from
  // CreateTree's injected error, each with its own text; the last two differ only in case and "!".
  struct Case {
    QString path;
    qn::err_t tree_error;
    const char* message;
  } cases[] = {
      {QString(), qn::ERR_SUCCESS, "Please select local folder"},
      {folder_ + "/missing", qn::ERR_SUCCESS, "Path not exist"},
      {taken, qn::ERR_SUCCESS, "The folder is already synced"},  // before the kernel is asked
      {folder_, qn::ERR_DIR_NOENT, "Path not exist"},
      {folder_, qn::ERR_TREE_EXIST, "The folder is already synced"},
      {folder_, qn::ERR_TREE_NOENT, "Unknow Error"},
      {folder_, qn::ERR_NESTED_TREE, "Unknow error!"},
  };
  const int sync_id = kernel_.AddRemoteSync(true);
  const int other = kernel_.AddRemoteSync(true);
  qn::TreeInfo local;
  local.tree_id = 99;
  local.tree_root = taken.toStdString();
  local.is_local = true;
  // Tree 99 is attached to the other sync, sync 3, so "Taken" counts as synced elsewhere.
  kernel_.syncs[1].trees.push_back(local);
  (void)other;
  for (const Case& c : cases) {
    // A snapshot for comparing each sync's tree count after the refusal.
    const std::vector<qn::SyncInfo> before = kernel_.syncs;
    kernel_.tree_error = c.tree_error;
    messages_.clear();
    CSyncLocal dialog;
    Open(&dialog, sync_id);
    Ok(&dialog, c.path);
    // A visible dialog means OK was refused without closing.
    EXPECT_TRUE(dialog.isVisible()) << c.message;
    ASSERT_EQ(1, messages_.size()) << c.message;
    EXPECT_EQ(QString::fromUtf8(c.message), messages_[0]);
    ASSERT_EQ(before.size(), kernel_.syncs.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].trees.size(), kernel_.syncs[i].trees.size());
    EXPECT_TRUE(kernel_.favorites.empty());
    EXPECT_EQ(0, kernel_.perm_calls);
    // Delivers any posted refresh, so one would be counted if the dialog sent it.
    QCoreApplication::sendPostedEvents(&target_);
    EXPECT_EQ(0, target_.refreshes);
  }
}

TEST_F(SyncLocalTest, WithoutASyncTheFolderGetsANewSyncThatGoesAgainWhenItsTreeFails) {
  {
    CSyncLocal dialog;
    // Sync id -1 makes the dialog create a sync itself. The block scope destroys this first dialog
    // before the second is made.
    Open(&dialog, -1);
    // Set after Open, because the dialog calls CreateTree only on OK.
    kernel_.tree_error = qn::ERR_NESTED_TREE;
    Ok(&dialog, folder_);
    EXPECT_TRUE(dialog.isVisible());
    // After ERR_NESTED_TREE, the sync the dialog had made is destroyed again.
    EXPECT_TRUE(kernel_.syncs.empty()) << "no sync without its tree is left";
  }
  CSyncLocal dialog;
  Open(&dialog, -1);
  kernel_.tree_error = qn::ERR_SUCCESS;
  Ok(&dialog, folder_);
  EXPECT_EQ(qolook::kIdOk, dialog.result());
  ASSERT_EQ(1u, kernel_.syncs.size());
  EXPECT_EQ("Docs", kernel_.syncs[0].sync_name);
  ASSERT_EQ(1u, kernel_.syncs[0].trees.size());
  // With no sync given, the read-write preset gives permission 3.
  EXPECT_EQ(3, kernel_.syncs[0].sync_perm);
}

}  // namespace
