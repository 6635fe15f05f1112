// Test support: a throw-away PostgreSQL server from the host's packages.
//
// Its own folder under $TMPDIR holds the data and the server's Unix socket;
// the server listens on no TCP address and trusts every local login. The
// database superuser is "postgres". PostgreSQL refuses to run as root, so a
// root caller runs initdb and the server as the "postgres" account
// (setpriv); anyone else runs them as themselves.
#pragma once

#include <string>
#include <vector>

#include "support/test_root.h"

namespace orva::test {

class PgCluster {
 public:
  // initdb and start; ok() tells whether the server runs (error() why not).
  PgCluster();
  ~PgCluster();  // stops the server; the folder goes with it
  PgCluster(const PgCluster &) = delete;
  PgCluster &operator=(const PgCluster &) = delete;

  bool ok() const { return error_.empty(); }
  const std::string &error() const { return error_; }
  // The folder of the server's socket: what libpq takes as its host.
  const std::string &socketDir() const { return dir_; }

  // The host's PostgreSQL programs (the newest installed release), "" when
  // there are none.
  static std::string BinDir();

  // psql as role (the superuser by default) on database, unaligned tuples
  // only, stopping at the first error.
  ProcessResult Sql(const std::string &database, const std::string &sql,
                    const std::string &role = "postgres") const;
  // psql -f file on the database "postgres", as the superuser.
  ProcessResult Load(const std::string &file) const;

 private:
  ProcessResult AsServerUser(std::vector<std::string> argv) const;
  ProcessResult Psql(const std::string &role, std::vector<std::string> args) const;

  std::string bin_;
  TempDir folder_;
  std::string dir_;  // folder_'s path
  std::string error_;
  bool started_ = false;
};

}  // namespace orva::test
