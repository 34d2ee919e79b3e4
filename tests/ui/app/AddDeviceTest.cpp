/*
 * Tests CAddDevice, the dialog that shares a sync with devices found on the network. Showing it
 * starts a discovery probe for the sync id set before show; Poll pulls what the fake DeviceKernel
 * has found, and is_done ends the search. Rows are grouped: devices that can be chosen, then
 * devices already sharing, then the user's own. OnShare sends one share per ticked row with its
 * access, and failures come back through ShowMessage, which the test subclass records instead of
 * showing.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <vector>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/DeviceKernel.h"
#include "ui/app/CAddDevice.h"
#include "ui/kit/CQoListEvent.h"
#include "ui/kit/CQoListShareDevice.h"
#include "ui/kit/QoLook.h"

namespace {

// The mine and shared flags decide which row group a device lands in.
qn::DeviceInfo Device(int id, const char* name, bool mine = false, bool shared = false) {
  qn::DeviceInfo d;
  d.device_id = id;
  d.device_name = name;
  d.device_type = qn::DeviceInfo::kTypeLinux;
  d.is_mine = mine;
  d.is_shared = shared;
  return d;
}

// Captures message text so a failed share can be checked without a modal box blocking the test.
class TestAddDevice : public CAddDevice {
 public:
  using CAddDevice::CAddDevice;
  std::vector<QString> messages;

 protected:
  void ShowMessage(const QString& text) override { messages.push_back(text); }
};

class AddDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { qn::test::QtTestApp(); }

  // The list's own notice of a changed tick, as a click sends it.
  static void TickChanged(CAddDevice* dlg) {
    // sendEvent delivers synchronously, so the dialog has handled the change by the time this
    // returns.
    CQoListEvent event(CQoListEvent::kRowPressed);  // sendEvent does not take ownership
    QCoreApplication::sendEvent(dlg, &event);
  }
  static QString RowName(CAddDevice* dlg, int row) {
    return dlg->GetList()->GetRowText(row, 0);
  }
  qn::test::DeviceKernel kernel_;
};

TEST_F(AddDeviceTest, SharesTickedDevicesWithTheirChosenAccessInRowOrder) {
  TestAddDevice dlg(&kernel_);
  // Set before show, because show starts the probe with this id.
  dlg.SetSyncId(4);
  dlg.show();
  ASSERT_EQ((std::vector<int32_t>{4}), kernel_.started_probes);
  EXPECT_EQ(QString(CAddDevice::kCaption), dlg.windowTitle());
  EXPECT_TRUE(dlg.IsSearching());
  // While the search runs the status counts ticks but still invites a choice.
  EXPECT_EQ("Select 0 devices", dlg.StatusText());

  kernel_.discovered.devices = {Device(11, "mine", true), Device(12, "alice"),
                                Device(13, "shared", false, true), Device(14, "bob")};
  kernel_.discovered.is_done = true;
  // With is_done set, one poll fills the list and ends the search.
  dlg.Poll();
  EXPECT_FALSE(dlg.IsSearching());
  EXPECT_EQ("Please select devices", dlg.StatusText());
  // Devices that can be chosen first, then those that share already, then own ones.
  CQoListShareDevice* list = dlg.GetList();
  ASSERT_EQ(4, list->GetRowCount());
  EXPECT_EQ("alice", RowName(&dlg, 0));
  EXPECT_EQ("bob", RowName(&dlg, 1));
  EXPECT_EQ("shared", RowName(&dlg, 2));
  EXPECT_EQ("Shared", list->GetRowText(2, 1));
  EXPECT_EQ("mine", RowName(&dlg, 3));
  EXPECT_EQ("My device", list->GetRowText(3, 1));
  // The user's own device has no tick box at all.
  EXPECT_EQ(CQoListShareDevice::kAbsent, list->GetRow(3)->check);

  // Setting a choice alone is not what the status follows; the event a click sends comes next.
  list->SetRowChoice(0, CAddDevice::kRowReadWrite);
  list->SetRowChoice(1, CAddDevice::kRowReadOnly);
  TickChanged(&dlg);
  EXPECT_EQ("Select 2 devices", dlg.StatusText());

  // Shares go out in row order, alice (12) then bob (14), each with the access chosen in its row.
  dlg.OnShare();
  ASSERT_EQ(2u, kernel_.shares.size());
  EXPECT_EQ(12, kernel_.shares[0].device_id);
  EXPECT_EQ(qn::SyncInfo::kPermReadWrite, kernel_.shares[0].perm);
  EXPECT_EQ(14, kernel_.shares[1].device_id);
  EXPECT_EQ(qn::SyncInfo::kPermReadOnly, kernel_.shares[1].perm);
  // Each share names the running search by the discover id the fake kernel reports.
  EXPECT_EQ(kernel_.next_discover_id, kernel_.shares[1].discover_id);
  EXPECT_TRUE(dlg.messages.empty());
  EXPECT_EQ(qolook::kIdOk, dlg.result());
  // Sharing goes through the search, so it stays open until the dialog goes.
  EXPECT_TRUE(kernel_.stopped_probes.empty());
}

// A new search stops the old probe and refills the list; a device found again, matched by id,
// keeps its access choice, and new or unticked rows stay at 0.
TEST_F(AddDeviceTest, SearchAgainKeepsTheTicksOfDevicesFoundAgain) {
  kernel_.discovered.devices = {Device(12, "alice"), Device(14, "bob")};
  kernel_.discovered.is_done = true;
  TestAddDevice dlg(&kernel_);
  dlg.SetSyncId(4);
  dlg.show();
  dlg.GetList()->SetRowChoice(1, CAddDevice::kRowReadOnly);

  kernel_.discovered.devices = {Device(20, "carol"), Device(14, "bob"), Device(12, "alice")};
  dlg.OnSearchAgain();
  EXPECT_EQ((std::vector<int32_t>{kernel_.next_discover_id}), kernel_.stopped_probes);
  CQoListShareDevice* list = dlg.GetList();
  ASSERT_EQ(3, list->GetRowCount());
  EXPECT_EQ("bob", RowName(&dlg, 1));
  EXPECT_EQ(CAddDevice::kRowReadOnly, list->GetRowState(1));
  EXPECT_EQ(0, list->GetRowState(0));
  EXPECT_EQ(0, list->GetRowState(2));
}

// With the kernel refusing every share, both are still attempted and one message names all refused
// devices, joined by ", ".
TEST_F(AddDeviceTest, ARefusedShareIsNamedAndTheOthersAreStillShared) {
  kernel_.discovered.devices = {Device(12, "alice"), Device(14, "bob")};
  kernel_.discovered.is_done = true;
  kernel_.share_answer = qn::ERR_TIMEOUT;
  TestAddDevice dlg(&kernel_);
  dlg.show();
  dlg.GetList()->SetRowChoice(0, CAddDevice::kRowReadWrite);
  dlg.GetList()->SetRowChoice(1, CAddDevice::kRowReadOnly);
  dlg.OnShare();
  EXPECT_EQ(2u, kernel_.shares.size());
  ASSERT_EQ(1u, dlg.messages.size());
  EXPECT_TRUE(dlg.messages[0].contains("alice, bob")) << dlg.messages[0].toStdString();
}

// The search never ends here, so a tick changes the status count yet yields no selection;
// rejecting stops the probe once and shares nothing.
TEST_F(AddDeviceTest, TicksDuringTheSearchDoNotCountAndCancelEndsTheSearch) {
  kernel_.discovered.devices = {Device(12, "alice")};
  TestAddDevice dlg(&kernel_);
  dlg.show();
  dlg.Poll();
  ASSERT_TRUE(dlg.IsSearching());
  ASSERT_EQ(1, dlg.GetList()->GetRowCount());
  dlg.GetList()->SetRowChoice(0, CAddDevice::kRowReadWrite);
  TickChanged(&dlg);
  EXPECT_TRUE(dlg.GetSelection().empty());
  EXPECT_EQ("Select 1 devices", dlg.StatusText());
  dlg.reject();
  EXPECT_EQ(1u, kernel_.stopped_probes.size());
  EXPECT_TRUE(kernel_.shares.empty());
}

}  // namespace
