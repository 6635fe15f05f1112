#include "analysis.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "flash_write.h"
#include "orva/file.h"
#include "reporting.h"
#include "result_codes.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sysvol.h"

namespace updt {

namespace {

constexpr const char *kAnalyze = "ErrUPDTIAnalyze";
constexpr const char *kWholeSystem = "ErrUPDTIAnalyze_WholeSystem";

// Package files, relative to the work directory.
constexpr const char *kPackageVersion = "VERSION";
constexpr const char *kUpdateList = "UPDATELIST";
constexpr const char *kDependency = "DEPENDENCY";

constexpr const char *kInstalledVersion = "/etc.defaults/VERSION";
constexpr const char *kFactoryInfo = "/etc.defaults/orvainfo.conf";
constexpr const char *kWriteable = "/writeable";

constexpr const char *kModelKey = "unique";
constexpr const char *kExtractSizeKey = "extractsize";
constexpr const char *kDefaultFsKey = "defaultfs";
constexpr const char *kDefaultFs = "reiserfs";
constexpr const char *kRoomText =
    "System volume is insufficient to extract upgrade patch, please backup all files and restore to factory "
    "default.";

// Characters of each value that take part in the analysis.
constexpr size_t kModelKept = 32;
constexpr size_t kExtractSizeKept = 127;
constexpr size_t kDefaultFsKept = 79;

// The installation whose boot directory shipped damaged.
constexpr const char *kDamagedDirectoryModel = "pelmora_powerpc_470q+_1hd";
// Installed firmware whose model ids predate the model rule: major 1 up to this build.
constexpr int kLastBuildWithoutModelRule = 42;
// Installations older than this kept their settings on a separate "/writeable".
constexpr int kLastBuildWithWriteable = 261;
constexpr const char *kWriteableModels[] = {"tolvane_ixp420_1hd", "pelmora_ixp420_1hd", "pelmora_powerpc_470q+_1hd",
                                            "tolvane_powerpc_1hd"};
constexpr unsigned long long kMiB = 1024 * 1024;

// The four version values, in the order they are read.
struct VersionKey {
  const char *key;
  size_t kept;
  const char *installedMissing;
  const char *packageMissing;
};
constexpr VersionKey kVersionKeys[] = {
    {"majorversion", 4, "fail to read major version", "fail to read new major version"},
    {"minorversion", 4, "fail to read minor version", "fail to read new minor version"},
    {"buildphase", 16, "fail to read buildphase", "fail to read new build phase"},
    {"buildnumber", 8, "fail to read buildnumber", "fail to read new build number"},
};
enum { kMajor, kMinor, kPhase, kBuild, kVersionKeyCount };

// One side of the comparison: the texts as read and the numbers taken from them.
struct Version {
  std::string model;
  std::string text[kVersionKeyCount];
  int major = 0;
  int minor = 0;
  int phase = 0;  // the number of the build phase text ("alpha2" gives 0)
  int build = 0;
};

// The pre-release stage of a build phase without a number.
struct PreRelease {
  int level = 0;  // alpha 1, beta 2, rc 3, anything else 0
  int subLevel = 0;
};

// A regular file that its owner may read, with content.
bool IsUsablePackageFile(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 && (st.st_mode & (S_IFMT | S_IRUSR)) == (S_IFREG | S_IRUSR) && st.st_size > 0;
}

// The value of key cut to `kept` characters, or nothing when the file has none.
std::optional<std::string> ReadValue(const std::string &path, const char *key, size_t kept) {
  int needed = VRELFileGetKeyValue(path.c_str(), key, nullptr, 0, 0);
  if (needed <= 0) return std::nullopt;
  std::string value(static_cast<size_t>(needed), '\0');
  if (VRELFileGetKeyValue(path.c_str(), key, value.data(), needed, 0) <= 0) return std::nullopt;
  value.resize(std::min(std::strlen(value.c_str()), kept));
  return value;
}

// The leading signed decimal number of text, as atoi reads it; 0 when there is none.
long long LeadingNumber(const char *text) {
  errno = 0;
  long long value = std::strtoll(text, nullptr, 10);
  return errno == ERANGE ? (value < 0 ? LLONG_MIN : LLONG_MAX) : value;
}

int LeadingInt(const std::string &text) {
  return static_cast<int>(std::clamp<long long>(LeadingNumber(text.c_str()), INT_MIN, INT_MAX));
}

PreRelease PreReleaseOf(const std::string &phase) {
  static constexpr struct {
    const char *prefix;
    int level;
  } kLevels[] = {{"alpha", 1}, {"beta", 2}, {"rc", 3}};
  for (const auto &l : kLevels) {
    size_t n = std::strlen(l.prefix);
    if (strncasecmp(phase.c_str(), l.prefix, n) == 0) return {l.level, LeadingInt(phase.substr(n))};
  }
  return {};
}

// Reads the four version values of path after its model id; 0 or failCode
// after the line that names the first missing value.
int ReadVersion(const std::string &path, bool installed, int failCode, Version *v) {
  for (int i = 0; i < kVersionKeyCount; ++i) {
    const VersionKey &k = kVersionKeys[i];
    std::optional<std::string> text = ReadValue(path, k.key, k.kept);
    if (!text) {
      orva::sys::LogError("%s(%d): %s", kWholeSystem, __LINE__, installed ? k.installedMissing : k.packageMissing);
      return failCode;
    }
    v->text[i] = *text;
  }
  v->major = LeadingInt(v->text[kMajor]);
  v->minor = LeadingInt(v->text[kMinor]);
  v->phase = LeadingInt(v->text[kPhase]);
  v->build = LeadingInt(v->text[kBuild]);
  return kUpgradeSuccess;
}

enum class Order { kNewer, kNewerPreRelease };

// Is the package newer than the installed system? 0 (with how) or kErrPatch
// or kErrVersion.
int CompareVersions(const Version &org, const Version &pkg, Order *order) {
  *order = Order::kNewer;
  if (org.major != 2 || pkg.major != 2) {
    orva::sys::LogError("%s(%d): orgMajorVersion=%d, newMajorVersion=%d", kWholeSystem, __LINE__, org.major,
                        pkg.major);
    return kErrPatch;
  }
  if (org.minor != pkg.minor) {
    orva::sys::LogError("%s(%d): orgMinor=%d, newMinor=%d", kWholeSystem, __LINE__, org.minor, pkg.minor);
    return kErrVersion;
  }
  // Build numbers count within one phase only.
  if (pkg.phase > org.phase) return kUpgradeSuccess;
  if (pkg.phase < org.phase) return kErrVersion;
  if (org.phase == 0) {
    PreRelease orgLevel = PreReleaseOf(org.text[kPhase]);
    PreRelease pkgLevel = PreReleaseOf(pkg.text[kPhase]);
    if (orgLevel.level == 0 || pkgLevel.level == 0 || orgLevel.level > pkgLevel.level) {
      orva::sys::LogError("%s(%d): orgDevLvl = %d, newDevLvl=%d", kWholeSystem, __LINE__, orgLevel.level,
                          pkgLevel.level);
      return kErrVersion;
    }
    if (pkgLevel.level > orgLevel.level) {
      *order = Order::kNewerPreRelease;
      return kUpgradeSuccess;
    }
    if (orgLevel.subLevel > pkgLevel.subLevel) {
      orva::sys::LogError("%s(%d): orgSubLvl = %d, newSubLvl=%d", kWholeSystem, __LINE__, orgLevel.subLevel,
                          pkgLevel.subLevel);
      return kErrVersion;
    }
  }
  if (pkg.build <= org.build) {
    orva::sys::LogError("%s(%d): orgBuildNumber = %d, newBuildNumber=%d", kWholeSystem, __LINE__, org.build,
                        pkg.build);
    return kErrVersion;
  }
  return kUpgradeSuccess;
}

// Refuses a package made for another model; installed firmware older than
// major 1 build 43 had no reliable model id.
int CheckModel(const Version &org, const Version &pkg) {
  if (org.major < 1 || (org.major == 1 && org.build <= kLastBuildWithoutModelRule)) return kUpgradeSuccess;
  if (org.model.empty() || pkg.model.empty() || strncasecmp(org.model.c_str(), pkg.model.c_str(), kModelKept) != 0) {
    orva::sys::LogError("%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kWholeSystem, __LINE__,
                        org.model.c_str(), pkg.model.c_str());
    return kErrCompany;
  }
  return kUpgradeSuccess;
}

bool DirectoryOpens(const std::string &path) {
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  (void)closedir(dir);
  return true;
}

// The system information file must name its file system; an old writable
// layout may lack it.
int EnsureDefaultFs() {
  if (ReadValue(orva::sys::RootPath(SZF_ORVA_INFO), kDefaultFsKey, kDefaultFsKept)) return kUpgradeSuccess;
  orva::sys::LogError("%s:%d(%s): can not get [%s] in [%s]", __FILE_NAME__, __LINE__, kWholeSystem, kDefaultFsKey,
                      SZF_ORVA_INFO);
  std::optional<std::string> value = ReadValue(orva::sys::RootPath(kFactoryInfo), kDefaultFsKey, kDefaultFsKept);
  if (!value) {
    orva::sys::LogError("%s:%d(%s): can not get [%s] in [%s]", __FILE_NAME__, __LINE__, kWholeSystem,
                        kDefaultFsKey, kFactoryInfo);
    value = kDefaultFs;
  }
  // Under the file's own lock: the appliance's other programs write it too.
  if (ORVAINFOSetKeyValue(kDefaultFsKey, value->c_str()) != 0) {
    orva::sys::LogError("%s:%d(%s): can not set [%s=%s] to %s", __FILE_NAME__, __LINE__, kWholeSystem,
                        kDefaultFsKey, value->c_str(), SZF_ORVA_INFO);
    return kErrDefaultFs;
  }
  return kUpgradeSuccess;
}

// Old installations on a separate writable volume: mark the migration,
// repair "defaultfs", and refuse when that volume is full.
int PrepareWriteable(RunState &state, const Version &org, const Version &pkg, bool forced) {
  bool old = forced || (org.major == 2 && org.minor == 0 && org.build <= kLastBuildWithWriteable);
  if (!old) return kUpgradeSuccess;
  bool listed = std::any_of(std::begin(kWriteableModels), std::end(kWriteableModels),
                            [&](const char *model) { return strcasecmp(pkg.model.c_str(), model) == 0; });
  std::string writeable = orva::sys::RootPath(kWriteable);
  if (!listed || !DirectoryOpens(writeable)) return kUpgradeSuccess;
  state.migration.fMigrateWriteable = 1;
  if (int rc = EnsureDefaultFs(); rc != kUpgradeSuccess) return rc;
  struct statvfs fs {};
  if (statvfs(writeable.c_str(), &fs) == 0) {
    unsigned long long freeMiB = static_cast<unsigned long long>(fs.f_bavail) * fs.f_bsize / kMiB;
    if (freeMiB <= 1) {
      orva::sys::LogError("%s(%d): [%s] has %llu MiB free", kWholeSystem, __LINE__, kWriteable, freeMiB);
      return kErrNoMemory;
    }
  }
  return kUpgradeSuccess;
}

// Flags decided by the installation itself rather than the version table.
void SetInstallationFlags(RunState &state, const Version &org) {
  bool v20 = org.major == 2 && org.minor == 0;
  if (v20 && org.phase == 3 && org.build == 284 && state.fJunior &&
      strncasecmp(org.model.c_str(), kDamagedDirectoryModel, kModelKept) == 0) {
    state.migration.fRecoverFisDir = 1;
  }
  // Firmware up to 3.350 has no flash driver buffer to reserve.
  if (v20 && (org.phase <= 2 || (org.phase == 3 && org.build <= 350))) state.fMtdDriverBuffer = 0;
}

// The package needs its room beside the backups that earlier runs left
// and that this run keeps.
long long NeededKiB(long long extractKiB) {
  long long kept = KeptBackupKiB();
  if (kept == 0) return extractKiB;
  orva::sys::LogError("%s(%d): earlier backups take %lld KiB", kWholeSystem, __LINE__, kept);
  return extractKiB > LLONG_MAX - kept ? LLONG_MAX : extractKiB + kept;
}

}  // namespace

int ErrUPDTIAnalyze(RunState &state) {
  if (IsUsablePackageFile(kUpdateList)) {
    if (!IsUsablePackageFile(kDependency)) {
      orva::sys::LogError("%s(%d)", kAnalyze, __LINE__);
      return kErrPatch;
    }
    return ErrUPDTIAnalyze_SmallPatch();
  }
  return ErrUPDTIAnalyze_WholeSystem(state);
}

int ErrUPDTIAnalyze_SmallPatch() { return kErrReadVersion; }

int ErrUPDTIAnalyze_WholeSystem(RunState &state) {
  if (!IsUsablePackageFile(kPackageVersion)) {
    orva::sys::LogError("%s(%d): the file [%s]", kWholeSystem, __LINE__, kPackageVersion);
    return kErrReadPatchVersion;
  }
  Version org;
  Version pkg;
  std::optional<std::string> model = ReadValue(orva::sys::RootPath(kFactoryInfo), kModelKey, kModelKept);
  if (!model) return kErrReadModel;
  org.model = *model;
  if (int rc = ReadVersion(orva::sys::RootPath(kInstalledVersion), true, kErrReadVersion, &org); rc != 0) return rc;
  if (org.major == 0 || org.build == 0) {
    orva::sys::LogError("%s(%d): buildnumber or major version == 0", kWholeSystem, __LINE__);
    return kErrReadVersion;
  }
  if (!(model = ReadValue(kPackageVersion, kModelKey, kModelKept))) return kErrReadPatchModel;
  pkg.model = *model;
  if (int rc = ReadVersion(kPackageVersion, false, kErrReadPatchVersion, &pkg); rc != 0) return rc;
  std::optional<std::string> extractSize = ReadValue(kPackageVersion, kExtractSizeKey, kExtractSizeKept);
  if (!extractSize) {
    orva::sys::LogError("%s(%d): fail to get patch size", kWholeSystem, __LINE__);
    return kErrReadPatchVersion;
  }
  if (pkg.major == 0 || pkg.build == 0) {
    orva::sys::LogError("%s(%d): buildnumber or major version == 0", kWholeSystem, __LINE__);
    return kErrReadPatchVersion;
  }

  // Firmware 1 of these models cannot be compared with 2: the move is forced.
  bool forced = strncasecmp(org.model.c_str(), "fia", 3) == 0 && org.major == 1 && pkg.major == 2;
  Order order = Order::kNewer;
  if (forced) {
    orva::sys::LogError("%s(%d): Skip OS build version checking...", kWholeSystem, __LINE__);
  } else if (int rc = CompareVersions(org, pkg, &order); rc != kUpgradeSuccess) {
    return rc;
  }
  if (int rc = CheckModel(org, pkg); rc != kUpgradeSuccess) return rc;
  // A newer pre-release stage is taken as it is, once it is for this model.
  if (order == Order::kNewerPreRelease) return kUpgradeSuccess;

  if (int rc = PrepareWriteable(state, org, pkg, forced); rc != kUpgradeSuccess) return rc;
  SetInstallationFlags(state, org);
  if (!UPDTIsSysPartSufficient(NeededKiB(LeadingNumber(extractSize->c_str())))) {
    (void)UPDTSetMessage("extramsg", kRoomText);
    return kErrNoMemory;
  }
  if (!state.fNoInitrd) UPDTSetMigrationFlags(state.migration, org.major, org.minor, org.phase, org.build, forced);

  char line[256];
  std::snprintf(line, sizeof line, "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s",
                org.text[kMajor].c_str(), org.text[kMinor].c_str(), org.text[kPhase].c_str(),
                org.text[kBuild].c_str(), pkg.text[kMajor].c_str(), pkg.text[kMinor].c_str(),
                pkg.text[kPhase].c_str(), pkg.text[kBuild].c_str());
  UPDTLogWrite(line);
  return kUpgradeSuccess;
}

void UPDTSetMigrationFlags(MigrationFlags &f, int major, int minor, int phase, int build, int forced) {
  const bool v20 = major == 2 && minor == 0;
  const bool always = forced == 1;
  auto set = [](int &flag, bool when) {
    if (when) flag = 1;
  };
  set(f.fRemoveAtalkRc, always || (v20 && (phase == 0 || (phase == 1 && build <= 107))));
  set(f.fRemovePapdConf, always || (v20 && (phase <= 2 || (phase == 3 && build <= 210))));
  set(f.fFixFtpAccounts, always || (v20 && (phase <= 2 || (phase == 3 && build <= 229))));
  set(f.fRemoveProfile, always || (v20 && build <= 250));
  set(f.fRemoveJumboFrameRc, always || (v20 && build <= 251));
  set(f.fRemapMtuValue, v20 && (phase <= 2 || (phase == 3 && build <= 308)));
  set(f.fLimitFtpPortRange, v20 && build <= 659);
  if (v20 && build >= 401 && build <= 424) f.photoDbMask |= kPhotoDbAlter;
  if (v20 && build >= 401 && build <= 481) f.photoDbMask |= kPhotoDbVideoTables;
  set(f.fDropMediaServerDb, v20 && build <= 620);
  set(f.fDumpPgsqlDbs, v20 && build <= 537);
  set(f.fUpdateRsyncdConf, v20 && build <= 483);
  set(f.fMoveMtuToEth0, v20 && build <= 547);
  set(f.fUpdateRsyncdSecrets, v20 && build <= 552);
  set(f.fUpdateSmmspGroup, v20 && build <= 555);
  set(f.fMigrateLocalBackup, v20 && build <= 681);
  set(f.fFixPhotoEaDirMode, v20 && build <= 702);
}

}  // namespace updt
