#include "flash_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/big_endian.h"
#include "support/flash_fixture.h"
#include "support/flash_stage_box.h"
#include "support/syscall_faults.h"
#include "patch_plan.h"
#include "platform/sim_state.h"
#include "reporting.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::ReadFile;
using orva::test::WriteFile;
using orva::test::kBlock;
using orva::test::Partition;

using Box = orva::test::FlashStageBox;

// Partition bytes as they should read after writing image.
std::string Written(const std::string &image, uint32_t size) { return image + std::string(size - image.size(), '\xFF'); }

class FlashWrite : public ::testing::Test, public Box {};

TEST_F(FlashWrite, CopyAndVerifyRefuseEmptyRequestsQuietly) {
  WriteFile(Pkg() + "/img", "abc");
  std::string img = Pkg() + "/img";
  std::string dev = Dev(1);
  EXPECT_EQ(updt::UPDTCopyFile(nullptr, dev.c_str(), 3, 16), -1);
  EXPECT_EQ(updt::UPDTCopyFile(img.c_str(), nullptr, 3, 16), -1);
  EXPECT_EQ(updt::UPDTCopyFile(img.c_str(), dev.c_str(), 0, 16), -1);
  EXPECT_EQ(updt::UPDTCopyFile(img.c_str(), dev.c_str(), 3, 0), -1);
  EXPECT_EQ(updt::UPDTVerifyFile(nullptr, dev.c_str(), 3, 16), -1);
  EXPECT_EQ(updt::UPDTVerifyFile(img.c_str(), nullptr, 3, 16), -1);
  EXPECT_EQ(updt::UPDTVerifyFile(img.c_str(), dev.c_str(), 0, 16), -1);
  EXPECT_EQ(updt::UPDTVerifyFile(img.c_str(), dev.c_str(), 3, 0), -1);
  EXPECT_EQ(Messages(), "");
  EXPECT_EQ(ReadFile(dev), Old(1));
}

TEST_F(FlashWrite, CopyWritesTheWholeSourceThroughFlashRules) {
  ASSERT_EQ(ORVAMTDUnlockPartition(Dev(1).c_str()), 0);
  ASSERT_EQ(ORVAMTDErasePartition(Dev(1).c_str()), 0);
  std::string image = Image("zImage", 0x2801, 'a');
  std::string src = Pkg() + "/zImage";
  // The length only feeds the log line: all of the source is written.
  ASSERT_EQ(updt::UPDTCopyFile(src.c_str(), Dev(1).c_str(), 0x100, 0x1000), 0) << Messages();
  EXPECT_EQ(ReadFile(Dev(1)), Written(image, Part(1).size));
  EXPECT_NE(Messages().find("flash_write.cpp:"), std::string::npos);
  EXPECT_NE(Messages().find("(UPDTCopyFile) read file [" + src + "] only 10241 bytes, 256 bytes needed: ("),
            std::string::npos)
      << Messages();
  EXPECT_EQ(updt::UPDTVerifyFile(src.c_str(), Dev(1).c_str(), image.size(), 0x1000), 0) << Messages();

  // Written again without an erase, NOR flash keeps old AND new: the
  // comparison sees it, at the start of the pass holding the first change.
  std::string other = Image("other", 0x2801, 'a');
  other[0x2100] = '\x01';
  WriteFile(Pkg() + "/other", other);
  std::string changed = Pkg() + "/other";
  ASSERT_EQ(updt::UPDTCopyFile(changed.c_str(), Dev(1).c_str(), other.size(), 0x1000), 0);
  EXPECT_EQ(updt::UPDTVerifyFile(changed.c_str(), Dev(1).c_str(), other.size(), 0x1000), -1);
  EXPECT_NE(Messages().find("(UPDTVerifyFile) compare file [" + changed + "] vs [" + Dev(1) + "] error at offset 0x2000\n"),
            std::string::npos)
      << Messages();
}

TEST_F(FlashWrite, CopyAndVerifyNameThePathThatFailed) {
  ASSERT_EQ(ORVAMTDUnlockPartition(Dev(4).c_str()), 0);
  ASSERT_EQ(ORVAMTDErasePartition(Dev(4).c_str()), 0);
  std::string big = Pkg() + "/big";
  WriteFile(big, std::string(Part(4).size + 1, 'b'));
  std::string missing = Pkg() + "/missing";
  const struct {
    const char *name;
    int (*call)(const char *, const char *, uint64_t, int);
    std::string from, to;
    std::string logged;
  } rows[] = {
      {"copy from a missing file", updt::UPDTCopyFile, missing, Dev(4),
       "(UPDTCopyFile) open [" + missing + "] error: (2) No such file or directory.\n"},
      {"copy to a missing device", updt::UPDTCopyFile, big, Root().At("/dev/mtd9"),
       "(UPDTCopyFile) open [" + Root().At("/dev/mtd9") + "] error: (2) No such file or directory.\n"},
      {"copy beyond the end of the partition", updt::UPDTCopyFile, big, Dev(4),
       "(UPDTCopyFile) write file [" + Dev(4) + "] error: (28) No space left on device.\n"},
      {"verify from a missing file", updt::UPDTVerifyFile, missing, Dev(4),
       "(UPDTVerifyFile) open [" + missing + "] error: (2) No such file or directory.\n"},
      {"verify beyond the end of the partition", updt::UPDTVerifyFile, big, Dev(4),
       "(UPDTVerifyFile) read file [" + Dev(4) + "] error: (5) Input/output error.\n"},
      {"read from a folder", updt::UPDTCopyFile, Pkg(), Dev(4),
       "(UPDTCopyFile) read file [" + Pkg() + "] error: (21) Is a directory.\n"},
  };
  for (const auto &row : rows) {
    size_t before = Messages().size();
    EXPECT_EQ(row.call(row.from.c_str(), row.to.c_str(), 0x1001, 0x800), -1) << row.name;
    std::string logged = Messages().substr(before);
    EXPECT_TRUE(logged.ends_with(row.logged)) << row.name << "\n" << logged;
  }
}

TEST_F(FlashWrite, BackupCopiesEveryPartitionWithQuotedCommandLines) {
  Plan();
  ASSERT_EQ(Backup(), 0) << Messages();
  for (int n = 0; n < 8; ++n) {
    EXPECT_TRUE(ReadFile(Pkg() + "/b@ckup/mtd_" + Part(n).name) == Old(n)) << Part(n).name;
  }
  EXPECT_EQ(Progress(), "P:65:      ");
  const std::string log = Messages();
  EXPECT_NE(log.find("szCmd=[" + Root().At("/bin/rm") + " -rf " + Pkg() + "/b@ckup; " + Root().At("/bin/mkdir") +
                     " -p " + Pkg() + "/b@ckup]\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UPDTBackupOldPartition("), std::string::npos);
  EXPECT_NE(log.find("): command=[" + Dd() + " if=" + Dev(1) + " of=" + Pkg() + "/b@ckup/mtd_zImage bs=16384]\n"),
            std::string::npos)
      << log;
  // A blank in a name cannot split the command.
  EXPECT_NE(log.find("): command=[" + Dd() + " if=" + Dev(6) + " 'of=" + Pkg() + "/b@ckup/mtd_RedBoot Config' bs=16384]\n"),
            std::string::npos)
      << log;
}

// A run cut short by a power loss after its first erase leaves its backup
// behind, and the cut may have left a partition half-written: the next
// run's backup must not replace the only good copy of it. A backup whose run
// never erased anything holds nothing the flash lacks: it goes, so failed
// runs do not fill the volume. The log names every backup kept.
TEST_F(FlashWrite, BackupSetsAsideOnlyAnEarlierBackupWhoseRunErased) {
  const struct {
    bool marked;
    const char *kept;  // where the earlier copy ends up, or nullptr
  } rows[] = {{true, "/b@ckup.2"}, {false, nullptr}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.marked ? "marked" : "not marked");
    orva::test::RemoveTree(Pkg());
    orva::test::MakeDirs(Pkg() + "/b@ckup.1");
    WriteFile(Pkg() + "/b@ckup/mtd_zImage", "the only good kernel");
    if (row.marked) WriteFile(Pkg() + "/b@ckup/" + updt::kEraseStartedMark, "");
    Plan();
    size_t before = Messages().size();
    ASSERT_EQ(Backup(), 0) << Messages();
    std::string log = Messages().substr(before);
    EXPECT_TRUE(ReadFile(Pkg() + "/b@ckup/mtd_zImage") == Old(1));
    EXPECT_FALSE(FileExists(Pkg() + "/b@ckup/" + updt::kEraseStartedMark));
    EXPECT_EQ(FileExists(Pkg() + "/b@ckup.2"), row.kept != nullptr);
    if (row.kept != nullptr) {
      EXPECT_EQ(ReadFile(Pkg() + row.kept + "/mtd_zImage"), "the only good kernel");
    }
    for (const char *kept : {"/b@ckup.1", "/b@ckup.2"}) {
      bool named = log.find("): an earlier backup is kept in [" + Pkg() + kept + "]\n") != std::string::npos;
      EXPECT_EQ(named, FileExists(Pkg() + kept)) << kept << "\n" << log;
    }
    EXPECT_EQ(log.find("was taken by a run that erased nothing: removed") != std::string::npos, !row.marked) << log;
  }
}

// The mark goes into the backup, durable, before the first erase, and only
// into a backup this run took: a group update has none, and marks nothing
// it finds; a mark that cannot be written stops the write before it starts.
TEST_F(FlashWrite, TheBackupIsMarkedBeforeTheFirstErase) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  Image("zImage", 0x2000, 'k');
  Plan();
  ASSERT_EQ(Backup(), 0);
  std::string mark = Pkg() + "/b@ckup/" + updt::kEraseStartedMark;
  EXPECT_FALSE(FileExists(mark)) << "nothing is erased yet";
  ASSERT_EQ(Patch(), 0) << Messages();
  EXPECT_TRUE(FileExists(mark));

  Box group;
  group.Image("zImage", 0x2000, 'k');
  orva::test::MakeDirs(group.Pkg() + "/b@ckup");
  group.Plan();
  updt::State().fGroupUpdate = 1;
  ASSERT_EQ(group.Patch(), 0) << group.Messages();
  EXPECT_FALSE(FileExists(group.Pkg() + "/b@ckup/" + updt::kEraseStartedMark));

  Box failing;
  failing.Image("zImage", 0x2000, 'k');
  failing.Plan();
  ASSERT_EQ(failing.Backup(), 0);
  int refused = orva::test::RunWithFaults(orva::test::SyncCalls(), EIO, [&] { return failing.Patch() == -1 ? 0 : 1; });
  EXPECT_EQ(refused, 0);
  EXPECT_NE(failing.Messages().find("): fail to mark [" + failing.Pkg() + "/b@ckup/" + updt::kEraseStartedMark),
            std::string::npos)
      << failing.Messages();
  failing.ExpectOldFlash();
}

// What the room check adds: the backups already set aside and a marked
// "b@ckup" that this run would set aside, in KiB rounded up per folder.
TEST_F(FlashWrite, KeptBackupsAreCountedInKiB) {
  EXPECT_EQ(updt::KeptBackupKiB(), 0);
  WriteFile(Pkg() + "/b@ckup/mtd_zImage", std::string(3000, 'x'));
  EXPECT_EQ(updt::KeptBackupKiB(), 0) << "an unmarked backup is removed, not kept";
  WriteFile(Pkg() + "/b@ckup/" + updt::kEraseStartedMark, "");
  EXPECT_EQ(updt::KeptBackupKiB(), 3);
  WriteFile(Pkg() + "/b@ckup.1/mtd_zImage", std::string(1024, 'x'));
  WriteFile(Pkg() + "/b@ckup.1/mtd_rd.gz", std::string(1, 'x'));
  WriteFile(Pkg() + "/b@ckup.x/mtd_zImage", std::string(4096, 'x'));  // not a backup's name
  EXPECT_EQ(updt::KeptBackupKiB(), 5);
}

// The backup on a disk that fails: a copy that cannot be written (full
// disk), a copy or its folder that cannot be synced, an earlier backup that
// cannot be set aside. Each fails the backup, and nothing is lost: the
// partitions and the earlier backup stay as they were.
TEST(FlashBackup, FileSystemErrorsFailTheBackupAndLoseNothing) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  const struct {
    const char *name;
    std::vector<int> calls;
    int error;
    const char *logged;  // none where writes fail: the log cannot be written either
  } rows[] = {
      {"the copy cannot be written", orva::test::WriteCalls(), ENOSPC, nullptr},
      {"the copy cannot be written", orva::test::WriteCalls(), EIO, nullptr},
      {"the copies cannot be synced", orva::test::SyncCalls(), EIO, "): fail to sync ["},
      {"the earlier backup cannot be set aside", orva::test::RenameCalls(), EIO,
       "): fail to keep the earlier backup ["},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Box box;
    WriteFile(box.Pkg() + "/b@ckup/mtd_zImage", "the only good kernel");
    WriteFile(box.Pkg() + "/b@ckup/" + updt::kEraseStartedMark, "");
    box.Plan();
    int failed = orva::test::RunWithFaults(row.calls, row.error, [&] { return box.Backup() == -1 ? 0 : 1; });
    EXPECT_EQ(failed, 0);
    if (row.logged != nullptr) {
      EXPECT_NE(box.Messages().find(row.logged), std::string::npos) << box.Messages();
    }
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << n;
    std::string earlier = FileExists(box.Pkg() + "/b@ckup.1") ? "/b@ckup.1" : "/b@ckup";
    EXPECT_EQ(ReadFile(box.Pkg() + earlier + "/mtd_zImage"), "the only good kernel");
    // This run's own partial copies are gone.
    if (earlier != "/b@ckup") {
      EXPECT_FALSE(FileExists(box.Pkg() + "/b@ckup"));
    }
  }
}

// A backup that fails part-way is removed again: nothing was erased, and
// its copies would fill the volume for every retry.
TEST_F(FlashWrite, BackupFailsBeforeCopyingAnEntryWithoutDevice) {
  Plan();
  std::strcpy(Directory()[2].name, "swap");
  EXPECT_EQ(Backup(), -1);
  EXPECT_NE(Messages().find("): fail to get device path\n"), std::string::npos) << Messages();
  EXPECT_NE(Messages().find("UPDTBackupOldPartition("), std::string::npos);
  EXPECT_NE(Messages().find("): the backup failed part-way: [" + Pkg() + "/b@ckup] is removed\n"), std::string::npos)
      << Messages();
  EXPECT_FALSE(FileExists(Pkg() + "/b@ckup"));

  // A device that cannot be read fails the copy.
  Plan();
  std::remove(Dev(3).c_str());
  EXPECT_EQ(Backup(), -1);
  EXPECT_NE(Messages().find("failed to execute cmd=[" + Dd() + " if=" + Dev(3)), std::string::npos) << Messages();
  EXPECT_EQ(updt::UPDTBackupOldPartition(nullptr, 8), -1);
  EXPECT_TRUE(Messages().ends_with("): parameter error \n"));
}

TEST_F(FlashWrite, PatchWritesVerifiesAndRecordsThePlannedPartitionsOnly) {
  std::string kernel = Image("zImage", 0x7801, 'k');
  std::string ramdisk = Image("rd.bin", 0x8000, 'r');
  Plan();
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), 0) << Messages();

  EXPECT_TRUE(ReadFile(Dev(1)) == Written(kernel, Part(1).size));
  EXPECT_TRUE(ReadFile(Dev(2)) == Written(ramdisk, Part(2).size));
  for (int n : {0, 3, 4, 5, 6}) EXPECT_TRUE(ReadFile(Dev(n)) == Old(n)) << Part(n).name;
  EXPECT_EQ(EntryNow(1).data_length, 0x7801u);
  EXPECT_EQ(EntryNow(1).flash_base, Part(1).base);
  EXPECT_EQ(EntryNow(1).size, Part(1).size);
  EXPECT_EQ(EntryNow(2).data_length, 0x8000u);
  EXPECT_EQ(EntryNow(3).data_length, Part(3).datalen);
  EXPECT_EQ(Progress(), "P:100:      ");

  const std::string log = Messages();
  for (const char *line : {"UPDTDoPatch: skip updating [RedBoot]\n", "UPDTDoPatch: skip updating [AllLib.tgz]\n",
                           "(UPDTDoPatch) Try to Erase MTD Partition(/dev/mtd1), [0/3]...\n",
                           "(UPDTDoPatch) Try to Write MTD Partition(/dev/mtd1), [0/3]...\n",
                           "(UPDTDoPatch) Try to Verify MTD Partition(/dev/mtd2), [0/3]...\n",
                           "UPDTDoPatch: Finish updating [zImage]\n", "UPDTDoPatch: Finish updating [rd.gz]\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("[1/3]"), std::string::npos);
  EXPECT_EQ(log.find("NEED RESIZE"), std::string::npos);
}

// Each attempt erases, writes and compares afresh; only a partition that
// compares equal gets its new directory entry.
TEST(FlashAttempts, RetryTheWholeCycleThreeTimes) {
  const struct {
    const char *name;
    std::string faults;
    uint32_t imageSize;
    int result;
    std::vector<const char *> logged;
  } rows[] = {
      {"compare fails twice, then passes", "fault.write.mtd1=2\n", 0x5000, 0,
       {"[0/3]", "Try to Verify MTD Partition(/dev/mtd1), [1/3]", "Try to Verify MTD Partition(/dev/mtd1), [2/3]",
        "compare file [", "UPDTDoPatch: Finish updating [zImage]"}},
      {"erase fails every time", "fault.erase.mtd1=3\n", 0x5000, -1,
       {"Try to Erase MTD Partition(/dev/mtd1), [2/3]", "UPDTDoPatch: ORVAMTDErasePartition() fail",
        "Try to Update [/dev/mtd1] 3 counts failed ..."}},
      {"an empty image cannot be written", "", 0, -1, {"Try to Update [/dev/mtd1] 3 counts failed ..."}},
      {"the directory refuses the entry", "fault.request.MEMMODIFYFISENTRY=5\n", 0x5000, -1,
       {"UPDTDoPatch: ORVAMTDModifyFISEntry() fail"}},
      {"the kernel refuses the range", "fault.request.MEMMODIFYPARTSIZE=22\n", 0x5000, -1,
       {"UPDTDoPatch: ORVAMTDModifyPartitionSize() fail"}},
      {"a partition stays locked", "fault.request.MEMUNLOCK=1\n", 0x5000, -1,
       {"UPDTDoPatch: UPDTUnlockAllPartition() fail"}},
  };
  for (const auto &row : rows) {
    Box box("mtd.1.locked=1\n" + row.faults);
    std::string image = box.Image("zImage", row.imageSize, 'z');
    box.Plan();
    EXPECT_EQ(box.Patch(), row.result) << row.name;
    std::string log = box.Messages();
    for (const char *line : row.logged) EXPECT_NE(log.find(line), std::string::npos) << row.name << ": " << line;
    if (row.result == 0) {
      EXPECT_TRUE(ReadFile(box.Dev(1)) == Written(image, box.Part(1).size)) << row.name;
      EXPECT_EQ(box.EntryNow(1).data_length, row.imageSize) << row.name;
      EXPECT_EQ(log.find("[3/3]"), std::string::npos) << row.name;
    } else {
      EXPECT_EQ(box.EntryNow(1).data_length, box.Part(1).datalen) << row.name << ": the old entry stands";
    }
  }
}

TEST_F(FlashWrite, AnOversizedImageMovesThePartitionsBetweenAndKeepsTheFixedOnes) {
  // Spare blocks: rd.gz 2, AllLib.tgz 5.
  std::string kernel = Image("zImage", Part(1).size + 1, 'k');
  std::string ramdisk = Image("rd.bin", 0x6000, 'r');
  std::string libs = Image("AllLib.tgz", 0x1000, 'l');
  Plan();
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), 0) << Messages();
  EXPECT_NE(Messages().find("UPDTDoPatch("), std::string::npos);
  EXPECT_NE(Messages().find("): NEED RESIZE THE PARTITION\n"), std::string::npos);

  const struct {
    int n;
    uint32_t base, size;
    const std::string &image;
  } moved[] = {
      {1, Part(1).base, Part(1).size + kBlock, kernel},
      {2, Part(2).base + kBlock, Part(2).size, ramdisk},
      {3, Part(3).base + kBlock, Part(3).size - kBlock, libs},
  };
  for (const auto &m : moved) {
    EXPECT_TRUE(ReadFile(Dev(m.n)) == Written(m.image, m.size)) << m.n;
    FIS_ENTRY entry = EntryNow(m.n);
    EXPECT_EQ(entry.flash_base, m.base) << m.n;
    EXPECT_EQ(entry.size, m.size) << m.n;
    EXPECT_EQ(entry.data_length, m.image.size()) << m.n;
    std::string state = ReadFile(Root().At("/sys/orva-sim.conf"));
    char key[64];
    std::snprintf(key, sizeof key, "mtd.%d.base=0x%X\n", m.n, m.base);
    EXPECT_NE(state.find(key), std::string::npos) << key;
  }
  for (int n : {0, 4, 5, 6}) EXPECT_TRUE(ReadFile(Dev(n)) == Old(n)) << Part(n).name;
  EXPECT_EQ(EntryNow(4).flash_base, Part(4).base);
}

// Only the boot loader and fixed partitions have spare blocks: none may
// give one, so nothing is written.
TEST(FlashBalance, NoMovableSpareBlockFailsBeforeAnyErase) {
  std::vector<Partition> parts = orva::test::EightPartitions();
  for (int n : {4, 5, 6}) parts[n].datalen = 0;
  Box box("", parts);
  box.Image("zImage", parts[1].size + 1, 'k');
  box.Image("rd.bin", parts[2].size, 'r');
  box.Image("AllLib.tgz", parts[3].size, 'l');
  box.Plan();
  EXPECT_EQ(box.Patch(), -1);
  EXPECT_NE(box.Messages().find("): negative balance\n"), std::string::npos) << box.Messages();
  EXPECT_NE(box.Messages().find("): fail to resize\n"), std::string::npos);
  EXPECT_EQ(box.Messages().find("Try to Erase"), std::string::npos);
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << parts[n].name;
  EXPECT_EQ(updt::UPDTDoPatch(nullptr, 8), -1);
}

// rd.gz only moves (AllLib.tgz gives the block), so it must be rewritten;
// without its image it would be erased and lost: nothing is touched.
TEST_F(FlashWrite, AMovedPartitionWithoutItsImageStopsBeforeAnyErase) {
  Image("zImage", Part(1).size + 1, 'k');
  Image("AllLib.tgz", 0x1000, 'l');
  Plan();
  EXPECT_EQ(Patch(), -1);
  EXPECT_NE(Messages().find("): failed to update. [rd.bin] does not exist\n"), std::string::npos) << Messages();
  EXPECT_EQ(Messages().find("Try to Erase"), std::string::npos);
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(ReadFile(Dev(n)) == Old(n)) << Part(n).name;
}

// A failed write leaves a partition erased; the roll-back brings back
// content, range and entry of every partition the write touched and leaves
// the rest alone. Balancing takes zImage's block from rd.gz, which moves up
// before zImage grows into the room it leaves; zImage then fails.
TEST_F(FlashWrite, RollBackRestoresWhatTheWriteTouched) {
  Image("zImage", Part(1).size + 1, 'k');
  Image("rd.bin", 0x100, 'r');
  Image("AllLib.tgz", 0x3000, 'l');
  SetState("fault.erase.mtd1", 3);
  Plan();
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), -1);
  const std::string written = Messages();
  EXPECT_LT(written.find("Finish updating [rd.gz]"), written.find("Try to Erase MTD Partition(/dev/mtd1)"));
  EXPECT_NE(EntryNow(2).flash_base, Part(2).base) << "rd.gz was moved and recorded";

  ASSERT_EQ(RollBack(), 0) << Messages();
  ExpectOldFlash();
  const std::string log = Messages().substr(written.size());
  EXPECT_NE(log.find("UPDTRollBack: skip recoverying [RedBoot]\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("ORVAMTDErasePartition(/dev/mtd0)"), std::string::npos) << log;
  EXPECT_EQ(log.find("ORVAMTDErasePartition(/dev/mtd4)"), std::string::npos) << log;
  EXPECT_NE(log.find("(UPDTRollBack) ORVAMTDErasePartition(/dev/mtd2)...\n"), std::string::npos) << log;
  EXPECT_NE(log.find("): command=[" + Dd() + " if=" + Pkg() + "/b@ckup/mtd_rd.gz of=" + Dev(2) + " bs=131072]\n"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("ORVAMTDErasePartition(/dev/mtd1)"), log.find("ORVAMTDErasePartition(/dev/mtd2)"));
  EXPECT_LT(log.find("ORVAMTDErasePartition(/dev/mtd2)"), log.find("ORVAMTDErasePartition(/dev/mtd3)"));
}

// Nothing written, nothing restored: a roll-back after a write that stopped
// before its first erase neither unlocks nor erases.
TEST_F(FlashWrite, RollBackAfterARefusedPlanTouchesNothing) {
  Image("zImage", Part(1).size + 1, 'k');  // rd.bin missing: rd.gz cannot be moved
  Image("AllLib.tgz", 0x1000, 'l');
  SetState("mtd.3.locked", 1);
  Plan();
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), -1);
  ASSERT_EQ(RollBack(), 0);
  EXPECT_EQ(Messages().find("Erase"), std::string::npos) << Messages();
  ExpectOldFlash();
  orva::platform::SimState state;
  ASSERT_TRUE(state.Load());
  EXPECT_EQ(state.GetNumber("mtd.3.locked", -1), 1);
}

// The restore is read back and retried like a write; a partition that
// cannot be restored does not stop the others, and its copy stays.
TEST(FlashRollBack, ReadsBackRetriesAndGoesOnPastAFailure) {
  const struct {
    const char *name;
    std::function<void(Box &)> breakIt;
    int result;
    std::vector<std::string> logged;
  } rows[] = {
      {"the first restore comes back corrupted", [](Box &b) { b.SetState("fault.write.mtd1", 1); }, 0,
       {"(UPDTRollBack) compare file [", "/b@ckup/mtd_zImage] vs ["}},
      {"dd flips a bit", [](Box &b) { b.SetState("fault.dd.flip", 1); }, 0,
       {"(UPDTRollBack) compare file [", "error at offset 0x0\n"}},
      {"dd fails twice", [](Box &b) { b.SetState("fault.exec.dd", 2); }, 0, {"failed to execute cmd=["}},
      {"zImage cannot be erased", [](Box &b) { b.SetState("fault.erase.mtd1", 3); }, -1,
       {"UPDTRollBack: ORVAMTDErasePartition() fail\n", "Try to Recover [/dev/mtd1] 3 counts failed ..."}},
      {"zImage's range is refused", [](Box &b) { b.SetState("fault.request.MEMMODIFYPARTSIZE", 22); }, -1,
       {"UPDTRollBack: ORVAMTDModifyPartitionSize() fail\n"}},
      {"zImage's copy is gone", [](Box &b) { std::remove((b.Pkg() + "/b@ckup/mtd_zImage").c_str()); }, -1,
       {"Try to Recover [/dev/mtd1] 3 counts failed ..."}},
      {"zImage's entry is refused", [](Box &b) { b.SetState("fault.request.MEMMODIFYFISENTRY", 5); }, -1,
       {"UPDTRollBack: ORVAMTDModifyFISEntry() fail\n"}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    // zImage is written and recorded; rd.gz then fails every erase.
    Box box("fault.erase.mtd2=3\n");
    box.Image("zImage", 0x5000, 'k');
    box.Image("rd.bin", 0x5000, 'r');
    box.Plan();
    ASSERT_EQ(box.Backup(), 0);
    ASSERT_EQ(box.Patch(), -1);
    ASSERT_NE(ReadFile(box.Dev(1)), box.Old(1));
    row.breakIt(box);
    EXPECT_EQ(box.RollBack(), row.result);
    for (const std::string &line : row.logged) {
      EXPECT_NE(box.Messages().find(line), std::string::npos) << line << "\n" << box.Messages();
    }
    // rd.gz comes back whatever happened to zImage, which comes back on a
    // retry or keeps its copy.
    EXPECT_TRUE(ReadFile(box.Dev(2)) == box.Old(2));
    if (row.result == 0) {
      EXPECT_TRUE(ReadFile(box.Dev(1)) == box.Old(1));
    }
    EXPECT_TRUE(FileExists(box.Pkg() + "/b@ckup/mtd_rd.gz"));
    if (std::string(row.name) != "zImage's copy is gone") {
      EXPECT_TRUE(ReadFile(box.Pkg() + "/b@ckup/mtd_zImage") == box.Old(1)) << "the copy is kept";
    }
    for (int n : {0, 3, 4, 5, 6}) EXPECT_TRUE(ReadFile(box.Dev(n)) == box.Old(n)) << n;
  }
  Box box;
  EXPECT_EQ(updt::UPDTRollBack(nullptr, 8), -1);
  EXPECT_TRUE(box.Messages().ends_with("): parameter error \n"));
}

// A package whose directory image is bad: once written, the directory has
// no entry to record; the roll-back puts the directory's own bytes back
// first, so that the old entries, not an erased directory, remain.
TEST_F(FlashWrite, RollBackPutsTheDirectoryBytesBackFirst) {
  Image("zImage", 0x5000, 'k');
  Image("FIS Directory", 0x800, '\x20');
  Plan();
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(Patch(), -1) << Messages();
  EXPECT_NE(Messages().find("UPDTDoPatch: ORVAMTDModifyFISEntry() fail"), std::string::npos);
  ASSERT_NE(ReadFile(Dev(7)), Old(7));
  const size_t before = Messages().size();
  ASSERT_EQ(RollBack(), 0) << Messages();
  ExpectOldFlash();
  const std::string log = Messages().substr(before);
  EXPECT_LT(log.find("ORVAMTDErasePartition(/dev/mtd7)"), log.find("ORVAMTDErasePartition(/dev/mtd1)")) << log;
}

}  // namespace
