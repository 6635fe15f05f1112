/*
 * Checks the state file's number syntax, and that a locked rewrite keeps comments, blanks and
 * order while it counts a fault down and appends a new key. Also checks that kernel services
 * answer from the state file in a simulated root, and otherwise answer as a kernel without those
 * calls.
 */
#include "platform/sim_state.h"

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "support/test_root.h"

namespace {

using orva::platform::SimState;

TEST(SimState, NumbersParseInDecimalAndHex) {
  const std::pair<const char *, long long> good[] = {{"0", 0}, {"300", 300}, {"0x20000", 0x20000},
                                                     {" 0XfF ", 255}, {"-5", -5}};
  for (auto [text, want] : good) EXPECT_EQ(orva::platform::ParseSimNumber(text), want) << text;
  // The rejects cover an empty value, a bare 0x, trailing junk, a decimal point, a second sign, a
  // sign after the 0x prefix and a lone sign.
  for (const char *bad : {"", "0x", "12a", "x1", "1.5", "--5", "0x-5", "-0x-5", "-"}) {
    EXPECT_EQ(orva::platform::ParseSimNumber(bad), std::nullopt) << bad;
  }
}

TEST(SimState, RewriteKeepsCommentsOrderAndCountsFaultsDown) {
  orva::test::TestRoot root;
  orva::test::WriteFile(root.At("/sys/orva-sim.conf"),
                        "# hand written\nuptime=100\nfault.erase.mtd1=2\n\nmtd.1.size=0x20000\n");
  {
    SimState state;
    ASSERT_TRUE(state.Load());
    EXPECT_EQ(state.GetNumber("mtd.1.size", 0), 0x20000);
    // The count of 2 drops to 1, and mtd2, which is absent, counts as no fault.
    EXPECT_TRUE(state.ConsumeFault("fault.erase.mtd1"));
    EXPECT_FALSE(state.ConsumeFault("fault.erase.mtd2"));
    state.Set("new.key", "v");
    ASSERT_EQ(state.Save(), 0);
  }
  // The expected text keeps the comment and the blank line in place and appends new.key at the
  // end.
  EXPECT_EQ(orva::test::ReadFile(root.At("/sys/orva-sim.conf")),
            "# hand written\nuptime=100\nfault.erase.mtd1=1\n\nmtd.1.size=0x20000\nnew.key=v\n");
}

TEST(KernelServices, SimulatedAnswersComeFromTheStateFile) {
  orva::test::TestRoot root;
  orva::test::WriteFile(root.At("/sys/orva-sim.conf"),
                        "uptime=301\nrawflash=1\nsyscall405.errno=22\n");
  long uptime = 0;
  ASSERT_EQ(orva::platform::UptimeSeconds(&uptime), 0);
  EXPECT_EQ(uptime, 301);
  uint32_t word = 0;
  ASSERT_EQ(orva::platform::FlashType(&word), 0);
  EXPECT_EQ(word, 1u);
  errno = 0;
  // The state file's syscall405.errno value of 22 comes back as this call's errno.
  EXPECT_EQ(orva::platform::FlashDriverBuffer(1), -1);
  EXPECT_EQ(errno, 22);
}

TEST(KernelServices, ApplianceCallsAnswerAsAKernelWithoutThemOffTheAppliance) {
  orva::test::TestRoot root;  // no state file: not a simulated appliance
  errno = 0;
  EXPECT_EQ(orva::platform::FlashDriverBuffer(1), -1);
  EXPECT_EQ(errno, 38);
  uint32_t word = 0;
  EXPECT_EQ(orva::platform::FlashType(&word), -1);
  long uptime = -1;
  // Uptime is still answered without a state file, so only a nonnegative value is checked.
  EXPECT_EQ(orva::platform::UptimeSeconds(&uptime), 0);
  EXPECT_GE(uptime, 0);
}

}  // namespace
