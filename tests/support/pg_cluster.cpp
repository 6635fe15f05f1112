/*
 * Finds the newest installed PostgreSQL, makes a cluster in a temporary folder and starts it,
 * keeping the first failure in error_ rather than throwing. Server programs go through
 * AsServerUser, which wraps them in setpriv only for a root caller, and psql goes through Psql,
 * which connects over the socket folder. The destructor stops the server only when start
 * succeeded.
 */
#include "support/pg_cluster.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace orva::test {

namespace {

constexpr const char *kServerUser = "postgres";

}  // namespace

std::string PgCluster::BinDir() {
  std::string newest;
  int newestVersion = -1;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    std::string bin = entry.path().string() + "/bin";
    // atoi of a folder named "16" gives 16, while a name with no leading digits gives 0, which
    // still beats the initial -1 when it has an executable initdb.
    int version = std::atoi(entry.path().filename().c_str());
    if (version > newestVersion && access((bin + "/initdb").c_str(), X_OK) == 0) {
      newest = bin;
      newestVersion = version;
    }
  }
  return newest;
}

PgCluster::PgCluster() : bin_(BinDir()), dir_(folder_.path()) {
  if (bin_.empty()) {
    error_ = "no PostgreSQL server programs under /usr/lib/postgresql (scripts/setup.sh installs them)";
    return;
  }
  if (geteuid() == 0) {
    const struct passwd *pw = getpwnam(kServerUser);
    // initdb runs as the server account and must write into the folder, so a root caller hands the
    // folder over first.
    if (pw == nullptr || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      error_ = std::string("cannot hand ") + dir_ + " to the account " + kServerUser;
      return;
    }
  }
  auto made = AsServerUser({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "-A", "trust", "-N", "-E",
                            "UTF8", "--locale=C"});
  if (made.exitStatus != 0) {
    error_ = "initdb: " + made.output;
    return;
  }
  auto started = AsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-w", "-s", "-l", dir_ + "/server.log", "-o",
                               "-k " + dir_ + " -c listen_addresses= -c fsync=off", "start"});
  started_ = started.exitStatus == 0;
  if (!started_) error_ = "pg_ctl start: " + started.output + ReadFile(dir_ + "/server.log");
}

PgCluster::~PgCluster() {
  if (started_) (void)AsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-s", "-m", "immediate", "stop"});
}

ProcessResult PgCluster::AsServerUser(std::vector<std::string> argv) const {
  if (geteuid() == 0) {
    argv.insert(argv.begin(), {"/usr/bin/setpriv", std::string("--reuid=") + kServerUser,
                               std::string("--regid=") + kServerUser, "--init-groups"});
  }
  return Run(argv, dir_);
}

ProcessResult PgCluster::Psql(const std::string &role, std::vector<std::string> args) const {
  args.insert(args.begin(), {bin_ + "/psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", dir_, "-U", role});
  return Run(args);
}

ProcessResult PgCluster::Sql(const std::string &database, const std::string &sql, const std::string &role) const {
  return Psql(role, {"-d", database, "-c", sql});
}

ProcessResult PgCluster::Load(const std::string &file) const { return Psql("postgres", {"-d", "postgres", "-f", file}); }

}  // namespace orva::test
