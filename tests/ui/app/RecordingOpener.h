// Answers for the user: message boxes, the folder picker, menus, dialogs and
// the close box are recorded and answered from what the test set.
#ifndef QN_TESTS_UI_APP_RECORDING_OPENER_H_
#define QN_TESTS_UI_APP_RECORDING_OPENER_H_

#include <functional>
#include <set>
#include <vector>

#include <QStringList>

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
  std::set<Dialog> open;
  QStringList opened_folders;
  QStringList opened_files;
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
  bool IsDialogOpen(Dialog dialog) override { return open.count(dialog) != 0; }
  bool OpenFolder(const QString& path) override {
    opened_folders << path;
    return true;
  }
  bool OpenUrl(const QString&) override { return true; }
  bool OpenFile(const QString& path) override {
    opened_files << path;
    return true;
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
