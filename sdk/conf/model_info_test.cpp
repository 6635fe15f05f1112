#include "orva/conf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_root.h"

namespace {

using orva::test::WriteFile;

constexpr const char *kFactoryInfo = "/etc.defaults/orvainfo.conf";
constexpr const char *kHardwareVersion = "/proc/sys/kernel/orva_hw_version";
constexpr const char *kMissing = nullptr;

void Install(const orva::test::TestRoot &root, const char *appliancePath, const char *content) {
  if (content != kMissing) WriteFile(root.At(appliancePath), content);
}

TEST(ModelInfo, JuniorFromTheModelIdOrTheHardwareVersion) {
  const std::string longModel = "unique=\"" + std::string(120, 'm') + "\"\n";
  struct Case {
    const char *info;
    const char *hardware;
    int junior;
  } cases[] = {
      {"unique=\"sdkdebug_x\"\n", kMissing, 1},
      {"unique=\"orva_junior\"\n", kMissing, 1},
      {"unique=\"orva_junior\"\n", "1.2\n", 1},
      {"unique=\"orva_x1\"\n", "1.2-j\n", 1},
      {"unique=\"orva_x1\"\n", "1.2-J\n", 0},  // case matters
      {"unique=\"orva_x1\"\n", "-j\n", 1},
      {"unique=\"orva_x1\"\n", "j\n", 0},
      {"unique=\"orva_x1\"\n", "1.2-j \n", 0},
      {"unique=\"orva_x1\"\n", "1.2-j", 1},  // an entry without its line end
      {"unique=\"orva_x1\"\n", "1.2\n1.2-j\n", 0},  // only the first line counts
      {"unique=\"orva_x1\"\n", "", 0},
      {"unique=\"orva_x1\"\n", kMissing, 0},
      {"unique=\"abcdef\"\n", "1.2-j\n", 1},
      {"unique=\"ab_j\"\n", "1.2-j\n", 0},  // too short: the hardware is not asked
      {"unique=\"sdkdebu\"\n", kMissing, 0},
      {"model=\"orva_x1\"\n", "1.2-j\n", 0},
      {kMissing, "1.2-j\n", 0},
      {longModel.c_str(), "1.2-j\n", 0},  // does not fit: reads as unknown
  };
  for (const Case &c : cases) {
    orva::test::TestRoot root;
    Install(root, kFactoryInfo, c.info);
    Install(root, kHardwareVersion, c.hardware);
    EXPECT_EQ(ORVAIsJunior(), c.junior) << "info [" << (c.info ? c.info : "missing") << "] hardware ["
                                        << (c.hardware ? c.hardware : "missing") << "]";
  }
}

// The answer is kept for the life of the process, so each case runs in a
// fresh one: threadsafe death tests re-execute the binary. An emulated
// binary cannot re-execute itself; there each case runs in a forked child
// of a test process that never asked (ctest runs every test on its own).
const char *FreshProcessStyle() { return orva::test::UnderEmulation() ? "fast" : "threadsafe"; }

TEST(ModelInfo, RaidSupportIsAYesInAnyCase) {
  GTEST_FLAG_SET(death_test_style, FreshProcessStyle());
  struct Case {
    const char *info;
    int raid;
  } cases[] = {
      {"supportraid=\"yes\"\n", 1}, {"supportraid=\"YES\"\n", 1}, {"supportraid=Yes\n", 1},
      {"supportraid=\"no\"\n", 0},  {"supportraid=\"yess\"\n", 0}, {"supportraid=\"yes  x\"\n", 0},
      {"supportraid=\n", 0},        {"other=\"yes\"\n", 0},        {kMissing, 0},
  };
  for (const Case &c : cases) {
    orva::test::TestRoot root;
    Install(root, kFactoryInfo, c.info);
    EXPECT_EXIT(std::exit(ORVAIsSupportRaid()), testing::ExitedWithCode(c.raid), "")
        << (c.info ? c.info : "missing");
  }
}

TEST(ModelInfo, RaidAnswerDoesNotChangeWithinAProcess) {
  GTEST_FLAG_SET(death_test_style, FreshProcessStyle());
  struct Case {
    const char *first;
    const char *later;
    int raid;
  } cases[] = {{"supportraid=\"yes\"\n", "supportraid=\"no\"\n", 1},
               {"supportraid=\"no\"\n", "supportraid=\"yes\"\n", 0}};
  for (const Case &c : cases) {
    orva::test::TestRoot root;
    Install(root, kFactoryInfo, c.first);
    EXPECT_EXIT(
        {
          int first = ORVAIsSupportRaid();
          WriteFile(root.At(kFactoryInfo), c.later);
          std::exit(first == ORVAIsSupportRaid() ? first : 9);
        },
        testing::ExitedWithCode(c.raid), "")
        << c.first;
  }
}

}  // namespace
