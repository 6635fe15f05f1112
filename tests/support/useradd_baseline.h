// The baseline of the user benchmarks: shadow-utils' useradd adding users
// to a prefix root (useradd -P), started as a program for each user, as the
// user store is opened and dumped for each. Header-only and free of
// GoogleTest, for the benchmarks.
#pragma once

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_root.h"

extern char **environ;

namespace orva::test {

inline constexpr const char *kUseradd = "/usr/sbin/useradd";
// useradd hashes nothing: it is given a ready MD5-crypt hash.
inline constexpr const char *kUseraddHash = "$1$abcdefgh$IQtUouv7y7Q9dRWkQEPCc.";

inline bool UseraddAvailable() { return access(kUseradd, X_OK) == 0; }

// The exit status of the program args[0], or -1.
inline int Spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The account files useradd needs under prefix.
inline void SeedUseraddPrefix(const std::string &prefix) {
  WriteFile(prefix + "/etc/passwd",
            "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n"
            "guest:x:1025:100:Guest:/nonexist:/bin/csh\n");
  WriteFile(prefix + "/etc/shadow",
            "root:!:19000:0:99999:7:::\nadmin:!:19000:0:99999:7:::\nguest:!:19000:0:99999:7:::\n");
  WriteFile(prefix + "/etc/group", "root:x:0:\nusers:x:100:\n");
  WriteFile(prefix + "/etc/gshadow", "root:*::\nusers:*::\n");
  (void)chmod((prefix + "/etc/shadow").c_str(), 0600);
  (void)chmod((prefix + "/etc/gshadow").c_str(), 0600);
}

// Adds user name with uid under prefix: useradd's exit status.
inline int Useradd(const std::string &prefix, const std::string &name, int uid) {
  return Spawn({kUseradd, "-P", prefix, "-M", "-N", "-g", "100", "-u", std::to_string(uid), "-c", "bench user", "-d",
                "/nonexist", "-s", "/bin/sh", "-p", kUseraddHash, name});
}

}  // namespace orva::test
