/*
 * Checks ORVARaidComponentSize against a simulated root whose config gives md0 a component size of
 * 10240, leaves md1 with no settings and creates no md2. LoggedBy notes the log's length before a
 * call and returns only what that call appended, so each check sees one call's lines even as the
 * log grows.
 */
#include <gtest/gtest.h>

#include <string>

#include "orva/disk.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;

// Arrays md0 (10 MiB components) and md1 (inactive); no md2.
class RaidProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_.At("/sys/orva-sim.conf"), "md.0.component_kib=10240\n");
    WriteFile(root_.At("/dev/md0"), "");
    WriteFile(root_.At("/dev/md1"), "");
  }
  // What one call logged.
  std::string LoggedBy(int md, uint32_t *size, int want) {
    size_t before = ReadFile(root_.At("/var/log/messages")).size();
    // The md number is streamed into the message only when the return code differs.
    EXPECT_EQ(ORVARaidComponentSize(md, size), want) << "md" << md;
    return ReadFile(root_.At("/var/log/messages")).substr(before);
  }
  orva::test::TestRoot root_;
};

TEST_F(RaidProbe, ActiveArrayGivesItsComponentSize) {
  uint32_t size = 0;
  EXPECT_EQ(LoggedBy(0, &size, 0), "");
  EXPECT_EQ(size, 10240u);
}

TEST_F(RaidProbe, FailuresReturnOneWithTheirLine) {
  uint32_t size = 77;
  // Both -1 and 7 end in a parameter error, as does the null size pointer below.
  for (int md : {-1, 7}) {
    std::string logged = LoggedBy(md, &size, 1);
    EXPECT_TRUE(logged.starts_with("ORVARaidComponentSize(raid_component_size:")) << logged;
    EXPECT_TRUE(logged.ends_with("): parameter error\n")) << logged;
  }
  EXPECT_TRUE(LoggedBy(0, nullptr, 1).ends_with("): parameter error\n"));

  EXPECT_TRUE(LoggedBy(1, &size, 1).ends_with("): md device " + root_.At("/dev/md1") +
                                              " does not appear to be active.\n"));
  std::string logged = LoggedBy(2, &size, 1);
  EXPECT_TRUE(logged.ends_with("): failed to open md device " + root_.At("/dev/md2") +
                               ", errno=No such file or directory(2)\n"))
      << logged;
  // The simulator's fault setting makes the array-info request fail with errno 5, which the log
  // shows as an input/output error.
  WriteFile(root_.At("/sys/orva-sim.conf"), "md.0.component_kib=10240\nfault.request.GET_ARRAY_INFO=5\n");
  logged = LoggedBy(0, &size, 1);
  EXPECT_TRUE(logged.starts_with("(raid_component_size:")) << logged;
  EXPECT_TRUE(logged.ends_with("): cannot get array detail for " + root_.At("/dev/md0") + ": Input/output error\n"))
      << logged;
  // None of the failing calls wrote size, so it keeps its starting 77.
  EXPECT_EQ(size, 77u);
}

}  // namespace
