#include <gtest/gtest.h>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/DeviceKernel.h"
#include "ui/app/CAddDevice.h"
#include "ui/app/CAddIp.h"
#include "ui/app/CDeviceManage.h"
#include "ui/app/CDialogOpener.h"
#include "ui/app/CNearByDevice.h"
#include "ui/kit/CQoListNearBy.h"

namespace {

// Builds a DeviceInfo holding only the fields these tests compare; manual sets is_static, which
// marks a device that was entered by hand.
qn::DeviceInfo Device(const char* name, int type, bool mine, const char* ip, int port,
                      bool manual = false) {
  qn::DeviceInfo d;
  d.device_name = name;
  d.device_type = type;
  d.is_mine = mine;
  d.ip = ip;
  d.port = port;
  d.is_static = manual;
  return d;
}

// Replaces the manual-IP dialog so OnManualIp shows nothing; every run is counted, and the window
// always gets 2 back as the dialog's result.
class TestNearBy : public CNearByDevice {
 public:
  using CNearByDevice::CNearByDevice;
  int manual_ip_runs = 0;

 protected:
  int RunManualIpDialog() override {
    ++manual_ip_runs;
    return 2;
  }
};

class NearByDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { qn::test::QtTestApp(); }
  qn::test::DeviceKernel kernel_;
};

TEST_F(NearByDeviceTest, ListsOwnAndOtherDevicesAsTheSearchReportsThem) {
  TestNearBy win(&kernel_);
  win.show();
  // Showing the window starts exactly one search.
  ASSERT_EQ(1u, kernel_.started_probes.size());
  EXPECT_EQ(-1, kernel_.started_probes[0]);  // no particular sync
  EXPECT_EQ(QString(CNearByDevice::kCaption), win.windowTitle());
  EXPECT_TRUE(win.IsPolling());
  // No poll has happened yet, so the list has no groups.
  EXPECT_EQ(0, win.GetList()->GetGroupCount());

  // Only desk is marked as the user's own, so it alone goes under "My Devices". Laptop and phone,
  // including the manually added phone, go under "Other Devices" in the order the kernel reported
  // them.
  kernel_.discovered.devices = {Device("laptop", qn::DeviceInfo::kTypeLinux, false, "10.0.0.5", 8848),
                                Device("desk", qn::DeviceInfo::kTypeWindows, true, "10.0.0.6", 9000),
                                Device("phone", qn::DeviceInfo::kTypeAndroid, false, "10.0.0.7", 8848, true)};
  win.Poll();
  CQoListNearBy* list = win.GetList();
  ASSERT_EQ(2, list->GetGroupCount());
  EXPECT_EQ("My Devices", list->GetGroup(0)->caption);
  ASSERT_EQ(1u, list->GetGroup(0)->rows.size());
  EXPECT_EQ("desk", list->GetGroup(0)->rows[0]->name);
  EXPECT_EQ("9000", list->GetGroup(0)->rows[0]->port);
  EXPECT_EQ("Other Devices", list->GetGroup(1)->caption);
  ASSERT_EQ(2u, list->GetGroup(1)->rows.size());
  EXPECT_EQ("laptop", list->GetGroup(1)->rows[0]->name);
  EXPECT_EQ("10.0.0.5", list->GetGroup(1)->rows[0]->address);
  EXPECT_EQ("phone", list->GetGroup(1)->rows[1]->name);
  // The search is not done yet, so polling goes on.
  EXPECT_TRUE(win.IsPolling());

  // Once the kernel reports the search done, the next Poll ends polling.
  kernel_.discovered.is_done = true;
  win.Poll();
  EXPECT_FALSE(win.IsPolling());
}

TEST_F(NearByDeviceTest, OnlyOtherAccountsGiveOneGroupAndAnEqualCountKeepsTheRows) {
  kernel_.discovered.devices = {Device("a", qn::DeviceInfo::kTypeMac, false, "10.0.0.5", 8848)};
  TestNearBy win(&kernel_);
  win.show();
  CQoListNearBy* list = win.GetList();
  ASSERT_EQ(1, list->GetGroupCount());
  EXPECT_EQ("Other Devices", list->GetGroup(0)->caption);
  // The row pointer is kept to show that a poll with an unchanged device count reuses the existing
  // rows. The rename below is therefore not shown.
  const void* row = list->GetGroup(0)->rows[0].get();
  kernel_.discovered.devices[0].device_name = "renamed";
  win.Poll();
  EXPECT_EQ(row, list->GetGroup(0)->rows[0].get());
  EXPECT_EQ("a", list->GetGroup(0)->rows[0]->name);

  // The manual-IP dialog runs once. It neither restarts the search nor rebuilds the list.
  win.OnManualIp();
  EXPECT_EQ(1, win.manual_ip_runs);
  EXPECT_EQ(1u, kernel_.started_probes.size());  // the search is not restarted
  EXPECT_EQ("a", list->GetGroup(0)->rows[0]->name);
}

TEST_F(NearByDeviceTest, IconsFollowTheDeviceKind) {
  struct {
    int type;
    bool badged;
    unsigned icon;
  } cases[] = {
      {qn::DeviceInfo::kTypeLinux, false, 533},  {qn::DeviceInfo::kTypeWindows, false, 533},
      {qn::DeviceInfo::kTypeAndroid, false, 535}, {qn::DeviceInfo::kTypeIos, false, 535},
      {qn::DeviceInfo::kTypeMac, false, 535},     {qn::DeviceInfo::kTypeLinux, true, 534},
      {qn::DeviceInfo::kTypeIos, true, 536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.icon, CNearByDevice::DeviceIcon(c.type, c.badged)) << c.type << " " << c.badged;
  }
}

TEST_F(NearByDeviceTest, ClosingStopsPollingAndTheSearchEndsWithTheWindow) {
  {
    TestNearBy win(&kernel_);
    win.show();
    // Rejecting the dialog stops polling at once but leaves the search running; the search is
    // stopped only when the window is destroyed at the end of the scope.
    win.reject();
    EXPECT_FALSE(win.IsPolling());
    EXPECT_TRUE(kernel_.stopped_probes.empty());
  }
  ASSERT_EQ(1u, kernel_.stopped_probes.size());
  // The single stopped probe carries the id held in next_discover_id after the window's one search
  // was started.
  EXPECT_EQ(kernel_.next_discover_id, kernel_.stopped_probes[0]);
}

// The main window finds an open dialog by its caption.
TEST(DeviceDialogCaptionTest, MatchTheNamesTheMainWindowLooksFor) {
  EXPECT_EQ(CDialogOpener::DialogCaption(CDialogOpener::kShare), CAddDevice::kCaption);
  EXPECT_EQ(CDialogOpener::DialogCaption(CDialogOpener::kDeviceManage), CDeviceManage::kCaption);
  EXPECT_EQ(CDialogOpener::DialogCaption(CDialogOpener::kNearby), CNearByDevice::kCaption);
  EXPECT_EQ(CDialogOpener::DialogCaption(CDialogOpener::kManualIp), CAddIp::kCaption);
}

}  // namespace
