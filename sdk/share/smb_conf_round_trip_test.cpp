// A realistic SMB configuration built into the share store and dumped: the
// SMB server must read the result as it read the original (compared through
// Samba's own testparm when it is installed, and through an independent
// reading of the section layout), the reserved sections byte for byte; a
// change made through the store touches only what it changes; a dump killed
// at any point leaves the file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/share.h"
#include "support/share_root.h"
#include "support/syscall_faults.h"
#include "support/test_root.h"

namespace {

using orva::test::Share;
using orva::test::ShareDb;
using orva::test::ShareRoot;

// Checked with access(X_OK) by HaveTestparm(); where it is missing, the first test compares
// through LayoutView() alone and the blank-name test is skipped.
constexpr const char *kTestparm = "/usr/bin/testparm";

// The sections ShareSectionTypeGet() counts as reserved (global, homes, printers), with "#" and
// ";" comments and quoted values, so that the byte-for-byte check at the first test sees whether
// any of that is reflowed.
const char *const kReserved =
    "[global]\n"
    "\t# Orva NAS: SMB settings\n"
    "\tworkgroup = WORKGROUP\n"
    "\tserver string = Orva NAS\n"
    "\tnetbios name = ORVANAS\n"
    "\tsecurity = user\n"
    "\t; passwords live in the appliance's own file\n"
    "\tpassdb backend = smbpasswd:/usr/orva/etc/private/smbpasswd\n"
    "\tguest account = nobody\n"
    "\tmap to guest = Bad User\n"
    "\tdos charset = CP437\n"
    "\tunix charset = UTF8\n"
    "\tlog level = 1\n"
    "\tmax log size = 50\n"
    "\tsocket options = TCP_NODELAY\n"
    "\tload printers = no\n"
    "\tprintcap name = /dev/null\n"
    "\n"
    "[homes]\n"
    "\tcomment = \"Home directories\"\n"
    "\tbrowseable = no\n"
    "\twriteable = yes\n"
    "\tvalid users = %S\n"
    "\n"
    "[printers]\n"
    "\tcomment = \"All printers\"\n"
    "\tpath = /var/spool/samba\n"
    "\tprintable = yes\n"
    "\tbrowseable = no\n";

// The shares hold lists framed by "nobody" entries, with "valid users" equal to the read and write
// lists joined, plus one key in mixed case ("Guest OK"), an empty comment and lines the store does
// not model (veto files, hosts allow/deny, masks), which must come back in their sections.
const char *const kShares =
    "[public]\n"
    "\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n\tcomment=\"Everybody's files\"\n"
    "\tpath=/volume1/public\n\tguest ok=yes\n\tbrowseable=yes\n\tftp write only=no\n"
    "\tread list=nobody,nobody\n\twrite list=nobody,nobody\n\twriteable=yes\n"
    "[Photo Album]\n"
    "\tinvalid users=nobody,carol,nobody\n\tvalid users=nobody,alice,Bob,nobody\n\tcomment=\"Holiday pictures\"\n"
    "\tpath=/volume1/Photo Album\n\tGuest OK = no\n\tbrowseable=yes\n\tftp write only=no\n"
    "\tread list=nobody,alice,nobody\n\twrite list=nobody,Bob,nobody\n\twriteable=no\n"
    "\t# thumbnails stay on the appliance\n\tveto files = /.thumbnails/\n"
    "[finance]\n"
    "\tinvalid users=nobody,@staff,nobody\n\tvalid users=nobody,alice,nobody\n\tcomment=\"Accounts\"\n"
    "\tpath=/volume1/finance\n\tguest ok=no\n\tbrowseable=no\n\tftp write only=no\n"
    "\tread list=nobody,nobody\n\twrite list=nobody,alice,nobody\n\twriteable=no\n"
    "\thosts allow = 10.1.0.0/16\n\thosts deny = 0.0.0.0/0\n"
    "[drop box]\n"
    "\tinvalid users=nobody,nobody\n\tvalid users=nobody,@users,nobody\n\tcomment=\"Drop files here\"\n"
    "\tpath=/volume1/drop box\n\tguest ok=yes\n\tbrowseable=yes\n\tftp write only=yes\n"
    "\tread list=nobody,nobody\n\twrite list=nobody,@users,nobody\n\twriteable=yes\n"
    "\tcreate mask = 0660\n\tdirectory mask = 0770\n"
    "[usbshare1]\n"
    "\tinvalid users=nobody,nobody\n\tvalid users=nobody,alice,carol,nobody\n\tcomment=\"\"\n"
    "\tpath=/volumeUSB1/usbshare\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n"
    "\tread list=nobody,alice,nobody\n\twrite list=nobody,carol,nobody\n\twriteable=no\n";

// Sections -> keys -> values.
using View = std::map<std::string, std::map<std::string, std::string>>;

// The cast to unsigned char keeps bytes above 127 out of the negative range, which std::tolower
// does not accept.
std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The four user lists, whose order and separators may differ from one reading to the next, so both
// views compare them as name sets.
bool IsListKey(const std::string &key) {
  return key == "invalid users" || key == "valid users" || key == "read list" || key == "write list";
}

// A list as a set of lower-case names, whatever separates them.
std::string NameSet(const std::string &value) {
  // A sorted set drops repeats and order: "nobody,Bob,nobody" and "bob nobody" both give
  // "bob;nobody;".
  std::set<std::string> names;
  std::string name;
  bool quoted = false;
  // The "," added at the end flushes the last name without a separate step after the loop.
  for (char c : value + ",") {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ' ' || c == '\t')) {
      // Separators side by side leave an empty name, which is skipped, so ",,a" counts only "a".
      if (!name.empty()) names.insert(Lower(name));
      name.clear();
    } else {
      name += c;
    }
  }
  std::string set;
  for (const std::string &n : names) set += n + ";";
  return set;
}

// What Samba's testparm reports of the file (its defaults left out).
View TestparmView(const std::string &path) {
  View view;
  // stderr is dropped so that only the dump is parsed; if popen fails the view stays empty, which
  // the callers' ASSERT_FALSE(empty()) catches.
  FILE *out = popen((std::string(kTestparm) + " -s " + path + " 2>/dev/null").c_str(), "r");
  if (out == nullptr) return view;
  char buf[4096];
  std::string section;
  while (std::fgets(buf, sizeof buf, out) != nullptr) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // Only "[name]" lines with at least one character between the brackets start a section.
    if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
      section = Lower(line.substr(1, line.size() - 2));
      // Touching the entry records a section even when testparm reports none of its keys.
      view[section];
    } else if (!section.empty() && line.size() > 1 && line[0] == '\t') {
      size_t equals = line.find(" = ");
      // Without " = " the key runs to the end of the line (npos - 1 as the length) and the value
      // is empty.
      std::string key = line.substr(1, equals - 1), value = equals == std::string::npos ? "" : line.substr(equals + 3);
      view[section][key] = IsListKey(key) ? NameSet(value) : value;
    }
  }
  // A nonzero exit fails the test, but the view read so far is still returned for the comparison
  // that follows.
  EXPECT_EQ(pclose(out), 0) << "testparm refused " << path;
  return view;
}

std::string Trim(const std::string &text) {
  size_t begin = text.find_first_not_of(" \t\r"), end = text.find_last_not_of(" \t\r");
  // An all-blank line gives "", which LayoutView() skips as a blank line.
  return begin == std::string::npos ? "" : text.substr(begin, end + 1 - begin);
}

// An independent reading of the layout: headers, key = value lines (names
// without case and blanks, the synonyms and booleans of the fixture made
// one), comments and blank lines left out, repeated sections joined.
View LayoutView(const std::string &text) {
  // Maps names with their blanks removed back to the spaced form testparm prints; any other key
  // keeps its blank-less form, so "hosts deny" is looked up as "hostsdeny" below.
  static const std::map<std::string, std::string> kSynonyms = {
      {"guestok", "guest ok"}, {"writeable", "writeable"}, {"browseable", "browseable"},
      {"invalidusers", "invalid users"}, {"validusers", "valid users"}, {"readlist", "read list"},
      {"writelist", "write list"}};
  View view;
  std::string section, line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      // The header name is lower-cased, so "[Photo Album]" files under "photo album"; without "]"
      // the length npos - 1 takes the rest of the line.
      section = Lower(trimmed.substr(1, trimmed.find(']') - 1));
      view[section];
      continue;
    }
    size_t equals = trimmed.find('=');
    // Lines before any header or without "=" add nothing; in both fixtures the file begins with a
    // header.
    if (section.empty() || equals == std::string::npos) continue;
    std::string key;
    // Blanks inside the name are removed after lower-casing: "Guest OK" becomes "guestok", then
    // "guest ok" through the synonyms.
    for (char c : Lower(trimmed.substr(0, equals))) {
      if (c != ' ' && c != '\t') key += c;
    }
    if (auto synonym = kSynonyms.find(key); synonym != kSynonyms.end()) key = synonym->second;
    std::string value = Trim(trimmed.substr(equals + 1));
    // Only "yes" and "no" are folded in case, the one boolean spelling the fixture uses; other
    // values, quotes included, stay exactly as written.
    view[section][key] = IsListKey(key) ? NameSet(value) : Lower(value) == "no" || Lower(value) == "yes" ? Lower(value)
                                                                                                          : value;
  }
  return view;
}

// Rendered as text in map order so that EXPECT_EQ prints a readable difference of the two views.
std::string Describe(const View &view) {
  std::string text;
  for (const auto &[section, keys] : view) {
    text += "[" + section + "]\n";
    for (const auto &[key, value] : keys) text += "  " + key + " = " + value + "\n";
  }
  return text;
}

std::string Section(const std::string &text, const std::string &header) {
  return orva::test::SectionText(text, header);
}

bool HaveTestparm() { return access(kTestparm, X_OK) == 0; }

// The entries of one list of a section as testparm prints them: blanks
// separate, double quotes group.
std::vector<std::string> TestparmList(const std::string &path, const std::string &section, const std::string &key) {
  // Section and key go in single quotes because both can hold blanks, as "write list" does.
  std::string command = std::string(kTestparm) + " -s --section-name='" + section + "' --parameter-name='" + key +
                        "' " + path + " 2>/dev/null";
  FILE *out = popen(command.c_str(), "r");
  std::string text;
  char buf[4096];
  while (out != nullptr && std::fgets(buf, sizeof buf, out) != nullptr) text += buf;
  // -1 stands in for the exit status when popen failed, so that case also fails the check.
  EXPECT_EQ(out != nullptr ? pclose(out) : -1, 0) << command;
  std::vector<std::string> entries;
  std::string entry;
  // "begun" lets a pair of quotes open an entry on its own, so `""` yields an empty entry; a blank
  // or newline outside quotes ends one: `nobody "dave smith" nobody` gives three entries.
  bool quoted = false, begun = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      begun = true;
    } else if (!quoted && (c == ' ' || c == '\n')) {
      if (begun) entries.push_back(entry);
      entry.clear();
      begun = false;
    } else {
      entry += c;
      begun = true;
    }
  }
  return entries;
}

class SmbConfRoundTrip : public ::testing::Test {
 protected:
  // Each test starts from the reserved sections followed by the shares, written into a fresh test
  // root.
  SmbConfRoundTrip() : root_(std::string(kReserved) + kShares) {}
  std::string Conf() const { return root_.At(SZF_SMB_CONF); }
  ShareRoot root_;
};

TEST_F(SmbConfRoundTrip, DumpedConfigurationReadsAsTheOriginal) {
  const std::string original = std::string(kReserved) + kShares;
  View testparmBefore;
  // Taken before any store exists, so testparm reads the file exactly as written.
  if (HaveTestparm()) testparmBefore = TestparmView(Conf());
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root_.Messages();
  // Opening builds the store from the file; the dump then writes it back from the records.
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0) << root_.Messages();
  const std::string dumped = root_.Get(SZF_SMB_CONF);

  // The reserved sections must match byte for byte; the shares only as the server would read them.
  for (const char *header : {"[global]\n", "[homes]\n", "[printers]\n"}) {
    EXPECT_EQ(Section(dumped, header), Section(original, header)) << "byte for byte";
  }
  EXPECT_EQ(Describe(LayoutView(dumped)), Describe(LayoutView(original)));
  if (HaveTestparm()) {
    // An empty view would mean testparm read nothing, and then the comparison below would prove
    // nothing.
    ASSERT_FALSE(testparmBefore.empty());
    EXPECT_EQ(Describe(TestparmView(Conf())), Describe(testparmBefore));
  } else {
    std::fprintf(stderr, "note: %s is missing; compared through the layout reading only\n", kTestparm);
  }

  // Built again from what it wrote, the store writes the same bytes.
  db.reset();
  // With the store removed, the next open rebuilds it from the dumped file, so the second dump
  // checks that the output is a fixed point.
  ASSERT_EQ(unlink(root_.At(SZF_SHARE_DB).c_str()), 0);
  db.reset(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0);
  EXPECT_EQ(root_.Get(SZF_SMB_CONF), dumped);
}

TEST_F(SmbConfRoundTrip, ChangeThroughTheStoreChangesOnlyWhatItChanges) {
  View before = LayoutView(root_.Get(SZF_SMB_CONF));
  View testparmBefore;
  if (HaveTestparm()) testparmBefore = TestparmView(Conf());
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  // As an account operation does it: the share rewritten from its fields.
  ORVASHARE *finance = nullptr;
  ASSERT_EQ(ORVAShareDBGet(db.get(), "finance", &finance), 0);
  // Rebuilt from the record's own fields, with only the comment and the write list changed.
  ORVASHARE update = orva::test::ShareOf(finance->szName, finance->szPath, "Accounts 2026", finance->szInvalidUsers,
                                         "alice,carol", finance->szReadList, finance->fType);
  // Copied so that browseable does not change along with the other two fields.
  update.fBrowseable = finance->fBrowseable;
  ASSERT_EQ(ORVAShareDBSet(db.get(), finance->szName, &update), 0);
  ORVAShareFree(finance);
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0) << root_.Messages();

  View after = LayoutView(root_.Get(SZF_SMB_CONF));
  // The comment is expected quoted because LayoutView() keeps the quotes; valid users follows from
  // the empty read list plus the new write list: "nobody,alice,carol,nobody".
  before["finance"]["comment"] = "\"Accounts 2026\"";
  before["finance"]["write list"] = NameSet("nobody,alice,carol,nobody");
  before["finance"]["valid users"] = NameSet("nobody,alice,carol,nobody");
  EXPECT_EQ(Describe(after), Describe(before));
  // A line the store does not model survives the rewrite; the layout reading spells it "hostsdeny"
  // because it is not among the synonyms.
  EXPECT_EQ(after["finance"]["hostsdeny"], "0.0.0.0/0");
  if (HaveTestparm()) {
    View testparmAfter = TestparmView(Conf());
    testparmBefore["finance"]["comment"] = "\"Accounts 2026\"";
    testparmBefore["finance"]["write list"] = NameSet("nobody,alice,carol,nobody");
    testparmBefore["finance"]["valid users"] = NameSet("nobody,alice,carol,nobody");
    EXPECT_EQ(Describe(testparmAfter), Describe(testparmBefore));
    EXPECT_EQ(testparmAfter["finance"]["hosts deny"], "0.0.0.0/0");
  }
}

TEST_F(SmbConfRoundTrip, KilledDumpLeavesTheConfigurationWhole) {
  ORVA_SKIP_UNDER_EMULATION(orva::test::kNoSeccompUnderEmulation);
  // A known mode for the file, so the check on leftover copies below has a bound to compare
  // against.
  ASSERT_EQ(chmod(Conf().c_str(), 0640), 0);
  const std::string original = root_.Get(SZF_SMB_CONF);
  // Each stage of the dump paired with the system calls at which the child is made to die.
  struct Point {
    const char *where;
    std::vector<int> calls;
  } points[] = {
      {"writing the copy", orva::test::WriteCalls()},
      {"syncing the copy", orva::test::SyncCalls()},
      {"renaming the copy", orva::test::PlaceCalls()},
  };
  for (const Point &point : points) {
    SCOPED_TRACE(point.where);
    (void)ShareDb(ORVAShareDBOpenDefault());
    pid_t pid = fork();
    if (pid == 0) {
      ORVASHAREDB *db = ORVAShareDBOpenDefault();
      ORVASHARE share = orva::test::ShareOf("new", "/volume1/new");
      // Distinct exit codes (2, 3, 1) tell which step failed when the child ends without the
      // expected signal.
      if (db == nullptr || ORVAShareDBSet(db, nullptr, &share) != 0) _exit(2);
      // The faults are armed only after the open and the set, so they strike the dump and nothing
      // before it.
      if (!orva::test::DieAtSystemCalls(point.calls)) _exit(3);
      _exit(ORVAShareDBDump(db) == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Only a death by SIGSYS counts: a normal exit would mean the fault never struck.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS) << "status " << status;
    EXPECT_EQ(root_.Get(SZF_SMB_CONF), original);
    for (const std::string &name : orva::test::FolderEntries(root_.At("/usr/orva/etc"))) {
      // Only leftover copies, whose names start with "smb.conf.", are checked.
      if (name.rfind("smb.conf.", 0) != 0) continue;
      // Made 0600, a copy takes the file's mode only just before it
      // replaces it: never more readable than the file.
      EXPECT_EQ(orva::test::AccountRoot::Mode(root_.At("/usr/orva/etc/" + name)) & ~0640u, 0u) << name;
    }
  }
}

// A user or group name with a blank is one name, to the SMB server (asked
// through testparm) and to the store reading the file back; a name that
// no quoting keeps whole is refused.
TEST_F(SmbConfRoundTrip, NamesWithBlanksStayOneEntry) {
  if (!HaveTestparm()) GTEST_SKIP() << kTestparm << " is missing";
  // Adds the group so that "@night shift" names a group that exists.
  root_.Put("/etc/group", root_.Get("/etc/group") + "night shift:x:65540:carol\n");
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root_.Messages();
  // The comment "Team", then the invalid users, the write list and the read list, with names that
  // hold blanks.
  ORVASHARE team = orva::test::ShareOf("team", "/volume1/team", "Team", "carol", "dave smith,@night shift",
                                       "alice,dave smith");
  ASSERT_EQ(ORVAShareDBSet(db.get(), nullptr, &team), 0) << root_.Messages();
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0) << root_.Messages();

  using Entries = std::vector<std::string>;
  // Each name with a blank comes back from the server as one entry, framed by the "nobody"
  // entries.
  EXPECT_EQ(TestparmList(Conf(), "team", "write list"), (Entries{"nobody", "dave smith", "@night shift", "nobody"}))
      << Section(root_.Get(SZF_SMB_CONF), "[team]");
  EXPECT_EQ(TestparmList(Conf(), "team", "read list"), (Entries{"nobody", "alice", "dave smith", "nobody"}));
  EXPECT_EQ(TestparmList(Conf(), "team", "invalid users"), (Entries{"nobody", "carol", "nobody"}));
  Entries valid = TestparmList(Conf(), "team", "valid users");
  // Sorted because the dump decides the order of the derived "valid users".
  std::sort(valid.begin(), valid.end());
  EXPECT_EQ(valid, (Entries{"@night shift", "alice", "dave smith", "nobody", "nobody"}));

  // Read back from the file, the store has the same names.
  db.reset();
  // Rebuilding from the file checks that the store reads the quoted entries back as single names.
  ASSERT_EQ(unlink(root_.At(SZF_SHARE_DB).c_str()), 0);
  db.reset(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root_.Messages();
  ORVASHARE *read = nullptr;
  ASSERT_EQ(ORVAShareDBGet(db.get(), "team", &read), 0);
  Share back(read);
  // In the store's form the entries are joined by commas, without the quotes the file needed.
  EXPECT_STREQ(back->szWriteList, "dave smith,@night shift");
  EXPECT_STREQ(back->szReadList, "alice,dave smith");
  EXPECT_STREQ(back->szInvalidUsers, "carol");

  const std::string before = root_.Get(SZF_SMB_CONF);
  // Each list holds a double quote, which no quoting can keep whole, so the set must be refused.
  for (const char *list : {"say \"hi\"", "alice,\"", "a\"b"}) {
    SCOPED_TRACE(list);
    ORVASHARE bad = orva::test::ShareOf("bad", "/volume1/bad", "", "", list);
    // Cleared so that the error read below can only come from this set.
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVAShareDBSet(db.get(), nullptr, &bad), -1);
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  }
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0);
  // The refused sets write nothing, so the dump gives the same bytes as before.
  EXPECT_EQ(root_.Get(SZF_SMB_CONF), before);
}

}  // namespace
