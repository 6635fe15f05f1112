#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "orva/mtd.h"
#include "platform/sim_state.h"
#include "run_state.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;


// Puts the simulator binary before the arguments, so each test passes only the subcommand and its
// options.
orva::test::ProcessResult Sim(std::vector<std::string> args) {
  args.insert(args.begin(), ORVA_SIM_BIN);
  return orva::test::Run(args);
}

// The key=value state file as a lookup.
std::string StateValue(const std::string &dir, const std::string &key) {
  std::string text = ReadFile(dir + "/sys/orva-sim.conf");
  // The leading newline and the trailing '=' keep a key from matching part of a longer key, such
  // as mtd.1.size inside xmtd.1.size or mtd.1.sizes.
  std::string::size_type at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "<absent>";
  // Skips the newline and the '='. For key "uptime" the match "\nuptime=" is 6 + 2 = 8 characters
  // long, so at lands on the value.
  at += key.size() + 2;
  // The value runs to the next newline. If there is none, npos minus at takes the rest of the
  // text.
  return text.substr(at, text.find('\n', at) - at);
}

// -1 stands for a value that does not parse, so "<absent>" never equals a real base, size or erase
// size.
long long Number(const std::string &text) { return orva::platform::ParseSimNumber(text).value_or(-1); }

// The flash of a created appliance is the driver's layout: its directory
// decodes to the layout's partitions, back to back, each device file as
// large as its entry and filled with that partition's recognisable image.
TEST(SimCreate, FlashDirectoryDecodesToTheLayout) {
  // Each row pairs create options with the layout the driver must then decode. No option gives the
  // eight-partition layout, and --junior gives the six-partition one.
  const struct {
    std::vector<std::string> options;
    const updt::FlashLayout *layout;
  } rows[] = {{{}, &updt::kEightPartitionLayout}, {{"--junior"}, &updt::kSixPartitionLayout}};
  for (const auto &row : rows) {
    orva::test::TempDir dir;
    std::vector<std::string> args = {"create", dir.path()};
    args.insert(args.end(), row.options.begin(), row.options.end());
    ASSERT_EQ(Sim(args).exitStatus, 0);
    int count = row.layout->partitionCount;
    std::string directory = dir.path() + row.layout->dirDevice;
    int bytes = 0;
    // The first call passes no buffer and must report the partition count and, in bytes, the
    // buffer size it needs. The second call fills entries using that size.
    ASSERT_EQ(ORVAMTDGetPartitionInfo(directory.c_str(), nullptr, 0, &bytes), count);
    std::vector<FIS_ENTRY> entries(static_cast<size_t>(count));
    ASSERT_EQ(ORVAMTDGetPartitionInfo(directory.c_str(), entries.data(), bytes, &bytes), count);
    for (int n = 0; n < count; ++n) {
      const FIS_ENTRY &e = entries[static_cast<size_t>(n)];
      std::string device = dir.path() + row.layout->deviceMap[n].device;
      EXPECT_STREQ(e.name, row.layout->deviceMap[n].part) << n;
      if (n > 0) {
        EXPECT_EQ(e.flash_base, entries[n - 1].flash_base + entries[n - 1].size) << n;
      }
      std::string prefix = "mtd." + std::to_string(n) + ".";
      // The state file mirrors each directory entry under mtd.<n>. Base and size must match the
      // directory, with a 0x10000 erase size and locked=1 as created.
      EXPECT_EQ(Number(StateValue(dir.path(), prefix + "base")), e.flash_base) << n;
      EXPECT_EQ(Number(StateValue(dir.path(), prefix + "size")), e.size) << n;
      EXPECT_EQ(Number(StateValue(dir.path(), prefix + "erasesize")), 0x10000) << n;
      EXPECT_EQ(StateValue(dir.path(), prefix + "locked"), "1") << n;
      std::string image = ReadFile(device);
      ASSERT_EQ(image.size(), e.size) << device;
      EXPECT_EQ(e.size % 0x10000, 0u) << n;
      // Every partition but the last must start with "<name> factory image\n" and hold data
      // exactly up to data_length. Its last data byte is not 0xFF, and every byte after it is.
      if (n + 1 < count) {
        EXPECT_EQ(image.rfind(std::string(e.name) + " factory image\n", 0), 0u) << n;
        EXPECT_NE(image[e.data_length - 1], '\xFF') << n;
        EXPECT_EQ(image.find_first_not_of('\xFF', e.data_length), std::string::npos) << n;
      }
    }
    // The directory ends with an entry of 0xFF, and the rest stays erased.
    std::string raw = ReadFile(directory);
    // bytes, as the driver reported it, marks where the entries stop.
    EXPECT_EQ(raw.find_first_not_of('\xFF', static_cast<size_t>(bytes)), std::string::npos);
  }
}

TEST(SimCreate, OptionsChooseVersionModelAndKernelAnswers) {
  orva::test::TempDir dir;
  // One create with every option; the checks below follow each option into the file it shapes.
  ASSERT_EQ(Sim({"create", dir.path(), "--major", "1", "--minor", "2", "--phase", "beta1", "--build", "284",
                 "--model", "tolvane_powerpc_1hd", "--uptime", "301", "--root-is-disk", "--rawflash", "--supportraid",
                 "--supportmtu", "yes", "--erasesize", "0x8000"})
                .exitStatus,
            0);
  // VERSION holds exactly these four lines, in this order.
  EXPECT_EQ(ReadFile(dir.path() + "/etc.defaults/VERSION"),
            "majorversion=\"1\"\nminorversion=\"2\"\nbuildphase=\"beta1\"\nbuildnumber=\"284\"\n");
  std::string info = ReadFile(dir.path() + "/etc.defaults/orvainfo.conf");
  EXPECT_NE(info.find("unique=\"tolvane_powerpc_1hd\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find("supportraid=\"yes\"\n"), std::string::npos) << info;
  EXPECT_NE(info.find("supportMTU=\"yes\"\n"), std::string::npos) << info;
  EXPECT_NE(ReadFile(dir.path() + "/etc/orvainfo.conf").find("eth0_mtu=\"1500\""), std::string::npos);
  // This create leaves out /initrd. The plain create at the end shows that a default appliance has
  // one.
  EXPECT_FALSE(orva::test::FileExists(dir.path() + "/initrd"));
  EXPECT_EQ(StateValue(dir.path(), "uptime"), "301");
  EXPECT_EQ(StateValue(dir.path(), "rawflash"), "1");
  EXPECT_EQ(StateValue(dir.path(), "raw.units"), "967");
  // raw.1 keeps zImage's size and data length. The device file below must be as large as that size
  // and erased beyond that data length.
  EXPECT_EQ(Number(StateValue(dir.path(), "raw.1.size")), 0x1A0000);
  EXPECT_EQ(Number(StateValue(dir.path(), "raw.1.datalen")), 0x160000);
  // A raw flash is its partitions: no chip, no directory, no locks.
  EXPECT_FALSE(orva::test::FileExists(dir.path() + "/sys/orva-sim.flash"));
  EXPECT_EQ(StateValue(dir.path(), "mtd.1.base"), "<absent>");
  EXPECT_EQ(StateValue(dir.path(), "mtd.1.locked"), "<absent>");
  std::string zImage = ReadFile(dir.path() + "/dev/mtd1");
  ASSERT_EQ(zImage.size(), 0x1A0000u);
  EXPECT_EQ(zImage.rfind("zImage factory image\n", 0), 0u);
  EXPECT_EQ(zImage.find_first_not_of('\xFF', 0x160000), std::string::npos);
  EXPECT_EQ(ReadFile(dir.path() + "/dev/mtd7").size(), 0x10000u);

  orva::test::TempDir small;
  // --erasesize alone changes the erase size recorded in the state file, checked here on mtd.3.
  ASSERT_EQ(Sim({"create", small.path(), "--erasesize", "0x8000"}).exitStatus, 0);
  EXPECT_EQ(Number(StateValue(small.path(), "mtd.3.erasesize")), 0x8000);
  // These md checks read the first, fully optioned appliance, not small.
  EXPECT_EQ(StateValue(dir.path(), "md.0.component_kib"), "265041");
  EXPECT_TRUE(orva::test::FileExists(dir.path() + "/dev/md0"));

  orva::test::TempDir plain;
  // A create with no options gives the defaults: an initrd, no raw flash, and neither raw nor md
  // keys.
  ASSERT_EQ(Sim({"create", plain.path()}).exitStatus, 0);
  EXPECT_TRUE(orva::test::FileExists(plain.path() + "/initrd"));
  EXPECT_EQ(StateValue(plain.path(), "rawflash"), "0");
  EXPECT_EQ(StateValue(plain.path(), "raw.units"), "<absent>");
  EXPECT_EQ(StateValue(plain.path(), "md.0.component_kib"), "<absent>");
}

TEST(SimCreate, RefusesWhatTheFlashCannotBe) {
  // Each row is one invalid command line. The rows are erase sizes 0x20000 and 3000, --junior
  // together with --rawflash, --uptime with no value or a non-number, and an unknown option.
  const std::vector<std::string> rows[] = {
      {"--erasesize", "0x20000"}, {"--erasesize", "3000"}, {"--junior", "--rawflash"},
      {"--uptime"},               {"--uptime", "soon"},    {"--bogus"},
  };
  for (const auto &options : rows) {
    orva::test::TempDir dir;
    std::vector<std::string> args = {"create", dir.path() + "/box"};
    args.insert(args.end(), options.begin(), options.end());
    auto result = Sim(args);
    EXPECT_NE(result.exitStatus, 0) << options.back();
    // A refusal must name the program in its message, not only fail.
    EXPECT_NE(result.output.find("orva-sim"), std::string::npos) << result.output;
  }
}

TEST(SimStandIns, RecordArgumentsPrintPartitionLinesAndObeyExitKeys) {
  orva::test::TempDir dir;
  ASSERT_EQ(Sim({"create", dir.path()}).exitStatus, 0);
  // sfdisk with -N prints the single line for that partition. The line shows /dev/hda1 whatever
  // path is given for the disk, and -N4 prints nothing.
  auto line = orva::test::Run({dir.path() + "/sbin/sfdisk", "-l", "-uS", "-N1", dir.path() + "/dev/hda"});
  EXPECT_EQ(line.output, "/dev/hda1 63 530144 530082 83 Linux\n");
  auto third = orva::test::Run({dir.path() + "/sbin/sfdisk", "-l", "-uS", "-N3", "/dev/hda"});
  EXPECT_EQ(third.output.rfind("/dev/hda3 1590435 ", 0), 0u) << third.output;
  EXPECT_EQ(orva::test::Run({dir.path() + "/sbin/sfdisk", "-l", "-uS", "-N4", "/dev/hda"}).output, "");

  auto start = orva::test::Run({dir.path() + "/usr/orva/etc/rc.d/S20pgsql.sh", "start"});
  EXPECT_EQ(start.exitStatus, 0);
  orva::test::WriteFile(dir.path() + "/sys/orva-sim.conf",
                        ReadFile(dir.path() + "/sys/orva-sim.conf") + "standin.S20pgsql.sh.exit=3\n");
  EXPECT_EQ(orva::test::Run({dir.path() + "/usr/orva/etc/rc.d/S20pgsql.sh", "start"}).exitStatus, 3);
  // su runs its command through the shell as the login named; the database
  // tools only record theirs while no server is connected.
  auto su = orva::test::Run({dir.path() + "/bin/su", "-l", "admin", "-c",
                             "echo \"$LOGNAME\" 'b c'; " + dir.path() + "/usr/orva/pgsql/bin/psql photo -c 'x y'; exit 4"});
  EXPECT_EQ(su.exitStatus, 4);
  EXPECT_EQ(su.output, "admin b c\n");
  orva::test::WriteFile(dir.path() + "/sys/orva-sim.conf",
                        ReadFile(dir.path() + "/sys/orva-sim.conf") + "standin.su.exit=1\n");
  // With standin.su.exit ordered, su records itself but does not run the command, so nothing is
  // printed.
  EXPECT_EQ(orva::test::Run({dir.path() + "/bin/su", "-l", "admin", "-c", "echo ran"}).output, "");
  EXPECT_EQ(ReadFile(dir.path() + "/var/log/commands.log"),
            "/sbin/sfdisk -l -uS -N1 " + dir.path() + "/dev/hda\n"
            "/sbin/sfdisk -l -uS -N3 /dev/hda\n"
            "/sbin/sfdisk -l -uS -N4 /dev/hda\n"
            "/usr/orva/etc/rc.d/S20pgsql.sh start\n"
            "/usr/orva/etc/rc.d/S20pgsql.sh start\n"
            "/bin/su -l admin -c echo \"$LOGNAME\" 'b c'; " + dir.path() + "/usr/orva/pgsql/bin/psql photo -c 'x y'; exit 4\n"
            "/usr/orva/pgsql/bin/psql photo -c x y\n"
            "/bin/su -l admin -c echo ran\n");
}

// The tool stand-ins: the host's tool unless a fault is ordered, and a dd
// into a flash device goes through the emulated kernel (locks, NOR rules,
// the chip).
TEST(SimStandIns, ToolsDelegateObeyFaultsAndWriteFlashThroughTheKernel) {
  orva::test::TempDir dir;
  ASSERT_EQ(Sim({"create", dir.path()}).exitStatus, 0);
  // Runs a tool of the appliance; the first argument is a path inside the root.
  auto tool = [&](std::vector<std::string> args, const std::vector<std::string> &env = {}) {
    args.front() = dir.path() + args.front();
    return orva::test::Run(args, {}, env);
  };
  // Orders a fault by appending a key=value line to the state file.
  auto state = [&](const std::string &line) {
    orva::test::WriteFile(dir.path() + "/sys/orva-sim.conf",
                          orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf") + line + "\n");
  };
  std::string in = dir.path() + "/in", out = dir.path() + "/out";
  orva::test::WriteFile(in, "abcdef");

  EXPECT_EQ(tool({"/bin/cp", in, out}).exitStatus, 0);
  EXPECT_EQ(orva::test::ReadFile(out), "abcdef");
  // fault.exec.rm=1 makes the next rm fail before it touches anything.
  state("fault.exec.rm=1");
  EXPECT_EQ(tool({"/bin/rm", "-f", out}).exitStatus, 1);
  EXPECT_TRUE(orva::test::FileExists(out)) << "a failed rm removes nothing";
  EXPECT_EQ(tool({"/bin/rm", "-f", out}).exitStatus, 0) << "the fault fired once";
  EXPECT_FALSE(orva::test::FileExists(out));
  // fault.dd.short drops the last byte, so "abcdef" is copied as "abcde" even though bs=4 splits
  // it into two blocks.
  state("fault.dd.short=1");
  EXPECT_EQ(tool({"/bin/dd", "if=" + in, "of=" + out, "bs=4"}).exitStatus, 0);
  EXPECT_EQ(orva::test::ReadFile(out), "abcde");
  // fault.dd.flip toggles the lowest bit of the first byte: 'a' is 0x61, and 0x61 ^ 1 is 0x60,
  // which is '`'.
  state("fault.dd.flip=1");
  EXPECT_EQ(tool({"/bin/dd", "if=" + in, "of=" + out}).exitStatus, 0);
  EXPECT_EQ(orva::test::ReadFile(out), "`bcdef");

  // zImage (mtd1) is locked as created: the write is refused.
  std::string kernel = dir.path() + "/dev/mtd1";
  const std::string before = orva::test::ReadFile(kernel);
  EXPECT_EQ(tool({"/bin/dd", "if=" + in, "of=" + kernel, "bs=131072"}).exitStatus, 1);
  EXPECT_TRUE(orva::test::ReadFile(kernel) == before);
  // Unlocked, a write over data that is not erased keeps old AND new, on the
  // chip as in the view.
  std::string conf = orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf");
  // Replaces the 14 characters of "mtd.1.locked=1", unlocking only zImage.
  conf.replace(conf.find("mtd.1.locked=1"), 14, "mtd.1.locked=0");
  orva::test::WriteFile(dir.path() + "/sys/orva-sim.conf", conf);
  orva::test::WriteFile(in, std::string(4, '\x0F'));
  EXPECT_EQ(tool({"/bin/dd", "if=" + in, "of=" + kernel, "bs=131072"}).exitStatus, 0);
  std::string expected = before;
  // NOR rule: programming only clears bits, so each of the first four bytes becomes old & 0x0F,
  // not 0x0F.
  for (int i = 0; i < 4; ++i) expected[static_cast<size_t>(i)] = static_cast<char>(before[static_cast<size_t>(i)] & 0x0F);
  EXPECT_TRUE(orva::test::ReadFile(kernel) == expected);
  // The chip file must agree with the view at the partition's offset.
  std::string chip = orva::test::ReadFile(dir.path() + "/sys/orva-sim.flash");
  EXPECT_EQ(chip.substr(0x40000, 4), expected.substr(0, 4)) << "zImage starts one RedBoot (0x40000) into the chip";
}

// On a raw flash dd replaces the partition's bytes, up to its count of
// blocks; a restart leaves the kernel's table as it is.
TEST(SimStandIns, DdOnARawFlashRewritesInPlaceUpToItsCount) {
  orva::test::TempDir dir;
  ASSERT_EQ(Sim({"create", dir.path(), "--rawflash"}).exitStatus, 0);
  std::string in = dir.path() + "/in", kernel = dir.path() + "/dev/mtd1";
  const std::string before = orva::test::ReadFile(kernel);
  orva::test::WriteFile(in, std::string(10000, 'n'));
  auto dd = [&](std::vector<std::string> args) {
    args.insert(args.begin(), dir.path() + "/bin/dd");
    return orva::test::Run(args);
  };
  // bs=4096 with count=2 copies 2 * 4096 = 8192 of the 10000 bytes. The rest of the partition
  // keeps its old bytes, and raw.1.datalen becomes 8192.
  ASSERT_EQ(dd({"if=" + in, "of=" + kernel, "bs=4096", "count=2"}).exitStatus, 0);
  EXPECT_TRUE(orva::test::ReadFile(kernel) == std::string(8192, 'n') + before.substr(8192));
  EXPECT_EQ(StateValue(dir.path(), "raw.1.datalen"), "8192");
  // Without a count, all 10000 bytes go in, written 4096 at a time, and datalen follows.
  ASSERT_EQ(dd({"if=" + in, "of=" + kernel, "bs=4096"}).exitStatus, 0);
  EXPECT_TRUE(orva::test::ReadFile(kernel) == std::string(10000, 'n') + before.substr(10000));
  EXPECT_EQ(StateValue(dir.path(), "raw.1.datalen"), "10000");
  // A count that is not a number is refused.
  EXPECT_NE(dd({"if=" + in, "of=" + kernel, "count=x"}).exitStatus, 0);

  std::string conf = orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf");
  // On a raw flash, reboot must leave the state file byte for byte as dd left it.
  ASSERT_EQ(Sim({"reboot", dir.path()}).exitStatus, 0);
  EXPECT_EQ(orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf"), conf);
}

// A restart takes the kernel's ranges from the directory again and locks
// every partition.
TEST(SimReboot, RangesComeBackFromTheDirectory) {
  orva::test::TempDir dir;
  ASSERT_EQ(Sim({"create", dir.path()}).exitStatus, 0);
  std::string conf = orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf");
  std::string moved = conf;
  // Shrinks mtd.1 to one unit and unlocks it in the kernel's table. The 19 characters replaced are
  // exactly "mtd.1.size=0x1A0000".
  moved.replace(moved.find("mtd.1.size=0x1A0000"), 19, "mtd.1.size=0x10000");
  moved.replace(moved.find("mtd.1.locked=1"), 14, "mtd.1.locked=0");
  orva::test::WriteFile(dir.path() + "/sys/orva-sim.conf", moved);
  ASSERT_EQ(Sim({"reboot", dir.path()}).exitStatus, 0);
  std::string after = orva::test::ReadFile(dir.path() + "/sys/orva-sim.conf");
  EXPECT_NE(after.find("mtd.1.size=0x1A0000\n"), std::string::npos) << after;
  EXPECT_NE(after.find("mtd.1.locked=1\n"), std::string::npos) << after;
  // The device view follows the restored size.
  EXPECT_EQ(orva::test::ReadFile(dir.path() + "/dev/mtd1").size(), 0x1A0000u);
  // A root that does not exist makes reboot exit 1.
  EXPECT_EQ(Sim({"reboot", dir.path() + "/missing"}).exitStatus, 1);
}

TEST(SimPackage, VersionImagesArchiveAndUpdater) {
  orva::test::TempDir dir;
  ASSERT_EQ(Sim({"create", dir.path(), "--model", "tolvane_powerpc_1hd"}).exitStatus, 0);
  // --image name=size makes an image of that size, --hda1 makes an archive of that many bytes, and
  // --updatelist makes an UPDATELIST file.
  auto built = Sim({"package", dir.path(), "--build", "731", "--phase", "rc2", "--extractsize", "1024", "--image",
                    "zImage=0x1A0000", "--image", "RedBoot Config=100", "--hda1", "4096", "--updatelist"});
  ASSERT_EQ(built.exitStatus, 0) << built.output;
  std::string folder = dir.path() + "/volume1/upd@te";
  // package prints the folder it made, by default /volume1/upd@te under the root.
  EXPECT_EQ(built.output, folder + "\n");
  EXPECT_EQ(ReadFile(folder + "/VERSION"),
            "unique=\"tolvane_powerpc_1hd\"\nmajorversion=\"2\"\nminorversion=\"0\"\nbuildphase=\"rc2\"\n"
            "buildnumber=\"731\"\nextractsize=\"1024\"\n");
  std::string image = ReadFile(folder + "/zImage");
  EXPECT_EQ(image.size(), 0x1A0000u);
  // Package images start with "<name> new image\n", unlike the factory images that create makes.
  EXPECT_EQ(image.rfind("zImage new image\n", 0), 0u);
  EXPECT_EQ(ReadFile(folder + "/RedBoot Config").size(), 100u);
  EXPECT_EQ(ReadFile(folder + "/hda1.tgz").size(), 4096u);
  EXPECT_TRUE(orva::test::FileExists(folder + "/UPDATELIST"));
  EXPECT_FALSE(orva::test::FileExists(folder + "/DEPENDENCY"));
  // The updater is a byte copy of the built updater and must be executable by all (0111).
  EXPECT_EQ(ReadFile(folder + "/updater"), ReadFile(ORVA_UPDATER_BIN));
  struct stat st {};
  ASSERT_EQ(stat((folder + "/updater").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  // A folder name with a space, $( ) and quotes must be made under exactly that name.
  std::string odd = "/volume1/upd ate$(touch x);'q'";
  // --no-extractsize drops the extractsize line, and --model and --major replace unique and
  // majorversion.
  auto other = Sim({"package", dir.path(), "--folder", odd, "--no-extractsize", "--model", "other", "--major", "3"});
  ASSERT_EQ(other.exitStatus, 0) << other.output;
  EXPECT_EQ(ReadFile(dir.path() + odd + "/VERSION"),
            "unique=\"other\"\nmajorversion=\"3\"\nminorversion=\"0\"\nbuildphase=\"3\"\nbuildnumber=\"720\"\n");
  // --no-version skips VERSION but still copies the updater.
  ASSERT_EQ(Sim({"package", dir.path(), "--folder", "/volume1/none", "--no-version"}).exitStatus, 0);
  EXPECT_FALSE(orva::test::FileExists(dir.path() + "/volume1/none/VERSION"));
  EXPECT_TRUE(orva::test::FileExists(dir.path() + "/volume1/none/updater"));

  orva::test::TempDir empty;
  // An empty folder holds no appliance, and an --image without =size is malformed, so both must
  // fail.
  EXPECT_NE(Sim({"package", empty.path()}).exitStatus, 0);
  EXPECT_NE(Sim({"package", dir.path(), "--image", "zImage"}).exitStatus, 0);
}

TEST(SimResult, NamesTheUpdaterResultCodes) {
  // Known codes print "<code> <name>", while 25, -1 and values of 2^32 and above fail. 4294967320
  // is 2^32 + 24, so it would land on error_reboot if cut to 32 bits, and it must still be
  // refused.
  const std::pair<const char *, const char *> rows[] = {
      {"0", "0 upgrade_success\n"}, {"2", "2 error_dirop\n"},          {"24", "24 error_reboot\n"},
      {"23", "23 error_memory\n"},  {"255", "255 invalid option\n"}, {"25", nullptr},
      {"-1", nullptr},              {"4294967296", nullptr},         {"4294967320", nullptr},
  };
  for (auto [code, want] : rows) {
    auto result = orva::test::Run({ORVA_SIM_BIN, "result", code});
    if (want != nullptr) {
      EXPECT_EQ(result.exitStatus, 0) << code;
      EXPECT_EQ(result.output, want) << code;
    } else {
      EXPECT_NE(result.exitStatus, 0) << code;
    }
  }
}

}  // namespace
