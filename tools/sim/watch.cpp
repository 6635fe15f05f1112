#include "watch.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "result_codes.h"

namespace orva::sim {

namespace {

constexpr long long kNanosPerSecond = 1000000000;

const char *PhaseName(char phase) {
  switch (phase) {
    case 'A': return "analysis";
    case 'P': return "flash";
    case 'C': return "configuration";
    case 'R': return "finished";
    default: return "?";
  }
}

// The fields of /proc/PID/stat after the command name, which may hold
// blanks; empty when the process is gone.
std::string StatFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::string::size_type close = text.rfind(')');
  return close == std::string::npos || close + 2 > text.size() ? std::string() : text.substr(close + 2);
}

// Running, neither gone nor a zombie waiting for its parent.
bool Alive(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::string fields = StatFields(pid);
  return fields.empty() || fields[0] != 'Z';
}

// When the process started, in nanoseconds of the boot clock (to the
// kernel's clock tick, rounded down).
std::optional<long long> StartedAt(pid_t pid) {
  std::istringstream fields(StatFields(pid));
  std::string field;
  // The start time is field 22 of the line; the first two precede these.
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n < 22) continue;
    long long ticks = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    long hertz = sysconf(_SC_CLK_TCK);
    if (ec != std::errc() || end != field.data() + field.size() || hertz <= 0) return std::nullopt;
    return ticks / hertz * kNanosPerSecond + ticks % hertz * (kNanosPerSecond / hertz);
  }
  return std::nullopt;
}

long long Nanos(const struct timespec &t) { return t.tv_sec * kNanosPerSecond + t.tv_nsec; }

long long Now(clockid_t clock) {
  struct timespec t {};
  (void)clock_gettime(clock, &t);
  return Nanos(t);
}

// The progress file as one look at it gives it.
struct Look {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  long long mtime = 0;  // real-time clock
  std::string text;

  bool operator==(const Look &) const = default;
};

Look LookAt(const std::string &path) {
  Look look;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return look;
  look.exists = true;
  look.dev = st.st_dev;
  look.ino = st.st_ino;
  look.mtime = Nanos(st.st_mtim);
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  look.text = out.str();
  return look;
}

// Written at or after the boot-clock moment `since`.
bool WrittenSince(const Look &look, long long since) {
  return look.exists && Now(CLOCK_BOOTTIME) - (Now(CLOCK_REALTIME) - look.mtime) >= since;
}

std::string Describe(const Progress &p) {
  char text[96];
  if (p.value < 0) {
    const char *name = updt::ResultName(-p.value);
    std::snprintf(text, sizeof text, "%c %-13s failed, result %d (%s)", p.phase, PhaseName(p.phase), -p.value,
                  name != nullptr ? name : "?");
  } else {
    // The finished phase has the one value 0: the whole run is done.
    int percent = p.phase == 'R' && p.value == 0 ? 100 : (p.value > 100 ? 100 : p.value);
    std::snprintf(text, sizeof text, "%c %-13s %3d%%", p.phase, PhaseName(p.phase), percent);
  }
  return text;
}

// A bar redrawn in place on a terminal; a line per record anywhere else.
void Show(const Progress &p, bool terminal) {
  if (!terminal) {
    std::printf("%s\n", Describe(p).c_str());
  } else {
    constexpr int kWidth = 40;
    int percent = p.phase == 'R' && p.value == 0 ? 100 : (p.value < 0 ? 0 : (p.value > 100 ? 100 : p.value));
    std::string bar(static_cast<size_t>(kWidth * percent / 100), '#');
    bar.resize(kWidth, '.');
    std::printf("\r[%s] %s   ", bar.c_str(), Describe(p).c_str());
  }
  std::fflush(stdout);
}

bool SameRecord(const Progress &a, const Progress &b) {
  return a.valid == b.valid && a.phase == b.phase && a.value == b.value;
}

}  // namespace

Progress ParseProgress(const std::string &text) {
  Progress p;
  if (text.size() < 4 || text[1] != ':') return p;
  std::string::size_type end = text.find(':', 2);
  if (end == std::string::npos) return p;
  const char *first = text.data() + 2;
  auto [ptr, ec] = std::from_chars(first, text.data() + end, p.value);
  p.phase = text[0];
  // The smallest int has no negation: no result code can be written as it.
  p.valid = ec == std::errc() && ptr == text.data() + end && p.value != INT_MIN;
  return p;
}

bool IsFinal(const Progress &p) { return p.valid && (p.value < 0 || (p.phase == 'R' && p.value == 0)); }

int Watch(const std::string &dir, pid_t pid, unsigned intervalMs) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "orva-sim: %s is not a folder\n", dir.c_str());
    return kWatchNoResult;
  }
  const std::string path = dir + "/tmp/update.progress";
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  // What the file holds now may be an earlier run's: only a record written
  // after this look, or after the watched process started, is the run's.
  const Look before = LookAt(path);
  const std::optional<long long> started = pid > 0 ? StartedAt(pid) : std::nullopt;
  if (!terminal) {
    std::printf("watching %s%s\n", path.c_str(), pid > 0 ? (" for process " + std::to_string(pid)).c_str() : "");
    std::fflush(stdout);
  }
  bool ours = false;
  Progress last;
  for (;;) {
    // The pid is checked before the file, so a record written just before
    // the exit is still seen.
    bool running = pid <= 0 || Alive(pid);
    Look now = LookAt(path);
    ours = ours || !(now == before) || (started && WrittenSince(now, *started));
    Progress record = ours ? ParseProgress(now.text) : Progress{};
    if (record.valid && !SameRecord(record, last)) {
      last = record;
      Show(last, terminal);
    }
    if (IsFinal(last) || !running) break;
    usleep(intervalMs * 1000);
  }
  if (terminal && last.valid) std::printf("\n");
  if (IsFinal(last) && last.value >= -255) return -last.value;
  std::printf(last.valid ? "the run ended without a final record\n" : "no record of the run was written\n");
  return kWatchNoResult;
}

}  // namespace orva::sim
