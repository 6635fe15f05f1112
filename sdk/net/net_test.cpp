/*
 * Tests the network entry points against a simulated appliance under a test root. SetUp writes a
 * system information file and kernel state for eth0. Tests check the kernel state reloaded through
 * SimState, the information file's exact text, and the messages log. Faults are injected as
 * fault.request.<REQUEST>=<errno> lines, and sleep.seconds shows how long the code slept to let
 * the link settle. One test runs without simulated state and sends only read requests to the
 * host's loopback interface.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/mtu.h"
#include "orva/err.h"
#include "orva/lock.h"
#include "orva/net.h"
#include "platform/sim_state.h"
#include "support/lock_holder.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// The extra "unique" key must survive every rewrite of eth0_mtu.
constexpr const char *kInfo = "unique=\"x\"\neth0_mtu=\"1500\"\n";

// A simulated appliance whose eth0 has the given link speed (none: a driver
// without link settings).
class Network : public ::testing::Test {
 protected:
  void SetUp() override {
    orva::test::MakeDirs(root_.At("/tmp"));
    WriteFile(info_, kInfo);
    SetKernel("eth0.speed=1000\neth0.duplex=1\neth0.mtu=1500\n");
  }
  // All file locks are released after each test, whatever its outcome.
  void TearDown() override { (void)VRELFileUnlockAll(); }
  void SetKernel(const std::string &lines) { WriteFile(root_.At("/sys/orva-sim.conf"), lines); }
  void AddKernel(const std::string &lines) { SetKernel(ReadFile(root_.At("/sys/orva-sim.conf")) + lines); }
  // State is reloaded on every call; callers pass 0 as the fallback for sleep.seconds, which is
  // absent when nothing slept.
  long long Kernel(const std::string &key, long long fallback = -1) {
    orva::platform::SimState state;
    EXPECT_TRUE(state.Load());
    return state.GetNumber(key, fallback);
  }
  std::string Messages() { return ReadFile(root_.At("/var/log/messages")); }

  orva::test::TestRoot root_;
  std::string info_ = root_.At("/etc/orvainfo.conf");
};

TEST_F(Network, SetMtuValueSetsTheLiveMtuOnlyOnAGigabitLinkAndRecordsItAlways) {
  const struct {
    const char *link;  // kernel lines of eth0
    long long live;    // eth0's MTU afterwards
    long long slept;   // seconds of settling
  } rows[] = {
      {"eth0.speed=1000\neth0.duplex=1\neth0.mtu=1500\n", 9000, 5},
      {"eth0.speed=100\neth0.duplex=1\neth0.mtu=1500\n", 1500, 0},
      {"eth0.mtu=1500\n", 1500, 0},  // a driver without link settings
  };
  for (const auto &row : rows) {
    SetKernel(row.link);
    // The file is reset for each row so that the expected text is exact.
    WriteFile(info_, kInfo);
    EXPECT_EQ(ORVANetSetMTUValue("9000", "eth0"), 0) << row.link;
    EXPECT_EQ(Kernel("eth0.mtu"), row.live) << row.link;
    EXPECT_EQ(Kernel("sleep.seconds", 0), row.slept) << row.link;
    EXPECT_EQ(ReadFile(info_), "unique=\"x\"\neth0_mtu=\"9000\"\n") << row.link;
  }
}

TEST_F(Network, SetMtuValueGoesOnPastAFailedStepAndReportsIt) {
  // The live change is refused: the value is still recorded, the result -1.
  AddKernel("fault.request.SIOCSIFMTU=19\n");
  // The refused live change still lets "4000" be recorded, and the result is -1.
  EXPECT_EQ(ORVANetSetMTUValue("4000", "eth0"), -1);
  EXPECT_EQ(Kernel("eth0.mtu"), 1500);
  EXPECT_EQ(ReadFile(info_), "unique=\"x\"\neth0_mtu=\"4000\"\n");
  EXPECT_NE(Messages().find("net_set_mtu_value:"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find(" Failed to ifconfig MTU Value(0x6C00)"), std::string::npos) << Messages();

  // The link settings cannot be read: taken as 100 Mb/s, recorded, -1.
  AddKernel("fault.request.ETHTOOL_GSET=5\n");
  EXPECT_EQ(ORVANetSetMTUValue("4074", "eth0"), -1);
  EXPECT_EQ(Kernel("eth0.mtu"), 1500);
  EXPECT_EQ(ReadFile(info_), "unique=\"x\"\neth0_mtu=\"4074\"\n");
  EXPECT_NE(Messages().find(" Can not get EthInfo(6C00)."), std::string::npos) << Messages();
}

TEST_F(Network, BadNamesAndValuesAreRefusedBeforeAnythingIsSetOrRecorded) {
  // Seventeen characters is one more than the 16-character name accepted in
  // TheKeyHoldsTheWholeInterfaceName.
  const std::string name17(17, 'e');
  const struct {
    const char *value;
    std::string ifname;
  } rows[] = {
      {"9000", name17}, {"9000", ""},    {"", "eth0"},     {"abc", "eth0"},         {"9k", "eth0"},
      {"-1", "eth0"},   {"0", "eth0"},   {"+9000", "eth0"}, {" 9000", "eth0"},      {"9000 ", "eth0"},
      {"0x2328", "eth0"}, {"99999999999", "eth0"},
  };
  for (const auto &row : rows) {
    std::string label = std::string("[") + row.value + "] on [" + row.ifname + "]";
    for (auto set : {ORVANetSetMTUValue, ORVANetConfSetMTUValue, ORVANetSetMTUEth}) {
      // The code is cleared first so that the ERR_BAD_PARAMETERS checked below must come from this
      // call.
      VRELErrSetCode(0);
      EXPECT_EQ(set(row.value, row.ifname.c_str()), -1) << label;
      EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << label;
    }
    // A refused argument changes nothing: the MTU, the sleep and the file all stay as they were.
    EXPECT_EQ(Kernel("eth0.mtu"), 1500) << label;
    EXPECT_EQ(Kernel("sleep.seconds", 0), 0) << label;
    EXPECT_EQ(ReadFile(info_), kInfo) << label;
  }
  ORVAETHINFO info{};
  EXPECT_EQ(ORVANetGetEthInfo(&info, name17.c_str()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_EQ(ORVANetGetMTUSetting(name17.c_str()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  EXPECT_NE(Messages().find("net_get_mtu_setting:"), std::string::npos);
  EXPECT_NE(Messages().find(" interface name is too long"), std::string::npos) << Messages();
  for (auto set : {ORVANetSetMTUValue, ORVANetConfSetMTUValue, ORVANetSetMTUEth}) {
    EXPECT_EQ(set(nullptr, "eth0"), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
    EXPECT_EQ(set("1500", nullptr), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  }
  EXPECT_EQ(ORVANetGetEthInfo(nullptr, "eth0"), -1);
  EXPECT_EQ(ORVANetGetMTUSetting(nullptr), -1);
}

// Every accepted name gets its own key, 16 characters included; a name the
// kernel cannot take names no live interface.
TEST_F(Network, TheKeyHoldsTheWholeInterfaceName) {
  const std::string name16 = "bond0.vlan123456";
  ASSERT_EQ(name16.size(), 16u);
  // The full 16-character name is accepted and becomes its own key, appended after the existing
  // keys.
  EXPECT_EQ(ORVANetConfSetMTUValue("9000", name16.c_str()), 0);
  EXPECT_EQ(ORVANetConfSetMTUValue("7000", "eth1"), 0);
  EXPECT_EQ(ReadFile(info_), std::string(kInfo) + "bond0.vlan123456_mtu=\"9000\"\neth1_mtu=\"7000\"\n");

  AddKernel(name16 + ".mtu=1500\n" + name16 + ".speed=1000\n");
  // Even with kernel state for this name, the live requests fail with ERR_IO and its MTU stays
  // 1500.
  EXPECT_EQ(ORVANetSetMTUEth("9000", name16.c_str()), -1);
  EXPECT_EQ(VRELErrGet(), ERR_IO);
  EXPECT_EQ(ORVANetGetMTUSetting(name16.c_str()), -1);
  EXPECT_EQ(Kernel(name16 + ".mtu"), 1500);
}

TEST_F(Network, EthInfoReportsSpeedDuplexAndMtu) {
  const struct {
    const char *link;
    // Each row's info starts as {7, 8, 9}, so any field the call did not write is still visible.
    int result, speed, duplex, mtu;  // the caller's 7 and 8 stay where nothing is reported
  } rows[] = {
      {"eth0.speed=1000\neth0.duplex=1\neth0.mtu=9000\n", 0, 1000, 1, 9000},
      {"eth0.speed=100\neth0.duplex=0\neth0.mtu=1500\n", 0, 100, 0, 1500},
      {"eth0.speed=10\neth0.duplex=1\neth0.mtu=576\n", 0, 10, 1, 576},
      {"eth0.speed=2500\neth0.duplex=2\neth0.mtu=1500\n", 0, -1, -1, 1500},
      {"eth0.speed=1000\neth0.mtu=1500\n", 0, 1000, -1, 1500},  // duplex unknown
      {"eth0.mtu=1500\n", 0, 7, 8, 1500},                      // no link settings: EOPNOTSUPP
      {"eth0.mtu=1500\nfault.request.ETHTOOL_GSET=95\n", 0, 7, 8, 1500},
      {"eth0.speed=100\neth0.mtu=1500\nfault.request.ETHTOOL_GSET=5\n", -1, 7, 8, 9},
      {"eth0.speed=100\neth0.duplex=1\neth0.mtu=1500\nfault.request.SIOCGIFMTU=19\n", -1, 100, 1, -1},
      {"eth1.mtu=1500\n", -1, 7, 8, 9},  // no eth0 at all
  };
  for (const auto &row : rows) {
    SetKernel(row.link);
    ORVAETHINFO info{7, 8, 9};
    EXPECT_EQ(ORVANetGetEthInfo(&info, "eth0"), row.result) << row.link;
    EXPECT_EQ(info.speed, row.speed) << row.link;
    EXPECT_EQ(info.duplex, row.duplex) << row.link;
    EXPECT_EQ(info.mtu, row.mtu) << row.link;
    if (row.result != 0) {
      EXPECT_EQ(VRELErrGet(), ERR_IO) << row.link;
    }
  }
}

TEST_F(Network, MtuSettingAndSetMtuEthGoToTheLiveInterfaceOnly) {
  EXPECT_EQ(ORVANetGetMTUSetting("eth0"), 1500);
  // Setting the MTU live neither records it in the file nor sleeps.
  EXPECT_EQ(ORVANetSetMTUEth("9000", "eth0"), 0);
  EXPECT_EQ(ORVANetGetMTUSetting("eth0"), 9000);
  EXPECT_EQ(ReadFile(info_), kInfo) << "nothing recorded";
  EXPECT_EQ(Kernel("sleep.seconds", 0), 0) << "no settling";

  // What the kernel refuses: an MTU out of range, an interface it lacks.
  EXPECT_EQ(ORVANetSetMTUEth("20000", "eth0"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_IO);
  EXPECT_NE(Messages().find("SIOCSIFMTU of [eth0] failed, errno=22"), std::string::npos) << Messages();
  // eth7 does not exist, so both requests fail, and the read logs errno 19.
  EXPECT_EQ(ORVANetSetMTUEth("1500", "eth7"), -1);
  EXPECT_EQ(ORVANetGetMTUSetting("eth7"), -1);
  EXPECT_NE(Messages().find("SIOCGIFMTU of [eth7] failed, errno=19"), std::string::npos) << Messages();
  EXPECT_EQ(ORVANetGetMTUSetting("eth0"), 9000);
}

TEST_F(Network, ConfSetWaitsForTheSystemInformationLock) {
  // While another holder keeps the information lock, the write fails and the file is left
  // unchanged.
  orva::test::LockHolder holder(FILE_LOCK_ORVAINFO);
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(ORVANetConfSetMTUValue("9000", "eth0"), -1);
  EXPECT_EQ(ReadFile(info_), kInfo);
  EXPECT_NE(Messages().find("net_conf_set_mtu_value ("), std::string::npos);
  EXPECT_NE(Messages().find(") Failed to lock orvainfo(400)"), std::string::npos) << Messages();
}

TEST_F(Network, ConfSetReportsAFailedWrite) {
  orva::test::RemoveTree(info_);
  // A directory at the file's path makes the write fail with ERR_OPEN_FAILED.
  orva::test::MakeDirs(info_);  // a folder where the file should be
  EXPECT_EQ(ORVANetConfSetMTUValue("9000", "eth0"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_NE(Messages().find(") Failed to set MTU value(900)"), std::string::npos) << Messages();
}

// Outside a simulated appliance the requests reach this machine's kernel:
// only reads, on the loopback interface that every namespace has.
TEST(NetworkKernel, RealRequestsReadTheLoopbackInterface) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoDeviceRequestsUnderEmulation);
  orva::test::TestRoot root;  // no kernel state: the real backend
  std::string mtu = ReadFile("/sys/class/net/lo/mtu");
  ASSERT_FALSE(mtu.empty());
  EXPECT_EQ(ORVANetGetMTUSetting("lo"), std::stoi(mtu));
  ORVAETHINFO info{7, 8, 9};
  // Loopback has no link settings, so speed and duplex keep 7 and 8 while mtu matches the value in
  // /sys.
  EXPECT_EQ(ORVANetGetEthInfo(&info, "lo"), 0);  // no link settings: EOPNOTSUPP
  EXPECT_EQ(info.speed, 7);
  EXPECT_EQ(info.duplex, 8);
  EXPECT_EQ(info.mtu, std::stoi(mtu));
  // An interface that does not exist fails both requests, and the error is recorded as ERR_IO.
  EXPECT_EQ(ORVANetGetMTUSetting("orvanosuchif0"), -1);
  EXPECT_EQ(ORVANetSetMTUEth("1500", "orvanosuchif0"), -1);
  EXPECT_EQ(VRELErrGet(), ERR_IO);
}

}  // namespace
