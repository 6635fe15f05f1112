#include "sysvol.h"

#include "orva/conf.h"
#include "orva/disk.h"
#include "sys/log.h"

namespace updt {

namespace {

// The system partition is the first partition of this disk; the resize test
// looks at its third.
constexpr const char *kSystemDisk = "/dev/hda";
constexpr uint32_t kResizeThresholdSector = 1333331;
// The factory size of the system partition, and what it may grow to.
constexpr int64_t kFactorySystemSectors = 273042;
constexpr int64_t kResizedSystemSectors = 530082;
constexpr int64_t kUnpackMarginKiB = 10240;

}  // namespace

int UPDTIsSysPartResizable() {
  uint32_t start = 0;
  uint32_t id = 0;
  if (RCPartitionConfigs(3, kSystemDisk, &start, &id) < 0) {
    orva::sys::LogError("%s:%d RCPartitionConfigs(/dev/hda3) failed", __FILE_NAME__, __LINE__);
    return 0;
  }
  if (start > kResizeThresholdSector) return 1;
  orva::sys::LogError("%s:%d System Partition is not resizeable. (%lu)", __FILE_NAME__, __LINE__,
                      static_cast<unsigned long>(start));
  return 0;
}

int UPDTIsSysPartSufficient(int64_t extractKiB) { return IsSysPartSufficient(extractKiB, ORVAIsSupportRaid() == 1); }

int IsSysPartSufficient(int64_t extractKiB, bool supportRaid) {
  uint32_t availableKiB = 0;
  if (supportRaid) {
    if (ORVARaidComponentSize(0, &availableKiB) != 0) {
      orva::sys::LogError("%s:%d ORVARaidComponentSize(0) failed", __FILE_NAME__, __LINE__);
      return 0;
    }
  } else {
    uint32_t start = 0;
    uint32_t id = 0;
    int64_t sectors = RCPartitionConfigs(1, kSystemDisk, &start, &id);
    if (sectors < 0) {
      orva::sys::LogError("%s:%d RCPartitionConfigs(/dev/hda1) failed", __FILE_NAME__, __LINE__);
      return 0;
    }
    if (sectors == kFactorySystemSectors && UPDTIsSysPartResizable() == 1) sectors = kResizedSystemSectors;
    availableKiB = static_cast<uint32_t>(sectors / 2);
  }
  // A size so large that the margin overflows cannot fit either.
  int64_t neededKiB = 0;
  bool overflow = __builtin_add_overflow(extractKiB, kUnpackMarginKiB, &neededKiB);
  if (overflow || neededKiB > static_cast<int64_t>(availableKiB)) {
    orva::sys::LogError("%s:%d System Partition is not sufficient. (%lu < %lld)", __FILE_NAME__, __LINE__,
                        static_cast<unsigned long>(availableKiB),
                        static_cast<long long>(overflow ? INT64_MAX : neededKiB));
    return 0;
  }
  return 1;
}

}  // namespace updt
