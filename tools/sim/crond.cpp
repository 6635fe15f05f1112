#include "crond.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim_files.h"
#include "sys/unique_fd.h"
#include "sys/write_all.h"

namespace orva::sim {

namespace {

// The pid file still names this process (another stand-in may have
// replaced it since).
bool NamesMe(const std::string &pidFile) {
  std::FILE *in = std::fopen(pidFile.c_str(), "re");
  if (in == nullptr) return false;
  long pid = 0;
  bool mine = std::fscanf(in, "%ld", &pid) == 1 && pid == getpid();
  (void)std::fclose(in);
  return mine;
}

}  // namespace

int Crond(const std::string &dir) {
  struct stat st {};
  if (stat((dir + "/sys/orva-sim.conf").c_str(), &st) != 0) {
    std::fprintf(stderr, "orva-sim: %s is not a simulated appliance (run create first)\n", dir.c_str());
    return 1;
  }
  // Blocked before the pid file names this process, so that no signal
  // sent through it can end it unrecorded.
  sigset_t watched;
  sigemptyset(&watched);
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&watched, sig);
  if (sigprocmask(SIG_BLOCK, &watched, nullptr) != 0) return 1;
  const std::string pidFile = dir + kCrondPidFile;
  if (!PutFile(pidFile, std::to_string(getpid()) + "\n")) return 1;
  const std::string log = dir + kCrondLog;
  for (;;) {
    int sig = 0;
    if (sigwait(&watched, &sig) != 0) continue;
    if (sig != SIGHUP) break;
    orva::sys::UniqueFd out(open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (out.get() < 0 || !orva::sys::WriteAll(out.get(), "SIGHUP: /etc/crontab reread\n")) {
      std::fprintf(stderr, "orva-sim: crond cannot write %s\n", log.c_str());
    }
  }
  if (NamesMe(pidFile)) (void)unlink(pidFile.c_str());
  return 0;
}

}  // namespace orva::sim
