// Answers for the user: message boxes, the folder picker, menus, dialogs and
// the close box are recorded and answered from what the test set.
#ifndef QN_TESTS_UI_APP_RECORDING_OPENER_H_
#define QN_TESTS_UI_APP_RECORDING_OPENER_H_

#include <functional>
#include <set>
#include <vector>

#include <QStringList>

#include "ui/app/CBackupSet.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CQoCloseBox.h"

namespace qn {
namespace test {

class RecordingOpener : public CDialogOpener {
 public:
  QStringList messages;
  int message_answer = 1086;
  QString folder;
  std::vector<std::vector<int>> menus;  // the commands of each tracked menu
  int menu_answer = 0;
  std::vector<std::pair<Dialog, long long>> dialogs;
  int dialog_answer = 2;
  std::function<void()> during_dialog;
  CreatedBackup created;                   // what the create-backup wizard answers
  std::vector<BackupPrefsInput> prefs;     // each preferences dialog's input
  std::set<Dialog> open;
  QStringList opened_folders;
  bool open_folder_answer = true;  // false: no program could open it
  QStringList opened_files;
  bool open_file_answer = true;  // false: no program could be started for it
  std::function<void()> file_not_opened;  // what the last OpenFile runs when no program opens it
  std::function<int(CQoCloseBox*)> close_box;
  int close_boxes = 0;
  int close_preselection = -1;

  int MessageBox(QWidget*, const QString& text, const QString&, int) override {
    messages << text;
    return message_answer;
  }
  QString BrowseForFolder(QWidget*) override { return folder; }
  int TrackMenu(QWidget*, const std::vector<MenuItem>& items, int, const QPoint&,
                const QSize&) override {
    std::vector<int> commands;
    for (const MenuItem& item : items) commands.push_back(item.command);
    menus.push_back(commands);
    return menu_answer;
  }
  int OpenDialog(QWidget*, Dialog dialog, long long arg, const QString&) override {
    dialogs.emplace_back(dialog, arg);
    if (during_dialog) during_dialog();
    return dialog_answer;
  }
  int RunCreateBackup(QWidget* owner, CreatedBackup* out) override {
    const int result = OpenDialog(owner, kCreateBackup, 0, QString());
    *out = created;
    return result;
  }
  int OpenBackupPrefs(QWidget* owner, const BackupPrefsInput& input) override {
    prefs.push_back(input);
    return OpenDialog(owner, kBackupPrefs, 0, QString());
  }
  bool IsDialogOpen(Dialog dialog) override { return open.count(dialog) != 0; }
  bool OpenFolder(const QString& path) override {
    opened_folders << path;
    return open_folder_answer;
  }
  bool OpenUrl(const QString&) override { return true; }
  bool OpenFile(const QString& path, std::function<void()> not_opened) override {
    opened_files << path;
    file_not_opened = std::move(not_opened);
    return open_file_answer;
  }
  int RunCloseBox(CQoCloseBox* box) override {
    ++close_boxes;
    close_preselection = box->preselection();
    return close_box ? close_box(box) : 2;
  }
  bool Opened(Dialog dialog) const {
    for (const auto& d : dialogs) {
      if (d.first == dialog) return true;
    }
    return false;
  }
};

}  // namespace test
}  // namespace qn

#endif  // QN_TESTS_UI_APP_RECORDING_OPENER_H_
