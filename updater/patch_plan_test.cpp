/*
 * Checks the flash patch plan against a simulated appliance root. The PatchPlan fixture lays out
 * an eight-partition flash and a package folder, reads the boot loader's directory back from
 * /dev/mtd7, runs UPDTInitPatchInfo on it, and then inspects the run state's patch table and the
 * system log. Table-driven tests break one precondition per row, each in a fresh root, and expect
 * -1 with a named log line. Balancing tests write starts, sizes and balances straight into the
 * table before calling ErrUPDTAdjustPartitionSize, and they check both the new ranges and that a
 * refusal leaves the table as it was.
 */
#include "patch_plan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support/flash_fixture.h"
#include "support/hostile_names.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;
using orva::test::WriteFile;
using orva::test::kBlock;
using orva::test::Partition;

class PatchPlan : public ::testing::Test {
 protected:
  // Every fixture test starts from the eight-partition flash. A test that needs other partitions
  // or simulated device state calls Build again, which replaces the flash and resets the run
  // state.
  void SetUp() override { Build(orva::test::EightPartitions()); }

  // The run state gets the eight-partition layout with the package folder as its work directory,
  // so images written through Image are the files PlanPatchEntry looks at. extraState lines such
  // as mtd.7.locked=1 go to the simulated flash.
  void Build(const std::vector<Partition> &parts, const std::string &extraState = {}) {
    parts_ = parts;
    orva::test::MakeFlash(root_, parts, extraState);
    updt::test::ResetState(updt::kEightPartitionLayout, root_.At("/pkg"));
    orva::test::MakeDirs(root_.At("/pkg"));
  }
  // Only the length matters to the plan: PlanPatchEntry takes the size from lstat and never reads
  // the bytes.
  void Image(const char *file, uint32_t length) { WriteFile(root_.At("/pkg/") + file, std::string(length, 'n')); }
  // The entries are a copy read from the directory device, so editing the returned vector changes
  // only what UPDTInitPatchInfo sees, not the flash.
  std::vector<FIS_ENTRY> Directory() { return orva::test::ReadDirectory(root_, "/dev/mtd7"); }
  int Init() {
    std::vector<FIS_ENTRY> entries = Directory();
    return updt::UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size()));
  }
  // A reference into the run state's table, so it shows whatever the last Init or balancing left
  // there.
  const PATCH_INFO &Plan(int i) { return updt::State().patchInfo[i]; }
  std::string Messages() { return ReadFile(root_.At("/var/log/messages")); }

  orva::test::TestRoot root_;
  std::vector<Partition> parts_;
};

TEST_F(PatchPlan, FillsEveryEntryFromTheDirectoryAndThePackage) {
  Image("zImage", 0x8000);   // exactly its partition
  // 0x5001 bytes are five full 0x1000 blocks plus one byte, so BlocksFor returns 6. rd.gz has
  // eight blocks, which leaves a balance of 8 - 6 = 2.
  Image("rd.bin", 0x5001);   // six blocks, rounded up
  ASSERT_EQ(Init(), 0) << Messages();
  EXPECT_EQ(updt::State().gEraseBlockSize, kBlock);

  // Expected values per table entry. Entries without an image keep the directory's data length and
  // fneedupdate 0.
  const struct {
    uint32_t datalen;
    int balance;
    int fneedupdate;
  } want[] = {{0x3000, 1, 0}, {0x8000, 0, 1}, {0x5001, 2, 1}, {0x2000, 4, 0},
              {0x100, 0, 0},  {0x800, 1, 0},  {0x1000, 0, 0}, {0x1000, 0, 0}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_STREQ(Plan(i).part, parts_[i].name);
    EXPECT_EQ(Plan(i).start, parts_[i].base) << i;
    EXPECT_EQ(Plan(i).size, parts_[i].size) << i;
    EXPECT_EQ(Plan(i).datalen, want[i].datalen) << i;
    EXPECT_EQ(Plan(i).balance, want[i].balance) << i;
    EXPECT_EQ(Plan(i).delta, 0) << i;
    EXPECT_EQ(Plan(i).fneedupdate, want[i].fneedupdate) << i;
  }
  // With balances 1, 0, 2, 4, 0, 1, 0, 0 nothing needs balancing.
  EXPECT_EQ(updt::UPDTHasNegativeBalance(updt::State().patchInfo, 8), 0);

  const std::string log = Messages();
  // 0x1B000 reaches from the kernel's base to the directory's end: 27 blocks of 0x1000, the limit
  // the block total is checked against.
  EXPECT_NE(log.find("flashsize = 0x0001B000, eraseblock = 0x00001000\n"), std::string::npos) << log;
  // The size field is printed with %d after 0x, so 0x32768 stands for 32768 bytes, which is eight
  // blocks.
  EXPECT_NE(log.find("PATCHINFO: part[rd.gz] file[rd.bin] start = [0xFF80C000] size[0x32768] "
                     "datalen=[0x00005001] nblock[6] balance[2] fneedupdate[1]\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("UPDTInitPatchInfo("), std::string::npos);
  // AllLib.tgz has no image in the package. It only gets a log line, not a failure.
  EXPECT_NE(log.find("): file [AllLib.tgz] not included in the patch package \n"), std::string::npos) << log;
}

TEST_F(PatchPlan, NamesAreComparedWithoutRegardToCase) {
  std::vector<Partition> parts = orva::test::EightPartitions();
  parts[1].name = "ZIMAGE";
  parts[7].name = "fis DIRECTORY";
  Build(parts);
  Image("zImage", 0x100);
  ASSERT_EQ(Init(), 0) << Messages();
  EXPECT_EQ(Plan(1).start, parts[1].base);
  EXPECT_EQ(Plan(1).fneedupdate, 1);
  // The flash size is nonzero only when both the kernel's and the directory's entries were matched
  // by name, here written in other letter case.
  EXPECT_NE(Messages().find("flashsize = 0x0001B000"), std::string::npos) << "kernel and directory found";

  // The device map keeps its own spelling; only the lookup's argument differs in case.
  EXPECT_STREQ(updt::SzUPDTGetDeviceByName("redboot config"), "/dev/mtd6");
  std::vector<FIS_ENTRY> entries = Directory();
  EXPECT_EQ(updt::GetIdxByName("Zimage", entries.data(), 8), 1);
  EXPECT_EQ(updt::UPDTIsFixedPartition("ORVACFG"), 1);
  EXPECT_EQ(updt::UPDTIsFixedPartition("AllLib.tgz"), 0);
}

TEST_F(PatchPlan, LookupsLogWhatTheyCannotFind) {
  std::vector<FIS_ENTRY> entries = Directory();
  EXPECT_EQ(updt::SzUPDTGetDeviceByName("swap"), nullptr);
  EXPECT_EQ(updt::SzUPDTGetDeviceByName(nullptr), nullptr);
  EXPECT_EQ(updt::GetIdxByName("swap", entries.data(), 8), -1);
  EXPECT_EQ(updt::GetIdxByName(nullptr, entries.data(), 8), -1);
  // A null name or a null directory is a parameter error and is logged without a partition name.
  EXPECT_EQ(updt::GetIdxByName("zImage", nullptr, 8), -1);
  const std::string log = Messages();
  for (const char *line : {"SzUPDTGetDeviceByName(", "): unknown partition name [swap]\n", "): parameter error\n",
                           "GetIdxByName("}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// Helpers that put a non-regular file, or a sparse regular one, where the package expects an
// image.
void Fifo(const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }
void Folder(const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }
void Link(const std::string &to, const std::string &path) { ASSERT_EQ(symlink(to.c_str(), path.c_str()), 0); }
// Truncating an empty file gives lstat a large size without any data being written, so images over
// 4 GiB cost no disk space.
void Sparse(const std::string &path, off_t size) {
  WriteFile(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Each row breaks one thing the plan relies on; every refusal comes before
// anything is saved or written.
TEST_F(PatchPlan, RefusesAPlanThatCannotBeBuilt) {
  orva::test::HangGuard guard(60);
  const struct {
    const char *name;
    std::function<void(std::vector<Partition> &)> change;
    std::string extraState;
    const char *logged;
    // edit changes the entries after they are read from the device, and package fills the package
    // folder. A row may leave either one empty.
    std::function<void(std::vector<FIS_ENTRY> &)> edit = {};  // the directory as read
    std::function<void(const std::string &)> package = {};    // the package folder
  } rows[] = {
      // On real flash, writing one erases part of the other, balanced or not.
      {"two entries overlap", [](auto &) {}, "", "): partition [zImage] overlaps [rd.gz]\n",
       [](auto &e) { e[2].flash_base -= kBlock; }},
      {"a movable entry off the planned flash", [](auto &) {}, "",
       "): partition [AllLib.tgz] lies outside the flash (0xFF840000, 0x00006000)\n",
       [](auto &e) { e[3].flash_base = orva::test::kFlashBase + 0x40000; }},
      {"an entry past the end of the address space", [](auto &) {}, "",
       "): partition [orvacfg] lies outside the flash (0xFFFFF000, 0x00002000)\n",
       [](auto &e) { e[5].flash_base = 0xFFFFF000; }},
      // lstat: no link is followed, nothing waits on a FIFO.
      {"an image that is a FIFO", [](auto &) {}, "", "): image [zImage] of partition [zImage] is not a regular file\n",
       {}, [](const std::string &pkg) { Fifo(pkg + "/zImage"); }},
      {"an image that is a folder", [](auto &) {}, "", "): image [rd.bin] of partition [rd.gz] is not a regular file\n",
       {}, [](const std::string &pkg) { Folder(pkg + "/rd.bin"); }},
      {"an image that is a link to a file", [](auto &) {}, "",
       "): image [zImage] of partition [zImage] is not a regular file\n", {},
       [](const std::string &pkg) {
         // The target is a regular file that would fit. The refusal therefore comes from the link
         // itself, which lstat reports instead of following.
         WriteFile(pkg + "/real", std::string(0x100, 'k'));
         Link(pkg + "/real", pkg + "/zImage");
       }},
      {"an image that is a link to a device", [](auto &) {}, "",
       "): image [zImage] of partition [zImage] is not a regular file\n", {},
       [](const std::string &pkg) { Link("/dev/zero", pkg + "/zImage"); }},
      // The run never unlocks these two.
      {"a directory image for a locked directory", [](auto &) {}, "mtd.7.locked=1\n",
       "): partition [FIS Directory] is locked and the update does not unlock it\n", {},
       [](const std::string &pkg) { WriteFile(pkg + "/FIS Directory", std::string(0x100, 'd')); }},
      {"a boot configuration image for a locked partition", [](auto &) {}, "mtd.6.locked=1\n",
       "): partition [RedBoot Config] is locked and the update does not unlock it\n", {},
       [](const std::string &pkg) { WriteFile(pkg + "/RedBoot Config", std::string(0x100, 'c')); }},
      // Balancing never grows a fixed partition: the donor would shrink for nothing.
      {"a fixed partition's image one byte over", [](auto &) {}, "",
       "): fixed partition [vendor] cannot grow (balance -1)\n", {},
       [](const std::string &pkg) { WriteFile(pkg + "/vendor", std::string(0x1001, 'v')); }},
      // Sizes beyond 32 bits: counted in 64, never wrapped to a small plan.
      {"a sparse image over 4 GiB", [](auto &) {}, "",
       "): the binary size exceeds flash size limit(total = 1310735)\n", {},
       [](const std::string &pkg) { Sparse(pkg + "/zImage", off_t{5} << 30); }},
      {"a sparse image of 2^32 + 1 blocks", [](auto &) {}, "",
       "): the binary size exceeds flash size limit(total = 4294967312)\n", {},
       [](const std::string &pkg) { Sparse(pkg + "/zImage", (off_t{1} << 44) + 1); }},
      {"layout partition missing from the directory", [](auto &p) { p[3].name = "AllLib"; }, "",
       "): get idx of partition 3 [AllLib.tgz] fail\n"},
      {"directory device without erase size", [](auto &) {}, "mtd.7.erasesize=0\n", "): gEraseBlockSize == 0\n"},
      {"directory device info refused", [](auto &) {}, "fault.request.MEMGETINFO=5\n",
       "): fail to get device info\n"},
      {"kernel above the directory", [](auto &p) { p[1].base = p[7].base + kBlock; }, "",
       "): ulAddrMtd7 = ff81e000, ulAddrMtd0 = ff81f000, ulSizeMtd7 = 1000\n"},
      // An absent image keeps its old data length, which still counts.
      {"old images beyond the flash", [](auto &p) { p[3].datalen = 0x10000; }, "",
       "): the binary size exceeds flash size limit(total = 36)\n"},
  };
  // Each row gets its own root and run state, so one row's files, faults or log lines cannot
  // satisfy another row's expected line.
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    std::vector<Partition> parts = orva::test::EightPartitions();
    row.change(parts);
    orva::test::MakeFlash(root, parts, row.extraState);
    updt::test::ResetState(updt::kEightPartitionLayout, root.At("/pkg"));
    orva::test::MakeDirs(root.At("/pkg"));
    if (row.package) row.package(root.At("/pkg"));
    std::vector<FIS_ENTRY> entries = orva::test::ReadDirectory(root, "/dev/mtd7");
    if (row.edit) row.edit(entries);
    EXPECT_EQ(updt::UPDTInitPatchInfo(entries.data(), static_cast<int>(entries.size())), -1) << row.name;
    std::string log = ReadFile(root.At("/var/log/messages"));
    EXPECT_NE(log.find(row.logged), std::string::npos) << row.name << "\n" << log;
  }
  // A null directory or a zero count fails the parameter check before any device is opened.
  EXPECT_EQ(updt::UPDTInitPatchInfo(nullptr, 8), -1);
  EXPECT_EQ(updt::UPDTInitPatchInfo(Directory().data(), 0), -1);
}

// What the plan's checks let through: an empty image (the write cycle
// refuses it later, as it always did), images for the two partitions the
// run never unlocks when they are not locked, a fixed partition's image
// that fits, and entries that only touch.
TEST_F(PatchPlan, AcceptsEmptyImagesAndImagesForUnlockedPartitions) {
  Image("zImage", 0);
  Image("FIS Directory", 0x1000);
  Image("RedBoot Config", 0x800);
  // 0x1000 bytes are exactly vendor's one block, giving balance 0, so FixedPartitionFits lets it
  // through.
  Image("vendor", 0x1000);
  ASSERT_EQ(Init(), 0) << Messages();
  EXPECT_EQ(Plan(1).datalen, 0u);
  EXPECT_EQ(Plan(1).fneedupdate, 1);
  // An empty image is zero blocks, so zImage keeps all eight of its blocks spare. It is still
  // marked for writing.
  EXPECT_EQ(Plan(1).balance, 8);
  // Entries 4, 6 and 7 are vendor, RedBoot Config and FIS Directory. The last two are not locked
  // here, so WritableWithoutUnlock passes them.
  for (int i : {4, 6, 7}) EXPECT_EQ(Plan(i).fneedupdate, 1) << i;

  // A kernel that cannot tell the lock state leaves the write to decide.
  Build(orva::test::EightPartitions(), "mtd.7.locked=1\nfault.request.MEMISLOCKED=25\n");
  // Build leaves the package files in place. Removing the configuration image makes the directory
  // image the only one for a partition the run never unlocks, and the simulated kernel cannot
  // report that partition's lock state.
  ASSERT_EQ(unlink(root_.At("/pkg/RedBoot Config").c_str()), 0);
  EXPECT_EQ(Init(), 0) << Messages();
}

TEST_F(PatchPlan, UnlockLeavesTheBootConfigAndDirectoryAlone) {
  Build(orva::test::EightPartitions(), "mtd.6.locked=1\nmtd.7.locked=1\n");
  auto locked = [&](int n) {
    std::string state = ReadFile(root_.At("/sys/orva-sim.conf"));
    return state.find("mtd." + std::to_string(n) + ".locked=1") != std::string::npos;
  };
  // UPDTLockAll skips devices 6 and 7, so those two read locked only because of the state given to
  // Build.
  ASSERT_EQ(updt::UPDTLockAll(1), 0) << Messages();
  for (int n = 0; n < 8; ++n) EXPECT_TRUE(locked(n)) << n;
  ASSERT_EQ(updt::UPDTUnlockAllPartition(), 0) << Messages();
  // Unlocking walks the same map with the same two exceptions, so 6 and 7 stay locked.
  for (int n = 0; n < 6; ++n) EXPECT_FALSE(locked(n)) << n;
  EXPECT_TRUE(locked(6));
  EXPECT_TRUE(locked(7));

  // The fault makes the lock request fail. mtd0 is first in the map, and the walk stops there.
  WriteFile(root_.At("/sys/orva-sim.conf"), ReadFile(root_.At("/sys/orva-sim.conf")) + "fault.request.MEMLOCK=1\n");
  EXPECT_EQ(updt::UPDTLockAll(1), -1);
  EXPECT_NE(Messages().find("UPDTLockAll: ORVAMTDLockPartition(/dev/mtd0) fail\n"), std::string::npos) << Messages();
  WriteFile(root_.At("/sys/orva-sim.conf"), ReadFile(root_.At("/sys/orva-sim.conf")) + "fault.request.MEMUNLOCK=1\n");
  EXPECT_EQ(updt::UPDTUnlockAllPartition(), -1);
  EXPECT_NE(Messages().find("UPDTLockAll: ORVAMTDUnlockPartition(/dev/mtd0) fail\n"), std::string::npos);
}

// An image one byte over its partition takes one block from the movable
// partition with the most spare blocks; the partitions between move with it.
TEST_F(PatchPlan, OneByteOverBorrowsOneBlockAndShiftsThePartitionsBetween) {
  // 0x8001 bytes need nine blocks against zImage's eight, a balance of -1. AllLib.tgz's one block
  // leaves five of its six blocks spare, and rd.gz's six blocks leave two of eight.
  Image("zImage", 0x8001);
  Image("rd.bin", 0x6000);
  Image("AllLib.tgz", 0x1000);
  ASSERT_EQ(Init(), 0) << Messages();
  PATCH_INFO *table = updt::State().patchInfo;
  EXPECT_EQ(table[1].balance, -1);
  ASSERT_EQ(updt::UPDTHasNegativeBalance(table, 8), 1);
  // One block moves from AllLib.tgz to zImage. Relocate then grows zImage (shift 1), moves rd.gz
  // up a block, and moves AllLib.tgz up while shrinking it, which brings the shift back to 0
  // before vendor.
  ASSERT_EQ(updt::ErrUPDTAdjustPartitionSize(table, 8), 0) << Messages();

  // zImage grows, rd.gz moves, AllLib.tgz (4 spare, more than rd.gz's 2)
  // moves and shrinks; the rest stays.
  EXPECT_EQ(table[1].start, parts_[1].base);
  EXPECT_EQ(table[1].size, parts_[1].size + kBlock);
  EXPECT_EQ(table[1].delta, 1);
  EXPECT_EQ(table[2].start, parts_[2].base + kBlock);
  EXPECT_EQ(table[2].size, parts_[2].size);
  EXPECT_EQ(table[2].delta, 0);
  EXPECT_EQ(table[3].start, parts_[3].base + kBlock);
  EXPECT_EQ(table[3].size, parts_[3].size - kBlock);
  EXPECT_EQ(table[3].delta, -1);
  // Five spare blocks minus the one it gave.
  EXPECT_EQ(table[3].balance, 4);
  for (int i : {0, 4, 5, 6, 7}) {
    EXPECT_EQ(table[i].start, parts_[i].base) << i;
    EXPECT_EQ(table[i].size, parts_[i].size) << i;
    EXPECT_EQ(table[i].fneedupdate, 0) << i;
  }
  EXPECT_EQ(table[3].start + table[3].size, parts_[4].base) << "the fixed partitions keep their place";
}

// Balancing on tables of balances alone: who gives, who moves.
TEST(PatchPlanBalance, DonorIsTheMovablePartitionWithTheMostSpareBlocks) {
  // result is the expected return value; deltas are checked only for rows that succeed.
  const struct {
    const char *name;
    std::vector<int> balances;  // per entry of the eight-partition layout
    int result;
    std::vector<int> deltas;
  } rows[] = {
      {"largest spare gives", {0, -1, 2, 4, 0, 0, 0, 0}, 0, {0, 1, 0, -1, 0, 0, 0, 0}},
      {"each block goes to the largest spare at that moment, ties to the first",
       {0, -3, 2, 4, 0, 0, 0, 0},
       0,
       {0, 3, -1, -2, 0, 0, 0, 0}},
      {"a donor before the receiver", {0, 3, 0, -2, 0, 0, 0, 0}, 0, {0, -2, 0, 2, 0, 0, 0, 0}},
      {"two receivers in table order", {0, -1, 3, -1, 0, 0, 0, 0}, 0, {0, 1, -2, 1, 0, 0, 0, 0}},
      // The boot loader must keep its room: shrinking it can leave the
      // appliance unable to start.
      {"only the boot loader has spare blocks", {5, -1, 0, 0, 0, 0, 0, 0}, -1, {}},
      {"only fixed partitions have spare blocks", {0, -1, 0, 0, 2, 3, 1, 1}, -1, {}},
      {"spare blocks run out", {0, -2, 1, 0, 0, 0, 0, 0}, -1, {}},
      {"nothing to balance", {0, 0, 1, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Only start, size and balance are set here. The checks below expect delta and fneedupdate to be
  // 0 on every entry that balancing leaves alone.
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    updt::RunState &state = updt::test::ResetState(updt::kEightPartitionLayout, root.path());
    state.gEraseBlockSize = kBlock;
    std::vector<Partition> parts = orva::test::EightPartitions();
    PATCH_INFO *table = state.patchInfo;
    for (int i = 0; i < 8; ++i) {
      table[i].start = parts[i].base;
      table[i].size = parts[i].size;
      table[i].balance = row.balances[i];
    }
    // Trace of {0, -3, 2, 4}: entry 3 gives at 4 and again at 3, which leaves it at 2 alongside
    // entry 2's 2. That tie goes to entry 2, first in table order, so the deltas are {3, -1, -2}.
    EXPECT_EQ(updt::ErrUPDTAdjustPartitionSize(table, 8), row.result) << row.name;
    std::string log = ReadFile(root.At("/var/log/messages"));
    if (row.result < 0) {
      EXPECT_NE(log.find("ErrUPDTAdjustPartitionSize("), std::string::npos) << row.name;
      EXPECT_NE(log.find("): negative balance\n"), std::string::npos) << row.name << "\n" << log;
      // Balancing works on a copy, so a failure leaves the caller's table untouched. In the first
      // failing row, entry 0, the boot loader, is the only one with spare blocks and is never
      // chosen as donor.
      EXPECT_EQ(table[0].size, parts[0].size) << row.name << ": the boot loader keeps its size";
      EXPECT_EQ(table[0].start, parts[0].base) << row.name;
      continue;
    }
    // Sizes follow the deltas, starts the deltas of the entries before,
    // and the layout stays contiguous up to the fixed partitions.
    int shift = 0;
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(table[i].delta, row.deltas[i]) << row.name << ": entry " << i;
      EXPECT_GE(table[i].balance, 0) << row.name << ": entry " << i;
      EXPECT_EQ(table[i].size, parts[i].size + row.deltas[i] * static_cast<int>(kBlock)) << row.name << " " << i;
      // Starts follow the running sum of earlier deltas, as in Relocate. In every row that
      // succeeds, the sum is back at 0 by the time it reaches the fixed entries 4 to 7.
      EXPECT_EQ(table[i].start, parts[i].base + shift * static_cast<int>(kBlock)) << row.name << " " << i;
      // Relocate marks an entry for writing when it moves or changes size; every other entry keeps
      // 0.
      EXPECT_EQ(table[i].fneedupdate, shift != 0 || row.deltas[i] != 0 ? 1 : 0) << row.name << " " << i;
      shift += row.deltas[i];
    }
    // Blocks only change hands, so the deltas sum to zero.
    EXPECT_EQ(shift, 0) << row.name;
  }
}

// The range and balance of one entry in the hand-built six-partition table.
struct PlanEntry {
  uint32_t base, size;
  int balance;
};

// The plan of a six-partition run state, 64 KiB blocks, with these ranges
// and balances.
PATCH_INFO *SixPartitionPlan(const orva::test::TestRoot &root, const std::array<PlanEntry, 6> &entries) {
  updt::RunState &state = updt::test::ResetState(updt::kSixPartitionLayout, root.path());
  // With 64 KiB blocks, a size of 0xD0000 is 13 blocks.
  state.gEraseBlockSize = 0x10000;
  PATCH_INFO *table = state.patchInfo;
  for (size_t i = 0; i < entries.size(); ++i) {
    table[i].start = entries[i].base;
    table[i].size = entries[i].size;
    table[i].balance = entries[i].balance;
  }
  return table;
}

// The six-partition box lists its partitions in another flash order than
// the table: zImage lies just below vendor. Growing zImage would erase
// vendor's block, so the plan is refused; the same growth is fine where the
// next partition in flash is the one that moves.
TEST(PatchPlanBalance, GrowthIntoAFlashNeighbourIsRefused) {
  const struct {
    const char *name;
    uint32_t vendorBase;
    int result;
  } rows[] = {
      {"vendor right after zImage", 0xFFED0000, -1},
      {"vendor elsewhere", 0xFFEE0000, 0},
  };
  for (const auto &row : rows) {
    orva::test::TestRoot root;
    // rd.gz (entry 2) is the only entry with spare blocks. After it gives one, zImage spans
    // 0xFFE00000 to 0xFFEE0000, which reaches into a vendor at 0xFFED0000 but only touches a
    // vendor at 0xFFEE0000.
    PATCH_INFO *table =
        SixPartitionPlan(root, {{{0xFFF00000, 0x40000, 0},
                                 {0xFFE00000, 0xD0000, -1},
                                 {0xFFF40000, 0xB0000, 2},
                                 {row.vendorBase, 0x10000, 0},
                                 {0xFFEF0000, 0x10000, 0},
                                 {0xFFFF0000, 0x10000, 0}}});
    // In table order rd.gz follows zImage, so Relocate moves rd.gz while vendor stays as zImage's
    // neighbour in flash. PlanOverlaps compares every pair of new ranges and catches this.
    EXPECT_EQ(updt::ErrUPDTAdjustPartitionSize(table, 6), row.result) << row.name;
    std::string log = ReadFile(root.At("/var/log/messages"));
    if (row.result < 0) {
      EXPECT_NE(log.find("ErrUPDTAdjustPartitionSize("), std::string::npos) << row.name;
      EXPECT_NE(log.find("): partition [zImage] would overlap [vendor]\n"), std::string::npos) << row.name << log;
    } else {
      // A plan that succeeds logs nothing.
      EXPECT_EQ(log, "") << row.name;
      // 0xD0000 plus one 0x10000 block.
      EXPECT_EQ(table[1].size, 0xE0000u) << row.name;
    }
  }
}

// Found by fuzzing: a movable partition at the top of the flash that gave
// every block away was moved to 4 GiB, which wrapped to address 0, and the
// plan was taken. It is refused, the table as it was.
TEST(PatchPlanBalance, PartitionPushedPastTheTopOfTheFlashIsRefused) {
  orva::test::TestRoot root;
  // rd.gz holds exactly eleven blocks and zImage lacks eleven, so rd.gz gives away all of them.
  const std::array<PlanEntry, 6> entries = {{{0xFFC00000, 0x40000, 0},
                                             {0xFFC40000, 0x100000, -11},
                                             {0xFFF50000, 0xB0000, 11},
                                             {0xFFE00000, 0x10000, 0},
                                             {0xFFE10000, 0x10000, 0},
                                             {0xFFE20000, 0x10000, 0}}};
  PATCH_INFO *table = SixPartitionPlan(root, entries);
  // Once zImage has grown by 11 blocks the shift is 11, so rd.gz would start at 0xFFF50000 + 11 ×
  // 0x10000 = 0x100000000, past UINT32_MAX. Relocate refuses that start.
  EXPECT_EQ(updt::ErrUPDTAdjustPartitionSize(table, 6), -1);
  EXPECT_NE(ReadFile(root.At("/var/log/messages")).find("): partition [rd.gz] would leave the flash\n"),
            std::string::npos);
  // The copy is dropped on failure, so the table keeps its ranges and balances.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(table[i].start, entries[i].base) << i;
    EXPECT_EQ(table[i].size, entries[i].size) << i;
    EXPECT_EQ(table[i].balance, entries[i].balance) << i;
  }
}

}  // namespace
