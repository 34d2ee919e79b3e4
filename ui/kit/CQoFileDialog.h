// The kit's file dialog over Qt's own (non-native) file dialog: picks a file
// to open, a file name to save to, or a folder. The file dialogs read "上传"
// (upload) in their caption and on their accept button, as the remote
// preview's upload asks; the folder picker keeps the caption its owner gives.
//
// Every dialog opens in the folder of the last choice made in any of them
// (the chosen folder, or the folder holding the chosen file) while that
// folder exists, else in the user's home folder.
//
// DoModal shows the dialog and answers qolook::kIdOk with a choice, else
// qolook::kIdCancel; the choice is then read with GetPathName, GetFileName
// and GetFolderPath. Tests (and anything else that must not wait for a user)
// install a chooser, which DoModal calls with the prepared dialog instead of
// showing it.
#ifndef QN_UI_KIT_C_QO_FILE_DIALOG_H_
#define QN_UI_KIT_C_QO_FILE_DIALOG_H_

#include <functional>

#include <QFileDialog>
#include <QString>
#include <QStringList>

class CQoFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  enum Mode { kOpenFile = 0, kSaveFile = 1, kPickFolder = 2 };

  // What DoModal runs in place of showing the dialog: the chosen paths,
  // empty for a cancel. An empty function restores the real dialog.
  using Chooser = std::function<QStringList(CQoFileDialog& dialog)>;
  static void SetChooser(Chooser chooser);

  // |default_suffix| without the dot ("" for none); |file_name| preselected
  // ("" for none); |filter| in Qt's form ("Images (*.png *.jpg)", "" for all).
  CQoFileDialog(Mode mode, const QString& default_suffix, const QString& file_name,
                const QString& filter, QWidget* parent = nullptr);
  ~CQoFileDialog() override;

  int DoModal();

  Mode GetMode() const { return mode_; }
  // The whole chosen path; empty before an accepted DoModal.
  QString GetPathName() const { return chosen_; }
  // The last segment of the chosen path.
  QString GetFileName() const;
  // The folder holding the chosen file, or the chosen folder itself.
  QString GetFolderPath() const;

 private:
  Mode mode_;
  QString chosen_;
};

#endif  // QN_UI_KIT_C_QO_FILE_DIALOG_H_
