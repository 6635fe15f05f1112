// The state of one update run: everything that the steps of the run share.
//
// main() owns the one instance (State()) for the life of the process; steps
// with fixed signatures (the analysis, the plan, the write cycle, the
// migrations) reach it through State(), the run sequence passes it along.
// Paths held here are real paths (the work directory comes from getcwd) or
// appliance paths as written (the data volume, gszDevMtdPartition, the
// device map), which are resolved with orva::sys::RootPath where they are
// used.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "orva/mtd.h"
#include "sys/unique_fd.h"

extern "C" {

/* One entry of the flash patch plan. */
typedef struct {
  const char *part;  /* partition name, as in the device map and the directory */
  const char *file;  /* image file name, relative to the work directory */
  uint32_t start;    /* flash base of the partition */
  uint32_t datalen;  /* bytes of image data to write */
  uint32_t size;     /* partition size in bytes */
  int balance;       /* erase blocks of the partition minus those the data needs */
  int delta;         /* erase blocks by which balancing grows (+) or shrinks (-) it */
  int fneedupdate;   /* 1: the partition is erased and written */
} PATCH_INFO;

}  // extern "C"

namespace updt {

constexpr int kMaxPartitions = 8;

// Partition name to MTD device; the table ends with an empty pair.
struct DeviceMapEntry {
  const char *part;
  const char *device;
};

// One of the two built-in flash layouts, in flash order.
struct FlashLayout {
  int partitionCount;
  const char *dirDevice;  // device of the "FIS Directory" partition
  DeviceMapEntry deviceMap[kMaxPartitions + 1];
  PATCH_INFO patchInfo[kMaxPartitions + 1];
};

extern const FlashLayout kEightPartitionLayout;  // fJunior = 0
extern const FlashLayout kSixPartitionLayout;    // fJunior = 1

// How far the flash stage got with a patch table entry; the roll-back
// restores exactly the entries past kUntouched.
enum class PatchStage : int {
  kUntouched = 0,
  kRangeChanged,   // the kernel's range of the partition was changed
  kEraseStarted,   // its bytes were erased (or a neighbour's erase reached them)
  kVerified,       // its new image is written and read back equal
  kRecorded,       // and its directory entry is rewritten
};

// The two bits of the photo-database mask.
constexpr int kPhotoDbAlter = 1;
constexpr int kPhotoDbVideoTables = 2;

// Set only by the analysis, from the installed version (0 at start).
struct MigrationFlags {
  int fRemoveAtalkRc = 0;
  int fRemovePapdConf = 0;
  int fFixFtpAccounts = 0;
  int fRemoveProfile = 0;
  int fRemoveJumboFrameRc = 0;
  int fRemapMtuValue = 0;
  int fLimitFtpPortRange = 0;
  int photoDbMask = 0;  // kPhotoDbAlter | kPhotoDbVideoTables
  int fDropMediaServerDb = 0;
  int fDumpPgsqlDbs = 0;
  int fUpdateRsyncdConf = 0;
  int fMoveMtuToEth0 = 0;
  int fUpdateRsyncdSecrets = 0;
  int fUpdateSmmspGroup = 0;
  int fMigrateLocalBackup = 0;
  int fFixPhotoEaDirMode = 0;
  // Decided directly by the analysis, not from the version table.
  int fMigrateWriteable = 0;
  int fRecoverFisDir = 0;
};

struct RunState {
  char szVolume[32] = "/volume1";   // data volume mount point (appliance path)
  char szWorkDir[256] = {};          // the package folder; getcwd after chdir
  char gszDevMtdPartition[16] = {};  // the partition directory's device

  DeviceMapEntry deviceMap[kMaxPartitions + 1] = {};
  PATCH_INFO patchInfo[kMaxPartitions + 1] = {};  // ends with an all-zero entry
  PatchStage patchStage[kMaxPartitions + 1] = {};  // per patch table entry
  int partitionCount = 0;
  uint32_t gEraseBlockSize = 0;  // set by the plan (16384 on a raw flash)

  int fJunior = 0;
  int fNoInitrd = 0;  // "/initrd" absent: the system volume is mounted at the end
  int fGroupUpdate = 0;
  int fMtdDriverBuffer = 1;  // the analysis clears it for old installed firmware
  MigrationFlags migration;

  char phase = 'A';  // 'A', 'P', 'C' or 'R': first field of every progress write
  int result = 0;    // a result code (result_codes.h)
  std::string reason;  // why the run stopped, when the step said more than its code

  // Kept by the run sequence between its start and its end.
  orva::sys::UniqueFd startDir;              // "." at start, to return to at the end
  std::unique_ptr<FIS_ENTRY[]> fisDirectory;  // the partition directory as read
  int fisEntryCount = 0;
  bool backupTaken = false;  // this run's copies are in the backup folder
  int mtuChanged = 0;        // eth0 runs at 1500 and is set back at the end
  char szSavedMtu[16] = {};  // the "eth0_mtu" value to restore
  bool flashBufferReserved = false;  // system call 405 was asked for the buffer
  std::string userNote;              // the start of every later message (UPDTNoteForUser)
};

// The run of this process.
RunState &State();

// Copies a layout's device map, patch table, count and directory device;
// every entry is untouched.
void ApplyLayout(RunState &state, const FlashLayout &layout);

}  // namespace updt
