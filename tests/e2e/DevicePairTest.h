// The fixture of the end-to-end programs that run two devices of one
// account, each a kernel_driver process in a network namespace of its own
// on a private LAN, with a folder "docs" each. Skipped where namespaces
// cannot be made (not root).
#ifndef QN_TESTS_E2E_DEVICE_PAIR_TEST_H_
#define QN_TESTS_E2E_DEVICE_PAIR_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/DriverDevice.h"
#include "tests/libevent/NetnsLan.h"

namespace qn {

class DevicePairTest : public ::testing::Test {
 protected:
  // |dir_prefix| names the LAN's private temporary folder.
  explicit DevicePairTest(const char* dir_prefix) : dir_prefix_(dir_prefix) {}

  void SetUp() override {
    lan_ = std::make_unique<NetnsLan>(2, dir_prefix_);
    if (!lan_->made()) GTEST_SKIP() << "needs root to make network namespaces; skipped";
    for (int i = 0; i < 2; ++i) {
      const std::string base = lan_->dir() + "/" + static_cast<char>('a' + i);
      folder_[i] = base + "/docs";
      std::filesystem::create_directories(folder_[i]);
      device_[i] = std::make_unique<DriverDevice>(lan_->Ns(i), base + "/home",
                                                  base + "/backups", "alice");
    }
  }
  void TearDown() override {
    for (auto& device : device_) device.reset();
    lan_.reset();
  }

  // What both devices printed and the end of their logs, for failure
  // messages.
  std::string Logs() {
    return "--- A\n" + device_[0]->Transcript() + device_[0]->LogTail() + "--- B\n" +
           device_[1]->Transcript() + device_[1]->LogTail();
  }

  const char* dir_prefix_;
  std::unique_ptr<NetnsLan> lan_;
  std::string folder_[2];
  std::unique_ptr<DriverDevice> device_[2];
};

}  // namespace qn

#endif  // QN_TESTS_E2E_DEVICE_PAIR_TEST_H_
