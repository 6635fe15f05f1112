// The SMB configuration mirror: share sections read as the SMB server reads
// them, the records they make, the text the dump writes for them, bad input,
// and the dump's own rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orva/err.h"
#include "orva/share.h"
#include "support/share_root.h"
#include "support/test_root.h"

namespace {

using orva::test::Share;
using orva::test::ShareDb;
using orva::test::ShareRoot;

// The minimal reserved section; the first test checks that the dump begins with it unchanged.
constexpr const char *kGlobal = "[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n";

// The record a section must make; "kept" holds the unmodelled lines joined by "\n", each without
// its outer white space.
struct Expected {
  const char *comment, *path, *invalid, *write, *read;
  int type, browseable, ftpWriteOnly;
  const char *kept;
};

struct Row {
  const char *what;
  const char *section;  // as written in smb.conf
  Expected record;
  // nullptr means the row is checked only as a record, not against the dump.
  const char *dumped;   // as the dump writes it
};

// Each section of the table, its record and its dump.
const Row kRows[] = {
    {"the system's own layout",
     "[docs]\n\tinvalid users=nobody,carol,nobody\n\tvalid users=nobody,alice,Bob,nobody\n"
     "\tcomment=\"Team documents\"\n\tpath=/volume1/docs\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=yes\n"
     "\tread list=nobody,alice,nobody\n\twrite list=nobody,Bob,nobody\n\twriteable=no\n",
     {"Team documents", "/volume1/docs", "carol", "Bob", "alice", SHARE_NO_GUEST, 1, 1, ""},
     "[docs]\n\tinvalid users=nobody,carol,nobody\n\tvalid users=nobody,alice,Bob,nobody\n"
     "\tcomment=\"Team documents\"\n\tpath=/volume1/docs\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=yes\n"
     "\tread list=nobody,alice,nobody\n\twrite list=nobody,Bob,nobody\n\twriteable=no\n"},
    {"keys in any case and blanks, values with blanks around them",
     "[Photos]\n  Path =   /volume1/Photo Album  \n\tCOMMENT = \"Holiday pictures\"\n\tGuest OK = Yes\n"
     "\tWrite able=NO\n\tBrowseable = No\n\tftp write only = Yes\n",
     {"Holiday pictures", "/volume1/Photo Album", "", "", "", SHARE_GUEST_READ, 0, 0, ""},
     "[Photos]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n\tcomment=\"Holiday pictures\"\n"
     "\tpath=/volume1/Photo Album\n\tguest ok=yes\n\tbrowseable=no\n\tftp write only=no\n"
     "\tread list=nobody,nobody\n\twrite list=nobody,nobody\n\twriteable=no\n"},
    {"no guests but writeable: write access from the lists",
     "[team]\n\tpath=/volume1/team\n\tguest ok = no\n\twriteable = yes\n\twrite list = alice\n",
     {"", "/volume1/team", "", "alice", "", SHARE_NO_GUEST, 1, 0, ""},
     "[team]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,alice,nobody\n\tcomment=\"\"\n"
     "\tpath=/volume1/team\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n"
     "\tread list=nobody,nobody\n\twrite list=nobody,alice,nobody\n\twriteable=no\n"},
    {"no guest or write keys: the server's default, no guests",
     "[private]\n\tpath=/volume1/private\n\tread list=bob\n",
     {"", "/volume1/private", "", "", "Bob", SHARE_NO_GUEST, 1, 0, ""},
     "[private]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,Bob,nobody\n\tcomment=\"\"\n"
     "\tpath=/volume1/private\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n"
     "\tread list=nobody,Bob,nobody\n\twrite list=nobody,nobody\n\twriteable=no\n"},
    {"synonyms", "[open]\n\tpath=/volume1/open\n\tpublic = true\n\twritable = on\n\tbrowsable = 0\n",
     {"", "/volume1/open", "", "", "", SHARE_GUEST_WRITE, 0, 0, ""}, nullptr},
    {"read only, the later setting winning",
     "[ro]\n\tpath=/volume1/ro\n\tguest ok=yes\n\twriteable=yes\n\tread only = yes\n",
     {"", "/volume1/ro", "", "", "", SHARE_GUEST_READ, 1, 0, ""}, nullptr},
    {"a guest setting that cannot be read gives no guests",
     "[odd]\n\tpath=/volume1/odd\n\tguest ok = maybe\n",
     {"", "/volume1/odd", "", "", "", SHARE_NO_GUEST, 1, 0, ""}, nullptr},
    {"@users in the write list of a guest share", "[shared]\n\tpath=/volume1/shared\n\tguest ok=yes\n\twrite list=@users,carol\n",
     {"", "/volume1/shared", "", "@users,carol", "", SHARE_GUEST_WRITE, 1, 0, ""}, nullptr},
    {"@users in the write list of a share closed to guests stays closed",
     "[staff]\n\tpath=/volume1/staff\n\tguest ok=no\n\twrite list=@users,carol\n",
     {"", "/volume1/staff", "", "@users,carol", "", SHARE_NO_GUEST, 1, 0, ""}, nullptr},
    {"@users in the read list without a guest setting stays closed",
     "[manuals]\n\tpath=/volume1/manuals\n\tread list=@users\n",
     {"", "/volume1/manuals", "", "", "@users", SHARE_NO_GUEST, 1, 0, ""}, nullptr},
    {"@users in the invalid users before the read list",
     "[closed]\n\tpath=/volume1/closed\n\tguest ok=yes\n\tinvalid users=@USERS\n\tread list=@users\n",
     {"", "/volume1/closed", "@users", "", "@users", SHARE_NO_GUEST, 1, 0, ""}, nullptr},
    {"keys it does not model, comments and lines without = kept in order",
     "[kept]\n\tpath=/volume1/kept\n\t# office only\n\thosts deny = 0.0.0.0/0\n\tHosts Allow = 10.1.\n"
     "\tveto files = /*.tmp/\n\ta line without equals\n\tvalid users = nobody,ghost,nobody\n\n\t= no key\n",
     {"", "/volume1/kept", "", "", "", SHARE_NO_GUEST, 1, 0,
      "# office only\nhosts deny = 0.0.0.0/0\nHosts Allow = 10.1.\nveto files = /*.tmp/\na line without equals\n"
      "= no key"},
     "[kept]\n\tinvalid users=nobody,nobody\n\tvalid users=nobody,nobody\n\tcomment=\"\"\n\tpath=/volume1/kept\n"
     "\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n\tread list=nobody,nobody\n\twrite list=nobody,nobody\n"
     "\twriteable=no\n\t# office only\n\thosts deny = 0.0.0.0/0\n\tHosts Allow = 10.1.\n\tveto files = /*.tmp/\n"
     "\ta line without equals\n\t= no key\n"},
    {"lists over continued lines, with blanks, repeats, unknown names and groups",
     "[lists]\n\tpath=/volume1/lists\n\tinvalid users = Bob, \\\n   @crew , ghost,BOB\n"
     "\tread list = alice , \"dave smith\",NOBODY, carol,\n\twrite list=bob,Alice\n",
     {"", "/volume1/lists", "Bob,@Crew", "Bob,alice", "alice,dave smith,carol", SHARE_NO_GUEST, 1, 0, ""},
     "[lists]\n\tinvalid users=nobody,Bob,@Crew,nobody\n\tvalid users=nobody,carol,alice,Bob,\"dave smith\",nobody\n"
     "\tcomment=\"\"\n\tpath=/volume1/lists\n\tguest ok=no\n\tbrowseable=yes\n\tftp write only=no\n"
     "\tread list=nobody,alice,\"dave smith\",carol,nobody\n\twrite list=nobody,Bob,alice,nobody\n\twriteable=no\n"},
    {"blanks, tabs and semicolons separate names as they do for the server; quotes group",
     "[split]\n\tpath=/volume1/split\n\tread list = dave smith;carol\talice\n\twrite list = @\"Crew\",\"dave smith\"\n",
     {"", "/volume1/split", "", "@Crew,dave smith", "carol,alice", SHARE_NO_GUEST, 1, 0, ""}, nullptr},
};

std::string Section(const std::string &text, const std::string &header) {
  return orva::test::SectionText(text, header);
}

Share Get(ORVASHAREDB *db, const char *name) { return orva::test::GetShare(db, name); }

// Walks the store from its first record through the cursor and collects each share's name in
// cursor order.
std::vector<std::string> Shares(ORVASHAREDB *db) {
  std::vector<std::string> names;
  ORVASHARE *share = nullptr;
  (void)ORVABDbCursorSetType(db->pShareDb, BDB_CURSOR_FIRST);
  while (ORVAShareDBCursorGet(db, &share) == 0) names.emplace_back(share->szName);
  // The record filled by the last cursor call is freed once, after the walk.
  ORVAShareFree(share);
  return names;
}

TEST(SmbConf, ShareSectionsBecomeRecordsAndComeBackInTheSystemLayout) {
  // Every row goes into one file after kGlobal, so rows can affect one another only by their
  // order.
  std::string conf = kGlobal;
  for (const Row &row : kRows) conf += row.section;
  ShareRoot root(conf);
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root.Messages();
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0) << root.Messages();
  std::string dumped = root.Get(SZF_SMB_CONF);
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.what);
    // The header line with its "\n", as Section() matches it.
    std::string header(row.section, std::strchr(row.section, '\n') + 1);
    // The name between "[" and "]", used both to fetch the record and in the check on szName.
    std::string name = header.substr(1, header.find(']') - 1);
    Share share = Get(db.get(), name.c_str());
    ASSERT_NE(share, nullptr) << root.Messages();
    const Expected &e = row.record;
    EXPECT_STREQ(share->szName, name.c_str());
    EXPECT_STREQ(share->szComment, e.comment);
    EXPECT_STREQ(share->szPath, e.path);
    EXPECT_STREQ(share->szInvalidUsers, e.invalid);
    // In the lists row "Bob, @crew , ghost,BOB" gives "Bob,@Crew": repeats in any case are merged
    // to the stored name's case and the unknown name is dropped.
    EXPECT_STREQ(share->szWriteList, e.write);
    // For the lists row, "alice , "dave smith",NOBODY, carol," gives "alice,dave smith,carol": the
    // quotes are dropped, nobody is left out and the trailing comma adds no entry.
    EXPECT_STREQ(share->szReadList, e.read);
    EXPECT_EQ(share->fType, e.type);
    EXPECT_EQ(share->fBrowseable, e.browseable);
    EXPECT_EQ(share->fFtpWriteOnly, e.ftpWriteOnly);
    EXPECT_STREQ(share->szKeptLines, e.kept);
    if (row.dumped != nullptr) {
      EXPECT_EQ(Section(dumped, header), row.dumped);
    }
  }
  // The unreadable "maybe" is logged along with the missing writeable value.
  EXPECT_NE(root.Messages().find("unknown error!! guest ok = maybe, writeable = NULL"), std::string::npos);
  EXPECT_EQ(dumped.rfind(kGlobal, 0), 0u) << "[global] first, as it was";
}

TEST(SmbConf, BadInputLosesNoShareThatCanBeKept) {
  // The file holds a section without a path, one with a relative path, one with "/" in its name, a
  // header without "]", and repeats of ok2 and global in other letter cases.
  ShareRoot root(std::string("# written by hand\n") + kGlobal +
                 "[nopath]\n\tcomment = no path\n"
                 "[relative]\n\tpath = volume1/rel\n"
                 "[ok1]\n\tpath = /volume1/ok1\n"
                 "[broken\n\thosts deny = 1.2.3.4\n"
                 "[ok2] ; a note\n\tpath = /volume1/ok2\n\tguest ok = yes\n\tveto files = /a/\n"
                 "[a/b]\n\tpath = /volume1/ab\n"
                 "[OK2]\n\twriteable = yes\n\tpath = /volume1/ok2b\n\tveto files = /b/\n"
                 "[Global]\n\tserver string = NAS\n"
                 "[homes]\n\tbrowseable = no\n");
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root.Messages();
  // Only these two become records: the bad sections are dropped, and OK2 joins ok2.
  EXPECT_EQ(Shares(db.get()), (std::vector<std::string>{"ok1", "ok2"}));
  // A header without "]" is no header, to the server either: a line of the
  // share before it.
  EXPECT_STREQ(Get(db.get(), "ok1")->szKeptLines, "[broken\nhosts deny = 1.2.3.4");
  // A section that comes again continues the first, the later value winning.
  Share ok2 = Get(db.get(), "ok2");
  EXPECT_STREQ(ok2->szPath, "/volume1/ok2b");
  // The later "writeable = yes" from OK2 combines with "guest ok = yes" from ok2 to give
  // SHARE_GUEST_WRITE.
  EXPECT_EQ(ok2->fType, SHARE_GUEST_WRITE);
  // Kept lines from both appearances of the section accumulate in file order.
  EXPECT_STREQ(ok2->szKeptLines, "veto files = /a/\nveto files = /b/");
  std::string log = root.Messages();
  // Each dropped section and each repeated section leaves a line in the log.
  for (const char *line : {"ShareAllocFromConf [nopath] failed. orvaerr=0x0D00",
                           "ShareAllocFromConf [relative] failed. orvaerr=0x9900",
                           "ShareAllocFromConf [a/b] failed. orvaerr=0x1200", "section [OK2] comes again",
                           "section [Global] comes again"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0);
  std::string dumped = root.Get(SZF_SMB_CONF);
  // The repeated [Global] line is appended to [global], which comes first; the leading comment
  // written by hand is no longer at the start.
  EXPECT_EQ(dumped.rfind("[global]\n\tworkgroup = WORKGROUP\n\tsecurity = user\n\tserver string = NAS\n[homes]\n"
                         "\tbrowseable = no\n[ok1]\n",
                         0),
            0u)
      << dumped;
}

TEST(SmbConf, ListsThatCannotBeResolvedAreKeptAsWritten) {
  // A list the user database cannot take (not UTF-8) keeps its names.
  {
    // "\xff" is not UTF-8, so the user database cannot resolve this list.
    ShareRoot root(std::string(kGlobal) + "[a]\n\tpath=/v/a\n\tinvalid users = bob, \xff\n\twrite list=carol\n");
    ShareDb db(ORVAShareDBOpenDefault());
    ASSERT_NE(db, nullptr) << root.Messages();
    Share a = Get(db.get(), "a");
    // The list is kept as written, blanks around the entries removed.
    EXPECT_STREQ(a->szInvalidUsers, "bob,\xff");
    EXPECT_STREQ(a->szWriteList, "carol");
    EXPECT_NE(root.Messages().find("ORVAUserGetValidUserList2 error. sz[0]=[bob,\xff]"), std::string::npos)
        << root.Messages();
  }
  // No user database at all: every list as written, "invalid users" too.
  ShareRoot root(std::string(kGlobal) +
                 "[a]\n\tpath=/v/a\n\tguest ok = yes\n\tinvalid users = nobody,ghost , Bob,nobody\n\tread list = @users\n");
  // With no passwd file no list can be resolved.
  ASSERT_EQ(unlink(root.At("/etc/passwd").c_str()), 0);
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr) << root.Messages();
  Share a = Get(db.get(), "a");
  // Even unresolved, "nobody,ghost , Bob,nobody" loses its nobody entries and blanks: "ghost,Bob".
  EXPECT_STREQ(a->szInvalidUsers, "ghost,Bob");
  EXPECT_STREQ(a->szReadList, "@users");
  EXPECT_EQ(a->fType, SHARE_GUEST_READ);
  EXPECT_NE(root.Messages().find("share lists are kept as written"), std::string::npos) << root.Messages();
}

// What the store cannot hold as the server reads it fails the build, the
// first one and a rebuild alike, and nothing is written: a NUL byte (the
// value would be kept cut short: "/volume1\0/private" as "/volume1"), or a
// list entry that holds a comma.
TEST(SmbConf, BadBytesFailTheBuildAndNothingIsWritten) {
  using namespace std::string_literals;
  // The "s" literals keep the embedded NUL bytes inside each std::string.
  const struct {
    const char *what;
    std::string section;
    const char *logged;
  } rows[] = {
      {"a NUL byte in a path", "[private]\n\tpath=/volume1\0/private\n"s,
       "a line of /usr/orva/etc/smb.conf holds a NUL byte; the file is not loaded"},
      {"a NUL byte in a list", "[private]\n\tpath=/volume1/private\n\tinvalid users = bob\0,carol\n"s,
       "a line of /usr/orva/etc/smb.conf holds a NUL byte; the file is not loaded"},
      {"a NUL byte in a header", "[priv\0ate]\n\tpath=/volume1/private\n"s,
       "a line of /usr/orva/etc/smb.conf holds a NUL byte; the file is not loaded"},
      {"a NUL byte in a comment", "[private]\n\t# note\0\n\tpath=/volume1/private\n"s,
       "a line of /usr/orva/etc/smb.conf holds a NUL byte; the file is not loaded"},
      {"a quoted list entry with a comma", "[private]\n\tpath=/volume1/private\n\twrite list = \"bob,carol\"\n"s,
       "an entry of [write list] holds a comma; the list cannot be kept"},
  };
  for (const auto &row : rows) {
    // Each bad file is tried both with no store yet and after a store was built from a clean file,
    // so a rebuild must also refuse it.
    for (bool builtBefore : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (builtBefore ? ", a store built before" : ", no store yet"));
      ShareRoot root(std::string(kGlobal) + "[public]\n\tpath=/volume1/public\n");
      if (builtBefore) {
        ASSERT_NE(ShareDb(ORVAShareDBOpenDefault()), nullptr) << root.Messages();
      }
      const std::string conf = std::string(kGlobal) + "[public]\n\tpath=/volume1/public\n" + row.section;
      // The bad file replaces the clean one only after the optional first build.
      root.Put(SZF_SMB_CONF, conf);
      VRELErrSet(0, nullptr, 0);
      // The open fails with ERR_BAD_DATA instead of loading a store that differs from what the
      // server reads.
      EXPECT_EQ(ORVAShareDBOpenDefault(), nullptr);
      EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);
      EXPECT_NE(root.Messages().find(row.logged), std::string::npos) << root.Messages();
      // An operation on the shares fails the same way and writes nothing.
      VRELSzList *list = PslVRELSzListAlloc(VRELSZLIST_MIN_SIZE);
      // Enumerating shares goes through the same load, so it fails too.
      EXPECT_EQ(ORVAShareEnum(&list, SHARE_KIND_ORDINARY), -1);
      VRELSzListFree(list);
      // Nothing was written over the file.
      EXPECT_EQ(root.Get(SZF_SMB_CONF), conf);
    }
  }
}

TEST(SmbConf, ConfigurationThatCannotBeReadFailsTheOpen) {
  ShareRoot root;
  // With the file gone the open fails with ERR_OPEN_FAILED and logs the fopen failure.
  ASSERT_EQ(unlink(root.At(SZF_SMB_CONF).c_str()), 0);
  ORVASHAREDB *db = nullptr;
  EXPECT_EQ(ORVAShareDBOpen(&db, SZF_SHARE_DB), -1);
  EXPECT_EQ(VRELErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(ORVAShareDBOpenDefault(), nullptr);
  EXPECT_NE(root.Messages().find("fopen(/usr/orva/etc/smb.conf) failed"), std::string::npos);
  // A folder in its place opens but cannot be read.
  orva::test::MakeDirs(root.At(SZF_SMB_CONF));
  (void)unlink(root.At(SZF_SHARE_DB).c_str());
  EXPECT_EQ(ORVAShareDBOpen(&db, SZF_SHARE_DB), -1);
  EXPECT_NE(root.Messages().find("Fail to read the end of the file. errno=21"), std::string::npos);
  // A failed open leaves the handle null.
  EXPECT_EQ(db, nullptr);
}

TEST(SmbConf, DumpKeepsOwnerGroupAndModeAndFailsWholeOrNotAtAll) {
  ShareRoot root(std::string(kGlobal) + "[a]\n\tpath=/v/a\n");
  // Mode and owner set to values the dump must carry over to the new file.
  ASSERT_EQ(chmod(root.At(SZF_SMB_CONF).c_str(), 0640), 0);
  ASSERT_EQ(chown(root.At(SZF_SMB_CONF).c_str(), 1000, 1001), 0);
  ShareDb db(ORVAShareDBOpenDefault());
  ASSERT_NE(db, nullptr);
  // The inode before the dump; a different inode afterwards shows the file was replaced by a copy.
  ino_t before = orva::test::InodeOf(root.At(SZF_SMB_CONF));
  ASSERT_EQ(ORVAShareDBDump(db.get()), 0) << root.Messages();
  struct stat st {};
  ASSERT_EQ(stat(root.At(SZF_SMB_CONF).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_EQ(st.st_gid, 1001u);
  EXPECT_NE(orva::test::InodeOf(root.At(SZF_SMB_CONF)), before) << "replaced, not rewritten in place";
  // The store is current with what it wrote.
  ORVASHAREDB *held = db.release();
  EXPECT_EQ(ShareDBCheckAndRebuild(&held), 0);
  db.reset(held);

  // A record that cannot be written fails the dump: the file stays, and no
  // copy is left beside it.
  std::string old = root.Get(SZF_SMB_CONF);
  // A 52-byte record of zeros under key "B", which the dump cannot write as a section.
  const unsigned char damaged[52] = {0};
  ASSERT_EQ(ORVABDbSet(db->pShareDb, "B", 2, damaged, sizeof damaged), 0);
  EXPECT_EQ(ORVAShareDBDump(db.get()), -1);
  // The failure log names the key of the record.
  EXPECT_NE(root.Messages().find("GeneralSectionDump() failed!! key=B"), std::string::npos);
  EXPECT_EQ(root.Get(SZF_SMB_CONF), old);
  // Only "private" and "smb.conf" remain in the folder: no copy is left beside the file.
  EXPECT_EQ(orva::test::FolderEntries(root.At("/usr/orva/etc")), (std::vector<std::string>{"private", "smb.conf"}));
  EXPECT_EQ(ORVAShareDBDump(nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SmbConf, SectionNamesTypesAndAccessWords) {
  struct Name {
    const char *line, *name;
  } names[] = {{"[public]\n", "public"}, {"  [a b] ; note [x]", "a b"}, {"[ odd ]", " odd "}, {"[]", ""}};
  for (const Name &n : names) {
    char buf[495];
    ASSERT_EQ(ShareParseSectionName(n.line, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, n.name) << n.line;
  }
  char small[4];
  // Cut to size - 1 = 3 characters plus the NUL: "pri".
  ASSERT_EQ(ShareParseSectionName("[printers]", small, sizeof small), 0);
  EXPECT_STREQ(small, "pri") << "cut to fit";
  EXPECT_EQ(ShareParseSectionName(nullptr, small, 4), -1);

  // Matched without case, and "home" counts as well as "homes".
  for (const char *reserved : {"global", "GLOBAL", "Homes", "home", "printers"}) {
    EXPECT_EQ(ShareSectionTypeGet(reserved), SHARE_SECTION_RESERVED) << reserved;
  }
  // Only whole names match: "globals" is an ordinary share.
  EXPECT_EQ(ShareSectionTypeGet("globals"), SHARE_SECTION_SHARE);
  EXPECT_EQ(ShareSectionTypeGet(nullptr), -1);

  struct Type {
    const char *guest, *writeable;
    int type;
  } types[] = {{"yes", "yes", 2}, {"yes", "no", 1}, {"no", "no", 4},   {"no", "yes", 4},
               {"Yes", "False", 1}, {"1", "on", 2},  {"maybe", "no", -1}, {nullptr, "no", -1}};
  for (const Type &t : types) {
    EXPECT_EQ(ShareFTypeGet(t.guest, t.writeable), t.type) << (t.guest ? t.guest : "NULL") << "/" << t.writeable;
  }
  // The error left by the last failing row in the table.
  EXPECT_EQ(VRELErrGet(), ERR_CONVERSION);

  struct Words {
    int type, result;
    const char *guest, *writeable;
  } words[] = {{4, 0, "no", "no"}, {6, 0, "no", "no"}, {2, 0, "yes", "yes"}, {3, 0, "yes", "yes"},
               {1, 0, "yes", "no"}, {8, -1, "", ""},   {0, -1, "", ""},      {-4, -1, "", ""}};
  for (const Words &w : words) {
    char guest[32] = "", writeable[32] = "";
    EXPECT_EQ(ShareFTypeSetToConf(w.type, guest, sizeof guest, writeable, sizeof writeable), w.result) << w.type;
    EXPECT_STREQ(guest, w.guest);
    EXPECT_STREQ(writeable, w.writeable);
  }
  char guest[32], tiny[3];
  EXPECT_EQ(ShareFTypeSetToConf(8, guest, sizeof guest, guest, sizeof guest), -1);
  EXPECT_EQ(VRELErrGet(), ERR_SHARE_FLAGS_INVALID);
  // A three-byte buffer for the writeable word is refused as a parameter error.
  EXPECT_EQ(ShareFTypeSetToConf(4, guest, sizeof guest, tiny, sizeof tiny), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

TEST(SmbConf, RemoveSameUsersKeepsEachNameOnceInHashOrder) {
  struct Case {
    const char *list, *result;
    int returned;
  } cases[] = {{"alice,bob,bob,carol", "bob,carol,alice", 1},
               {",alice,,alice,", "alice", 1},
               {"Bob,bob", "bob,Bob", 1},
               {"", "", 0}};
  for (const Case &c : cases) {
    std::string list = c.list;
    EXPECT_EQ(RemoveSameUsers(list.data()), c.returned) << c.list;
    EXPECT_STREQ(list.c_str(), c.result) << c.list;
  }
  // A null list is refused with ERR_BAD_PARAMETERS.
  EXPECT_EQ(RemoveSameUsers(nullptr), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
