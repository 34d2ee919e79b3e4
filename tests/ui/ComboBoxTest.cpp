/*
 * Tests the extension-to-icon lookup in FileIconTable, the images CQoComboBox shows as hover and
 * its popup change, and the modes, results and starting folder of CQoFileDialog. The file dialog
 * tests replace the interactive part with SetChooser, a callback that receives the configured
 * dialog and returns the chosen paths. Returning an empty list acts as a cancel. The dialog
 * fixture clears the chooser in TearDown, so a later test gets the real dialog again.
 */
#include "ui/kit/CQoComboBox.h"
#include "ui/kit/CQoFileDialog.h"
#include "ui/kit/FileIconTable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "KitTestUtil.h"
#include "SkinTrace.h"
#include "ui/kit/CSkinCache.h"
#include "ui/kit/QoLook.h"
#include "ui/skin/SkinCatalog.h"

namespace {

using namespace qn::test;

TEST(FileIconTableTest, ExtensionsMapToTheirGroupsIcon) {
  struct Case { const char* ext; unsigned id; };
  // Extensions are grouped: jpg and jpeg, or docx and dotx, share an id. Anything not matched
  // exactly gets 572, the same id as .tgz and .link.
  const Case cases[] = {
      {".apk", 545}, {".jpg", 549}, {".jpeg", 549}, {".midi", 551}, {".mid", 570},
      {".wpl", 570}, {".pdf", 557}, {".pptx", 560}, {".txt", 561}, {".docx", 565},
      {".dotx", 565}, {".xlsx", 568}, {".h", 569}, {".webba", 569}, {".psb", 571},
      {".tgz", 572}, {".link", 572}, {".qt", 573}, {".3gpp", 573}, {".md", 574},
      {".wpd", 574},
      // Not in the table: exact comparison, so case and missing dots count.
      {".JPG", 572}, {".Pdf", 572}, {"jpg", 572}, {".xyz", 572}, {"", 572}, {".", 572},
  };
  for (const Case& c : cases) {
    const unsigned id = GetFileIconId(QString::fromUtf8(c.ext));
    EXPECT_EQ(id, c.id) << c.ext;
    // Every id the lookup returns must also exist in the skin catalog as a PNG.
    EXPECT_NE(qn::skin::FindSkinEntry(id, "PNG"), nullptr) << c.ext;
  }
}

// The backup preferences' box: images 316 / 315 / 315 with margins 3, arrow 453.
class ComboBoxTest : public KitTest {
 protected:
  void SetUp() override {
    box_.resize(120, 23);
    // Two empty items give the popup rows, so showPopup has something to open.
    box_.addItem("");
    box_.addItem("");
    const QMargins m(3, 3, 3, 3);
    ASSERT_TRUE(box_.SetImages(316, 315, 315, "PNG", &m));
    ASSERT_TRUE(box_.SetArrowImage(453, "PNG"));
    box_.show();
  }
  unsigned At(int x, int y) { return ImageAt(&box_, x, y); }
  CQoComboBox box_;
};

TEST_F(ComboBoxTest, BoxImageFollowsHoverAndTheOpenList) {
  EXPECT_EQ(At(20, 11), 316u);
  // A 9 px arrow ending 3 px before the right edge of 120 covers x 108 to 116. So 112 is inside
  // and 107 is just left of it.
  EXPECT_EQ(At(112, 11), 453u);  // 9 x 5, 3 px from the right, centred
  EXPECT_NE(At(107, 11), 453u);
  Enter(&box_);
  EXPECT_EQ(At(20, 11), 315u);
  Leave(&box_);
  EXPECT_EQ(At(20, 11), 316u);
  box_.showPopup();
  EXPECT_TRUE(box_.IsDroppedDown());
  Leave(&box_);
  // While the popup is open the box keeps its active image after the mouse leaves. hidePopup
  // returns it to the normal image.
  EXPECT_EQ(At(20, 11), 315u);  // open list: active after the mouse left
  box_.hidePopup();
  EXPECT_EQ(At(20, 11), 316u);
}

TEST_F(ComboBoxTest, AllIdsZeroChangesNothing) {
  CSkinCache& cache = CSkinCache::GetInstance();
  const int normal = cache.GetRefCount(316, "PNG");
  // If every id is 0, nothing is loaded or released and the current images stay.
  EXPECT_FALSE(box_.SetImages(0, 0, 0, "PNG", nullptr));
  EXPECT_EQ(cache.GetRefCount(316, "PNG"), normal);
  EXPECT_EQ(At(20, 11), 316u);
  // Ids that do not load: false, and the slots are empty.
  EXPECT_FALSE(box_.SetImages(99998, 0, 99999, "PNG", nullptr));
  EXPECT_EQ(cache.GetRefCount(316, "PNG"), normal - 1);
}

class FileDialogTest : public KitTest {
 protected:
  void TearDown() override { CQoFileDialog::SetChooser(nullptr); }
};

TEST_F(FileDialogTest, UploadPickReadsUploadAndGivesThePath) {
  QString title, accept;
  // The chooser records the title and accept label the dialog set up before returning, so the test
  // sees them as the user would.
  CQoFileDialog::SetChooser([&](CQoFileDialog& d) {
    title = d.windowTitle();
    accept = d.labelText(QFileDialog::Accept);
    return QStringList{"/home/u/photos/a b.jpg"};
  });
  CQoFileDialog dlg(CQoFileDialog::kOpenFile, "", "", "");
  EXPECT_EQ(dlg.DoModal(), qolook::kIdOk);
  EXPECT_EQ(title, QString::fromUtf8("上传"));
  EXPECT_EQ(accept, QString::fromUtf8("上传"));
  EXPECT_EQ(dlg.fileMode(), QFileDialog::ExistingFile);
  // A path containing a space is kept whole and split at the last "/" into file name and folder.
  EXPECT_EQ(dlg.GetPathName(), "/home/u/photos/a b.jpg");
  EXPECT_EQ(dlg.GetFileName(), "a b.jpg");
  EXPECT_EQ(dlg.GetFolderPath(), "/home/u/photos");

  CQoFileDialog::SetChooser([](CQoFileDialog&) { return QStringList(); });
  // The same dialog is reused. A cancel gives kIdCancel and clears the path from the earlier pick.
  EXPECT_EQ(dlg.DoModal(), qolook::kIdCancel);
  EXPECT_EQ(dlg.GetPathName(), "");
}

TEST_F(FileDialogTest, FolderPickGivesTheFolderItself) {
  CQoFileDialog::SetChooser([](CQoFileDialog& d) {
    EXPECT_EQ(d.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(d.testOption(QFileDialog::ShowDirsOnly));
    return QStringList{"/home/u/backup"};
  });
  CQoFileDialog dlg(CQoFileDialog::kPickFolder, "", "", "");
  // A title set by the caller survives DoModal, so the folder mode does not overwrite it.
  dlg.setWindowTitle("Choose a folder");
  EXPECT_EQ(dlg.DoModal(), qolook::kIdOk);
  EXPECT_EQ(dlg.windowTitle(), "Choose a folder");
  EXPECT_EQ(dlg.GetFolderPath(), "/home/u/backup");
}

TEST_F(FileDialogTest, OpensInTheFolderChosenLastElseInTheHomeFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString home = dir.filePath("home");
  const QString chosen = dir.filePath("chosen");
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_TRUE(QDir().mkpath(chosen + "/sub"));
  const QByteArray old_home = qgetenv("HOME");
  // HOME points into a temporary folder, so the fallback folder is known. The old value is put
  // back at the end.
  qputenv("HOME", home.toUtf8());
  QString opened_in;
  QStringList answer;
  CQoFileDialog::SetChooser([&](CQoFileDialog& d) {
    opened_in = d.directory().absolutePath();
    return answer;
  });
  struct Step {
    CQoFileDialog::Mode mode;
    QString answer;     // empty: cancelled
    QString opened_in;  // where the dialog must open
  } steps[] = {
      // A folder picked is where the next dialog of any kind opens; the
      // folder of a file picked counts as chosen; a cancel changes nothing.
      {CQoFileDialog::kPickFolder, chosen, QString()},
      {CQoFileDialog::kOpenFile, chosen + "/sub/a.txt", chosen},
      {CQoFileDialog::kPickFolder, QString(), chosen + "/sub"},
      {CQoFileDialog::kPickFolder, QString(), chosen + "/sub"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.opened_in.toStdString());
    // An empty answer becomes an empty list, which the dialog treats as a cancel.
    answer = step.answer.isEmpty() ? QStringList() : QStringList{step.answer};
    CQoFileDialog dlg(step.mode, "", "", "");
    dlg.DoModal();
    // The first step has no expected folder, because where it opens depends on what earlier tests
    // chose.
    if (!step.opened_in.isEmpty()) {
      EXPECT_EQ(step.opened_in, opened_in);
    }
  }
  // The folder chosen last is gone: the home folder.
  ASSERT_TRUE(QDir(chosen).removeRecursively());
  // The folder remembered last no longer exists, so the dialog falls back to HOME.
  CQoFileDialog dlg(CQoFileDialog::kOpenFile, "", "", "");
  dlg.DoModal();
  EXPECT_EQ(home, opened_in);
  qputenv("HOME", old_home);
}

TEST_F(FileDialogTest, RealDialogClosedWithoutAChoiceIsACancel) {
  CQoFileDialog dlg(CQoFileDialog::kOpenFile, "", "", "");
  // A zero-delay single shot fires only once DoModal's event loop runs. It then rejects the dialog
  // without any choice having been made.
  QTimer::singleShot(0, &dlg, [&] { dlg.reject(); });
  EXPECT_EQ(dlg.DoModal(), qolook::kIdCancel);
}

}  // namespace
