#include "platform/kernel_requests.h"

#include <gtest/gtest.h>

namespace {

using namespace orva::platform;

// The appliance's published numbers use the PowerPC layout: direction in
// the top three bits (2 read, 4 write), then 13 bits of record size, type
// and number. Whatever this host's layout, each request must carry the same
// direction, type, number and size.
TEST(KernelRequests, CarryTheApplianceDirectionTypeNumberAndSize) {
  const struct {
    const char *name;
    unsigned long host;
    uint32_t appliance;
  } requests[] = {
      {"MEMGETINFO", kMemGetInfo, 0x40204D01},
      {"MEMERASE", kMemErase, 0x80084D02},
      {"MEMLOCK", kMemLock, 0x80084D05},
      {"MEMUNLOCK", kMemUnlock, 0x80084D06},
      {"MEMMODIFYPARTSIZE", kMemModifyPartSize, 0x80084D16},
      {"MEMMODIFYFISENTRY", kMemModifyFisEntry, 0x801C4D17},
      {"MEMMSYSFORMAT", kMemMsysFormat, 0x80044D18},
      {"MEMMSYSPARTITION", kMemMsysPartition, 0x80044D19},
      {"MEMMSYSGETPARTINFO", kMemMsysGetPartInfo, 0x40044D1A},
      {"GET_ARRAY_INFO", kGetArrayInfo, 0x40480911},
  };
  for (const auto &r : requests) {
    const uint32_t direction = r.appliance >> 29;
    ASSERT_TRUE(direction == 2 || direction == 4) << r.name;
    EXPECT_EQ(_IOC_DIR(r.host), direction == 2 ? unsigned{_IOC_READ} : unsigned{_IOC_WRITE}) << r.name;
    EXPECT_EQ(_IOC_SIZE(r.host), (r.appliance >> 16) & 0x1FFF) << r.name;
    EXPECT_EQ(_IOC_TYPE(r.host), (r.appliance >> 8) & 0xFF) << r.name;
    EXPECT_EQ(_IOC_NR(r.host), r.appliance & 0xFF) << r.name;
  }
}

}  // namespace
