#include "media_database.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run_state.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/root.h"
#include "sys/run.h"
#include "sys/shell.h"

namespace updt {

namespace {

constexpr const char *kFunction = "UpdateMediaDatabase";
constexpr const char *kPsql = "/usr/orva/pgsql/bin/psql";
constexpr const char *kPgDump = "/usr/orva/pgsql/bin/pg_dump";
constexpr const char *kDropdb = "/usr/orva/pgsql/bin/dropdb";
constexpr const char *kIndexer = "/usr/orva/bin/orvaindex";
constexpr const char *kOwner = "admin";
constexpr const char *kPhotoDb = "photo";
constexpr const char *kDumpFolder = "/@pgsql_upgrade";

constexpr const char *kPhotoAlters[] = {
    "ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)",
    "ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false",
};
constexpr const char *kVideoTables[] = {
    "CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"
    "comment text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;"
    "ALTER TABLE video_comment OWNER TO admin;",
    "CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),"
    "CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;"
    "ALTER TABLE video_desc OWNER TO admin;",
};
constexpr const char *kDumpedDatabases[] = {"photo", "download"};

// How a command ended, for the log: "exit status N", "signal N", or that
// no shell could be started.
std::string Ending(int status) {
  if (status == -1) return "no shell, errno " + std::to_string(errno);
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

// Through the shell; false after a log line when it did not exit with 0.
bool Execute(int line, const orva::sys::Command &command) {
  int status = orva::sys::RunShell(command);
  if (status == 0) return true;
  orva::sys::LogError("%s:%d(%s) Failed to execute szCmd=[%s], %s", __FILE_NAME__, line, kFunction, command.c_str(),
                      Ending(status).c_str());
  return false;
}

// "su -l admin -c <tool>": the tool runs as the owner of the databases.
orva::sys::Command AsOwner(const orva::sys::Command &tool) {
  orva::sys::Command su("su");
  su.Arg("-l").Arg(kOwner).Arg("-c").Arg(tool.str());
  return su;
}

void RunSql(int line, const char *sql) {
  orva::sys::Command psql(kPsql);
  psql.Arg(kPhotoDb).Arg("-c").Arg(sql);
  (void)Execute(line, AsOwner(psql));
}

// pg_dump of database into "<folder>/<database>.sql". The output goes to a
// new file beside it (mode 0600: a dump holds every user's data) that
// replaces the name, never a file a link there points at, only once
// pg_dump exited with 0 and wrote something.
bool Dump(const std::string &folder, const char *database) {
  std::string target = orva::sys::RootPath(folder + "/" + database + ".sql");
  orva::sys::AtomicFile dump;
  if (dump.Open(target, orva::sys::Links::kReplaceName) != 0) {
    int error = errno;
    orva::sys::LogError("%s:%d(%s) cannot create a file beside [%s], errno=(%d)[%s]", __FILE_NAME__, __LINE__,
                        kFunction, target.c_str(), error, std::strerror(error));
    return false;
  }
  orva::sys::Command pgDump(kPgDump);
  pgDump.Arg("-C").Arg("-o").Arg("-U").Arg(kOwner).Arg(database).Raw(">").Arg(dump.tempPath());
  bool dumped = Execute(__LINE__, pgDump);
  struct stat st {};
  if (dumped && (fstat(fileno(dump.stream()), &st) != 0 || st.st_size == 0)) {
    orva::sys::LogError("%s:%d(%s) [%s] wrote nothing", __FILE_NAME__, __LINE__, kFunction, pgDump.c_str());
    dumped = false;
  }
  if (dumped && dump.Commit(nullptr) != 0) {
    int error = errno;
    orva::sys::LogError("%s:%d(%s) cannot put the dump in place as [%s], errno=(%d)[%s]", __FILE_NAME__, __LINE__,
                        kFunction, target.c_str(), error, std::strerror(error));
    dumped = false;
  }
  if (!dumped) {
    orva::sys::LogError("%s:%d(%s) the database [%s] is not dumped: [%s] is left as it was", __FILE_NAME__, __LINE__,
                        kFunction, database, target.c_str());
  }
  return dumped;
}

bool DumpDatabases(const std::string &volume) {
  std::string folder = volume + kDumpFolder;
  orva::sys::Command mkdir("mkdir");
  mkdir.Path(folder);
  // The folder of an earlier run is no failure; a missing one is.
  int status = orva::sys::RunShell(mkdir);
  struct stat st {};
  if (stat(orva::sys::RootPath(folder).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    orva::sys::LogError("%s:%d(%s) Failed to execute szCmd=[%s], %s", __FILE_NAME__, __LINE__, kFunction,
                        mkdir.c_str(), Ending(status).c_str());
  }
  bool ok = true;
  for (const char *database : kDumpedDatabases) ok = Dump(folder, database) && ok;
  return ok;
}

// An appliance without the photo service has no database server tools.
bool HasDatabaseTools() {
  struct stat st {};
  return lstat(orva::sys::RootPath(kPsql).c_str(), &st) == 0 || lstat(orva::sys::RootPath(kPgDump).c_str(), &st) == 0;
}

}  // namespace

int UpdateMediaDatabase() {
  if (!HasDatabaseTools()) {
    orva::sys::LogError("%s:%d(%s) no media database to carry over: neither [%s] nor [%s] is installed",
                        __FILE_NAME__, __LINE__, kFunction, kPsql, kPgDump);
    return 0;
  }
  const RunState &state = State();
  const MigrationFlags &flags = state.migration;
  if (flags.photoDbMask & kPhotoDbAlter) {
    for (const char *sql : kPhotoAlters) RunSql(__LINE__, sql);
  }
  if (flags.photoDbMask & kPhotoDbVideoTables) {
    orva::sys::LogError("Update photo db to add video tables");
    for (const char *sql : kVideoTables) RunSql(__LINE__, sql);
  }
  // The run is undone when a dump fails: what cannot be undone (the drop of
  // the old firmware's media server database, a whole re-index) waits until
  // the dumps are safe.
  if (flags.fDumpPgsqlDbs && !DumpDatabases(state.szVolume)) return -1;
  if (flags.fDropMediaServerDb) {
    orva::sys::Command dropdb(kDropdb);
    dropdb.Arg("mediaserver");
    (void)Execute(__LINE__, AsOwner(dropdb));
  }
  orva::sys::Command index(kIndexer);
  index.Arg("-R").Arg("all");
  (void)Execute(__LINE__, index);
  return 0;
}

}  // namespace updt
