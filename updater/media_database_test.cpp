#include "media_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "appliance.h"
#include "run_state.h"
#include "support/flash_fixture.h"
#include "support/test_root.h"
#include "tool_standin.h"

namespace {

using orva::test::FileExists;
using orva::test::FolderEntries;
using orva::test::ReadFile;
using orva::test::WriteFile;

// The commands as written for the appliance's shell, quotes and all.
const char *const kSchemaCommands[] = {
    "su -l admin -c \"/usr/orva/pgsql/bin/psql photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'\"",
    "su -l admin -c \"/usr/orva/pgsql/bin/psql photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'\"",
    "su -l admin -c \"/usr/orva/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,path text NOT "
    "NULL,name varchar(100),email varchar(128),\"comment\" text,date timestamp,updated char(1),CONSTRAINT "
    "video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'\"",
    "su -l admin -c \"/usr/orva/pgsql/bin/psql photo -c 'CREATE TABLE video_desc(id serial NOT NULL,path text NOT "
    "NULL, title text, description text,updated char(1),CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT "
    "video_path_key UNIQUE (path)) WITH OIDS;ALTER TABLE video_desc OWNER TO admin;'\"",
};
const char *const kDropCommand = "su -l admin -c \"/usr/orva/pgsql/bin/dropdb mediaserver\"";

// What su receives as its command when the appliance's shell runs the command as written.
std::string SuCommandOf(const std::string &written) {
  auto parsed = orva::test::Run({"/bin/sh", "-c", "su() { printf '%s' \"$4\"; }; " + written});
  EXPECT_EQ(parsed.exitStatus, 0) << written;
  return parsed.output;
}

// The arguments the shell makes of command, as a stand-in records them.
std::string RecordedAs(const std::string &command) {
  auto argv = orva::test::Run({"/bin/sh", "-c",
                               "eval \"set -- $1\"; printf '%s' \"$1\"; shift; "
                               "for a in \"$@\"; do printf ' %s' \"$a\"; done; printf '\\n'",
                               "sh", command});
  EXPECT_EQ(argv.exitStatus, 0) << command;
  return argv.output;
}

// A pg_dump that records its arguments and then runs body.
std::string PgDump(const std::string &body) {
  return "#!/bin/sh\nroot=\"${0%/usr/orva/pgsql/bin/pg_dump}\"\n"
         "echo \"pg_dump $*\" >> \"$root/var/log/commands.log\"\n" +
         body + "\n";
}

// An appliance with the stand-ins of the database tools, su and the
// indexer (each records its arguments in the command log), and a run state
// with every flag of the step.
class MediaDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.reset();  // the old root first: it puts back the ORVA_ROOT it found
    root_ = std::make_unique<orva::test::TestRoot>();
    WriteFile(At("/sys/orva-sim.conf"), "# kernel state\n");
    WriteFile(At("/var/log/commands.log"), "");
    orva::test::MakeDirs(At("/volume1"));
    ASSERT_TRUE(orva::sim::PutProgramStandIns(root_->path()));
    ASSERT_TRUE(orva::sim::PutToolStandIns(root_->path(), ORVA_SIM_BIN));
    PutPgDump("printf -- '-- dump of %s\\n' \"$5\"");
    updt::RunState &state = updt::test::ResetState(updt::kEightPartitionLayout, At("/volume1/upd@te"));
    state.migration.photoDbMask = updt::kPhotoDbAlter | updt::kPhotoDbVideoTables;
    state.migration.fDropMediaServerDb = 1;
    state.migration.fDumpPgsqlDbs = 1;
  }
  std::string At(const std::string &path) const { return root_->At(path); }
  void PutPgDump(const std::string &body) const {
    WriteFile(At("/usr/orva/pgsql/bin/pg_dump"), PgDump(body));
    ASSERT_EQ(chmod(At("/usr/orva/pgsql/bin/pg_dump").c_str(), 0755), 0);
  }
  // The command log with the root taken out of the programs' paths.
  std::string Commands() const {
    std::string log = ReadFile(At("/var/log/commands.log"));
    for (std::string::size_type at; (at = log.find(root_->path())) != std::string::npos;) {
      log.erase(at, root_->path().size());
    }
    return log;
  }
  std::string Messages() const { return ReadFile(At("/var/log/messages")); }
  static mode_t ModeOf(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  std::unique_ptr<orva::test::TestRoot> root_;
};

// Every command in its order, each tool handed exactly what the appliance's
// shell gives it from the commands as written; the dumps land 0600 on the
// volume. The old media server database is dropped only once the dumps are
// safe: a failed dump undoes the update, and the old firmware still uses it.
TEST_F(MediaDatabase, RunsEveryCommandInOrderAsTheShellHandsThemOver) {
  EXPECT_EQ(updt::UpdateMediaDatabase(), 0) << Messages();
  auto su = [](const char *written) {
    std::string command = SuCommandOf(written);
    return "/bin/su -l admin -c " + command + "\n" + RecordedAs(command);
  };
  std::string expected;
  for (const char *written : kSchemaCommands) expected += su(written);
  expected +=
      "pg_dump -C -o -U admin photo\n"
      "pg_dump -C -o -U admin download\n" +
      su(kDropCommand) + "/usr/orva/bin/orvaindex -R all\n";
  EXPECT_EQ(Commands(), expected);
  EXPECT_NE(Messages().find("Update photo db to add video tables\n"), std::string::npos) << Messages();
  EXPECT_EQ(FolderEntries(At("/volume1/@pgsql_upgrade")), (std::vector<std::string>{"download.sql", "photo.sql"}));
  for (const char *name : {"photo", "download"}) {
    std::string dump = At(std::string("/volume1/@pgsql_upgrade/") + name + ".sql");
    EXPECT_EQ(ReadFile(dump), std::string("-- dump of ") + name + "\n");
    EXPECT_EQ(ModeOf(dump), 0600u) << name;
  }
}

// A dump that fails, is cut short or is empty never takes the place of an
// earlier one (the new firmware would reload it in place of the data), and
// leaves nothing behind; the step then fails and stops: the update is undone,
// so the old media server database is not dropped and nothing is re-indexed.
TEST_F(MediaDatabase, OnlyACompleteDumpReplacesAnEarlierOne) {
  const struct {
    const char *name;
    const char *pgDump;  // body of the stand-in; "$5" is the database
    const char *fault;   // a kernel state line
    bool folderAbsent;
    int result;
    const char *photo;  // the photo dump afterwards; nullptr: none
    const char *logged;
  } rows[] = {
      {"both dumped", "printf -- '-- dump of %s\\n' \"$5\"", nullptr, false, 0, "-- dump of photo\n", nullptr},
      {"pg_dump fails after writing a part", "printf 'CREATE TAB'; exit 1", nullptr, false, -1, "-- earlier photo\n",
       "pg_dump -C -o -U admin photo > "},
      {"pg_dump is killed", "printf 'CREATE TAB'; kill -9 $$", nullptr, false, -1, "-- earlier photo\n",
       "the database [photo] is not dumped"},
      {"pg_dump writes nothing", "exit 0", nullptr, false, -1, "-- earlier photo\n", "] wrote nothing\n"},
      {"only the photo dump fails", "[ \"$5\" = download ] && echo '-- download'", nullptr, false, -1,
       "-- earlier photo\n", "the database [photo] is not dumped"},
      {"the folder cannot be made", "printf -- '-- dump of %s\\n' \"$5\"", "fault.exec.mkdir=1\n", true, -1, nullptr,
       "/volume1/@pgsql_upgrade], exit status 1\n"},
  };
  for (const auto &row : rows) {
    SetUp();
    PutPgDump(row.pgDump);
    if (row.fault != nullptr) WriteFile(At("/sys/orva-sim.conf"), std::string("# kernel state\n") + row.fault);
    if (!row.folderAbsent) WriteFile(At("/volume1/@pgsql_upgrade/photo.sql"), "-- earlier photo\n");
    EXPECT_EQ(updt::UpdateMediaDatabase(), row.result) << row.name << "\n" << Messages();
    std::string photo = At("/volume1/@pgsql_upgrade/photo.sql");
    if (row.photo == nullptr) {
      EXPECT_FALSE(FileExists(photo)) << row.name;
    } else {
      EXPECT_EQ(ReadFile(photo), row.photo) << row.name;
    }
    std::vector<std::string> left = FolderEntries(At("/volume1/@pgsql_upgrade"));
    for (const std::string &name : left) {
      EXPECT_TRUE(name == "photo.sql" || name == "download.sql") << row.name << ": " << name << " left behind";
    }
    if (row.logged != nullptr) {
      EXPECT_NE(Messages().find(row.logged), std::string::npos) << row.name << "\n" << Messages();
    }
    EXPECT_EQ(Commands().find("/usr/orva/bin/orvaindex -R all\n") != std::string::npos, row.result == 0) << row.name;
    EXPECT_EQ(Commands().find("/dropdb mediaserver") != std::string::npos, row.result == 0) << row.name;
  }
}

// An appliance without the photo service has neither psql nor pg_dump: there
// is no media database to carry over, and the step succeeds without a
// command. With one of the tools there, the database is there: a dump that
// cannot be made is a failure.
TEST_F(MediaDatabase, WithoutTheDatabaseToolsThereIsNothingToCarryOver) {
  const struct {
    const char *name;
    std::vector<const char *> removed;
    int result;
    bool commands;
  } rows[] = {
      {"no psql, no pg_dump", {"psql", "pg_dump"}, 0, false},
      {"no pg_dump", {"pg_dump"}, -1, true},
      {"no psql", {"psql"}, 0, true},
  };
  for (const auto &row : rows) {
    SetUp();
    for (const char *tool : row.removed) {
      ASSERT_EQ(unlink(At(std::string("/usr/orva/pgsql/bin/") + tool).c_str()), 0) << tool;
    }
    EXPECT_EQ(updt::UpdateMediaDatabase(), row.result) << row.name << "\n" << Messages();
    EXPECT_EQ(!Commands().empty(), row.commands) << row.name << "\n" << Commands();
    bool nothing = Messages().find("(UpdateMediaDatabase) no media database to carry over: neither "
                                   "[/usr/orva/pgsql/bin/psql] nor [/usr/orva/pgsql/bin/pg_dump] is installed\n") !=
                   std::string::npos;
    EXPECT_EQ(nothing, !row.commands) << row.name << "\n" << Messages();
    EXPECT_EQ(FileExists(At("/volume1/@pgsql_upgrade")), row.commands) << row.name;
  }
}

// A failing schema change or drop is logged with its command and how it
// ended; the step goes on and succeeds (a repeated update meets changes
// that are already made).
TEST_F(MediaDatabase, FailingSchemaChangesAreLoggedAndTheStepGoesOn) {
  WriteFile(At("/sys/orva-sim.conf"), "standin.psql.exit=1\nstandin.dropdb.exit=2\n");
  EXPECT_EQ(updt::UpdateMediaDatabase(), 0);
  std::string messages = Messages();
  for (const char *piece : {"timetaken TYPE varchar(64)'\\'''], exit status 1\n",
                            "OWNER TO admin;'\\'''], exit status 1\n", "/dropdb mediaserver'], exit status 2\n"}) {
    EXPECT_NE(messages.find(piece), std::string::npos) << piece << "\n" << messages;
  }
  EXPECT_EQ(FolderEntries(At("/volume1/@pgsql_upgrade")), (std::vector<std::string>{"download.sql", "photo.sql"}));
}

// A volume name is a name in every command and redirection; a link planted
// where a dump goes is replaced, never written through.
TEST_F(MediaDatabase, VolumeNamesAndPlantedLinksChangeNothingElse) {
  const std::string volume = "/volume 2/$(touch x);'q'";
  updt::RunState &state = updt::State();
  ASSERT_LT(volume.size(), sizeof state.szVolume);
  std::snprintf(state.szVolume, sizeof state.szVolume, "%s", volume.c_str());
  orva::test::MakeDirs(At(volume + "/@pgsql_upgrade"));
  WriteFile(At("/kept"), "not a dump\n");
  ASSERT_EQ(symlink(At("/kept").c_str(), At(volume + "/@pgsql_upgrade/photo.sql").c_str()), 0);
  EXPECT_EQ(updt::UpdateMediaDatabase(), 0) << Messages();
  EXPECT_EQ(ReadFile(At("/kept")), "not a dump\n");
  EXPECT_EQ(ReadFile(At(volume + "/@pgsql_upgrade/photo.sql")), "-- dump of photo\n");
  EXPECT_EQ(ModeOf(At(volume + "/@pgsql_upgrade/photo.sql")), 0600u);
  EXPECT_EQ(ReadFile(At(volume + "/@pgsql_upgrade/download.sql")), "-- dump of download\n");
  EXPECT_FALSE(FileExists(At("/volume1/upd@te/x")));
  EXPECT_FALSE(FileExists("x"));
}

}  // namespace
