// Result codes of an update run (also the exit status) and their names.
#pragma once

namespace updt {

enum ResultCode : int {
  kUpgradeSuccess = 0,
  kErrOpenCurrentDir = 1,
  kErrReturnToStartDir = 2,
  kErrChdirWorkDir = 3,
  kErrReadVersion = 6,
  kErrReadPatchVersion = 7,
  kErrReadModel = 8,
  kErrReadPatchModel = 9,
  kErrVersion = 10,
  kErrCompany = 12,
  kErrPatch = 13,
  kErrAnotherRun = 14,  // "error_update_unknown": another updater is running
  kErrBackup = 15,
  kErrNoMemory = 16,
  kErrMigration = 17,
  kErrReadDirectory = 18,
  kErrPatchPlan = 19,
  kErrFlashWrite = 20,
  kErrFtpOrMediaDb = 21,
  kErrDefaultFs = 22,
  kErrDriverBuffer = 23,
  kErrReboot = 24,
};

constexpr int kResultCodeCount = 25;

// The update error name table: the name of a code 0 to 24, else NULL.
const char *ResultName(int code);

// An option error: main returns -1, the exit status is 255. Its name is
// not in the table.
constexpr int kExitInvalidOption = 255;
constexpr const char *kInvalidOptionName = "invalid option";

// What a code means to a person at a shell, for a failure whose step gave
// no reason of its own; NULL for 0 and for codes outside the table.
const char *ResultReason(int code);

}  // namespace updt
