/*
 * Drives the CCreateBackup wizard against BackupKernel, an in-memory kernel whose answers each
 * test sets, with dialog messages captured by a hook. Step 1 takes a source folder and creates a
 * backup or reuses an existing one; step 2 lists devices and adds a destination tree. The tests
 * check that refusals leave the kernel as it was and that texts show whole and off the step
 * picture. They also check that a backup the wizard made is destroyed exactly once when abandoned,
 * while a pre-existing one is kept. The last test hands the wizard's results to CBackupSet and
 * moves the destination.
 */
#include "ui/app/CCreateBackup.h"

#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/platform/TempDir.h"
#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/TextFit.h"
#include "ui/kit/CSkinImage.h"
#include "ui/kit/QoListPaint.h"
#include "tests/ui/app/StubKernel.h"
#include "ui/app/CBackupSet.h"
#include "ui/app/DialogMessage.h"
#include "ui/kit/CQoButton.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/CQoListIcon.h"
#include "ui/kit/QoLook.h"

namespace {

// Backups in memory: each has a source tree and destination trees.
class BackupKernel : public qn::test::StubKernel {
 public:
  // Any answer other than success or ERR_BACKUP_SRC_EXIST is returned with out untouched.
  // ERR_BACKUP_SRC_EXIST hands back backups[0], so a test must push one first. Success takes two
  // ids from next_id, the backup's and then its source tree's: a first call yields 1 and 2.
  qn::err_t CreateBackup(const char* name, const char* root, qn::BackupInfo* out) override {
    ++create_calls;
    if (create_answer != qn::ERR_SUCCESS && create_answer != qn::ERR_BACKUP_SRC_EXIST) return create_answer;
    if (create_answer == qn::ERR_BACKUP_SRC_EXIST) {
      *out = backups.at(0);
      return create_answer;
    }
    qn::BackupInfo b;
    b.backup_id = next_id++;
    b.backup_name = name;
    b.src_tree.tree_id = next_id++;
    b.src_tree.tree_root = root;
    b.src_tree.is_local = true;
    backups.push_back(b);
    *out = b;
    return qn::ERR_SUCCESS;
  }
  // Erases the first backup with that id. Every call is counted, including those for an id that is
  // gone, which return ERR_SYNC_NOENT.
  qn::err_t DestroyBackup(int32_t id) override {
    ++destroy_calls;
    for (auto it = backups.begin(); it != backups.end(); ++it) {
      if (it->backup_id == id) {
        backups.erase(it);
        return qn::ERR_SUCCESS;
      }
    }
    return qn::ERR_SYNC_NOENT;
  }
  // Fills out with the devices even when list_answer reports a failure.
  qn::err_t ListBackupTargetDevice(int32_t, std::vector<qn::DeviceInfo>* out) override {
    *out = devices;
    return list_answer;
  }
  // Device 0 becomes a local tree with an empty device name; any other id is named "Far". A null
  // root falls back to default_root.
  qn::err_t AddBackupTargetDevice(int32_t backup_id, int32_t device_id, qn::TreeInfo* out,
                                  const char* root) override {
    if (add_answer != qn::ERR_SUCCESS) return add_answer;
    for (qn::BackupInfo& b : backups) {
      if (b.backup_id != backup_id) continue;
      qn::TreeInfo t;
      t.tree_id = next_id++;
      t.device.device_id = device_id;
      t.device.device_name = device_id == 0 ? "" : "Far";
      t.is_local = device_id == 0;
      t.tree_root = root != nullptr ? root : default_root;
      b.target_trees.push_back(t);
      *out = t;
      return qn::ERR_SUCCESS;
    }
    return qn::ERR_SYNC_NOENT;
  }
  // Records each call as its four arguments, in call order.
  qn::err_t SetSyncMode(int32_t local, int32_t remote, int32_t mode, int32_t time) override {
    mode_calls.push_back({local, remote, mode, time});
    return qn::ERR_SUCCESS;
  }
  // Only destination trees are searched, so a source tree id gets ERR_TREE_NOENT.
  qn::err_t SetTreeRoot(int32_t tree_id, const char* root) override {
    for (qn::BackupInfo& b : backups) {
      for (qn::TreeInfo& t : b.target_trees) {
        if (t.tree_id == tree_id) {
          t.tree_root = root;
          return qn::ERR_SUCCESS;
        }
      }
    }
    return qn::ERR_TREE_NOENT;
  }

  // The default destination is "/backups/" followed by the name, e.g. "B" gives "/backups/B", the
  // path step 2 then shows.
  static qn::DeviceInfo Device(int id, const char* name, bool online, bool holds) {
    qn::DeviceInfo d;
    d.device_id = id;
    d.device_name = name;
    d.is_online = online;
    d.is_backup = holds;
    d.backup_dst_root = std::string("/backups/") + name;
    return d;
  }

  std::vector<qn::BackupInfo> backups;
  std::vector<qn::DeviceInfo> devices;
  std::vector<std::vector<int>> mode_calls;
  std::string default_root;
  // One counter feeds backup ids and tree ids alike, so no two ever repeat.
  int next_id = 1;
  int create_calls = 0;
  int destroy_calls = 0;
  qn::err_t create_answer = qn::ERR_SUCCESS;
  qn::err_t list_answer = qn::ERR_SUCCESS;
  qn::err_t add_answer = qn::ERR_SUCCESS;
};

class CreateBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qn::test::QtTestApp();
    // Each message's text is recorded, and a fixed value is returned in place of the user's
    // answer.
    mirabel::SetDialogMessageHook([this](const QString& text, int) {
      messages_ << text;
      return 1086;
    });
    source_ = QString::fromStdString(dir_ / "photos");
    ASSERT_TRUE(QDir().mkpath(source_));
    // By default, only device 0 exists, so row 0 of step 2 is the local device.
    kernel_.devices = {BackupKernel::Device(0, "Here", true, false)};
  }
  // The hook captures this fixture, so it is cleared before the fixture goes away.
  void TearDown() override { mirabel::SetDialogMessageHook(nullptr); }

  // The placeholder is turned off before the text is set, as a user's typing would do.
  static void Type(CQoEdit* edit, const QString& text) {
    edit->ShowPlaceholder(false);
    edit->SetText(text);
  }
  void Open(CCreateBackup* wizard) {
    wizard->SetKernel(&kernel_);
    wizard->show();
  }
  // The list is laid out first so GetItemRect is current, then the click lands at the row's
  // centre.
  static void ClickRow(CCreateBackup* wizard, int row) {
    CQoListIcon* list = wizard->GetDeviceList();
    list->doItemsLayout();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->GetItemRect(row).center());
  }

  qn::test::TempDir dir_;
  QString source_;
  BackupKernel kernel_;
  QStringList messages_;
};

TEST_F(CreateBackupTest, BackupNameFollowsTheTypedPath) {
  CCreateBackup wizard;
  Open(&wizard);
  struct Case {
    const char* typed;
    const char* name;
  } cases[] = {{"/home/u/photos//", "photos"}, {"C:", "C:"}, {"C:\\data\\photos\\\\", "photos"}, {"/", ""}};
  for (const Case& c : cases) {
    Type(wizard.GetSourceEdit(), QString::fromUtf8(c.typed));
    EXPECT_EQ(QString::fromUtf8(c.name), wizard.GetBackupName()) << c.typed;
    EXPECT_EQ(QString::fromUtf8(c.name), wizard.GetNameLabel()->text()) << c.typed;
  }
}

// Each refusal keeps the wizard on step 1, shows exactly one message and creates no backup.
// ERR_NESTED_TREE has no message of its own and falls to the generic one.
TEST_F(CreateBackupTest, StepOneRefusalsLeaveTheKernelAsItWas) {
  const QString missing = source_ + "/missing";
  struct Case {
    QString path;
    qn::err_t answer;
    const char* message;
  } cases[] = {
      {QString(), qn::ERR_SUCCESS, "Please select the folder to backup！"},
      {missing, qn::ERR_SUCCESS, "Path not exist！"},
      {source_, qn::ERR_TREE_EXIST, "The folder is a sync folder, can not be a backup folder!"},
      {source_, qn::ERR_BACKUP_DST_EXIST, "The folder is already a backup folder"},
      {source_, qn::ERR_NESTED_TREE, "Unknow error!"},
  };
  for (const Case& c : cases) {
    kernel_.create_answer = c.answer;
    messages_.clear();
    CCreateBackup wizard;
    Open(&wizard);
    Type(wizard.GetSourceEdit(), c.path);
    QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
    EXPECT_EQ(1, wizard.GetStep()) << c.message;
    EXPECT_EQ(QStringList{QString::fromUtf8(c.message)}, messages_);
    EXPECT_TRUE(kernel_.backups.empty());
  }
  // No backup was created in any case, so none was destroyed.
  EXPECT_EQ(0, kernel_.destroy_calls);
}

// How many colours a widget shows (1: nothing drawn on its background).
size_t Colours(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  }
  return seen.size();
}

// The step-2 line and the Select link lie below the device list, and every
// text shows whole.
void ExpectPathLineInSight(CCreateBackup* wizard) {
  // The step-2 label and the Select link must lie below the list and clear of each other.
  const QRect list = wizard->GetDeviceList()->geometry();
  EXPECT_TRUE(wizard->GetStepLabel()->isVisible());
  EXPECT_TRUE(wizard->GetSelectButton()->isVisible());
  EXPECT_LT(list.bottom(), wizard->GetStepLabel()->y());
  EXPECT_LT(list.bottom(), wizard->GetSelectButton()->y());
  EXPECT_FALSE(wizard->GetStepLabel()->geometry().intersects(wizard->GetSelectButton()->geometry()));
  EXPECT_EQ("", qn::test::CutTexts(wizard));
}

// Two devices, the second with a default path too long for the line.
TEST_F(CreateBackupTest, AFewDevicesLeaveTheDefaultPathAndSelectInSight) {
  kernel_.devices = {BackupKernel::Device(2, "B", true, false), BackupKernel::Device(5, "E", true, false)};
  const std::string long_root =
      "/home/somebody/a/rather/long/folder/for/the/backups/of/other/devices/MirabelBackup";
  kernel_.devices[1].backup_dst_root = long_root;
  CCreateBackup wizard;
  Open(&wizard);
  EXPECT_EQ("", qn::test::CutTexts(&wizard));  // step 1
  Type(wizard.GetSourceEdit(), source_);
  QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
  ASSERT_EQ(2, wizard.GetStep());
  ClickRow(&wizard, 0);
  ExpectPathLineInSight(&wizard);
  // A default path too long for the line is shortened in its middle, whole
  // in the tool tip.
  ClickRow(&wizard, 1);
  ExpectPathLineInSight(&wizard);
  // The tool tip holds the whole path while the label keeps its end, so the elision falls in the
  // middle.
  EXPECT_EQ(QString::fromStdString("default: " + long_root), wizard.GetStepLabel()->toolTip());
  EXPECT_TRUE(wizard.GetStepLabel()->text().endsWith(QStringLiteral("MirabelBackup")));
  // The two links are drawn: their captions show on the dialog.
  EXPECT_GT(Colours(wizard.GetSelectButton()), 1u);
  // Choosing a path of one's own brings up the link back to the default path, which must be drawn
  // and uncut too.
  wizard.OnSelectPath();
  ASSERT_TRUE(wizard.GetDefaultPathButton()->isVisible());
  EXPECT_GT(Colours(wizard.GetDefaultPathButton()), 1u);
  EXPECT_EQ("", qn::test::CutTexts(&wizard));
}

// Whether the step picture, drawn at its place, paints any pixel inside
// |rect|.
bool StepPicturePaints(const QRect& rect) {
  // Loads picture resource 383 and paints it at its place (10, 38) into a transparent image. It
  // returns false when the resource does not load.
  CSkinImage picture;
  if (!picture.LoadFromResource(383, QStringLiteral("PNG"))) return false;
  const QRect at(10, 38, picture.GetWidth(), picture.GetHeight());
  QImage painted(at.size(), QImage::Format_ARGB32_Premultiplied);
  painted.fill(Qt::transparent);
  {
    QPainter p(&painted);
    picture.DrawAt(&p, 0, 0);
  }
  // The rect is clipped to the picture and moved into picture coordinates. For example,
  // (0,0)–(19,49) against a picture at (10,38) gives (0,0)–(9,11), and any pixel there with
  // non-zero alpha counts as painted.
  const QRect overlap = rect.intersected(at).translated(-at.topLeft());
  for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
    for (int x = overlap.left(); x <= overlap.right(); ++x) {
      if (qAlpha(painted.pixel(x, y)) != 0) return true;
    }
  }
  return false;
}

// No heading lies on what the step picture paints; the backup name shows
// whole before x 390 (on the heading's line when it fits there, else under
// it), and the device list starts below all of it.
TEST_F(CreateBackupTest, StepHeadingsAndTheNameStayOffThePictureAndInSight) {
  // Five devices, so the list takes a place other than its template one.
  kernel_.devices.clear();
  for (int i = 1; i <= 5; ++i) {
    kernel_.devices.push_back(BackupKernel::Device(i, ("d" + std::to_string(i)).c_str(), true, false));
  }
  const QString folder = QString::fromStdString(dir_ / "a rather long name for a folder");
  ASSERT_TRUE(QDir().mkpath(folder));
  CCreateBackup wizard;
  Open(&wizard);
  EXPECT_FALSE(StepPicturePaints(wizard.GetHeadingRect()));
  Type(wizard.GetSourceEdit(), folder);
  QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
  ASSERT_EQ(2, wizard.GetStep());
  const QRect heading = wizard.GetHeadingRect();
  const QRect name = wizard.GetNameRect();
  EXPECT_FALSE(StepPicturePaints(heading));
  EXPECT_FALSE(StepPicturePaints(name));
  EXPECT_FALSE(name.intersects(heading));
  EXPECT_LE(name.right(), 390);
  // The name's width equals the text's full width, so the long folder name is not elided.
  EXPECT_EQ(qolist::TextWidth(wizard.font(), QStringLiteral("a rather long name for a folder")), name.width());
  const QRect list = wizard.GetDeviceList()->geometry();
  EXPECT_GT(list.top(), name.bottom());
}

TEST_F(CreateBackupTest, ListsOnlineDevicesWithHoldersLast) {
  // Offline devices C and D are dropped, and the holder A moves after B and E. The rows are
  // therefore B, E, A, and A's caption gains "Backed up".
  kernel_.devices = {BackupKernel::Device(1, "A", true, true), BackupKernel::Device(2, "B", true, false),
                     BackupKernel::Device(3, "C", false, true), BackupKernel::Device(4, "D", false, true),
                     BackupKernel::Device(5, "E", true, false)};
  CCreateBackup wizard;
  Open(&wizard);
  Type(wizard.GetSourceEdit(), source_);
  QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
  ASSERT_EQ(2, wizard.GetStep());
  ASSERT_EQ(3u, wizard.GetRows().size());
  EXPECT_EQ(2, wizard.GetRows()[0].device_id);
  EXPECT_EQ(5, wizard.GetRows()[1].device_id);
  EXPECT_EQ(1, wizard.GetRows()[2].device_id);
  EXPECT_EQ(QStringLiteral("A\nBacked up"), wizard.GetDeviceList()->GetItemInfo(2)->caption);
  EXPECT_NE(QRect(30, 120, 350, 150), wizard.GetDeviceList()->geometry()) << "five entries: template place";

  // The device already holding a backup cannot be chosen: OK stays disabled until a row like B is
  // picked.
  ClickRow(&wizard, 2);
  EXPECT_FALSE(wizard.GetOkButton()->isEnabled());
  ClickRow(&wizard, 0);
  EXPECT_TRUE(wizard.GetOkButton()->isEnabled());
  EXPECT_EQ(QStringLiteral("default: /backups/B"), wizard.GetStepLabel()->text());
  ExpectPathLineInSight(&wizard);
  // Return leaves the wizard open, so the backup is only made by clicking OK.
  QTest::keyClick(&wizard, Qt::Key_Return);
  EXPECT_TRUE(wizard.isVisible()) << "Enter does not close the wizard";
}

TEST_F(CreateBackupTest, AbandonedBackupIsDestroyedOnceAndAPreExistingOneNever) {
  {
    CCreateBackup wizard;
    Open(&wizard);
    Type(wizard.GetSourceEdit(), source_);
    QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
    // Next creates the backup at once, and Previous destroys it again.
    ASSERT_EQ(1u, kernel_.backups.size());
    QTest::mouseClick(wizard.GetPreviousButton(), Qt::LeftButton);
    EXPECT_TRUE(kernel_.backups.empty());
    EXPECT_EQ(1, wizard.GetStep());
    // Closing after Previous does not destroy it a second time, so the count stays 1.
    QTest::mouseClick(wizard.GetCloseButton(), Qt::LeftButton);
    EXPECT_EQ(qolook::kIdCancel, wizard.result());
  }
  EXPECT_EQ(1, kernel_.destroy_calls) << "exactly once";

  {  // a failed device query keeps it held; the wizard going away lets it go
    // When the device query fails, the wizard stays on step 1 but keeps the backup. It is
    // destroyed when the wizard is destroyed at the end of this block.
    kernel_.list_answer = qn::ERR_GENERAL;
    CCreateBackup wizard;
    Open(&wizard);
    Type(wizard.GetSourceEdit(), source_);
    QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
    EXPECT_EQ(1, wizard.GetStep());
    EXPECT_EQ(1u, kernel_.backups.size());
    // Reset inside the block, before the wizard goes away, so later blocks list devices normally.
    kernel_.list_answer = qn::ERR_SUCCESS;
  }
  EXPECT_TRUE(kernel_.backups.empty()) << "no backup without a destination is left";
  EXPECT_EQ(2, kernel_.destroy_calls);

  qn::BackupInfo existing;
  existing.backup_id = 40;
  existing.src_tree.tree_id = 41;
  kernel_.backups.push_back(existing);
  // ERR_BACKUP_SRC_EXIST makes CreateBackup hand back backup 40. The wizard reuses it, and neither
  // Previous nor Escape destroys it, leaving destroy_calls at 2.
  kernel_.create_answer = qn::ERR_BACKUP_SRC_EXIST;
  {
    CCreateBackup wizard;
    Open(&wizard);
    Type(wizard.GetSourceEdit(), source_);
    QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
    EXPECT_EQ(2, wizard.GetStep());
    EXPECT_EQ(40, wizard.GetBackupId());
    QTest::mouseClick(wizard.GetPreviousButton(), Qt::LeftButton);
    QTest::keyClick(&wizard, Qt::Key_Escape);
  }
  EXPECT_EQ(1u, kernel_.backups.size()) << "the backup that was there stays";
  EXPECT_EQ(2, kernel_.destroy_calls);
}

// Each step-2 refusal keeps the wizard open with one message and adds no destination tree.
// ERR_TIMEOUT gets the generic message.
TEST_F(CreateBackupTest, StepTwoRefusals) {
  struct Case {
    bool pick_row;
    bool custom;
    const char* typed;
    qn::err_t answer;
    const char* message;
  } cases[] = {
      {false, false, "", qn::ERR_SUCCESS, "Select Backup Device"},
      {true, true, "", qn::ERR_SUCCESS, "Please select the folder to backup！"},
      {true, true, "/x", qn::ERR_INVALID_PATH, "Please enter a valid path！"},
      {true, false, "", qn::ERR_TREE_EXIST, "Remote folder is a sync folder, can not be backed up！"},
      {true, false, "", qn::ERR_OS_IO, "Remote folder dose not exist！"},
      {true, false, "", qn::ERR_TIMEOUT, "Unknow error!"},
  };
  for (const Case& c : cases) {
    kernel_.add_answer = c.answer;
    messages_.clear();
    CCreateBackup wizard;
    Open(&wizard);
    Type(wizard.GetSourceEdit(), source_);
    QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
    ASSERT_EQ(2, wizard.GetStep());
    if (c.pick_row) ClickRow(&wizard, 0);
    if (c.custom) {
      QTest::mouseClick(wizard.GetSelectButton(), Qt::LeftButton);
      Type(wizard.GetCustomEdit(), QString::fromUtf8(c.typed));
    }
    QTest::mouseClick(wizard.GetOkButton(), Qt::LeftButton);
    EXPECT_TRUE(wizard.isVisible()) << c.message;
    EXPECT_EQ(QStringList{QString::fromUtf8(c.message)}, messages_);
    // backups.at(0) is this case's backup, because each earlier wizard's abandoned backup went
    // away with it.
    EXPECT_TRUE(kernel_.backups.at(0).target_trees.empty());
  }
}

// Ids run backup 1, source tree 2, destination tree 3. The single sync-mode call is therefore {2,
// 3, 0, -1}, source then destination.
TEST_F(CreateBackupTest, BackupOntoThisDeviceThenItsDestinationMoved) {
  const QString first = QString::fromStdString(dir_ / "dst1");
  const QString second = QString::fromStdString(dir_ / "dst2");
  ASSERT_TRUE(QDir().mkpath(first));
  ASSERT_TRUE(QDir().mkpath(second));
  CCreateBackup wizard;
  Open(&wizard);
  Type(wizard.GetSourceEdit(), source_);
  QTest::mouseClick(wizard.GetNextButton(), Qt::LeftButton);
  ClickRow(&wizard, 0);
  QTest::mouseClick(wizard.GetSelectButton(), Qt::LeftButton);
  Type(wizard.GetCustomEdit(), first);
  QTest::mouseClick(wizard.GetOkButton(), Qt::LeftButton);
  ASSERT_EQ(qolook::kIdOk, wizard.result()) << messages_.join(" | ").toStdString();
  const qn::BackupInfo made = kernel_.backups.at(0);
  ASSERT_EQ(1u, made.target_trees.size());
  EXPECT_EQ(first.toStdString(), made.target_trees[0].tree_root);
  EXPECT_EQ(QStringLiteral("Local Device"), wizard.GetDestinationDeviceLabel());
  EXPECT_EQ(first, wizard.GetCustomPath());
  EXPECT_EQ(made.src_tree.tree_id, wizard.GetSourceTreeId());
  ASSERT_EQ(1u, kernel_.mode_calls.size());
  EXPECT_EQ((std::vector<int>{made.src_tree.tree_id, made.target_trees[0].tree_id, 0, -1}),
            kernel_.mode_calls[0]);

  // An empty file in the first destination must end up in the second once CBackupSet moves the
  // root.
  QFile file(first + "/photo.jpg");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  CBackupSet prefs;
  prefs.SetKernel(&kernel_);
  prefs.src_path = wizard.GetSourcePath();
  prefs.src_device = QStringLiteral("Local Device");
  prefs.dst_path = wizard.GetCustomPath();
  prefs.dst_device = wizard.GetDestinationDeviceLabel();
  prefs.local_tree_id = wizard.GetSourceTreeId();
  prefs.remote_tree_id = wizard.GetDestinationTreeId();
  prefs.folder_changeable = true;
  prefs.show();
  // The new destination is set as if chosen in the dialog. OK then both updates the kernel's tree
  // root and moves the file.
  prefs.SetShownDestination(second);
  QTest::mouseClick(prefs.GetOkButton(), Qt::LeftButton);
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  EXPECT_EQ(second.toStdString(), kernel_.backups.at(0).target_trees[0].tree_root);
  EXPECT_TRUE(QFileInfo::exists(second + "/photo.jpg"));
  EXPECT_FALSE(QFileInfo::exists(first + "/photo.jpg"));
}

}  // namespace
