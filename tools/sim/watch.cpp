#include "watch.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "result_codes.h"

namespace orva::sim {

namespace {

const char *PhaseName(char phase) {
  switch (phase) {
    case 'A': return "analysis";
    case 'P': return "flash";
    case 'C': return "configuration";
    case 'R': return "finished";
    default: return "?";
  }
}

// Running, neither gone nor a zombie waiting for its parent.
bool Alive(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  std::string::size_type close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Draw(const Progress &p) {
  constexpr int kWidth = 40;
  // The finished phase has the one value 0: the whole run is done.
  int percent = p.phase == 'R' && p.value == 0 ? 100 : (p.value < 0 ? 0 : (p.value > 100 ? 100 : p.value));
  std::string bar(static_cast<size_t>(kWidth * percent / 100), '#');
  bar.resize(kWidth, '.');
  if (p.value < 0) {
    const char *name = updt::ResultName(-p.value);
    std::printf("\r[%s] %c %-13s failed, result %d (%s)   ", bar.c_str(), p.phase, PhaseName(p.phase), -p.value,
                name != nullptr ? name : "?");
  } else {
    std::printf("\r[%s] %c %-13s %3d%%   ", bar.c_str(), p.phase, PhaseName(p.phase), percent);
  }
  std::fflush(stdout);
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
  std::string path = dir + "/tmp/update.progress";
  Progress last;
  for (;;) {
    // The pid is checked before the file, so a record written just before
    // the exit is still drawn.
    bool running = pid <= 0 || Alive(pid);
    Progress now = ParseProgress(ReadAll(path));
    if (now.valid) {
      last = now;
      Draw(last);
    }
    if (IsFinal(last) || !running) break;
    usleep(intervalMs * 1000);
  }
  std::printf("\n");
  return last.valid ? 0 : 1;
}

}  // namespace orva::sim
