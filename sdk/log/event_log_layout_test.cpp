// The bytes of event-log files, against files laid out by hand from the
// documented layout (tests/support/event_log_bytes.h), never against the
// writer's own encoder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "log/event_record.h"
#include "log/log_file.h"
#include "orva/err.h"
#include "orva/event_log.h"
#include "support/account_root.h"
#include "support/event_log_bytes.h"
#include "support/test_root.h"

namespace {

using orva::test::DecodeLog;
using orva::test::LogEvent;
using orva::test::LogHeader;
using orva::test::LogRecord;
using orva::test::ReadFile;
using orva::test::WriteFile;

// A record of exactly length bytes (at least 40), its number in the text.
LogEvent EventOfLength(size_t length, unsigned number) {
  LogEvent event{1, 1700000000u + number, 0x11800000u + number, {"prog", "user", "n" + std::to_string(number), "", "", ""}};
  size_t used = 24 + 8 + event.strings[2].size();
  event.strings[3].assign(length - used, static_cast<char>('a' + number % 26));
  return event;
}

std::string Bytes(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (unsigned value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// A log with one record, typed in byte by byte as the appliance (big-endian)
// stores it: level 1 at 1600000000 (0x5F5E1000), event 0x11800E02, written
// by "updater" for "admin" with the arguments "ftp" and "ftp_1".
const std::string kOneRecordFile =
    "ORVA" + Bytes({0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x3C}) +
    Bytes({0x00, 0x2C, 0x00, 0x01, 0x5F, 0x5E, 0x10, 0x00, 0x00, 0x07, 0x00, 0x05, 0x11, 0x80, 0x0E, 0x02, 0x00, 0x03,
           0x00, 0x05, 0x00, 0x00, 0x00, 0x00}) +
    "updateradminftpftp_1";

// A wrapped log typed in by hand: the newest record (B, 44 bytes, "ftp_2")
// at 16, end 60, 20 stale bytes, the oldest record (A, as above) at 80 and
// the wrap mark at 124.
const std::string kRecordB = Bytes({0x00, 0x2C, 0x00, 0x01, 0x5F, 0x5E, 0x10, 0x05, 0x00, 0x07, 0x00, 0x05, 0x11, 0x80,
                                    0x0E, 0x02, 0x00, 0x03, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00}) +
                             "updateradminftpftp_2";
const std::string kWrappedFile = "ORVA" + Bytes({0, 0, 0, 0, 0, 0, 0, 0x50, 0, 0, 0, 0x3C}) + kRecordB +
                                 "stale-stale-stale-st" + kOneRecordFile.substr(16) + Bytes({0, 0});

class EventLogLayout : public testing::Test {
 protected:
  std::string Path(const char *name) const { return root_.At(std::string("/var/log/") + name); }
  orva::test::AccountRoot root_;
};

TEST_F(EventLogLayout, TheHandWrittenFilesReadAsTheirRecords) {
  orva::test::DecodedLog one = DecodeLog(kOneRecordFile);
  ASSERT_EQ(one.error, "");
  ASSERT_EQ(one.events.size(), 1u);
  EXPECT_EQ(one.events[0].level, 1u);
  EXPECT_EQ(one.events[0].time, 1600000000u);
  EXPECT_EQ(one.events[0].id, 0x11800E02u);
  EXPECT_EQ(one.events[0].strings, (std::vector<std::string>{"updater", "admin", "ftp", "ftp_1", "", ""}));
  // The hand layout of the same event gives the same bytes.
  EXPECT_EQ(LogHeader(16, 60) + LogRecord(one.events[0]), kOneRecordFile);

  orva::test::DecodedLog wrapped = DecodeLog(kWrappedFile);
  ASSERT_EQ(wrapped.error, "");
  EXPECT_TRUE(wrapped.wrapped);
  ASSERT_EQ(wrapped.events.size(), 2u);
  EXPECT_EQ(wrapped.events[0].strings[3], "ftp_1");
  EXPECT_EQ(wrapped.events[1].strings[3], "ftp_2");
}

TEST_F(EventLogLayout, RecordsAreBuiltInTheDocumentedLayout) {
  struct Case {
    unsigned level;
    uint32_t when;
    uint32_t id;
    std::vector<std::string> strings;
  } cases[] = {
      {1, 1600000000u, 0x11800E02u, {"updater", "admin", "ftp", "ftp_1", "", ""}},
      {0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu, {"", "", "", "", "", ""}},
      {3, 0, 0x80000001u, {"p", "", " ", "ä€𝄞", std::string(300, 'x'), "\n\"%s\""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " id " << c.id);
    std::array<std::string_view, 6> strings;
    for (size_t i = 0; i < 6; ++i) strings[i] = c.strings[i];
    std::string built = orva::eventlog::BuildRecord(static_cast<uint16_t>(c.level), c.id, c.when, strings);
    EXPECT_EQ(built, LogRecord({c.level, c.when, c.id, c.strings}));
  }
}

TEST_F(EventLogLayout, TextsTooLongForARecordAreCutAtCharacterBoundaries) {
  const std::string longName(300, 'n');
  const std::string plain(30001, 'x');
  std::string wide;  // 3-byte characters
  for (int i = 0; i < 20000; ++i) wide += "€";
  std::array<std::string_view, 6> strings{longName, longName, plain, wide, "tail", ""};
  std::string built = orva::eventlog::BuildRecord(1, 2, 3, strings);
  orva::test::DecodedLog log = DecodeLog(LogHeader(16, static_cast<uint32_t>(16 + built.size())) + built);
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 1u);
  const std::vector<std::string> &s = log.events[0].strings;
  // 65535 - 24 - 2 * 255 - 30001 = 35000 bytes are left for the
  // characters of the fourth: 11666 of them, and two bytes for the fifth.
  EXPECT_EQ(built.size(), 65535u);
  EXPECT_EQ(s[0], longName.substr(0, 255));
  EXPECT_EQ(s[1], longName.substr(0, 255));
  EXPECT_EQ(s[2], plain);  // earlier arguments whole, the later ones cut
  EXPECT_EQ(s[3], wide.substr(0, 34998));
  EXPECT_EQ(s[4], "ta");
  EXPECT_EQ(s[5], "");
}

TEST_F(EventLogLayout, ANewFileGetsTheHeaderAndItsFirstRecordAt16) {
  root_.PutUsers("root:x:0:0:root:/root:/bin/sh\n", "root:!:18000:0:99999:7:::\n", "", "");
  time_t before = time(nullptr);
  ASSERT_EQ(ORVALogWrite(3, 2, 0x11800E02u, nullptr, "", "x", "yy"), 0);
  time_t after = time(nullptr);
  std::string bytes = ReadFile(Path("orvaconn.log"));
  orva::test::DecodedLog log = DecodeLog(bytes);
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 1u);
  uint32_t when = log.events[0].time;
  EXPECT_GE(when, static_cast<uint32_t>(before));
  EXPECT_LE(when, static_cast<uint32_t>(after));
  // A null argument is stored empty, an empty one as one space.
  std::string record = LogRecord({2, when, 0x11800E02u, {"orva_tests", "admin", "", " ", "x", "yy"}});
  EXPECT_EQ(bytes, LogHeader(16, static_cast<uint32_t>(16 + record.size())) + record);
  struct stat st {};
  ASSERT_EQ(stat(Path("orvaconn.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(EventLogLayout, AppendingContinuesHandWrittenFiles) {
  const std::string path = Path("hand.log");
  const std::string added = LogRecord(EventOfLength(44, 7));

  // Unwrapped: the record goes to the end, the end moves, nothing else does.
  WriteFile(path, kOneRecordFile);
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 4096, added), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 104) + kOneRecordFile.substr(16) + added);

  // Wrapped with a gap of 20 bytes: the oldest record (A) goes, which
  // leaves 64 bytes up to the wrap mark; the record goes after B, the start
  // stays at the mark, and what lay past the record stays as it was.
  WriteFile(path, kWrappedFile);
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 4096, added), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(124, 104) + kRecordB + added + kWrappedFile.substr(104));
  orva::test::DecodedLog log = DecodeLog(ReadFile(path));
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 2u);
  EXPECT_EQ(log.events[0].strings[3], "ftp_2");

  // A record of 70 does not fit those 64: the walk meets the mark, the ring
  // runs from 16 again, unwrapped, and the record goes after B.
  WriteFile(path, kWrappedFile);
  const std::string longer = LogRecord(EventOfLength(70, 8));
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 4096, longer), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 130) + kRecordB + longer);
}

TEST_F(EventLogLayout, AFullRingWrapsTo16DroppingJustEnoughOfTheOldest) {
  const std::string path = Path("ring.log");
  std::vector<std::string> records;
  // 65 records of 1000 bytes fill 16..65016 of 65536; 1000 more and the mark
  // do not fit.
  std::string file = LogHeader(16, 16);
  for (unsigned n = 0; n < 65; ++n) {
    records.push_back(LogRecord(EventOfLength(1000, n)));
    ASSERT_EQ(orva::eventlog::AppendRecord(path, 65536, records.back()), 0);
    file += records.back();
  }
  EXPECT_EQ(ReadFile(path), LogHeader(16, 65016) + file.substr(16));

  // The next: a mark at 65016, the record at 16, and the oldest records
  // dropped until more than 1000 bytes lie between the end and the start:
  // two of them (one would leave exactly 1000).
  std::string r65 = LogRecord(EventOfLength(1000, 65));
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 65536, r65), 0);
  std::string expected = LogHeader(2016, 1016) + r65 + file.substr(1016) + Bytes({0, 0});
  ASSERT_EQ(ReadFile(path), expected);

  // Wrapped, a gap of exactly 1000: one more of the oldest goes first.
  std::string r66 = LogRecord(EventOfLength(1000, 66));
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 65536, r66), 0);
  expected = LogHeader(3016, 2016) + r65 + r66 + file.substr(2016) + Bytes({0, 0});
  ASSERT_EQ(ReadFile(path), expected);

  // A smaller record fits the gap of 1000 as it is.
  std::string small = LogRecord(EventOfLength(999, 67));
  ASSERT_EQ(orva::eventlog::AppendRecord(path, 65536, small), 0);
  expected = LogHeader(3016, 3015) + r65 + r66 + small + file.substr(3015) + Bytes({0, 0});
  ASSERT_EQ(ReadFile(path), expected);

  orva::test::DecodedLog log = DecodeLog(ReadFile(path));
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 62u + 3u);
  EXPECT_EQ(log.events.front().strings[2], "n3");
  EXPECT_EQ(log.events.back().strings[2], "n67");
}

TEST_F(EventLogLayout, ShrinkingKeepsTheNewestRecordsThatFitInOrderUnwrapped) {
  const std::string path = Path("shrink.log");
  // Wrapped by hand: records 3 and 4 (600 bytes, longer than 255) from 16,
  // records 0 to 2 (1000 bytes) from 2000, a mark after them.
  std::vector<std::string> r;
  for (unsigned n = 0; n < 3; ++n) r.push_back(LogRecord(EventOfLength(1000, n)));
  for (unsigned n = 3; n < 5; ++n) r.push_back(LogRecord(EventOfLength(600, n)));
  std::string file = LogHeader(2000, 1216) + r[3] + r[4] + std::string(2000 - 1216, 'z') + r[0] + r[1] + r[2] +
                     Bytes({0, 0});
  ASSERT_EQ(file.size(), 5002u);
  WriteFile(path, file);
  chmod(path.c_str(), 0644);

  // 2500 bytes to free leave 2502: the header and records 2 to 4 (2200)
  // fit, record 1 would not.
  ASSERT_EQ(LogFileShrink(2500, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 2216) + r[2] + r[3] + r[4]);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The appliance's own file, shrunk by nothing, reads as before; by its
  // whole record, as an empty log.
  WriteFile(path, kWrappedFile);
  ASSERT_EQ(LogFileShrink(0, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 104) + kOneRecordFile.substr(16) + kRecordB);
  ASSERT_EQ(LogFileShrink(1, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 60) + kRecordB);
  ASSERT_EQ(LogFileShrink(44, path.c_str()), 0);
  EXPECT_EQ(ReadFile(path), LogHeader(16, 16));
}

// Offsets and lengths that point where no record can be: the shrink keeps
// the sound records before the damage and never reads past the file.
TEST_F(EventLogLayout, ShrinkingADamagedFileKeepsTheRecordsBeforeTheDamage) {
  const std::string path = Path("damaged.log");
  const std::string a = LogRecord(EventOfLength(1000, 0)), b = LogRecord(EventOfLength(1000, 1));
  std::string longLength = LogRecord(EventOfLength(1000, 2));
  longLength[0] = 0x7F, longLength[1] = 0;
  std::string shortLength = longLength;
  shortLength[0] = 0, shortLength[1] = 10;
  struct Case {
    const char *name;
    std::string file;
    std::string kept;  // the records left
    bool damaged;      // said so in the system log
  } cases[] = {
      {"start past the file", LogHeader(9000, 2016) + a + b, "", true},
      {"end past the file", LogHeader(16, 0x7FFFFFF0) + a + b, "", true},
      {"start below the header", LogHeader(4, 2016) + a + b, "", true},
      {"a length past the end", LogHeader(16, 3016) + a + b + longLength, a + b, true},
      {"a length below a record's head", LogHeader(16, 3016) + a + b + shortLength, a + b, true},
      {"a wrap mark before the end", LogHeader(16, 3016) + a + Bytes({0, 0}) + b.substr(2) + b, a, true},
      {"wrapped, damage after 16", LogHeader(2016, 1016) + longLength + std::string(1000, 'x') + a + b + Bytes({0, 0}),
       a + b, true},
      {"no magic", "JUNK" + LogHeader(16, 2016).substr(4) + a + b, "", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(root_.At("/var/log/messages"), "");
    WriteFile(path, c.file);
    ASSERT_EQ(LogFileShrink(0, path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), LogHeader(16, static_cast<uint32_t>(16 + c.kept.size())) + c.kept);
    std::string messages = ReadFile(root_.At("/var/log/messages"));
    EXPECT_EQ(messages.find("logfile " + path + " is damaged") != std::string::npos, c.damaged) << messages;
  }
}

}  // namespace
