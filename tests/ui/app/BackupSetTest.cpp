/*
 * Tests the backup preferences dialog and the opener that shows the backup dialogs. On OK the
 * dialog stores the backup way through SetSyncMode when the way is editable. When the destination
 * folder was changed, it first moves the old folder's content into the new one and only then
 * stores the new root through SetTreeRoot. A failure shows a message and leaves the content in the
 * old folder. PairKernel records both kernel calls and can be made to fail, and the fixture builds
 * an old folder holding a.txt and sub/b.txt plus an empty new folder. It also routes every dialog
 * message into a list instead of showing it.
 */
#include "ui/app/CBackupSet.h"

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "tests/platform/TempDir.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TextFit.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/DialogMessage.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoComboBox.h"
#include "ui/kit/QoLook.h"

namespace {

// One recorded SetSyncMode call; operator== compares all four fields, so whole vectors of calls
// can be compared.
struct ModeCall {
  int local, remote, mode, time;
  bool operator==(const ModeCall& o) const {
    return local == o.local && remote == o.remote && mode == o.mode && time == o.time;
  }
};

class PairKernel : public qn::test::StubKernel {
 public:
  qn::err_t SetTreeRoot(int32_t tree_id, const char* root) override {
    root_calls.push_back(tree_id);
    // The content must already be in the new folder when the root is stored.
    content_there_when_stored = QFileInfo::exists(QString::fromUtf8(root) + "/a.txt");
    // root_calls already holds the id, while stored_root stays empty on failure.
    if (fail_root) return qn::ERR_GENERAL;
    stored_root = root;
    return qn::ERR_SUCCESS;
  }
  qn::err_t SetSyncMode(int32_t local, int32_t remote, int32_t mode, int32_t time) override {
    mode_calls.push_back({local, remote, mode, time});
    return mode_error;
  }
  std::vector<int> root_calls;
  std::vector<ModeCall> mode_calls;
  std::string stored_root;
  bool content_there_when_stored = false;
  bool fail_root = false;
  qn::err_t mode_error = qn::ERR_SUCCESS;
};

class BackupSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::test::QtTestApp();
    // Every dialog message is kept in messages_ instead of being shown.
    mirabel::SetDialogMessageHook([this](const QString& text, int) {
      messages_ << text;
      return 1086;
    });
    old_ = QString::fromStdString(dir_ / "old");
    new_ = QString::fromStdString(dir_ / "new");
    ASSERT_TRUE(QDir().mkpath(old_ + "/sub"));
    ASSERT_TRUE(QDir().mkpath(new_));
    QFile a(old_ + "/a.txt");
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write("backup");
    a.close();
    QFile b(old_ + "/sub/b.txt");
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
  }
  void TearDown() override { mirabel::SetDialogMessageHook(nullptr); }

  // Both sides are on "Local Device", with local tree 5 and remote tree 6. The destination starts
  // at old_ and may be changed.
  void Fill(CBackupSet* dialog) {
    dialog->SetKernel(&kernel_);
    dialog->dst_path = old_;
    dialog->dst_device = "Local Device";
    dialog->src_path = "/home/u/Photos";
    dialog->src_device = "Local Device";
    dialog->local_tree_id = 5;
    dialog->remote_tree_id = 6;
    dialog->folder_changeable = true;
  }

  qn::test::TempDir dir_;
  QString old_, new_;
  PairKernel kernel_;
  QStringList messages_;
};

// 30600 seconds is 8 hours and 30 minutes, so the hour combo shows index 8 and the minute combo
// index 30. An unchanged way is still stored once, a timed way is stored with its time, and a way
// that is not editable makes no call.
TEST_F(BackupSetTest, TheWayIsStoredWithOneCall) {
  struct Case {
    int mode, time;
    bool editable;
    int choose;  // -2: leave the combo as opened
    std::vector<ModeCall> want;
  } cases[] = {
      {0, -1, true, -2, {{5, 6, 0, -1}}},    // unchanged: stored once
      {0, -1, true, 1, {{5, 6, 1, -1}}},     // Manual
      {1, -1, true, 0, {{5, 6, 0, -1}}},     // Auto
      {2, 30600, true, -2, {{5, 6, 2, 30600}}},  // timed elsewhere: kept as it is
      {1, -1, false, -2, {}},                // not editable: no kernel call
  };
  for (const Case& c : cases) {
    kernel_.mode_calls.clear();
    CBackupSet dialog;
    Fill(&dialog);
    // The folder cannot change, so no SetTreeRoot call may happen.
    dialog.folder_changeable = false;
    dialog.way_editable = c.editable;
    dialog.sync_mode = c.mode;
    dialog.sync_time = c.time;
    dialog.show();
    EXPECT_EQ(c.editable, dialog.GetWayCombo()->isVisible());
    EXPECT_EQ(!c.editable, dialog.GetWayText()->isVisible());
    if (c.mode == 2) {
      EXPECT_EQ(8, dialog.GetHourCombo()->currentIndex());
      EXPECT_EQ(30, dialog.GetMinuteCombo()->currentIndex());
      EXPECT_TRUE(dialog.GetHourCombo()->isVisible());
    } else {
      EXPECT_FALSE(dialog.GetHourCombo()->isVisible());
    }
    if (c.choose != -2) dialog.GetWayCombo()->setCurrentIndex(c.choose);
    QTest::mouseClick(dialog.GetOkButton(), Qt::LeftButton);
    EXPECT_EQ(qolook::kIdOk, dialog.result());
    EXPECT_TRUE(c.want == kernel_.mode_calls) << "mode " << c.mode << " choose " << c.choose;
    EXPECT_TRUE(kernel_.root_calls.empty());
  }
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(BackupSetTest, ChangedDestinationIsMovedFirstThenStored) {
  CBackupSet dialog;
  Fill(&dialog);
  dialog.show();
  EXPECT_TRUE(dialog.GetChangeButton()->isVisible());
  // "Local Device" shows whole, ending before the Change button.
  EXPECT_EQ("", qn::test::CutTexts(&dialog));
  EXPECT_LT(dialog.GetDestinationDeviceLabel()->geometry().right(), dialog.GetChangeButton()->x());
  // old_ stays the shown destination, because the picked folder does not exist.
  dialog.SetShownDestination(new_ + "/not-there");  // a pick that does not exist is ignored
  EXPECT_EQ(old_, dialog.GetShownDestination());
  dialog.SetShownDestination(new_);
  QTest::mouseClick(dialog.GetOkButton(), Qt::LeftButton);
  EXPECT_EQ(qolook::kIdOk, dialog.result());
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  // With both sides local, the root is stored on the remote tree id, 6.
  ASSERT_EQ(std::vector<int>{6}, kernel_.root_calls) << "both local: the destination is the remote id";
  EXPECT_TRUE(kernel_.content_there_when_stored);
  EXPECT_EQ(new_.toStdString(), kernel_.stored_root);
  EXPECT_TRUE(QFileInfo::exists(new_ + "/a.txt"));
  EXPECT_TRUE(QFileInfo::exists(new_ + "/sub/b.txt"));
  // old_ ends empty: the content was moved, not copied.
  EXPECT_TRUE(QDir(old_).isEmpty());
  EXPECT_EQ(1u, kernel_.mode_calls.size());
}

// Faults: the new folder is removed after the pick, the old folder is renamed away, the target
// lies inside the old folder, new/sub already exists, or the store fails. Each must give one
// message and no stored root, with the content back in or still in the old folder.
TEST_F(BackupSetTest, FailedFolderChangesLeaveTheBackupWhereItWas) {
  enum Fault { kNewGone, kOldGone, kInsideOld, kNameTaken, kStoreFails };
  for (Fault fault : {kNewGone, kOldGone, kInsideOld, kNameTaken, kStoreFails}) {
    SCOPED_TRACE(fault);
    // A fresh kernel for each fault, so recorded calls and fail_root do not carry over.
    kernel_ = PairKernel();
    messages_.clear();
    CBackupSet dialog;
    Fill(&dialog);
    dialog.show();
    QString target = new_;
    if (fault == kInsideOld) target = old_ + "/sub";
    dialog.SetShownDestination(target);
    if (fault == kNewGone) {
      ASSERT_TRUE(QDir(new_).removeRecursively());
    }
    if (fault == kOldGone) {
      ASSERT_TRUE(QDir(old_).rename(old_, old_ + "-away"));
    }
    if (fault == kNameTaken) {
      // new/sub clashes with the sub folder that would be moved in from old_.
      ASSERT_TRUE(QDir().mkpath(new_ + "/sub"));
    }
    kernel_.fail_root = fault == kStoreFails;
    QTest::mouseClick(dialog.GetOkButton(), Qt::LeftButton);
    EXPECT_EQ(qolook::kIdOk, dialog.result());
    ASSERT_EQ(1, messages_.size());
    EXPECT_TRUE(messages_[0].startsWith("Failed to change backup folder !"));
    EXPECT_TRUE(kernel_.stored_root.empty());
    if (fault != kStoreFails) {
      // Only the store fault reaches SetTreeRoot; every other fault stops before it.
      EXPECT_TRUE(kernel_.root_calls.empty()) << "nothing stored";
    }
    if (fault == kOldGone) {
      // Moves the old folder back, so the next fault starts from the same layout.
      ASSERT_TRUE(QDir(old_).rename(old_ + "-away", old_));
    } else {
      EXPECT_TRUE(QFileInfo::exists(old_ + "/a.txt")) << "the content stayed or came back";
      EXPECT_TRUE(QFileInfo::exists(old_ + "/sub/b.txt"));
      EXPECT_FALSE(QFileInfo::exists(new_ + "/a.txt"));
    }
    // A failed folder change does not stop the way from being stored.
    EXPECT_EQ(1u, kernel_.mode_calls.size()) << "the way is still applied";
    // Rebuilds an empty new folder for the next fault.
    QDir(new_).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(new_));
  }
}

TEST_F(BackupSetTest, FailedWayIsReported) {
  // The way fails while the folder is unchanged, so exactly one message, the way failure, is
  // expected.
  kernel_.mode_error = qn::ERR_TREE_NOENT;
  CBackupSet dialog;
  Fill(&dialog);
  dialog.show();
  QTest::mouseClick(dialog.GetOkButton(), Qt::LeftButton);
  EXPECT_EQ(qolook::kIdOk, dialog.result());
  EXPECT_EQ(QStringList{QStringLiteral("Failed to change backup way！")}, messages_);
}


// The opener runs the real sync-to-local, create-backup and backup preference
// dialogs: each opens modally under its caption and says nothing on opening.
TEST(DialogOpenerBackupDialogs, OpensTheRealDialogs) {
  qn::test::QtTestApp();
  qn::test::StubKernel kernel;
  CDialogOpener opener;
  opener.SetKernel(&kernel);
  std::vector<QString> messages;
  // The hook answers 2 to every message; the texts are checked after all dialogs have closed.
  mirabel::SetDialogMessageHook([&](const QString& text, int) {
    messages.push_back(text);
    return 2;
  });
  const CDialogOpener::Dialog dialogs[] = {CDialogOpener::kSyncToLocal,
                                           CDialogOpener::kCreateBackup,
                                           CDialogOpener::kBackupPrefs};
  for (CDialogOpener::Dialog dialog : dialogs) {
    SCOPED_TRACE(CDialogOpener::DialogCaption(dialog).toStdString());
    QString shown;
    // Runs once the modal dialog's event loop is running. It records the title of the active modal
    // widget and closes it so that OpenDialog returns. With no modal widget, shown stays empty and
    // the caption check fails.
    QTimer::singleShot(0, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr) return;
      shown = modal->windowTitle();
      modal->close();
    });
    // Each dialog is opened with no parent, id 7 and an empty string.
    opener.OpenDialog(nullptr, dialog, 7, QString());
    EXPECT_EQ(CDialogOpener::DialogCaption(dialog), shown);
  }
  mirabel::SetDialogMessageHook(nullptr);
  for (const QString& text : messages) {
    EXPECT_FALSE(text.contains(QStringLiteral("not available yet"))) << text.toStdString();
  }
}
}  // namespace
