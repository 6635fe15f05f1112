// The media database upgrade against a real PostgreSQL server: one
// throw-away server for the whole binary holds the databases of an old
// firmware, and updater runs on an orva-sim appliance whose database tools
// reach it. What the new firmware gets must reload, with every row, into a
// fresh server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media_database.h"
#include "run_state.h"
#include "support/account_root.h"
#include "support/flash_fixture.h"
#include "support/pg_cluster.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Box;
using orva::test::Contains;
using orva::test::FileExists;
using orva::test::FolderEntries;
using orva::test::PgCluster;
using orva::test::ReadFile;
using orva::test::Record;
using orva::test::WriteFile;

// What a table holds, row by row: count and digest of its rows in key order.
const char *const kFingerprints[][2] = {
    {"photo", "SELECT count(*) || ' ' || md5(coalesce(string_agg(id || '|' || path || '|' || coalesce(timetaken, '-'), "
              "',' ORDER BY id), '')) FROM photo_image"},
    {"photo", "SELECT count(*) || ' ' || md5(coalesce(string_agg(id || '|' || name, ',' ORDER BY id), '')) "
              "FROM photo_user"},
    {"download", "SELECT count(*) || ' ' || md5(coalesce(string_agg(id || '|' || url || '|' || status, ',' "
                 "ORDER BY id), '')) FROM download_queue"},
};

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class MediaDatabaseOnServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PgCluster;
    if (server_->ok()) (void)server_->Sql("postgres", "CREATE ROLE admin LOGIN");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->ok()) << server_->error(); }

  static std::string Sql(const std::string &database, const std::string &sql,
                         const PgCluster *server = server_) {
    auto result = server->Sql(database, sql);
    EXPECT_EQ(result.exitStatus, 0) << sql << "\n" << result.output;
    return result.output;
  }

  // The databases of an old firmware, owned by "admin": photo without the
  // new columns and video tables (with extraPhotoBytes more of path text),
  // download, and the media server's.
  static void MakeOldDatabases(size_t extraPhotoBytes = 0) {
    for (const char *database : {"photo", "download", "mediaserver"}) {
      Sql("postgres", std::string("DROP DATABASE IF EXISTS ") + database);
      Sql("postgres", std::string("CREATE DATABASE ") + database + " OWNER admin");
    }
    auto asAdmin = [](const char *database, const std::string &sql) {
      auto result = server_->Sql(database, sql, "admin");
      ASSERT_EQ(result.exitStatus, 0) << sql << "\n" << result.output;
    };
    asAdmin("photo",
            "CREATE TABLE photo_image(id serial PRIMARY KEY, path text NOT NULL, timetaken varchar(20));"
            "CREATE TABLE photo_user(id serial PRIMARY KEY, name varchar(64) NOT NULL);"
            "INSERT INTO photo_image(path, timetaken) SELECT '/volume1/photo/album ' || n || '/IMG_' || n || "
            "'.jpg', '2008:01:15 12:' || lpad((n % 60)::text, 2, '0') FROM generate_series(1, 500) n;"
            "INSERT INTO photo_image(path) VALUES ('/volume1/photo/it''s \"quoted\".jpg');"
            "INSERT INTO photo_user(name) VALUES ('alice'), ('bob'), ('Åsa');");
    if (extraPhotoBytes > 0) {
      asAdmin("photo", "INSERT INTO photo_image(path) VALUES (repeat('x', " + std::to_string(extraPhotoBytes) + "))");
    }
    asAdmin("download",
            "CREATE TABLE download_queue(id serial PRIMARY KEY, url text NOT NULL, status int NOT NULL);"
            "INSERT INTO download_queue(url, status) SELECT 'http://example.test/file' || n, n % 3 "
            "FROM generate_series(1, 200) n;");
    asAdmin("mediaserver", "CREATE TABLE track(id serial PRIMARY KEY, title text)");
  }

  static std::vector<std::string> Fingerprints(const PgCluster *server = server_) {
    std::vector<std::string> prints;
    for (const auto &[database, sql] : kFingerprints) prints.push_back(Sql(database, sql, server));
    return prints;
  }

  // An appliance whose database tools reach the server at socketDir.
  static void Connect(Box &box, const std::string &socketDir) {
    box.SetState("pgsql.host", socketDir);
    box.SetState("pgsql.bin", PgCluster::BinDir());
  }

  static PgCluster *server_;
};

PgCluster *MediaDatabaseOnServer::server_ = nullptr;

// An installed build 410 needs every change: the photo schema is altered
// and gets the video tables, the media server's database goes, and both
// dumps reload into a fresh server with every row and the new schema. A
// second run over the upgraded schema only logs the changes that already
// exist and dumps again.
TEST_F(MediaDatabaseOnServer, OldBuildIsUpgradedAndItsDumpsReloadWithEveryRow) {
  MakeOldDatabases();
  std::vector<std::string> before = Fingerprints();
  Box box({"--build", "410"});
  Connect(box, server_->socketDir());
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  auto run = box.Update(folder);
  ASSERT_EQ(run.exitStatus, 0) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "R:0");
  EXPECT_FALSE(Contains(box.Messages(), "Failed to execute")) << box.Messages();
  EXPECT_TRUE(Contains(box.Messages(), "Update photo db to add video tables\n"));

  const std::string schema[][3] = {
      {"photo",
       "SELECT data_type || '(' || character_maximum_length || ')' FROM information_schema.columns "
       "WHERE table_name = 'photo_image' AND column_name = 'timetaken'",
       "character varying(64)\n"},
      {"photo",
       "SELECT data_type || ' ' || column_default FROM information_schema.columns "
       "WHERE table_name = 'photo_user' AND column_name = 'admin'",
       "boolean false\n"},
      {"photo", "SELECT tablename || ' ' || tableowner FROM pg_tables WHERE tablename LIKE 'video%' ORDER BY 1",
       "video_comment admin\nvideo_desc admin\n"},
      {"photo",
       "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM information_schema.columns "
       "WHERE table_name = 'video_comment'",
       "id,path,name,email,comment,date,updated\n"},
      {"photo",
       "SELECT string_agg(conname, ',' ORDER BY conname) FROM pg_constraint WHERE conrelid = 'video_desc'::regclass",
       "video_path_key,video_pkey\n"},
  };
  for (const auto &[database, sql, expected] : schema) EXPECT_EQ(Sql(database, sql), expected) << sql;
  EXPECT_EQ(Sql("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'mediaserver'"), "0\n");
  EXPECT_EQ(Fingerprints(), before);

  const std::string dumps = box.At("/volume1/@pgsql_upgrade");
  EXPECT_EQ(FolderEntries(dumps), (std::vector<std::string>{"download.sql", "photo.sql"}));
  for (const char *dump : {"/photo.sql", "/download.sql"}) EXPECT_EQ(ModeOf(dumps + dump), 0600u) << dump;

  // The new firmware's server: its own database owner, then the dumps.
  {
    PgCluster fresh;
    ASSERT_TRUE(fresh.ok()) << fresh.error();
    Sql("postgres", "CREATE ROLE admin LOGIN", &fresh);
    for (const char *dump : {"/photo.sql", "/download.sql"}) {
      auto loaded = fresh.Load(dumps + dump);
      EXPECT_EQ(loaded.exitStatus, 0) << dump << "\n" << loaded.output;
    }
    EXPECT_EQ(Fingerprints(&fresh), before);
    for (const auto &[database, sql, expected] : schema) EXPECT_EQ(Sql(database, sql, &fresh), expected) << sql;
    EXPECT_EQ(Sql("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'mediaserver'", &fresh), "0\n");
  }

  // Again over the upgraded schema, in this process: the changes that
  // exist fail inside psql and are logged; the dumps are made anew.
  orva::test::RootOverride root(box.root());
  updt::RunState &state = updt::test::ResetState(updt::kEightPartitionLayout, folder);
  state.migration.photoDbMask = updt::kPhotoDbAlter | updt::kPhotoDbVideoTables;
  state.migration.fDumpPgsqlDbs = 1;
  ino_t firstPhoto = orva::test::InodeOf(dumps + "/photo.sql");
  EXPECT_EQ(updt::UpdateMediaDatabase(), 0) << box.Messages();
  std::string messages = box.Messages();
  EXPECT_TRUE(Contains(messages, "ADD COLUMN admin bool DEFAULT false'\\'''], exit status 1\n")) << messages;
  EXPECT_TRUE(Contains(messages, "ALTER TABLE video_desc OWNER TO admin;'\\'''], exit status 1\n")) << messages;
  EXPECT_NE(orva::test::InodeOf(dumps + "/photo.sql"), firstPhoto);
  EXPECT_EQ(ModeOf(dumps + "/photo.sql"), 0600u);
  EXPECT_TRUE(Contains(ReadFile(dumps + "/photo.sql"), "CREATE TABLE public.video_desc"));
}

// The server does not start: the step fails and the update is undone
// (result 21, the old flash back, its backup removed), leaving no dump, not
// even an empty one, in place of an earlier one.
TEST_F(MediaDatabaseOnServer, ServerThatDoesNotStartFailsTheStepAndLeavesNoDump) {
  Box box({"--build", "530"});
  orva::test::TempDir nowhere;  // a socket folder without a server
  Connect(box, nowhere.path());
  box.SetState("standin.S20pgsql.sh.exit", "1");
  WriteFile(box.At("/volume1/@pgsql_upgrade/photo.sql"), "-- an earlier dump\n");
  const std::string zImage = ReadFile(box.At("/dev/mtd1"));
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  auto run = box.Update(folder);
  EXPECT_EQ(run.exitStatus, 21) << box.Messages();
  EXPECT_EQ(Record(box.Progress()), "C:-21");
  std::string messages = box.Messages();
  EXPECT_TRUE(Contains(ReadFile(box.At("/var/log/commands.log")), "/usr/orva/etc/rc.d/S20pgsql.sh start\n"));
  EXPECT_TRUE(Contains(messages, "the database [photo] is not dumped")) << messages;
  EXPECT_TRUE(Contains(messages, "the database [download] is not dumped")) << messages;
  EXPECT_EQ(FolderEntries(box.At("/volume1/@pgsql_upgrade")), std::vector<std::string>{"photo.sql"});
  EXPECT_EQ(ReadFile(box.At("/volume1/@pgsql_upgrade/photo.sql")), "-- an earlier dump\n");
  EXPECT_FALSE(FileExists(folder + "/b@ckup"));
  EXPECT_TRUE(ReadFile(box.At("/dev/mtd1")) == zImage);
}

// A data volume that fills up during the photo dump: that dump fails and
// the earlier one stays; the small download dump still lands; the step
// fails with result 21.
TEST_F(MediaDatabaseOnServer, FullVolumeDuringADumpKeepsTheEarlierDump) {
  MakeOldDatabases(400 * 1024);
  Box box({"--build", "530"});
  Connect(box, server_->socketDir());
  orva::test::MakeDirs(box.At("/volume2"));
  std::string folder = box.Package({"--image", "zImage=0x150000"});
  // The volume is a 128 KiB tmpfs in a mount namespace of the run's own;
  // what it holds afterwards is copied out beside it.
  std::vector<std::string> wrapper = {"/usr/bin/unshare"};
  if (geteuid() != 0) wrapper.insert(wrapper.end(), {"--user", "--map-root-user"});
  wrapper.insert(wrapper.end(),
                 {"--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                  "vol=$1; shift\n"
                  "mount -t tmpfs -o size=128k tmpfs \"$vol\" && mkdir \"$vol/@pgsql_upgrade\" &&\n"
                  "  printf -- '-- an earlier dump\\n' > \"$vol/@pgsql_upgrade/photo.sql\" || exit 99\n"
                  "\"$@\"; rc=$?\n"
                  "cp -a \"$vol\" \"$vol.after\"; exit $rc\n",
                  "sh", box.At("/volume2")});
  auto run = box.Update(folder, {"-v", "/volume2"}, wrapper);
  EXPECT_EQ(run.exitStatus, 21) << run.output << box.Messages();
  std::string after = box.At("/volume2.after/@pgsql_upgrade");
  EXPECT_EQ(FolderEntries(after), (std::vector<std::string>{"download.sql", "photo.sql"}));
  EXPECT_EQ(ReadFile(after + "/photo.sql"), "-- an earlier dump\n");
  EXPECT_TRUE(Contains(ReadFile(after + "/download.sql"), "COPY public.download_queue"));
  EXPECT_TRUE(Contains(box.Messages(), "the database [photo] is not dumped")) << box.Messages();
}

}  // namespace
