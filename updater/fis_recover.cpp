/*
 * Rewrites the boot loader's directory device with a fixed six-entry image and rolls back to a
 * saved copy when that cannot be made to stick. One constant table feeds both the encoder and the
 * read-back check, so the bytes written and the entries expected always agree. The entry point
 * unlocks the device and saves it first. It then runs up to three erase, write and verify rounds,
 * restores the saved copy if none verifies, and relocks the device. Nothing is erased until the
 * save has succeeded.
 */
#include "fis_recover.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "flash_write.h"
#include "orva/err.h"
#include "patch_plan.h"
#include "platform/device_node.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/write_all.h"

namespace updt {

namespace {

// Tag printed in every log line here, and the name handed to the save and restore helpers.
constexpr const char *kFunction = "RecoverFISDirTable_470QPlus_V284";
constexpr int kRepairAttempts = 3;

struct KnownGoodEntry {
  const char *name;
  uint32_t flashBase;
  uint32_t size;
  uint32_t dataLength;
};
// The last row describes the directory itself: its data length 0x600 is the 1536 bytes of the six
// encoded entries.
constexpr KnownGoodEntry kKnownGood[kKnownGoodEntries] = {
    {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
    {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},          {"vendor", 0xFFED0000, 0x10000, 0x10000},
    {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000}, {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
};

// Starts from a zeroed entry, so entry point, checksums and reserved bytes are zero. The size-1
// copy leaves the name NUL-terminated. The verify step compares whole structs with memcmp, so
// every field must come out the same on each call.
FIS_ENTRY KnownGoodEntryAt(size_t i) {
  FIS_ENTRY entry{};
  std::strncpy(entry.name, kKnownGood[i].name, sizeof entry.name - 1);
  entry.flash_base = kKnownGood[i].flashBase;
  entry.mem_base = kKnownGood[i].flashBase;
  entry.size = kKnownGood[i].size;
  entry.data_length = kKnownGood[i].dataLength;
  return entry;
}

// 0, or -1 after its log line and last error.
int WriteImage(const std::string &device, const char *shown) {
  orva::platform::DeviceNode node;
  // The open failure returns before anything is written, so the device keeps its erased state for
  // the next attempt.
  if (node.Open(device, O_WRONLY) != 0) {
    orva::sys::LogError("%s:%d(%s) open(%s) fail", __FILE_NAME__, __LINE__, kFunction, shown);
    VRELErrSetCode(ERR_OPEN_FAILED);
    return -1;
  }
  // Only the 1536-byte image is written; the rest of the freshly erased device is left as the
  // erase left it.
  const std::array<unsigned char, kKnownGoodBytes> image = KnownGoodFisDirectory();
  auto write = [&node](const unsigned char *data, size_t length) { return node.Write(data, length); };
  // Close runs only after a full write, and a failing close is treated as a failed write.
  if (!orva::sys::WriteAll(write, image.data(), image.size()) || node.Close() != 0) {
    orva::sys::LogError("%s:%d(%s) write(%s) fail", __FILE_NAME__, __LINE__, kFunction, shown);
    VRELErrSetCode(ERR_READ_FAILED);  // the code the appliance's callers know for this failure
    return -1;
  }
  return 0;
}

// A flash write can fail without an error: the directory must read back as
// exactly the six known-good entries.
int VerifyImage(const std::string &device, const char *shown) {
  FIS_ENTRY entries[kKnownGoodEntries] = {};
  int bytes = 0;
  // The buffer holds exactly six entries, and the count must be exactly six before any entry is
  // compared.
  int count = ORVAMTDGetPartitionInfo(device.c_str(), entries, sizeof entries, &bytes);
  bool same = count == static_cast<int>(kKnownGoodEntries);
  for (size_t i = 0; same && i < kKnownGoodEntries; ++i) {
    FIS_ENTRY expected = KnownGoodEntryAt(i);
    same = std::memcmp(&entries[i], &expected, sizeof expected) == 0;
  }
  if (!same) {
    orva::sys::LogError("%s:%d(%s) verify(%s) fail", __FILE_NAME__, __LINE__, kFunction, shown);
    VRELErrSetCode(ERR_BAD_DATA);
    return -1;
  }
  return 0;
}

// The saved directory is of no use once the device holds a good one again.
void DropSavedCopy(const std::string &copy) {
  (void)unlink(copy.c_str());
  (void)unlink((BackupFolderPath() + "/" + kEraseStartedMark).c_str());
  (void)rmdir(BackupFolderPath().c_str());
}

}  // namespace

// Entry i is encoded into bytes i*FIS_ENTRY_SIZE onward, e.g. "rd.gz" (i = 2) fills bytes 512 to
// 767.
std::array<unsigned char, kKnownGoodBytes> KnownGoodFisDirectory() {
  std::array<unsigned char, kKnownGoodBytes> image{};
  for (size_t i = 0; i < kKnownGoodEntries; ++i) {
    FIS_ENTRY entry = KnownGoodEntryAt(i);
    ORVAFISEntryEncode(&entry, image.data() + i * FIS_ENTRY_SIZE);
  }
  return image;
}

int RecoverFISDirTable_470QPlus_V284(const RunState &state) {
  const char *shown = state.gszDevMtdPartition;
  // The configured path appears in the logs; the root-resolved path is what is actually opened.
  const std::string device = orva::sys::RootPath(shown);
  // Stays -1 when the unlock or the save fails, and becomes 0 only through a passing read-back.
  int result = -1;
  if (ORVAMTDUnlockPartition(device.c_str()) != 0) {
    orva::sys::LogError("%s:%d(%s) ORVAMTDUnlockPartition(%s) fail", __FILE_NAME__, __LINE__, kFunction, shown);
  } else if (!SavePartition(kFunction, device, kDirectoryPartition)) {
    // Nothing is erased without a copy to bring back.
    orva::sys::LogError("%s:%d(%s) fail to save [%s]", __FILE_NAME__, __LINE__, kFunction, shown);
  } else {
    // Stops at the first round whose read-back passes; a failed erase or write just moves on to
    // the next round.
    for (int attempt = 0; attempt < kRepairAttempts && result != 0; ++attempt) {
      // The attempt number is logged from zero, so three rounds show [0/3], [1/3] and [2/3].
      orva::sys::LogError("%s:%d(%s) Try to Repair MTD Partition(%s), [%d/%d]...", __FILE_NAME__, __LINE__, kFunction,
                          shown, attempt, kRepairAttempts);
      if (ORVAMTDErasePartition(device.c_str()) != 0) {
        orva::sys::LogError("%s:%d(%s) ORVAMTDErasePartition(%s) fail", __FILE_NAME__, __LINE__, kFunction, shown);
      } else if (WriteImage(device, shown) == 0) {
        result = VerifyImage(device, shown);
      }
    }
    std::string copy = BackupFile(kDirectoryPartition);
    // The else branch also runs after a successful restore. In both cases the device holds a whole
    // directory again, old or new, so the copy is only kept when the restore fails.
    if (result != 0 && !RestorePartition(kFunction, shown, device, copy)) {
      orva::sys::LogError("%s:%d(%s) the old directory stays in [%s]", __FILE_NAME__, __LINE__, kFunction,
                          copy.c_str());
    } else {
      DropSavedCopy(copy);
    }
  }
  // Locked again whatever happened; there is nothing more to do if it fails.
  (void)ORVAMTDLockPartition(device.c_str());
  return result;
}

}  // namespace updt
