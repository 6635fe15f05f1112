// Request numbers and argument records of the kernel requests on device
// nodes: the standard MTD requests, the appliance kernel's own MTD requests
// 22 to 26, and the md array query.
//
// Built with the kernel's own macros from type letter, number and record
// size, so each host encodes them its way; the appliance (PowerPC: direction
// in the top three bits, 13 bits of size) is checked against its published
// values below.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

#include "orva/mtd.h"

namespace orva::platform {

// Erase and lock range of MEMERASE, MEMLOCK and MEMUNLOCK.
struct EraseRange {
  uint32_t start;
  uint32_t length;
};

// The md driver's array information: eighteen 32-bit fields.
constexpr int kMdArrayInfoFields = 18;
constexpr int kMdComponentSizeField = 5;  // KiB per component (offset 20)
constexpr int kMdMinorField = 8;
struct MdArrayInfo {
  uint32_t field[kMdArrayInfoFields];
};

// The raw flash: 8 partitions in units of 16 KiB.
constexpr int kRawPartitions = 8;
constexpr uint32_t kRawUnitBytes = 16384;
// MEMMSYSPARTITION: the partition sizes in units.
struct RawPartitionUnits {
  uint32_t units[kRawPartitions];
};
// MEMMSYSGETPARTINFO: {size, data length} in bytes per partition.
struct RawPartitionInfo {
  uint32_t size;
  uint32_t dataLength;
};

static_assert(sizeof(MTD_DEVICE_INFO) == MTD_INFO_SIZE);
static_assert(sizeof(EraseRange) == 8 && sizeof(MTD_PART_RANGE) == 8);
static_assert(sizeof(FIS_ENTRY_UPDATE) == 28 && sizeof(FIS_ENTRY) == FIS_ENTRY_SIZE);
static_assert(sizeof(MdArrayInfo) == 72);
// The kernel reads these records as laid out here, in its own byte order.
static_assert(offsetof(FIS_ENTRY_UPDATE, flash_base) == 16 && offsetof(FIS_ENTRY_UPDATE, size) == 20 &&
              offsetof(FIS_ENTRY_UPDATE, data_length) == 24);
static_assert(offsetof(MTD_DEVICE_INFO, flags) == 4 && offsetof(MTD_DEVICE_INFO, size) == 8 &&
              offsetof(MTD_DEVICE_INFO, erasesize) == 12);
static_assert(offsetof(RawPartitionInfo, dataLength) == 4 && sizeof(RawPartitionUnits) == 32);

constexpr unsigned kMtdType = 'M';
constexpr unsigned kMdMajor = 9;

// The three raw-flash requests carry a 4-byte size field whatever they pass
// (a value, or a pointer to 8 sizes or 8 pairs): that is their encoding on
// the appliance.
constexpr unsigned long kMemGetInfo = _IOR(kMtdType, 1, MTD_DEVICE_INFO);
constexpr unsigned long kMemErase = _IOW(kMtdType, 2, EraseRange);
constexpr unsigned long kMemLock = _IOW(kMtdType, 5, EraseRange);
constexpr unsigned long kMemUnlock = _IOW(kMtdType, 6, EraseRange);
// The lock query of later kernels; a kernel without it answers ENOTTY or
// EINVAL (its number differs from the appliance's request 23 in direction
// and size).
constexpr unsigned long kMemIsLocked = _IOR(kMtdType, 23, EraseRange);
constexpr unsigned long kMemModifyPartSize = _IOW(kMtdType, 22, MTD_PART_RANGE);
constexpr unsigned long kMemModifyFisEntry = _IOW(kMtdType, 23, FIS_ENTRY_UPDATE);
constexpr unsigned long kMemMsysFormat = _IOW(kMtdType, 24, uint32_t);
constexpr unsigned long kMemMsysPartition = _IOW(kMtdType, 25, uint32_t);
constexpr unsigned long kMemMsysGetPartInfo = _IOR(kMtdType, 26, uint32_t);
constexpr unsigned long kGetArrayInfo = _IOR(kMdMajor, 0x11, MdArrayInfo);

#if defined(__powerpc__)
static_assert(kMemGetInfo == 0x40204D01);
static_assert(kMemErase == 0x80084D02);
static_assert(kMemLock == 0x80084D05);
static_assert(kMemUnlock == 0x80084D06);
static_assert(kMemIsLocked == 0x40084D17);
static_assert(kMemModifyPartSize == 0x80084D16);
static_assert(kMemModifyFisEntry == 0x801C4D17);
static_assert(kMemMsysFormat == 0x80044D18);
static_assert(kMemMsysPartition == 0x80044D19);
static_assert(kMemMsysGetPartInfo == 0x40044D1A);
static_assert(kGetArrayInfo == 0x40480911);
#endif

}  // namespace orva::platform
