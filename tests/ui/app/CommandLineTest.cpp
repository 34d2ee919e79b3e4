/*
 * Checks the static command-line readers of CQuorelApp against tables of argument lists: which
 * word becomes the application id, which flags count (matched case-sensitively or not), and which
 * ids are accepted as a single folder name.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "ui/app/CQuorelApp.h"

namespace {

// Converts each UTF-8 word into a QString, keeping order, so the cases can be written as plain
// literals.
QStringList Args(std::initializer_list<const char*> words) {
  QStringList list;
  for (const char* word : words) list << QString::fromUtf8(word);
  return list;
}

TEST(CommandLineTest, ApplicationIdRestartAndAutoRun) {
  struct Case {
    std::initializer_list<const char*> args;
    const char* app_id;
    bool restart;
    bool auto_run;
  };
  // "--appid" matches in any case, while "--restart" and "-AutoRun" must match exactly, including
  // no trailing space. When both flags are present, restart is true and auto-run false.
  const Case cases[] = {
      {{}, "", false, false},
      {{"--appid", "work"}, "work", false, false},
      {{"--APPID", "work"}, "work", false, false},
      {{"--appid", "a", "--appid", "b"}, "b", false, false},
      // The id is the last word from the option on.
      {{"--appid", "work", "-AutoRun"}, "-AutoRun", false, true},
      {{"--appid"}, "--appid", false, false},
      {{"--restart"}, "", true, false},
      {{"--RESTART"}, "", false, false},
      {{"-AutoRun"}, "", false, true},
      {{"-autorun"}, "", false, false},
      {{"-AutoRun "}, "", false, false},
      {{"-AutoRun", "--restart"}, "", true, false},
  };
  for (const Case& c : cases) {
    QStringList args = Args(c.args);
    SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(QString::fromUtf8(c.app_id), CQuorelApp::GetAppId(args));
    EXPECT_EQ(c.restart, CQuorelApp::IsRestartRequested(args));
    EXPECT_EQ(c.auto_run, CQuorelApp::IsAutoRun(args));
  }
}

TEST(CommandLineTest, ApplicationIdMustBeOneFolderName) {
  for (const char* good : {"mirabel", "work-2", "--appid", "x.y"}) {
    EXPECT_TRUE(CQuorelApp::IsValidAppId(QString::fromUtf8(good))) << good;
  }
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/abs"}) {
    EXPECT_FALSE(CQuorelApp::IsValidAppId(QString::fromUtf8(bad))) << bad;
  }
  // An id of 101 characters is refused even though each character is allowed.
  EXPECT_FALSE(CQuorelApp::IsValidAppId(QString(101, QLatin1Char('a'))));
}

}  // namespace
