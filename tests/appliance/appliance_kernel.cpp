// The library as an appliance build makes it (no emulated kernel), run in a
// folder that looks like a simulated appliance: nothing may be answered
// from its state file, whatever ORVA_ROOT says.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <string>

#include "orva/mtd.h"
#include "platform/device_node.h"
#include "platform/kernel.h"
#include "platform/net_device.h"
#include "platform/sim_state.h"
#include "support/test_root.h"

namespace {

static_assert(!orva::platform::kEmulatedKernel, "this test is built without the emulated kernel");

class ApplianceBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    orva::test::WriteFile(root_.At("/sys/orva-sim.conf"),
                          "mtd.1.base=0xFF800000\nmtd.1.size=0x10000\nmtd.1.erasesize=0x10000\nmtd.1.locked=0\n"
                          "syscall405.errno=0\nrawflash=1\nuptime=123456789\nlo.mtu=1234\nlo.speed=1000\n");
    orva::test::WriteFile(Dev(), std::string(0x10000, 'k'));
  }
  std::string Dev() const { return root_.At("/dev/mtd1"); }
  orva::test::TestRoot root_;
};

TEST_F(ApplianceBuild, NoStateFileStandsInForTheKernel) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoDeviceRequestsUnderEmulation);
  EXPECT_FALSE(orva::platform::SimActive());
  orva::platform::SimState state;
  EXPECT_FALSE(state.Load());

  // A regular file is no MTD device: the requests fail as the kernel fails them.
  orva::platform::DeviceNode node;
  ASSERT_EQ(node.Open(Dev(), O_RDWR), 0);
  MTD_DEVICE_INFO info{};
  errno = 0;
  EXPECT_EQ(node.GetInfo(&info), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(ORVAMTDErasePartition(Dev().c_str()), -1);
  EXPECT_EQ(orva::test::ReadFile(Dev()), std::string(0x10000, 'k'));
  EXPECT_FALSE(orva::test::FileExists(root_.At("/sys/orva-sim.flash")));

  // The system calls and uptime are the host's, not the state's.
  uint32_t word = 0;
  EXPECT_EQ(orva::platform::FlashType(&word), -1);
  EXPECT_EQ(orva::platform::FlashDriverBuffer(1), -1);
  long uptime = 0;
  ASSERT_EQ(orva::platform::UptimeSeconds(&uptime), 0);
  EXPECT_NE(uptime, 123456789);
}

// The network requests and the settling wait are the machine's own: the
// loopback interface's real MTU, no link settings, nothing kept in the state.
TEST_F(ApplianceBuild, NetworkRequestsReachTheRealKernel) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoDeviceRequestsUnderEmulation);
  std::string state = orva::test::ReadFile(root_.At("/sys/orva-sim.conf"));
  orva::platform::NetSocket socket;
  ASSERT_EQ(socket.Open(), 0);
  int mtu = 0;
  ASSERT_EQ(socket.GetMtu("lo", &mtu), 0);
  EXPECT_EQ(mtu, std::stoi(orva::test::ReadFile("/sys/class/net/lo/mtu")));
  orva::platform::LinkSettings link;
  errno = 0;
  EXPECT_EQ(socket.GetLinkSettings("lo", &link), -1);
  EXPECT_EQ(errno, EOPNOTSUPP);
  errno = 0;
  EXPECT_EQ(socket.GetMtu("orvanosuchif0", &mtu), -1);
  EXPECT_EQ(errno, ENODEV);
  // A name the kernel would cut to 15 characters is never sent.
  errno = 0;
  EXPECT_EQ(socket.SetMtu("lo_and_then_more", 1500), -1);
  EXPECT_EQ(errno, ENODEV);
  orva::platform::SleepSeconds(0);
  EXPECT_EQ(orva::test::ReadFile(root_.At("/sys/orva-sim.conf")), state);
}

}  // namespace
