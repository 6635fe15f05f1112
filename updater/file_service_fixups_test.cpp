/*
 * Exercises the four fix-ups against a throwaway test root. Each case writes input files under the
 * root through At, runs one fix-up, and compares the resulting text, mode, owner and folder
 * listing with what it expects. It also searches the root's log for expected messages and for
 * leaked secrets. Table tests call Fresh for each row, so no row sees another's files. The failure
 * tests make write, sync or rename calls fail with EIO through RunWithFaults and check that the
 * file is byte for byte as before.
 */
#include "file_service_fixups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "orva/lock.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::FileExists;
using orva::test::FolderEntries;
using orva::test::ReadFile;
using orva::test::WriteFile;

// A root with the folders the fix-ups write in; each row of a table gets
// a fresh one.
class FileServiceFixups : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // Releases any file lock a failed case left held; the group fix-up locks without waiting, so a
  // lock left behind could make later cases skip their change.
  void TearDown() override { (void)VRELFileUnlockAll(); }
  void Fresh() {
    // The old root is dropped before the new one is made, so only one TestRoot exists at a time.
    root_.reset();
    root_ = std::make_unique<orva::test::TestRoot>();
    orva::test::MakeDirs(At("/tmp/lock"));
    orva::test::MakeDirs(At("/etc"));
  }
  std::string At(const std::string &path) const { return root_->At(path); }
  // This is the root's log file, which the cases search as plain text for the fix-ups' messages.
  std::string Messages() const { return ReadFile(At("/var/log/messages")); }
  static struct stat StatOf(const std::string &path) {
    struct stat st {};
    // EXPECT rather than ASSERT, so a failed stat reports the path and returns the zeroed struct,
    // whose mode and owner then fail the checks that follow.
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
  }

  std::unique_ptr<orva::test::TestRoot> root_;
};

// A range of more than 128 ports is cut to its first 128; anything that is
// not a range of ports stays as the owner wrote it.
TEST_F(FileServiceFixups, PassivePortRangeIsCutOnlyWhenItIsARange) {
  const struct {
    const char *name;
    const char *ports;  // the port lines of "/etc/orvainfo.conf"
    const char *after;  // nullptr: unchanged
    bool logged;        // "left alone"
  } rows[] = {
      {"128 ports", "ftplowport=\"55536\"\nftphighport=\"55663\"\n", nullptr, false},
      {"129 ports", "ftplowport=\"55536\"\nftphighport=\"55664\"\n", "ftplowport=\"55536\"\nftphighport=\"55663\"\n",
       false},
      {"every port", "ftplowport=\"1\"\nftphighport=\"65535\"\n", "ftplowport=\"1\"\nftphighport=\"128\"\n", false},
      {"no keys", "", nullptr, false},
      {"no high port", "ftplowport=\"55536\"\n", nullptr, true},
      {"an empty low port", "ftplowport=\"\"\nftphighport=\"60000\"\n", nullptr, true},
      {"junk", "ftplowport=\"abc\"\nftphighport=\"60000\"\n", nullptr, true},
      {"a number with junk after it", "ftplowport=\"55536x\"\nftphighport=\"60000\"\n", nullptr, true},
      {"a signed number", "ftplowport=\"-5\"\nftphighport=\"60000\"\n", nullptr, true},
      {"port 0", "ftplowport=\"0\"\nftphighport=\"60000\"\n", nullptr, true},
      {"past the last port", "ftplowport=\"55536\"\nftphighport=\"70000\"\n", nullptr, true},
      {"backwards", "ftplowport=\"60000\"\nftphighport=\"55536\"\n", nullptr, true},
  };
  for (const auto &row : rows) {
    Fresh();
    // The extra "unique" line must come through untouched, which shows that only the high-port key
    // is rewritten.
    const std::string before = std::string("unique=\"test\"\n") + row.ports;
    WriteFile(At("/etc/orvainfo.conf"), before);
    // Every row returns 0, including the ones left alone: a value that is no range is logged, not
    // failed.
    EXPECT_EQ(updt::UpdateFTPPassivePortRange(), 0) << row.name << "\n" << Messages();
    EXPECT_EQ(ReadFile(At("/etc/orvainfo.conf")),
              row.after != nullptr ? std::string("unique=\"test\"\n") + row.after : before)
        << row.name;
    // Only rows where a key held text are logged: "no keys" is silent, while "no high port" and
    // "an empty low port" log because the other key is set.
    EXPECT_EQ(Messages().find("is no range of ports: left alone") != std::string::npos, row.logged)
        << row.name << "\n" << Messages();
  }
}

// A key that cannot be read, or a new value that cannot be written, stops
// the run (-1) with the file as it was.
TEST_F(FileServiceFixups, PassivePortRangeThatCannotBeReadOrWrittenFails) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // 200 digits exceed the fix-up's 128-byte value buffer, so reading the low port fails. The next
  // file does the same to the high port while the low port is valid.
  const std::string tooLong = "ftplowport=\"" + std::string(200, '5') + "\"\nftphighport=\"60000\"\n";
  WriteFile(At("/etc/orvainfo.conf"), tooLong);
  EXPECT_EQ(updt::UpdateFTPPassivePortRange(), -1);
  EXPECT_NE(Messages().find("VRELFileGetKeyValue(SZF_ORVA_INFO, SZK_FTP_LOW_PORT) fail"), std::string::npos);
  WriteFile(At("/etc/orvainfo.conf"), "ftplowport=\"1\"\nftphighport=\"" + std::string(200, '6') + "\"\n");
  EXPECT_EQ(updt::UpdateFTPPassivePortRange(), -1);
  EXPECT_NE(Messages().find("VRELFileGetKeyValue(SZF_ORVA_INFO, SZK_FTP_HIGH_PORT) fail"), std::string::npos);

  const std::string wide = "ftplowport=\"55536\"\nftphighport=\"60000\"\n";
  WriteFile(At("/etc/orvainfo.conf"), wide);
  // Every rename fails with EIO while the lambda runs, so the new value cannot be put in place;
  // the lambda maps the expected -1 to 0.
  int result = orva::test::RunWithFaults(orva::test::RenameCalls(), EIO, [] {
    return updt::UpdateFTPPassivePortRange() == -1 ? 0 : 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(At("/etc/orvainfo.conf")), wide);
  // 55663 is 55536 + 127, the high port the cut range would have had.
  EXPECT_NE(Messages().find("ORVAINFOSetKeyValue(SZK_FTP_HIGH_PORT, szBuf=[55663]) fail"), std::string::npos)
      << Messages();
}

// "use chroot = no" goes right after the "lock file =" line when the file
// has none; the file ends 0644 either way.
TEST_F(FileServiceFixups, RsyncdConfGetsNoChrootAfterItsLockFile) {
  const std::string head = "uid = root\ngid = root\n";
  const std::string lock = "lock file = /var/lock/rsyncd.lock\n";
  const std::string tail = "log file = /var/log/rsyncd.log\n\n[NetBackup]\npath = /volume1/NetBackup\n";
  // The third row has only a commented "#lock file" line, so there is nothing to insert after: the
  // text must stay the same while the call still returns 0.
  const struct {
    const char *name;
    std::string before, after;
  } rows[] = {
      {"without the line", head + lock + tail, head + lock + "use chroot = no\n" + tail},
      {"with the line", head + "use chroot = no\n" + lock + tail, head + "use chroot = no\n" + lock + tail},
      {"a commented lock file only", head + "#lock file = /x\n" + tail, head + "#lock file = /x\n" + tail},
  };
  for (const auto &row : rows) {
    Fresh();
    WriteFile(At("/etc/rsyncd.conf"), row.before);
    // Starting at 0600 shows that the 0644 afterwards comes from the fix-up, also in rows where no
    // line is added.
    ASSERT_EQ(chmod(At("/etc/rsyncd.conf").c_str(), 0600), 0);
    EXPECT_EQ(updt::UpdateRsyncdConf(), 0) << row.name;
    EXPECT_EQ(ReadFile(At("/etc/rsyncd.conf")), row.after) << row.name;
    EXPECT_EQ(StatOf(At("/etc/rsyncd.conf")).st_mode & 07777, 0644u) << row.name;
  }
  Fresh();
  // Without a configuration file the read fails, and the attempt must not create an empty file.
  EXPECT_EQ(updt::UpdateRsyncdConf(), -1) << "no configuration";
  EXPECT_FALSE(FileExists(At("/etc/rsyncd.conf")));
}

// Each secret's field after the first "|" ends in base64: a field that is
// base64 already stays, a clear one is encoded with its NUL; every other
// line is kept as it was. The file is replaced whole, owner 0, group 25,
// mode 0640, and no log line shows a secret.
TEST_F(FileServiceFixups, RsyncdSecretsAreEncodedAndNoLineIsLost) {
  // This is longer than the encoder takes, so that account is kept and named in the log; its run
  // of "z" is also looked for in the log.
  const std::string longField(1600, 'z');
  // The rows include leading white space, which is trimmed in the output, and a NUL byte built
  // with an explicit length so the string keeps it. They also include a last line without a
  // newline, which gains one.
  const struct {
    const char *name;
    std::string line, after;
  } rows[] = {
      {"base64 already", "root:kq0f2AoPBTv.E|0sasoZU=\n", "root:kq0f2AoPBTv.E|0sasoZU=\n"},
      {"clear with a colon", "admin:Qx7Yk1Aa|ab:c\n", "admin:Qx7Yk1Aa|YWI6YwA=\n"},
      {"clear, a multiple of three", "rsync:Zz9|abc\n", "rsync:Zz9|YWJj\n"},
      {"a crypt text", "u1:h|$1$xy$z:1\n", "u1:h|JDEkeHkkejox\n"},
      {"clear with a space, white space around", "  u2:h|plain text \t\n", "u2:h|cGxhaW4gdGV4dAA=\n"},
      {"clear text that looks like base64", "u3:h|abcd\n", "u3:h|abcd\n"},
      {"an empty field", "u4:h|\n", "u4:h|\n"},
      {"no bar", "legacy:onlysecret\n", "legacy:onlysecret\n"},
      {"a blank line", "\n", "\n"},
      {"a comment", "# network backup accounts\n", "# network backup accounts\n"},
      {"a field too long to encode", "u5:h|" + longField + ":\n", "u5:h|" + longField + ":\n"},
      {"a second bar", "u7:h|a|b\n", "u7:h|YXxi\n"},
      {"a NUL byte inside", std::string("u8:h|ab\0cd|ef\n", 14), std::string("u8:h|ab\0cd|ef\n", 14)},
      {"no line end", "u6:h|a", "u6:h|YQA=\n"},
  };
  // All rows go into one file, so a single run must handle every kind of line in order, dropping
  // or merging none.
  std::string before, after;
  for (const auto &row : rows) {
    before += row.line;
    after += row.after;
  }
  WriteFile(At("/etc/rsyncd.secrets"), before);
  // Starting at 0666 shows that the 0640 afterwards is set by the fix-up.
  ASSERT_EQ(chmod(At("/etc/rsyncd.secrets").c_str(), 0666), 0);
  EXPECT_EQ(updt::CheckAndUpdateRsyncdSecrets(), 0) << Messages();
  EXPECT_EQ(ReadFile(At("/etc/rsyncd.secrets")), after);
  struct stat st = StatOf(At("/etc/rsyncd.secrets"));
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 25u);
  // Only the secrets file remains in /etc, so no temporary or backup file is left behind.
  EXPECT_EQ(FolderEntries(At("/etc")), std::vector<std::string>{"rsyncd.secrets"});
  std::string messages = Messages();
  // These are fragments of clear and encoded secrets, including part of an expected output; none
  // may appear in any log line.
  for (const char *secret : {"0sasoZU", "Qx7Yk1Aa", "ab:c", "YWI6", "plain text", "abcd", "onlysecret", "zzzz"}) {
    EXPECT_EQ(messages.find(secret), std::string::npos) << secret << "\n" << messages;
  }
  EXPECT_NE(messages.find("account [u5] kept as it was"), std::string::npos) << messages;
}

// When the new file cannot be put in place, or there is no file, nothing
// changes and nothing is left behind.
TEST_F(FileServiceFixups, RsyncdSecretsThatCannotBeReplacedStayAsTheyWere) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // With no file at all, the open fails with ENOENT (errno 2), and the call must not create one.
  EXPECT_EQ(updt::CheckAndUpdateRsyncdSecrets(), -1);
  EXPECT_FALSE(FileExists(At("/etc/rsyncd.secrets")));
  EXPECT_NE(Messages().find("fail to open [/etc/rsyncd.secrets]! errno=2/"), std::string::npos) << Messages();

  const std::string before = "admin:Qx7Yk1Aa|ab:c\n";
  WriteFile(At("/etc/rsyncd.secrets"), before);
  // Each class of call fails in turn. After each, the text and the folder listing must match their
  // state before, so a failed write, sync or rename leaves neither a half-written file nor a stray
  // one.
  for (const auto &calls : {orva::test::WriteCalls(), orva::test::SyncCalls(), orva::test::RenameCalls()}) {
    int result = orva::test::RunWithFaults(calls, EIO, [] { return updt::CheckAndUpdateRsyncdSecrets() == -1 ? 0 : 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFile(At("/etc/rsyncd.secrets")), before);
    EXPECT_EQ(FolderEntries(At("/etc")), std::vector<std::string>{"rsyncd.secrets"});
  }
}

// "admin" joins the mail group as a member of its own, before a final
// "nobody"; every member stays, whatever the list holds.
TEST_F(FileServiceFixups, MailGroupGetsAdminAndLosesNoMember) {
  // The rows cover the insertion point (before the last "nobody", otherwise at the end) and an
  // empty member list. They also cover members that only begin with "admin" or "nobody", and a
  // three-field line that is left alone.
  const struct {
    const char *line;
    const char *after;  // nullptr: unchanged
  } rows[] = {
      {"smmsp:x:25:smmsp,nobody", "smmsp:x:25:smmsp,admin,nobody"},
      {"smmsp:x:25:smmsp", "smmsp:x:25:smmsp,admin"},
      {"smmsp:x:25:smmsp,admin", nullptr},
      {"smmsp:x:25:admin,nobody", nullptr},
      {"smmsp:x:25:", "smmsp:x:25:admin"},
      {"smmsp:x:25:nobody", "smmsp:x:25:admin,nobody"},
      {"smmsp:x:25:nobody,smmsp", "smmsp:x:25:admin,nobody,smmsp"},
      {"smmsp:x:25:nobody,smmsp,nobody", "smmsp:x:25:nobody,smmsp,admin,nobody"},
      {"smmsp:x:25:administrator", "smmsp:x:25:administrator,admin"},
      {"smmsp:x:25:smmsp,nobody2", "smmsp:x:25:smmsp,nobody2,admin"},
      {"smmsp:x:25", nullptr},
  };
  for (const auto &row : rows) {
    Fresh();
    // The group line sits between two others, so the check also proves that only its own line is
    // rewritten.
    const std::string before = std::string("root:x:0:\n") + row.line + "\nusers:x:100:\n";
    WriteFile(At("/etc/group"), before);
    updt::CheckAndUpdateSmmspGroup();
    EXPECT_EQ(ReadFile(At("/etc/group")),
              row.after != nullptr ? std::string("root:x:0:\n") + row.after + "\nusers:x:100:\n" : before)
        << row.line;
  }
  Fresh();
  // "smmspx:" starts with "smmsp" but not with the key "smmsp:". No line is found, nothing
  // changes, and the failed lookup is logged.
  WriteFile(At("/etc/group"), "root:x:0:\nsmmspx:x:26:\n");
  updt::CheckAndUpdateSmmspGroup();
  EXPECT_EQ(ReadFile(At("/etc/group")), "root:x:0:\nsmmspx:x:26:\n");
  EXPECT_NE(Messages().find("VRELFileGetLine() failed! file=[/etc/group] key=[smmsp:]"), std::string::npos);
}

}  // namespace
