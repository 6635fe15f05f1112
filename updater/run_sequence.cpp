/*
 * Drives one update from start to exit. UpdaterMain takes the run lock, parses options, picks the
 * partition layout and enters the work folder. It then runs each step only while state.result is
 * still 0: finishing an interrupted flash, analysis, run conditions, and then either the raw-flash
 * update or the fix-ups, flash and configuration stages. All steps share one RunState, which
 * carries the phase for the progress record, the result code, the reason for the user, the
 * partition directory and the start folder. Every run that opened its start folder ends in EndRun,
 * which releases what the run holds and calls FinishRun to write the final record.
 */
#include "run_sequence.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "analysis.h"
#include "file_service_fixups.h"
#include "fis_recover.h"
#include "flash_restore.h"
#include "flash_write.h"
#include "local_backup.h"
#include "media_database.h"
#include "migration.h"
#include "orva/conf.h"
#include "orva/file.h"
#include "orva/proc.h"
#include "patch_plan.h"
#include "photo_fixup.h"
#include "platform/kernel.h"
#include "raw_flash.h"
#include "reporting.h"
#include "result_codes.h"
#include "run_mtu.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "sys/shell.h"

namespace updt {

namespace {

// Driver log lines name the entry point, as the whole run is main's.
constexpr const char *kMain = "main";
constexpr const char *kPackageArchive = "hda1.tgz";
constexpr const char *kVolumeArchive = "OrvaUpgrade.tar.gz";
constexpr const char *kRebootText = "To perform upgrade task, you have to REBOOT your Dorvex first.";
constexpr const char *kAnotherRunText = "Another update is in progress. Please wait until it has finished.";
constexpr const char *kMediaDbText =
    "The photo and download databases could not be saved for the new firmware, so the update was undone and "
    "nothing was changed.";
constexpr const char *kPhotoFolder = "/var/services/photo/";
// Without a driver buffer, a non-junior model with /initrd must have booted at most this long ago:
// an uptime of 300 passes, 301 asks for a reboot.
constexpr long kMaxUptimeSeconds = 300;

// The banner is kept shifted so that it does not show as plain text in the
// binary; it is shifted back just before it is printed.
constexpr char kBannerShift = 3;
// Built at compile time from the literal: every character but the terminating zero is raised by
// kBannerShift, so the array still ends in zero.
template <size_t N>
struct ScrambledText {
  char bytes[N] = {};
  constexpr explicit ScrambledText(const char (&text)[N]) {
    for (size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<char>(text[i] + kBannerShift);
  }
};
constexpr ScrambledText kBanner("Orva firmware update driver");

void PrintHelp() {
  char banner[sizeof kBanner.bytes];
  // Each byte is lowered by the same shift, except zeros, so the copy stays terminated.
  for (size_t i = 0; i < sizeof banner; ++i) {
    banner[i] = kBanner.bytes[i] == '\0' ? '\0' : static_cast<char>(kBanner.bytes[i] - kBannerShift);
  }
  std::printf("%s\n", banner);
  std::printf("updater [-h][-g][-v vol]\n");
  std::printf(" -g: for group update\n");
  std::printf(" -v: specify an avaible volume for upgrade task.\n");
  std::fflush(stdout);
}

// Copies with snprintf, so text longer than N-1 characters is cut and the target always ends in a
// zero; callers that must not cut check the length first.
template <size_t N>
void CopyCut(char (&target)[N], const char *text) {
  std::snprintf(target, N, "%s", text);
}

std::string InWorkDir(const RunState &state, const char *name) { return std::string(state.szWorkDir) + "/" + name; }

}  // namespace

void RemoveBackup(const RunState &state) {
  // A group update takes no backup: a marked one in its folder belongs to
  // an earlier run that changed the flash, and may hold the only good copy.
  std::string mark = InWorkDir(state, kBackupFolder) + "/" + kEraseStartedMark;
  // A run that took its own backup, or that finds no mark, removes the folder outright.
  if (!state.backupTaken && access(mark.c_str(), F_OK) == 0) {
    orva::sys::LogError("%s(%d): the backup of an earlier run stays in [%s]", kMain, __LINE__,
                        InWorkDir(state, kBackupFolder).c_str());
    return;
  }
  orva::sys::Command cmd("/bin/rm");
  // With -f a missing folder is no error, and the command's result is ignored either way.
  cmd.Arg("-rf").Arg(InWorkDir(state, kBackupFolder));
  orva::sys::LogError("szCmd=[%s]", cmd.c_str());
  (void)UPDTExecute(cmd.c_str());
}

namespace {

void LogReinstallFlag(int line) { orva::sys::LogError("%s(%d): Turn on the reinstall library flag...!!", kMain, line); }

// Steps 1-3 of the flash stage: the partition directory of the layout.
int ReadPartitionDirectory(RunState &state) {
  std::string device = orva::sys::RootPath(state.gszDevMtdPartition);
  int bytes = 0;
  // The first call, with no buffer, only learns how many bytes the directory needs.
  if (ORVAMTDGetPartitionInfo(device.c_str(), nullptr, 0, &bytes) < 0) {
    orva::sys::LogError("%s(%d): fail to get partition info", kMain, __LINE__);
    return kErrReadDirectory;
  }
  // The entries are zero-initialized, as many whole FIS_ENTRY records as fit in that byte count;
  // nothrow new yields null instead of throwing, and the next check turns that into kErrNoMemory.
  state.fisDirectory.reset(new (std::nothrow) FIS_ENTRY[static_cast<size_t>(bytes) / sizeof(FIS_ENTRY)]());
  if (!state.fisDirectory) {
    orva::sys::LogError("%s(%d): malloc fail, errno = %d", kMain, __LINE__, errno);
    state.reason = "there is no memory for the flash partition directory";
    return kErrNoMemory;
  }
  // The second call fills the buffer and returns the number of entries, which bounds every later
  // use of the directory.
  int count = ORVAMTDGetPartitionInfo(device.c_str(), state.fisDirectory.get(), bytes, &bytes);
  if (count < 0) {
    orva::sys::LogError("%s(%d): fail to get partition info", kMain, __LINE__);
    return kErrReadDirectory;
  }
  state.fisEntryCount = count;
  orva::sys::LogError("number of partitions = [%d]", count);
  for (int i = 0; i < count; ++i) {
    const FIS_ENTRY &e = state.fisDirectory[i];
    orva::sys::LogError("[%.*s]  0x%08lX  0x%08lX  0x%08lX\n", FIS_NAME_SIZE, e.name,
                        static_cast<unsigned long>(e.flash_base), static_cast<unsigned long>(e.size),
                        static_cast<unsigned long>(e.data_length));
  }
  return kUpgradeSuccess;
}

// Phase 'P'. 0, or the result code; kErrFlashWrite asks for the roll-back.
int FlashStage(RunState &state) {
  // Progress goes 0, 10, 20, 60 and 100 across the directory read, plan, backup and write, so the
  // record shows where a failure stopped.
  state.phase = 'P';
  (void)UPDTSetProgress(state.phase, 0);
  if (int rc = ReadPartitionDirectory(state); rc != 0) return rc;
  (void)UPDTSetProgress(state.phase, 10);
  if (UPDTInitPatchInfo(state.fisDirectory.get(), state.fisEntryCount) < 0) {
    orva::sys::LogError("%s(%d): fail to initialize patch info ", kMain, __LINE__);
    return kErrPatchPlan;
  }
  (void)UPDTSetProgress(state.phase, 20);
  // A group update takes no backup here, and RollBack leaves its flash alone to match.
  if (!state.fGroupUpdate) {
    if (UPDTBackupOldPartition(state.fisDirectory.get(), state.fisEntryCount) < 0) {
      orva::sys::LogError("%s(%d): fail to backup old patch info ", kMain, __LINE__);
      return kErrBackup;
    }
  }
  (void)UPDTSetProgress(state.phase, 60);
  // Only this failure comes after the flash was written to, so only it returns kErrFlashWrite; the
  // earlier codes are not among those FlashAndConfigure rolls back.
  if (UPDTDoPatch(state.fisDirectory.get(), state.fisEntryCount) < 0) {
    orva::sys::LogError("%s(%d): fail to patch new binaries!!", kMain, __LINE__);
    return kErrFlashWrite;
  }
  LogReinstallFlag(__LINE__);
  (void)UPDTSetProgress(state.phase, 100);
  return kUpgradeSuccess;
}

// Phase 'C' up to the migration. 0, or kErrFtpOrMediaDb or kErrMigration,
// which both ask for the roll-back: the media database's dumps are part of
// what the new firmware needs of the old one.
int ConfigStage(RunState &state) {
  state.phase = 'C';
  (void)UPDTSetProgress(state.phase, 0);
  // A group update skips every configuration step, the migration included.
  if (state.fGroupUpdate) return kUpgradeSuccess;
  const MigrationFlags &flags = state.migration;
  if (flags.fFixPhotoEaDirMode) FixPhotoEaDirMode(orva::sys::RootPath(kPhotoFolder));
  // The database server is started only when some migration flag needs a database.
  if (flags.photoDbMask != 0 || flags.fDropMediaServerDb || flags.fDumpPgsqlDbs) {
    // A failed start is only logged; the result of UpdateMediaDatabase decides the stage.
    if (VRELProcExec("/usr/orva/etc/rc.d/S20pgsql.sh", "start", nullptr, nullptr, nullptr) < 0) {
      orva::sys::LogError("%s: %d: failed to start postgre database.", __FILE_NAME__, __LINE__);
    }
    if (UpdateMediaDatabase() < 0) {
      state.reason = "the photo and download databases could not be saved for the new firmware";
      return kErrFtpOrMediaDb;
    }
  }
  if (UPDTUpdateConfig() == -1) return kErrMigration;
  return kUpgradeSuccess;
}

}  // namespace

void MoveArchiveToVolume(const RunState &state) {
  std::string archive = InWorkDir(state, kPackageArchive);
  // A package without the archive leaves the volume unchanged.
  if (access(archive.c_str(), F_OK) != 0) return;
  orva::sys::Command cmd("/bin/mv");
  cmd.Arg("-f").Arg(archive).Path(std::string(state.szVolume) + "/" + kVolumeArchive);
  if (UPDTExecute(cmd.c_str()) != 0) {
    orva::sys::LogError("%s(%d): mv %s to %s/%s fail.", kMain, __LINE__, kPackageArchive, state.szVolume,
                        kVolumeArchive);
  }
}

namespace {

void MarkCleanShutdown(const RunState &state) {
  // Without an initrd, the root disk (md0 on RAID, else hda1) is mounted at /tmpRoot and the
  // marker goes there; otherwise it goes at /. Neither command's result is checked.
  if (state.fNoInitrd) {
    orva::sys::Command mount("mount");
    mount.Path(ORVAIsSupportRaid() ? "/dev/md0" : "/dev/hda1").Path("/tmpRoot");
    (void)orva::sys::RunShell(mount);
    orva::sys::Command touch("touch");
    touch.Path("/tmpRoot/.NormalShutdown");
    (void)orva::sys::RunShell(touch);
  } else {
    orva::sys::Command touch("touch");
    touch.Path("/.NormalShutdown");
    (void)orva::sys::RunShell(touch);
  }
}

// false when the roll-back failed: the backup then holds the only copy of
// the old partitions.
bool RollBack(RunState &state) {
  // A group update counts as restored without calling UPDTRollBack.
  bool restored = state.fGroupUpdate || UPDTRollBack(state.fisDirectory.get(), state.fisEntryCount) == 0;
  if (!restored) orva::sys::LogError("%s: UPDTRollBack() fail", kMain);
  LogReinstallFlag(__LINE__);
  return restored;
}

// The reason of result, once the run has tried to undo the flash.
void SayWhatWasUndone(RunState &state, int result, bool restored) {
  // A reason set by the failing step is kept; only when none was set is the code's own text used.
  if (state.reason.empty()) state.reason = ResultReason(result);
  if (state.fGroupUpdate) {
    state.reason += "; a group update leaves the flash to the group's own roll-back";
  } else if (restored) {
    state.reason += "; the old firmware was put back";
  } else {
    state.reason += "; the old firmware could not be put back: its partitions are kept in " +
                    InWorkDir(state, kBackupFolder);
  }
}

}  // namespace

Options ParseOptions(RunState &state, int argc, char **argv) {
  optind = 0;  // a fresh scan on every call
  opterr = 0;  // errors are logged here, not printed by getopt
  // The first -h or bad option returns at once, so arguments after it are never looked at.
  for (int opt; (opt = getopt(argc, argv, "hgv:")) != -1;) {
    switch (opt) {
      case 'g':
        state.fGroupUpdate = 1;
        break;
      case 'v':
        // Never cut: a cut name is another folder's.
        if (std::strlen(optarg) >= sizeof state.szVolume) {
          orva::sys::LogError("updater: the volume of -v is longer than %zu characters [%s]\n",
                              sizeof state.szVolume - 1, optarg);
          state.reason = "the volume " + std::string(optarg) + " is longer than the " +
                         std::to_string(sizeof state.szVolume - 1) + " characters a volume may have";
          return Options::kInvalid;
        }
        CopyCut(state.szVolume, optarg);
        break;
      case 'h':
        PrintHelp();
        return Options::kHelpShown;
      default:
        // The option string has no leading ':', so a -v without its argument also arrives here as
        // '?', with optopt set to 'v'.
        if (optopt == 'v') {
          orva::sys::LogError("updater: invalid option for -v [mount_point]\n");
          state.reason = "-v needs a mount point; usage: updater [-h][-g][-v vol]";
        } else {
          orva::sys::LogError("updater: invalid option [%c]\n", optopt);
          state.reason = std::string("unknown option -") + static_cast<char>(optopt) +
                         "; usage: updater [-h][-g][-v vol]";
        }
        return Options::kInvalid;
    }
  }
  return Options::kRun;
}

void ChooseLayout(RunState &state) {
  // The flag is stored as 0 or 1, and ApplyLayout fills the device map and patch table from the
  // chosen layout.
  state.fJunior = ORVAIsJunior() ? 1 : 0;
  ApplyLayout(state, state.fJunior ? kSixPartitionLayout : kEightPartitionLayout);
  orva::sys::LogError(state.fJunior ? "This is junior, gszDevMtdPartition=[%s]"
                                    : "This is not junior, gszDevMtdPartition=[%s]",
                      state.gszDevMtdPartition);
}

void DetectInitrd(RunState &state) {
  // Only ever sets the flag; a present /initrd leaves it as it was.
  if (access(orva::sys::RootPath("/initrd").c_str(), F_OK) != 0) state.fNoInitrd = 1;
}

int OpenStartDir(RunState &state) {
  // Kept open until EndRun returns to it with fchdir; close-on-exec, so commands the run starts do
  // not inherit it.
  state.startDir.Reset(open(".", O_RDONLY | O_CLOEXEC));
  if (state.startDir.get() < 0) {
    orva::sys::LogError("%s(%d): fail to open current directory. errno=%d", kMain, __LINE__, errno);
    return kErrOpenCurrentDir;
  }
  return kUpgradeSuccess;
}

int EnterWorkDir(RunState &state, const char *argv0) {
  // The folder part of the invocation path is used, e.g. "/a/pkg/updater" gives "/a/pkg"; a name
  // without any slash falls back to the volume's update folder.
  std::string dir = argv0 != nullptr ? argv0 : "";
  std::string::size_type slash = dir.rfind('/');
  if (slash != std::string::npos) {
    dir.resize(slash == 0 ? 1 : slash);  // "/updater" lives in "/"
  } else {
    dir = orva::sys::RootPath(state.szVolume) + "/upd@te";
  }
  // A folder that does not fit the run state is refused, never cut.
  if (dir.size() >= sizeof state.szWorkDir) {
    // Set so the shared failure path below logs and reports it as it would a failed chdir.
    errno = ENAMETOOLONG;
  } else {
    CopyCut(state.szWorkDir, dir.c_str());
    if (chdir(state.szWorkDir) == 0) {
      // Every later path (the images, the backup, the archive) is built on
      // the folder's real name: without it the run cannot go on.
      char cwd[sizeof state.szWorkDir];
      if (getcwd(cwd, sizeof cwd) == nullptr) {
        int error = errno;
        orva::sys::LogError("%s(%d): fail to get the work folder, errno = %d", kMain, __LINE__, error);
        state.reason = "the real name of the package folder " + dir + " cannot be had (" + std::strerror(error) + ")";
        return kErrChdirWorkDir;
      }
      // The given name is replaced by the resolved one, e.g. "/a/pkg/./updater" ends as "/a/pkg".
      CopyCut(state.szWorkDir, cwd);
      (void)UPDTSetProgress(state.phase, 10);
      return kUpgradeSuccess;
    }
  }
  int error = errno;
  orva::sys::LogError("%s(%d): fail to chdir, errno = %d", kMain, __LINE__, error);
  state.reason = "it cannot enter the package folder " + dir + " (" + std::strerror(error) + ")";
  return kErrChdirWorkDir;
}

int ReserveFlashBuffer(RunState &state) {
  // Runs once per run: the flag is set before the reservation, so a second call returns at once
  // and EndRun releases the buffer even after a failed reservation.
  if (state.flashBufferReserved) return kUpgradeSuccess;
  // The MTU is lowered even if the buffer then fails; FinishRun restores it on every end.
  LowerMtuForFlash(state);
  state.flashBufferReserved = true;
  if (orva::platform::FlashDriverBuffer(1) != 0) {
    int error = errno;
    orva::sys::LogError("%s(%d): fail to malloc mtd driver buffer, error = %d", kMain, __LINE__, error);
    // ENOSYS, a kernel without the call, is logged but lets the run go on; any other error stops
    // it.
    if (error != ENOSYS) return kErrDriverBuffer;
  }
  return kUpgradeSuccess;
}

int CheckRunConditions(RunState &state) {
  // With a driver buffer, the uptime is not checked at all.
  if (state.fMtdDriverBuffer) return ReserveFlashBuffer(state);
  if (state.fJunior || state.fNoInitrd) return kUpgradeSuccess;
  long uptime = 0;
  // An uptime that cannot be read asks for a reboot just as a long one does.
  if (orva::platform::UptimeSeconds(&uptime) != 0 || uptime > kMaxUptimeSeconds) {
    (void)UPDTSetMessage("extramsg", kRebootText);
    return kErrReboot;
  }
  return kUpgradeSuccess;
}

int PreFlashFixups(RunState &state) {
  const MigrationFlags &flags = state.migration;
  // Each flag runs its own step. Only the partition directory repair and the FTP port range can
  // stop the run; the other steps' results are ignored.
  if (flags.fRecoverFisDir && RecoverFISDirTable_470QPlus_V284(state) < 0) {
    state.reason = "the boot loader's partition directory could not be repaired";
    return kErrFlashWrite;
  }
  if (flags.fLimitFtpPortRange && UpdateFTPPassivePortRange() < 0) return kErrFtpOrMediaDb;
  if (flags.fUpdateRsyncdConf) {
    (void)UpdateRsyncdConf();
    // The secrets file gets mode 0640 and owner uid 0, group 25; neither call's result is checked.
    std::string secrets = orva::sys::RootPath("/etc/rsyncd.secrets");
    (void)chmod(secrets.c_str(), 0640);
    (void)chown(secrets.c_str(), 0, 25);
  }
  if (flags.fUpdateRsyncdSecrets) (void)CheckAndUpdateRsyncdSecrets();
  if (flags.fUpdateSmmspGroup) CheckAndUpdateSmmspGroup();
  if (flags.fMigrateLocalBackup) UpdateLocalBackupConf();
  return kUpgradeSuccess;
}

int FlashAndConfigure(RunState &state) {
  int result = FlashStage(state);
  if (result == kUpgradeSuccess) result = ConfigStage(state);
  // On success the phase turns 'R', then the archive moves to the volume, the shutdown marker is
  // written and the backup is removed, in that order.
  if (result == kUpgradeSuccess) {
    (void)UPDTSetProgress(state.phase, 100);
    MoveArchiveToVolume(state);
    MarkCleanShutdown(state);
    state.phase = 'R';
    (void)UPDTSetProgress(state.phase, 0);
    const char *done = "Congratulation!! The update has been completed!!";
    orva::sys::LogError("%s", done);
    UPDTLogWrite(done);
    RemoveBackup(state);
  } else if (result == kErrFlashWrite || result == kErrMigration || result == kErrFtpOrMediaDb) {
    // 21 here is the media database step of the configuration stage.
    bool restored = RollBack(state);
    // When the roll-back failed, the backup is kept, because it holds the only copy of the old
    // partitions.
    if (restored) {
      RemoveBackup(state);
      if (result == kErrFtpOrMediaDb) (void)UPDTSetMessage("extramsg", kMediaDbText);
    } else {
      orva::sys::LogError("%s(%d): the old partitions stay in [%s]", kMain, __LINE__,
                          InWorkDir(state, kBackupFolder).c_str());
    }
    SayWhatWasUndone(state, result, restored);
  }
  return result;
}

int EndRun(RunState &state) {
  // Released when either the option asked for the buffer or ReserveFlashBuffer reserved it; a
  // failed release is only logged.
  if ((state.fMtdDriverBuffer || state.flashBufferReserved) && orva::platform::FlashDriverBuffer(0) != 0) {
    orva::sys::LogError("%s(%d): fail to free mtd driver buffer, error = %d", kMain, __LINE__, errno);
  }
  state.fisDirectory.reset();
  // A failed return overwrites any result, so even a successful run then ends with
  // kErrReturnToStartDir.
  if (fchdir(state.startDir.get()) != 0) state.result = kErrReturnToStartDir;
  state.startDir.Reset();
  return FinishRun(state);
}

int FinishRun(RunState &state) {
  if (state.result != kUpgradeSuccess) {
    char text[64];
    // 64 bytes hold the fixed text with any int result.
    std::snprintf(text, sizeof text, "Failed to accomplish the update! (errno = %d)", state.result);
    orva::sys::LogError("%s", text);
    UPDTLogWrite(text);
  }
  // Runs on every end, failures included, so the MTU lowered for the flash is always put back.
  RestoreMtu(state);
  (void)UPDTSetProgress(state.phase, -state.result);
  if (state.result != kUpgradeSuccess) SayWhy(state.result, state.reason.empty() ? nullptr : state.reason.c_str());
  return state.result;
}

int TakeRunLock(RunState &state, RunLock &lock) {
  switch (lock.Take()) {
    case RunLock::Outcome::kHeld:
      return kUpgradeSuccess;
    case RunLock::Outcome::kBusy:
      orva::sys::LogError("%s(%d): another update is running ([%s] is held): this one stops", kMain, __LINE__,
                          kRunLockPath);
      (void)UPDTSetMessage("extramsg", kAnotherRunText);
      state.reason = "another update is running";
      return kErrAnotherRun;
    case RunLock::Outcome::kUnavailable:
      break;
  }
  // Not "another update": whoever reads this must be able to mend it.
  std::string trouble = RunLockTrouble(lock.error());
  orva::sys::LogError("%s(%d): cannot take the run lock [%s]: %s, errno = %d", kMain, __LINE__, kRunLockPath,
                      trouble.c_str(), lock.error());
  (void)UPDTSetMessage("extramsg", ("The update cannot start: " + trouble + ".").c_str());
  state.reason = "the run lock cannot be taken: " + trouble;
  // Busy and unavailable return the same code; only the log line, the message and the reason tell
  // them apart.
  return kErrAnotherRun;
}

int UpdaterMain(RunState &state, int argc, char **argv) {
  NoteStandardError();
  // A relative system root is made absolute before the run changes folder.
  (void)orva::sys::Root();
  // Before the first progress record: what a running update reports and
  // what it flashes are its own until it exits.
  RunLock lock;
  // A refused run writes no progress record and skips FinishRun, so the record of the run holding
  // the lock is left alone.
  if (int refused = TakeRunLock(state, lock); refused != kUpgradeSuccess) {
    SayWhy(refused, state.reason.c_str());
    return refused;
  }
  orva::sys::LogError("%s(%d): Start of the updater...", kMain, __LINE__);
  state.phase = 'A';
  (void)UPDTSetProgress(state.phase, 0);
  UPDTLogTrim();
  UPDTLogWrite("Start of the update...");
  // The default volume is set before parsing so that -v replaces it.
  CopyCut(state.szVolume, "/volume1");

  switch (ParseOptions(state, argc, argv)) {
    case Options::kHelpShown:
      // After -h the status is 0, and the only progress record is phase 'A' at 0.
      return 0;
    case Options::kInvalid:
      SayWhy(-1, state.reason.c_str());
      return -1;
    case Options::kRun:
      break;
  }
  ChooseLayout(state);
  DetectInitrd(state);
  // Goes to FinishRun rather than EndRun, since there is no start folder to return to.
  if ((state.result = OpenStartDir(state)) != kUpgradeSuccess) return FinishRun(state);

  // Each step runs only while the result is still 0.
  state.result = EnterWorkDir(state, argc > 0 ? argv[0] : nullptr);
  // Whatever the package, a flash left part-way by an earlier run comes
  // back whole first.
  if (state.result == kUpgradeSuccess) state.result = UPDTFinishInterruptedUpdate(state);
  if (state.result == kUpgradeSuccess && !state.fGroupUpdate) {
    // A group update skips the analysis.
    state.result = ErrUPDTIAnalyze(state);
    if (state.result != kUpgradeSuccess) {
      orva::sys::LogError("%s(%d): fail to analyze, error = %d", kMain, __LINE__, state.result);
    }
  }
  if (state.result == kUpgradeSuccess) {
    (void)UPDTSetProgress(state.phase, 100);
    state.result = CheckRunConditions(state);
  }
  if (state.result == kUpgradeSuccess) {
    // A raw-flash package goes through UPDTMSysUpdate, which updates the phase itself, and skips
    // the fix-ups and FlashAndConfigure.
    if (UPDTIsRawFlash()) {
      state.result = UPDTMSysUpdate(&state.phase);
    } else {
      state.result = PreFlashFixups(state);
      if (state.result == kUpgradeSuccess) state.result = FlashAndConfigure(state);
    }
  }
  return EndRun(state);
}

}  // namespace updt
