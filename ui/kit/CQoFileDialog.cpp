/*
 * Wraps QFileDialog so that all dialogs of the process share one remembered folder and one
 * optional chooser, both held in function-local statics. The constructor sets the accept and file
 * modes for the mode and picks the starting folder. DoModal then runs either the chooser or the
 * dialog, keeps the first path and records its folder for the next dialog.
 */
#include "ui/kit/CQoFileDialog.h"

#include <QDir>
#include <QFileInfo>

#include "ui/kit/QoLook.h"

namespace {

CQoFileDialog::Chooser& InstalledChooser() {
  static CQoFileDialog::Chooser chooser;
  return chooser;
}

// The folder of the last choice, for every dialog of the process.
QString& LastFolder() {
  static QString folder;
  return folder;
}

}  // namespace

// Moving an empty function in makes the test in DoModal false again, so later calls show the real
// dialog.
void CQoFileDialog::SetChooser(Chooser chooser) { InstalledChooser() = std::move(chooser); }

CQoFileDialog::CQoFileDialog(Mode mode, const QString& default_suffix, const QString& file_name,
                             const QString& filter, QWidget* parent)
    : QFileDialog(parent), mode_(mode) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  switch (mode) {
    case kOpenFile:
      setAcceptMode(QFileDialog::AcceptOpen);
      setFileMode(QFileDialog::ExistingFile);
      break;
    case kSaveFile:
      setAcceptMode(QFileDialog::AcceptSave);
      setFileMode(QFileDialog::AnyFile);
      break;
    case kPickFolder:
      setAcceptMode(QFileDialog::AcceptOpen);
      setFileMode(QFileDialog::Directory);
      setOption(QFileDialog::ShowDirsOnly, true);
      break;
  }
  if (mode != kPickFolder) {
    const QString upload = QString::fromUtf8("上传");
    setWindowTitle(upload);
    setLabelText(QFileDialog::Accept, upload);
  }
  const QString& last = LastFolder();
  // The folder is checked with QFileInfo at each construction, so one removed since the last
  // choice is skipped.
  setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
  if (!default_suffix.isEmpty()) setDefaultSuffix(default_suffix);
  if (!filter.isEmpty()) setNameFilter(filter);
  if (!file_name.isEmpty()) selectFile(file_name);
}

CQoFileDialog::~CQoFileDialog() = default;

int CQoFileDialog::DoModal() {
  // Cleared first so that a cancelled call leaves every getter empty, even after an earlier
  // success.
  chosen_.clear();
  QStringList picked;
  if (InstalledChooser()) {
    picked = InstalledChooser()(*this);
  } else if (exec() == QDialog::Accepted) {
    picked = selectedFiles();
  }
  // Only the first path counts; an empty list or an empty first path from the chooser is treated
  // as a cancel.
  if (picked.isEmpty() || picked.front().isEmpty()) return qolook::kIdCancel;
  chosen_ = picked.front();
  // Must follow the assignment of chosen_, which GetFolderPath reads; e.g. "/a/b/c.txt" stores
  // "/a/b", while a picked folder is stored as it is.
  LastFolder() = GetFolderPath();
  return qolook::kIdOk;
}

QString CQoFileDialog::GetFileName() const { return QFileInfo(chosen_).fileName(); }

QString CQoFileDialog::GetFolderPath() const {
  if (chosen_.isEmpty()) return QString();
  if (mode_ == kPickFolder) return chosen_;
  return QFileInfo(chosen_).path();
}
