// The kernel driver on its own, on this machine's network (no namespaces,
// no root needed): what it prints for the user's flows of one device, and
// that what it created outlives a restart of the kernel.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/DriverDevice.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

// A UDP port nobody holds right now, for the discover socket.
int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class KernelDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/qn-driver-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(templ));
    dir_ = templ;
    device_ = std::make_unique<DriverDevice>("", dir_ + "/home", dir_ + "/backups", "alice");
    device_->set_discover_port(FreeUdpPort());
  }
  void TearDown() override {
    device_.reset();
    fs::remove_all(dir_);
  }

  // Runs |command| until a listing line starting with |prefix| appears (the
  // listings answer from a summary that is rebuilt shortly after a change).
  bool Lists(const std::string& command, const std::string& prefix) {
    return WaitUntil(
        [&] {
          std::vector<std::string> lines;
          return device_->Command(command, &lines).rfind("OK ", 0) == 0 &&
                 HasLine(lines, prefix);
        },
        std::chrono::seconds(10), kDevicePoll);
  }

  std::string dir_;
  std::unique_ptr<DriverDevice> device_;
};

TEST_F(KernelDriverTest, SyncsAndBackupsAreListedAndOutliveARestart) {
  const std::string docs = dir_ + "/docs";
  const std::string photos = dir_ + "/photos";
  fs::create_directories(docs);
  fs::create_directories(photos);
  std::ofstream(docs + "/a.txt") << "a\n";

  ASSERT_TRUE(device_->Start()) << device_->Transcript() << device_->LogTail();
  EXPECT_EQ(0u, device_->Command("create docs " + docs).rfind("OK create sync=1 tree=1 uuid=", 0))
      << device_->Transcript();
  EXPECT_EQ(0u, device_->Command("backup photos " + photos).rfind("OK backup backup=", 0))
      << device_->Transcript();
  EXPECT_TRUE(Lists("syncs", "TREE 1 1 ")) << device_->Transcript();
  EXPECT_TRUE(Lists("backups", "BACKUP ")) << device_->Transcript();
  EXPECT_TRUE(device_->Stop()) << device_->Transcript() << device_->LogTail();

  // Started again on the same data directory: the account is kept (no new
  // set-up) and so are the sync with its tree and the backup.
  ASSERT_TRUE(device_->Start()) << device_->Transcript() << device_->LogTail();
  EXPECT_EQ(0u, device_->Command("info").find("OK info ")) << device_->Transcript();
  EXPECT_NE(std::string::npos, device_->Command("info").find(" alice ")) << device_->Transcript();
  EXPECT_TRUE(Lists("syncs", "TREE 1 1 ")) << device_->Transcript();
  EXPECT_TRUE(Lists("syncs", "SYNC 1 ")) << device_->Transcript();
  EXPECT_TRUE(Lists("backups", "BACKUP ")) << device_->Transcript();
  EXPECT_TRUE(device_->Stop()) << device_->Transcript() << device_->LogTail();
}

TEST_F(KernelDriverTest, FailuresArePrintedWithTheirErrorText) {
  ASSERT_TRUE(device_->Start()) << device_->Transcript() << device_->LogTail();
  struct Case {
    std::string command;
    std::string answer_prefix;
  } cases[] = {
      {"create docs relative/folder", "ERR create "},   // not an absolute folder
      {"create docs " + dir_ + "/missing", "ERR create "},
      {"tree 99 " + dir_, "ERR tree "},                  // no such sync
      {"status 99", "ERR status "},                     // no such tree
      {"tree", "ERR tree usage: "},
      {"frobnicate", "ERR frobnicate unknown command"},
  };
  for (const Case& c : cases) {
    const std::string answer = device_->Command(c.command);
    EXPECT_EQ(0u, answer.rfind(c.answer_prefix, 0)) << c.command << " -> " << answer;
    // An error code is followed by its text, never by nothing.
    if (answer.rfind("ERR ", 0) == 0 && answer.find("usage") == std::string::npos &&
        answer.find("unknown") == std::string::npos) {
      EXPECT_GT(answer.size(), c.answer_prefix.size() + 3) << c.command << " -> " << answer;
    }
  }
  EXPECT_TRUE(device_->Stop()) << device_->Transcript() << device_->LogTail();
}

}  // namespace
}  // namespace qn
