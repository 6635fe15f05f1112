/*
 * Exercises the record-store library end to end inside a temporary root. It covers opening a store
 * and refusing links, FIFOs, folders and other users' files; setting, reading and deleting records
 * in plain and duplicate stores; cursor walks with and without skipping "#" records; the marker
 * and list records; and close reporting failed writes. The Bdb fixture keeps its store at
 * /tmp/.db.user under that root and adds helpers that own result buffers and walk the cursor.
 * BdbCursor adds a filled store. Error codes are read back with VRELErrGet, so table-driven cases
 * reset the code before each call whose code they check. Cases that need root or the test jail
 * change their expectations or skip.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orva/bdb.h"
#include "orva/err.h"
#include "orva/list.h"
#include "support/test_root.h"

namespace {

using orva::test::ReadFile;

// Store closes its handle when it goes out of scope. Tests that check close's own result release
// the handle and close it themselves.
struct Closer {
  void operator()(ORVABDb *db) const { (void)ORVABDbClose(db); }
};
using Store = std::unique_ptr<ORVABDb, Closer>;

// Owns a result buffer of the store's kind.
struct Buffer {
  // data and size are handed to the library as the void** and int* it grows, and the library's
  // free releases them.
  void *data = nullptr;
  int size = 0;
  ~Buffer() { ORVABDbFree(data); }
  // After a successful call, size holds the item's length, so Text returns exactly the item's
  // bytes, NULs included.
  std::string Text() const { return std::string(static_cast<const char *>(data), static_cast<size_t>(size)); }
};

int Length(const std::string &s) { return static_cast<int>(s.size()); }

class Bdb : public ::testing::Test {
 protected:
  // By default the store is created when missing. Passing duplicates as 1 makes a store that keeps
  // several records per key.
  Store Open(int flags = O_RDWR | O_CREAT, int duplicates = 0) {
    return Store(ORVABDbOpen(path_.c_str(), flags, duplicates));
  }
  static int Put(ORVABDb *db, const std::string &key, const std::string &value) {
    return ORVABDbSet(db, key.data(), Length(key), value.data(), Length(value));
  }
  // Any failure, whether the key is absent or the call failed, gives nullopt.
  static std::optional<std::string> Get(ORVABDb *db, const std::string &key) {
    Buffer buf;
    if (ORVABDbGet(db, key.data(), Length(key), &buf.data, &buf.size) != 0) return std::nullopt;
    return buf.Text();
  }
  // Every record a walk returns, as "key=value", from first to last or back.
  static std::vector<std::string> Walk(ORVABDb *db, int skip, bool backwards = false) {
    // The type is set to NEXT or PREV after every record, because a cursor left at FIRST or LAST
    // would keep returning the same end record.
    std::vector<std::string> seen;
    Buffer key, value;
    EXPECT_EQ(ORVABDbCursorSetType(db, backwards ? BDB_CURSOR_LAST : BDB_CURSOR_FIRST), 0);
    while (ORVABDbCursorGet(db, skip, &key.data, &key.size, &value.data, &value.size) == 0) {
      seen.push_back(key.Text() + "=" + value.Text());
      EXPECT_EQ(ORVABDbCursorSetType(db, backwards ? BDB_CURSOR_PREV : BDB_CURSOR_NEXT), 0);
    }
    // A walk must end at the end of the store, not on an error.
    EXPECT_EQ(VRELErrGet(), ERR_DB_NO_MORE);
    return seen;
  }
  // The library's log lines are read back from the root's /var/log/messages.
  std::string Messages() const { return ReadFile(root_.At("/var/log/messages")); }
  static mode_t Mode(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    // 07777 keeps the permission bits and drops the file type.
    return st.st_mode & 07777;
  }

  orva::test::TestRoot root_;
  std::string path_ = root_.At("/tmp/.db.user");
  // The store's folder must exist before any open.
  void SetUp() override { orva::test::MakeDirs(root_.At("/tmp")); }
};

TEST_F(Bdb, MissingStoreOpensOnlyWithCreateAndIsMadeForRootAlone) {
  // With umask 0, the 0600 seen afterward comes from the library and not from the umask. The umask
  // is restored before the ASSERT, so a failure cannot leave it at 0.
  mode_t savedMask = umask(0);
  // Without O_CREAT, a missing file gives ENOENT, which maps to ERR_NO_SUCH_FILE.
  EXPECT_EQ(Open(O_RDWR), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_NO_SUCH_FILE);
  Store db = Open(O_RDWR | O_CREAT);
  umask(savedMask);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Mode(path_), 0600u) << "a store holds password hashes";
}

// The mode of an existing store is set through the descriptor it was opened
// with (a root-only change: other users may not chmod root's file).
TEST_F(Bdb, RootTightensAnExistingStoresMode) {
  // The store is made first, then loosened to 0666. Reopening as root sets 0600 again through the
  // descriptor; any other user finds the mode left at 0666.
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  Store db = Open(O_RDWR);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Mode(path_), geteuid() == 0 ? 0600u : 0666u);
}

// Makes one of each kind of path a store must not be opened through.
TEST_F(Bdb, OpenRefusesWhatIsNotAStoreOfThisUser) {
  const std::string target = root_.At("/etc/shadow");
  orva::test::WriteFile(target, "root:secret\n");
  const std::string link = root_.At("/tmp/link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const std::string dangling = root_.At("/tmp/dangling");
  // The dangling link points at a file under /etc, which the end of the test checks was never
  // created.
  ASSERT_EQ(symlink(root_.At("/etc/created-through-link").c_str(), dangling.c_str()), 0);
  const std::string fifo = root_.At("/tmp/fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = root_.At("/tmp/text");
  orva::test::WriteFile(text, "root:x:0:0:root:/root:/bin/sh\n");
  const std::string foreign = root_.At("/tmp/foreign");
  {
    // A genuine store. Only root can hand it to uid 65534, so the foreign-owner case runs only as
    // root.
    Store made(ORVABDbOpen(foreign.c_str(), O_RDWR | O_CREAT, 0));
    ASSERT_NE(made, nullptr);
  }
  bool asRoot = geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }

  struct Row {
    const char *what;
    std::string path;
    int flags;
    int code;
  } rows[] = {
      {"symbolic link to a file", link, O_RDWR, ERR_ACCESS_DENIED},
      {"symbolic link, create", link, O_RDWR | O_CREAT, ERR_ACCESS_DENIED},
      {"dangling link, create", dangling, O_RDWR | O_CREAT, ERR_ACCESS_DENIED},
      {"FIFO (must not hang)", fifo, O_RDWR | O_CREAT, ERR_ACCESS_DENIED},
      {"folder", root_.At("/tmp"), O_RDWR, ERR_OPEN_FAILED},
      {"not a database", text, O_RDWR, ERR_DB_INVALID},
      {"folder that does not exist", root_.At("/nowhere/.db.user"), O_RDWR | O_CREAT, ERR_NO_SUCH_FILE},
      {"empty path", "", O_RDWR | O_CREAT, ERR_BAD_PARAMETERS},
  };
  // Each row resets the error code, so the code read afterward belongs to that row alone. The
  // symbolic link rows fail at the O_NOFOLLOW open with ELOOP, even with O_CREAT, so the create
  // path is never taken. The FIFO opens without blocking and is then refused as not a regular
  // file.
  for (const Row &row : rows) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(ORVABDbOpen(row.path.c_str(), row.flags, 0), nullptr) << row.what;
    EXPECT_EQ(VRELErrGet(), row.code) << row.what;
  }
  // A null path is checked before any open.
  EXPECT_EQ(ORVABDbOpen(nullptr, O_RDWR, 0), nullptr);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
  if (asRoot) {
    // As root, a store owned by another uid passes the open but fails the ownership check.
    EXPECT_EQ(ORVABDbOpen(foreign.c_str(), O_RDWR, 0), nullptr) << "another user's store";
    EXPECT_EQ(VRELErrGet(), ERR_ACCESS_DENIED);
  }
  // Nothing was written through either link.
  EXPECT_EQ(ReadFile(target), "root:secret\n") << "the link's target is untouched";
  EXPECT_FALSE(orva::test::FileExists(root_.At("/etc/created-through-link")));
  // 40 is ELOOP's number on Linux, and %m writes its text, so this line comes from a link row.
  EXPECT_NE(Messages().find("errno=40/Too many levels of symbolic links, dbopen failed."), std::string::npos)
      << Messages();
  // Written by the FIFO row, and by the foreign-store row when running as root.
  EXPECT_NE(Messages().find("is not a regular file of this user, refused."), std::string::npos) << Messages();
}

// What the library writes is a real Berkeley DB B-tree: Berkeley DB's own
// dump tool reads every record back, markers included.
TEST_F(Bdb, StoreIsReadByBerkeleyDbsOwnDumpTool) {
  {
    // The store is closed through release so close's result is checked and the pages reach the
    // file before the dump tool reads it.
    Store db = Open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(Put(db.get(), "alice", "uid=1000"), 0);
    // A value with an embedded NUL; the dump tool prints non-printable bytes as backslash and two
    // hex digits, hence bin\00ary.
    ASSERT_EQ(Put(db.get(), "bob", std::string("bin\0ary", 7)), 0);
    // 0x01020304 is stored big-endian, so the dump shows \01\02\03\04 whatever the host's byte
    // order.
    ASSERT_EQ(ORVABDbConfSyncTimeSet(db.get(), 0x01020304), 0);
    ASSERT_EQ(ORVABDbClose(db.release()), 0);
  }
  // Run gives back the tool's exit status and its output.
  auto dump = orva::test::Run({"/usr/bin/db5.3_dump", "-p", path_});
  ASSERT_EQ(dump.exitStatus, 0) << dump.output;
  EXPECT_NE(dump.output.find("type=btree\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("\n alice\n uid=1000\n"), std::string::npos) << dump.output;
  EXPECT_NE(dump.output.find("\n bob\n bin\\00ary\n"), std::string::npos) << dump.output;
  // 15-byte key, value big-endian.
  EXPECT_NE(dump.output.find("\n #ORVA@SYNC@TIME\n \\01\\02\\03\\04\n"), std::string::npos) << dump.output;
}

TEST_F(Bdb, RecordsAreSetReadReplacedAndDeleted) {
  Store db = Open();
  ASSERT_NE(db, nullptr);
  // A filled buffer checks that a get for an absent key leaves both contents and size untouched.
  Buffer untouched;
  untouched.data = std::malloc(4);
  std::memcpy(untouched.data, "keep", 4);
  untouched.size = 4;
  EXPECT_EQ(ORVABDbGet(db.get(), "absent", 6, &untouched.data, &untouched.size), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(untouched.Text(), "keep");

  ASSERT_EQ(Put(db.get(), "k", "one"), 0);
  ASSERT_EQ(Put(db.get(), "k", "two"), 0);
  EXPECT_EQ(Get(db.get(), "k"), "two") << "a store without duplicates replaces";
  EXPECT_EQ(ORVABDbDelete(db.get(), "k", 1), 0);
  EXPECT_EQ(Get(db.get(), "k"), std::nullopt);
  // A second delete finds no record and reports ERR_NOT_FOUND instead of 0.
  EXPECT_EQ(ORVABDbDelete(db.get(), "k", 1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
}

// A result buffer grows to the item and its size variable then reads the
// item's length.
TEST_F(Bdb, ResultBufferGrowsToTheItem) {
  Store db = Open();
  ASSERT_NE(db, nullptr);
  const std::string hundred(100, 'v');
  ASSERT_EQ(Put(db.get(), "big", hundred), 0);
  Buffer buf;
  // A 16-byte buffer for a 100-byte item must grow. The later one-byte item then fits into the
  // grown buffer and leaves size at 1.
  buf.data = std::malloc(16);
  buf.size = 16;
  ASSERT_EQ(ORVABDbGet(db.get(), "big", 3, &buf.data, &buf.size), 0);
  EXPECT_EQ(buf.size, 100);
  EXPECT_EQ(buf.Text(), hundred);
  ASSERT_EQ(Put(db.get(), "small", "s"), 0);
  ASSERT_EQ(ORVABDbGet(db.get(), "small", 5, &buf.data, &buf.size), 0);
  EXPECT_EQ(buf.Text(), "s");
}

TEST_F(Bdb, RecordCallsRefuseBadArguments) {
  Store db = Open();
  ASSERT_NE(db, nullptr);
  Buffer buf;
  // Several rows pass buf.data and buf.size for both key and value; only the refusal matters here.
  ORVABDb *h = db.get();
  struct Row {
    const char *what;
    std::function<int()> call;
  } rows[] = {
      {"get, no handle", [&] { return ORVABDbGet(nullptr, "k", 1, &buf.data, &buf.size); }},
      {"get, no key", [&] { return ORVABDbGet(h, nullptr, 1, &buf.data, &buf.size); }},
      {"get, key of length 0", [&] { return ORVABDbGet(h, "k", 0, &buf.data, &buf.size); }},
      {"get, negative length", [&] { return ORVABDbGet(h, "k", -1, &buf.data, &buf.size); }},
      {"get, no buffer", [&] { return ORVABDbGet(h, "k", 1, nullptr, &buf.size); }},
      {"get, no size", [&] { return ORVABDbGet(h, "k", 1, &buf.data, nullptr); }},
      {"set, no handle", [&] { return ORVABDbSet(nullptr, "k", 1, "v", 1); }},
      {"set, no key", [&] { return ORVABDbSet(h, nullptr, 1, "v", 1); }},
      {"set, key of length 0", [&] { return ORVABDbSet(h, "k", 0, "v", 1); }},
      {"set, no data", [&] { return ORVABDbSet(h, "k", 1, nullptr, 1); }},
      {"set, data of length 0", [&] { return ORVABDbSet(h, "k", 1, "v", 0); }},
      {"delete, no handle", [&] { return ORVABDbDelete(nullptr, "k", 1); }},
      {"delete, key of length 0", [&] { return ORVABDbDelete(h, "k", 0); }},
      {"set type 0", [&] { return ORVABDbCursorSetType(h, 0); }},
      {"set type 6", [&] { return ORVABDbCursorSetType(h, 6); }},
      {"cursor, no handle", [&] { return ORVABDbCursorGet(nullptr, 0, &buf.data, &buf.size, &buf.data, &buf.size); }},
      {"cursor, no key", [&] { return ORVABDbCursorGet(h, 0, nullptr, &buf.size, &buf.data, &buf.size); }},
      {"close, no handle", [&] { return ORVABDbClose(nullptr); }},
  };
  // Every row must fail with ERR_BAD_PARAMETERS, nothing else.
  for (const Row &row : rows) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(row.call(), -1) << row.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << row.what;
  }
  // The refused set-type rows left the handle's type at NEXT from the open. Stepping on with no
  // records gives ERR_DB_NO_MORE.
  EXPECT_EQ(ORVABDbCursorGet(h, 0, &buf.data, &buf.size, &buf.data, &buf.size), -1) << "empty store";
  EXPECT_EQ(VRELErrGet(), ERR_DB_NO_MORE);
}

TEST_F(Bdb, DuplicatesStoreKeepsEveryRecordButMarkersStaySingle) {
  Store db = Open(O_RDWR | O_CREAT, 1);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(Put(db.get(), "k", "first"), 0);
  ASSERT_EQ(Put(db.get(), "k", "second"), 0);
  // A "#" key's old record is deleted before each put, so only "b" remains even in a duplicates
  // store.
  ASSERT_EQ(Put(db.get(), "#MARK", "a"), 0);
  ASSERT_EQ(Put(db.get(), "#MARK", "b"), 0);
  // With two records under "k", get returns the first one stored.
  EXPECT_EQ(Get(db.get(), "k"), "first");
  // "#" sorts before letters byte by byte, so the marker comes first in the walk.
  EXPECT_EQ(Walk(db.get(), 0), (std::vector<std::string>{"#MARK=b", "k=first", "k=second"}));
  EXPECT_EQ(ORVABDbDelete(db.get(), "k", 1), 0);
  EXPECT_EQ(Walk(db.get(), 0), (std::vector<std::string>{"#MARK=b"})) << "delete removes every record";
}

// One record of a key goes, the key's other records stay: a user leaving a
// uid that other users share.
TEST_F(Bdb, DeleteRecordRemovesOnlyTheRecordsHoldingTheValue) {
  Store db = Open(O_RDWR | O_CREAT, 1);
  ASSERT_NE(db, nullptr);
  // "bob" is stored twice under 001030, and once more under 001031.
  for (const char *value : {"ann", "bob", "cy", "bob"}) ASSERT_EQ(Put(db.get(), "001030", value), 0);
  ASSERT_EQ(Put(db.get(), "001031", "bob"), 0);
  ASSERT_EQ(ORVABDbDeleteRecord(db.get(), "001030", 6, "bob", 3), 0);
  // Both "bob" records of 001030 go; 001031's stays because the cursor stops at the first
  // different key.
  EXPECT_EQ(Walk(db.get(), 0), (std::vector<std::string>{"001030=ann", "001030=cy", "001031=bob"}));
  EXPECT_EQ(ORVABDbDeleteRecord(db.get(), "001030", 6, "bob", 3), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  // The cursor lands on 001030, not 001029, so nothing matches.
  EXPECT_EQ(ORVABDbDeleteRecord(db.get(), "001029", 6, "ann", 3), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  // "an" differs in size from "ann", so it does not match.
  EXPECT_EQ(ORVABDbDeleteRecord(db.get(), "001030", 6, "an", 2), -1);  // whole values only
  EXPECT_EQ(ORVABDbDeleteRecord(nullptr, "k", 1, "v", 1), -1);
  EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS);
}

// Berkeley DB opens an existing store by its descriptor's /proc name and
// opens that name again to sync the file when it closes: the name must
// still lead to the store then, not to nothing or to another file.
TEST_F(Bdb, CloseOfAnExistingStoreSyncsThatStore) {
  { Store created = Open(); ASSERT_NE(created, nullptr); }
  // Each round opens the existing store without O_CREAT, so every open and close goes through the
  // descriptor's /proc name.
  for (int round = 0; round < 3; ++round) {
    Store db = Open(O_RDWR);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(Put(db.get(), "k" + std::to_string(round), "v"), 0);
    EXPECT_EQ(ORVABDbClose(db.release()), 0) << "round " << round;
  }
  Store db = Open(O_RDWR);
  // k2 is written only in the last round, so finding it shows the last close reached the file.
  EXPECT_EQ(Get(db.get(), "k2"), "v");
}

class BdbCursor : public Bdb {
 protected:
  void SetUp() override {
    Bdb::SetUp();
    db_ = Open();
    ASSERT_NE(db_, nullptr);
    // Inserted out of order so the walks show the B-tree's sorted order.
    for (const char *k : {"carol", "alice", "bob"}) ASSERT_EQ(Put(db_.get(), k, std::string("v-") + k), 0);
    // Together with the list record below, these make the four "#" records that skip passes over.
    ASSERT_EQ(ORVABDbConfSyncTimeSet(db_.get(), 7), 0);
    ASSERT_EQ(ORVABDbDeprecatedSet(db_.get(), 1), 0);
    ASSERT_EQ(ORVABDbDomainExpireTimeSet(db_.get()), 0);
    // The list is freed after the set, so the store cannot depend on the caller's list.
    VRELSzList *list = PslVRELSzListAlloc(0);
    ASSERT_EQ(VRELSzListPush(&list, "alice"), 0);
    ASSERT_EQ(ORVAListDBSet(db_.get(), "public", list), 0);
    VRELSzListFree(list);
  }
  Store db_;
};

TEST_F(BdbCursor, WalksSkipMarkerAndListRecordsBothWays) {
  const std::vector<std::string> forward = {"alice=v-alice", "bob=v-bob", "carol=v-carol"};
  EXPECT_EQ(Walk(db_.get(), 1), forward);
  // Backwards from LAST with skip gives the same three records reversed.
  EXPECT_EQ(Walk(db_.get(), 1, true), (std::vector<std::string>{forward.rbegin(), forward.rend()}));
  // Three users plus four "#" records.
  EXPECT_EQ(Walk(db_.get(), 0).size(), 7u) << "without skip the four \"#\" records come too";
}

TEST_F(BdbCursor, AtKeyFindsTheFirstKeyNotBelowIt) {
  Buffer key, value;
  // Two bytes are allocated but the size says 1, so the search key is just "b".
  key.data = std::malloc(2);
  std::memcpy(key.data, "b", 1);
  key.size = 1;
  ASSERT_EQ(ORVABDbCursorSetType(db_.get(), BDB_CURSOR_AT_KEY), 0);
  // At-key finds the first key not below "b", which is "bob", and writes it back into the key
  // buffer.
  ASSERT_EQ(ORVABDbCursorGet(db_.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
  EXPECT_EQ(key.Text(), "bob");
  EXPECT_EQ(value.Text(), "v-bob");

  // The buffer now holds "bob"; overwriting its first byte and setting size 1 searches for "d".
  // Nothing sorts at or after "d", so the result is ERR_DB_NO_MORE.
  std::memcpy(key.data, "d", 1);
  key.size = 1;
  EXPECT_EQ(ORVABDbCursorGet(db_.get(), 1, &key.data, &key.size, &value.data, &value.size), -1);
  EXPECT_EQ(VRELErrGet(), ERR_DB_NO_MORE);
}

// At-key with skip landing on a "#" record used to find that same record
// again forever; it now steps on, and the walk goes on from there.
TEST_F(BdbCursor, AtKeyOnAMarkerWithSkipStepsOn) {
  Buffer key, value;
  // "#" sorts before every "#" marker key, so the search lands on a "#" record first.
  key.data = std::malloc(1);
  std::memcpy(key.data, "#", 1);
  key.size = 1;
  ASSERT_EQ(ORVABDbCursorSetType(db_.get(), BDB_CURSOR_AT_KEY), 0);
  ASSERT_EQ(ORVABDbCursorGet(db_.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
  EXPECT_EQ(key.Text(), "alice");
  // No type is set in between; the skip already switched the handle to NEXT, so this call returns
  // the record after alice.
  ASSERT_EQ(ORVABDbCursorGet(db_.get(), 1, &key.data, &key.size, &value.data, &value.size), 0);
  EXPECT_EQ(key.Text(), "bob") << "the cursor now steps forward";
}

TEST_F(Bdb, MarkerRecordsHoldBigEndianIntegersUnderTheirKeys) {
  Store db = Open();
  ASSERT_NE(db, nullptr);
  // The plain rebuild check reports a missing marker as an error, not as 1.
  EXPECT_EQ(ORVABDbIsNeedToRebuild(db.get(), 5), -1);
  EXPECT_EQ(VRELErrGet(), ERR_NOT_FOUND);
  EXPECT_EQ(ORVABDbDeprecatedGet(db.get()), -1);

  ASSERT_EQ(ORVABDbConfSyncTimeSet(db.get(), 0x12345678), 0);
  ASSERT_EQ(ORVABDbDeprecatedSet(db.get(), 1), 0);
  // The key is 15 bytes and holds no NUL. The value is 0x12345678 stored big-endian.
  EXPECT_EQ(Get(db.get(), std::string(BDB_KEY_SYNC_TIME, 15)), std::string("\x12\x34\x56\x78", 4));
  EXPECT_EQ(Get(db.get(), std::string(BDB_KEY_DEPRECATED, 17)), std::string("\0\0\0\1", 4)) << "key with its NUL";
  // An equal time means no rebuild; any other time gives 1.
  EXPECT_EQ(ORVABDbIsNeedToRebuild(db.get(), 0x12345678), 0);
  EXPECT_EQ(ORVABDbIsNeedToRebuild(db.get(), 0x12345679), 1);
  EXPECT_EQ(ORVABDbDeprecatedGet(db.get()), 1);

  Buffer time;
  ASSERT_EQ(ORVABDbConfSyncTimeGet(db.get(), &time.data), 0);
  int value = 0;
  std::memcpy(&value, time.data, sizeof value);
  EXPECT_EQ(value, 0x12345678) << "handed over in host order";

  // The put deletes the old marker first, so only the three-byte record remains, and reading it
  // fails with ERR_BAD_DATA.
  ASSERT_EQ(Put(db.get(), std::string(BDB_KEY_SYNC_TIME, 15), "abc"), 0);
  EXPECT_EQ(ORVABDbIsNeedToRebuild(db.get(), 0), -1) << "a record of the wrong length";
  EXPECT_EQ(VRELErrGet(), ERR_BAD_DATA);

  Buffer none;
  struct Row {
    const char *what;
    std::function<int()> call;
  } refused[] = {
      {"sync set", [&] { return ORVABDbConfSyncTimeSet(nullptr, 1); }},
      {"sync get", [&] { return ORVABDbConfSyncTimeGet(nullptr, &none.data); }},
      {"sync get, no buffer", [&] { return ORVABDbConfSyncTimeGet(db.get(), nullptr); }},
      {"rebuild", [&] { return ORVABDbIsNeedToRebuild(nullptr, 1); }},
      {"deprecated set", [&] { return ORVABDbDeprecatedSet(nullptr, 1); }},
      {"deprecated get", [&] { return ORVABDbDeprecatedGet(nullptr); }},
      {"expire set", [&] { return ORVABDbDomainExpireTimeSet(nullptr); }},
      {"expire get", [&] { return ORVABDbDomainExpireTimeGet(nullptr, &none.data); }},
      {"domain rebuild", [&] { return ORVABDbDomainIsNeedToRebuild(nullptr); }},
      {"list set", [&] { return ORVAListDBSet(nullptr, "x", nullptr); }},
  };
  // Every row must fail with ERR_BAD_PARAMETERS, nothing else.
  for (const Row &row : refused) {
    VRELErrSet(0, nullptr, 0);
    EXPECT_EQ(row.call(), -1) << row.what;
    EXPECT_EQ(VRELErrGet(), ERR_BAD_PARAMETERS) << row.what;
  }
}

TEST_F(Bdb, DomainPartExpiresAfterFiveMinutes) {
  Store db = Open();
  ASSERT_NE(db, nullptr);
  // A missing expire marker counts as stale, unlike the plain rebuild check.
  EXPECT_EQ(ORVABDbDomainIsNeedToRebuild(db.get()), 1) << "never refreshed";
  ASSERT_EQ(ORVABDbDomainExpireTimeSet(db.get()), 0);
  EXPECT_EQ(ORVABDbDomainIsNeedToRebuild(db.get()), 0);

  auto storedAgo = [&](long seconds) {
    // Writes a big-endian time directly, bypassing the setter, so a chosen age can be tested.
    auto t = static_cast<uint32_t>(::time(nullptr) - seconds);
    const unsigned char bytes[4] = {static_cast<unsigned char>(t >> 24), static_cast<unsigned char>(t >> 16),
                                    static_cast<unsigned char>(t >> 8), static_cast<unsigned char>(t)};
    EXPECT_EQ(ORVABDbSet(db.get(), BDB_KEY_EXPIRE_TIME, 17, bytes, 4), 0);
    return ORVABDbDomainIsNeedToRebuild(db.get());
  };
  // 290 seconds is inside the five minutes the test name gives; 301 is past them.
  EXPECT_EQ(storedAgo(290), 0);
  EXPECT_EQ(storedAgo(301), 1);
  // now minus a time 1000 seconds ahead wraps, as an unsigned 32-bit word, to 4294966296, which is
  // far past the limit.
  EXPECT_EQ(storedAgo(-1000), 1) << "a time in the future";

  Buffer time;
  ASSERT_EQ(ORVABDbDomainExpireTimeGet(db.get(), &time.data), 0);
  int value = 0;
  std::memcpy(&value, time.data, sizeof value);
  // The marker still holds the last value written, from the -1000 case, now + 1000 read back in
  // host order.
  EXPECT_EQ(value, static_cast<int>(static_cast<uint32_t>(::time(nullptr) + 1000)));
}

TEST_F(Bdb, ListRecordIsKeyedByTheUpperCasedNameAndStaysSingle) {
  Store db = Open(O_RDWR | O_CREAT, 1);
  ASSERT_NE(db, nullptr);
  VRELSzList *list = PslVRELSzListAlloc(0);
  ASSERT_EQ(VRELSzListPush(&list, "alice"), 0);
  // The name is upper-cased and prefixed with "#", and the key keeps its NUL: "#PUBLIC" plus NUL
  // is 8 bytes.
  ASSERT_EQ(ORVAListDBSet(db.get(), "public", list), 0);
  ASSERT_EQ(VRELSzListPush(&list, "bob"), 1);
  // A "#" key keeps a single record, so the second set replaces the first, even in a duplicates
  // store.
  ASSERT_EQ(ORVAListDBSet(db.get(), "public", list), 0);
  VRELSzListFree(list);

  std::vector<std::string> keys;
  Buffer key, value;
  ASSERT_EQ(ORVABDbCursorSetType(db.get(), BDB_CURSOR_FIRST), 0);
  while (ORVABDbCursorGet(db.get(), 0, &key.data, &key.size, &value.data, &value.size) == 0) {
    keys.push_back(key.Text());
    ASSERT_EQ(ORVABDbCursorSetType(db.get(), BDB_CURSOR_NEXT), 0);
  }
  // One key in the whole store shows the second set did not add a duplicate.
  EXPECT_EQ(keys, std::vector<std::string>{std::string("#PUBLIC\0", 8)});

  // The seven-character literal plus its NUL gives the 8-byte key.
  ASSERT_EQ(ORVABDbGet(db.get(), "#PUBLIC", 8, &value.data, &value.size), 0);
  VRELSzList *back = ORVAListDBUnpack(value.data, value.size);
  ASSERT_NE(back, nullptr);
  // The stored list holds both names as they were at the second set.
  EXPECT_EQ(back->count, 2);
  EXPECT_STREQ(SzVRELSzListGet(back, 1), "bob");
  VRELSzListFree(back);

  // Only ASCII letters change case in the key.
  VRELSzList *empty = PslVRELSzListAlloc(0);
  // The two bytes above 0x7F pass through unchanged, and the key is 7 bytes with its NUL.
  ASSERT_EQ(ORVAListDBSet(db.get(), "caf\xC3\xA9", empty), 0);
  VRELSzListFree(empty);
  EXPECT_TRUE(Get(db.get(), std::string("#CAF\xC3\xA9\0", 7)).has_value());
}

// Closing writes the cached pages; when that fails the close says so instead
// of reporting a lost write as success. A file-size limit and a full file
// system stand in for the failing disk.
TEST_F(Bdb, CloseReportsAWriteThatFailed) {
  const std::string records(40000, 'r');
  // Ten 4000-byte values stay in cached pages until close writes them.
  auto fill = [&](const std::string &path) {
    ORVABDb *db = ORVABDbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    EXPECT_NE(db, nullptr);
    for (int i = 0; db != nullptr && i < 10; ++i) {
      EXPECT_EQ(Put(db, "key" + std::to_string(i), records.substr(0, 4000)), 0);
    }
    return db;
  };

  ORVABDb *limited = fill(path_);
  ASSERT_NE(limited, nullptr);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tight = saved;
  // With writes capped at 4096 bytes, writing those pages fails with EFBIG. SIGXFSZ is ignored so
  // the process gets the error instead of being killed.
  tight.rlim_cur = 4096;
  void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  int result = ORVABDbClose(limited);
  // The limit and the signal are restored before any ASSERT, so a failure cannot leave them in
  // place.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(VRELErrGet(), ERR_WRITE_FAILED) << "EFBIG has no code of its own";
  EXPECT_NE(Messages().find("db->close failed."), std::string::npos) << Messages();

  // Mount only in the jail's private mount namespace, never on the host.
  const char *jailed = std::getenv("ORVA_IN_JAIL");
  // The tmpfs mount runs only when the jail's environment variable is exactly "1".
  if (jailed == nullptr || std::string(jailed) != "1") GTEST_SKIP() << "mounts only inside the test jail";
  const std::string small = root_.At("/small");
  orva::test::MakeDirs(small);
  // 16 KB is too small for the filled store. If the open itself fails, result 0 makes the check
  // below fail.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) GTEST_SKIP() << "cannot mount here";
  ORVABDb *full = fill(small + "/.db.user");
  result = full == nullptr ? 0 : ORVABDbClose(full);
  // The code is saved right after close, before the unmount.
  int code = VRELErrGet();
  // MNT_DETACH lets the unmount go ahead even while the mount is still busy.
  ASSERT_EQ(umount2(small.c_str(), MNT_DETACH), 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(code, ERR_NO_SPACE);
}

}  // namespace
