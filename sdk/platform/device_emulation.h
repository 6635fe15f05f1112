// The emulated kernel behind a DeviceNode whose node is a regular file in a
// simulated root: "/dev/mtdN" is a window into the simulated chip
// (platform/flash_chip.h) and a file that reads as that window,
// "/dev/mdN" stands for an md array, and the kernel's state lives in the
// simulator's state file (platform/SIM_KEYS.md lists its keys).
//
// Every request first honours "fault.request.NAME=E" (fails once with errno
// E), then acts like the appliance's kernel. A power cut ordered with
// "cut.flash=N" falls on the N-th change of the flash (an erase, a write, a
// range or directory-entry change, a raw format or partitioning): that
// change never happens, "cut.reached" names it, and the process that was
// to make it waits there until the test that ordered the cut kills its
// process group, so that nothing it or its parent would do afterwards can
// happen either. Results follow the kernel: 0, or
// -1 with errno set. Without a state file a request fails with ENOTTY, as a
// real kernel answers a request on a regular file.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/flash_chip.h"
#include "platform/kernel_requests.h"

namespace orva::platform::emulation {

enum class Kind { kOther, kMtd, kMd };

struct Node {
  int fd = -1;
  Kind kind = Kind::kOther;
  int number = -1;  // N of "mtdN" or "mdN"
};

// What a node stands for, from its file name.
Node Classify(const std::string &path);

// The library's writes to a partition: the lock and the write fault are
// looked up once per pass (one opening of the device), at its first write.
// A raw flash's partition (`raw.units` set) is rewritten in place, without
// NOR rules or locks; when the pass ends its data length becomes the end of
// the last byte it wrote that is not 0xFF (erased flash holds no data).
struct WritePass {
  bool started = false;
  bool nor = false;  // a partition of a simulated appliance: NOR rules apply
  bool raw = false;  // a raw flash's partition
  bool locked = false;
  bool corrupt = false;
  uint64_t dataEnd = 0;  // raw: see above
  long long cutAt = 0;   // the write of this pass an ordered cut falls on (0: none)
  long long writes = 0;  // writes of this pass, counted for the cut
  bool trace = false;    // each write is a line of the trace
  std::vector<unsigned char> cells;  // reused between the writes of a pass
  std::unique_ptr<FlashChip> chip;   // the partition's window, when it has one
};
ssize_t Write(const Node &node, WritePass &pass, const void *buffer, size_t length);
// At the close of the device: a raw pass records its data length, and the
// pass's writes are taken off an ordered cut's count. 0 or an errno.
int EndPass(const Node &node, const WritePass &pass);

int GetInfo(const Node &node, MTD_DEVICE_INFO *info);
int Erase(const Node &node, const EraseRange &range);
int SetLock(const Node &node, const EraseRange &range, bool lock);
int IsLocked(const Node &node, const EraseRange &range);  // 1, 0 or -1
int ModifyPartSize(const Node &node, const MTD_PART_RANGE &range);
int ModifyFisEntry(const Node &node, const FIS_ENTRY_UPDATE &entry);
int MsysFormat(const Node &node, uint32_t units);
int MsysPartition(const Node &node, const RawPartitionUnits &table);
int MsysGetPartInfo(const Node &node, RawPartitionInfo (&pairs)[kRawPartitions]);
int GetArrayInfo(const Node &node, MdArrayInfo *info);

}  // namespace orva::platform::emulation
