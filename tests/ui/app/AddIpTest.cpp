/*
 * Tests turning "ip:port" lines into peers and the CAddIp dialog built on it. ParsePeerLine
 * accepts a line only with four numeric octets in 0 to 255 and a port from 1024 to 65535, after
 * removing spaces and a trailing carriage return; ParsePeerLines keeps usable lines in order and
 * records the indexes of unusable ones. The dialog fills its edit from the kernel's static peers,
 * and OnOK stores the usable lines, names dropped lines or a refused save in a message and then
 * stays open. The edit's example text is never taken as a line.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "tests/ui/QtTestApp.h"
#include "tests/ui/app/DeviceKernel.h"
#include "ui/app/CAddIp.h"
#include "ui/app/PeerLines.h"
#include "ui/kit/CQoEdit.h"
#include "ui/kit/QoLook.h"

namespace {

// One row of the table: the input, whether it is accepted, and the address and port expected when
// it is.
struct LineCase {
  const char* line;
  bool usable;
  const char* ip;
  int port;
};

// Rows at the limits show the ranges: port 1024 and 65535 pass, 80, 0 and 65536 fail; a sign, a
// fifth octet or an empty octet also fail.
TEST(PeerLinesTest, KeepsOnlyAddressesTheKernelCanUse) {
  const LineCase cases[] = {
      {"10.88.1.128:8848", true, "10.88.1.128", 8848},
      {" 10 . 88 . 1 . 128 : 8848 ", true, "10.88.1.128", 8848},
      {"10.88.1.128:8848\r", true, "10.88.1.128", 8848},
      {"0.0.0.0:1024", true, "0.0.0.0", 1024},
      {"255.255.255.255:65535", true, "255.255.255.255", 65535},
      {"10.88.1.128:65536", false, "", 0},
      {"10.88.1.128:-1", false, "", 0},
      {"10.88.1.128:0", false, "", 0},  // no device listens there
      {"10.88.1.128:80", false, "", 0},
      {"10.88.1.128:", false, "", 0},
      {"10.88.1.128:88x", false, "", 0},
      {"10.88.1.128:+8848", false, "", 0},
      {"10.88.1.128", false, "", 0},  // no colon
      {"10.88.1.256:8848", false, "", 0},
      {"10.88.1:8848", false, "", 0},
      {"10.88.1.128.5:8848", false, "", 0},
      {"10..88.1.128:8848", false, "", 0},  // would be stored as typed
      {".10.88.1.128:8848", false, "", 0},
      {"10.88.1.128.:8848", false, "", 0},
      {":8848", false, "", 0},
      {"10.88.1.128:8848:1", false, "", 0},
      {"host.example:8848", false, "", 0},  // the kernel keeps numeric addresses only
      {"::1:8848", false, "", 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    qn::IpPort peer;
    // An impossible port shows whether a refused line writes anything to the output.
    peer.port = -7;
    ASSERT_EQ(c.usable, peerlines::ParsePeerLine(QString::fromUtf8(c.line), &peer));
    if (c.usable) {
      EXPECT_EQ(c.ip, peer.ip);
      EXPECT_EQ(c.port, peer.port);
    } else {
      EXPECT_EQ(-7, peer.port);  // left alone
    }
  }
  // A line past the edit's line limit is never stored, however it ends.
  qn::IpPort peer;
  // After trimming this would be valid, but its length alone rules it out.
  EXPECT_FALSE(peerlines::ParsePeerLine(QString(300, QChar(' ')) + "1.2.3.4:8848", &peer));
}

// Blank lines are skipped silently. Of the six lines, index 2 (a host name) and 4 (port 99999) are
// recorded as dropped; indexes count from 0 and include the blank lines.
TEST(PeerLinesTest, NamesEveryDroppedLineAndKeepsTheRestInOrder) {
  std::vector<qn::IpPort> peers;
  std::vector<int> dropped;
  peerlines::ParsePeerLines({"1.2.3.4:2000", "", "nas.local:8848", "  ", "9.9.9.9:99999",
                             "5.6.7.8:3000"},
                            &peers, &dropped);
  ASSERT_EQ(2u, peers.size());
  EXPECT_EQ("1.2.3.4", peers[0].ip);
  EXPECT_EQ("5.6.7.8", peers[1].ip);
  EXPECT_EQ(3000, peers[1].port);
  EXPECT_EQ((std::vector<int>{2, 4}), dropped);
}

// The dialog with the message box answered in place of the user.
class TestAddIp : public CAddIp {
 public:
  using CAddIp::CAddIp;
  // Every text the dialog would have shown, in order.
  std::vector<QString> messages;

 protected:
  void ShowMessage(const QString& text) override { messages.push_back(text); }
};

class AddIpTest : public ::testing::Test {
 protected:
  void SetUp() override { qn::test::QtTestApp(); }
  // What the user does: click into the edit (its example goes) and type.
  static void SetEditText(TestAddIp* dlg, const QString& text) {
    // The example must go first, or the typed text would still be treated as the example.
    dlg->GetEdit()->ShowPlaceholder(false);
    dlg->GetEdit()->GetTextEdit()->setPlainText(text);
  }
  qn::test::DeviceKernel kernel_;
};

// Each stored peer becomes one line ending in "\r\n", the last one included; an OK with nothing
// changed stores the same two peers and closes.
TEST_F(AddIpTest, LoadsTheStoredPeersAndSavesThemUnchangedOnOk) {
  kernel_.static_peers = {{"10.88.1.128", 8848}, {"10.88.1.129", 8848}};
  TestAddIp dlg(&kernel_);
  dlg.show();
  EXPECT_EQ(QString(CAddIp::kCaption), dlg.windowTitle());
  EXPECT_EQ("10.88.1.128:8848\r\n10.88.1.129:8848\r\n", dlg.GetPeersText());
  EXPECT_TRUE(dlg.GetEdit()->GetText().startsWith("10.88.1.128:8848"));
  dlg.OnOK();
  EXPECT_TRUE(dlg.messages.empty());
  EXPECT_EQ(qolook::kIdOk, dlg.result());
  ASSERT_EQ(2u, kernel_.static_peers.size());
  EXPECT_EQ("10.88.1.129", kernel_.static_peers[1].ip);
  EXPECT_FALSE(dlg.isVisible());
}

// The usable lines are still saved although the dialog stays open; the message quotes each dropped
// line followed by a space, after the "Ip in Line: " prefix.
TEST_F(AddIpTest, DroppedLinesAreNamedNotStoredAndTheDialogStaysOpen) {
  TestAddIp dlg(&kernel_);
  dlg.show();
  SetEditText(&dlg, "10 . 0 . 0 . 1 : 4000\nnas.local:8848\n10.0.0.2:70000\n10.0.0.3:5000\n");
  dlg.OnOK();
  ASSERT_EQ(1u, dlg.messages.size());
  EXPECT_EQ("Ip in Line: \"nas.local:8848\" \"10.0.0.2:70000\" ", dlg.messages[0]);
  EXPECT_TRUE(dlg.isVisible());
  ASSERT_EQ(2u, kernel_.static_peers.size());
  EXPECT_EQ("10.0.0.1", kernel_.static_peers[0].ip);
  EXPECT_EQ(4000, kernel_.static_peers[0].port);
  EXPECT_EQ("10.0.0.3", kernel_.static_peers[1].ip);
}

TEST_F(AddIpTest, TheExampleShowsOnAnEmptyListAndIsNeverTakenAsALine) {
  TestAddIp empty(&kernel_);
  empty.show();
  EXPECT_TRUE(empty.GetEdit()->IsPlaceholderShown());
  // The example's exact text is compared, so any change to it shows here.
  EXPECT_EQ(QString::fromUtf8("eg\xEF\xBC\x9A" "10.88.1.128:8848"), empty.GetEdit()->GetText());
  // Only the example is present, so OK stores nothing, shows nothing and closes.
  empty.OnOK();
  EXPECT_TRUE(empty.messages.empty());
  EXPECT_FALSE(empty.isVisible());

  // The user empties the edit; leaving it brings the example back.
  kernel_.static_peers = {{"10.88.1.128", 8848}};
  TestAddIp dlg(&kernel_);
  dlg.show();
  EXPECT_FALSE(dlg.GetEdit()->IsPlaceholderShown());
  // Clearing the edit and bringing the example back makes OK store an empty list, which removes
  // the stored peer.
  SetEditText(&dlg, "");
  dlg.GetEdit()->ShowPlaceholder(true);
  dlg.OnOK();
  EXPECT_TRUE(dlg.messages.empty());
  EXPECT_TRUE(kernel_.static_peers.empty());
  EXPECT_EQ(qolook::kIdOk, dlg.result());
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(AddIpTest, AListTheKernelRefusesIsReportedAndTheDialogStaysOpen) {
  // The kernel refuses the list even though each line parses.
  kernel_.save_peers_answer = qn::ERR_CONTENT;
  TestAddIp dlg(&kernel_);
  dlg.show();
  SetEditText(&dlg, "10.0.0.1:4000\n");
  dlg.OnOK();
  ASSERT_EQ(1u, dlg.messages.size());
  EXPECT_EQ(CAddIp::kSaveFailedText, dlg.messages[0]);
  EXPECT_TRUE(dlg.isVisible());
}

}  // namespace
