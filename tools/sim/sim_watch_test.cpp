// orva-sim watch: it shows the run it watches, never the final record an
// earlier run left in the progress file, and ends with that run's result.
// Its output here is a pipe, so it writes plain lines.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_names.h"
#include "support/sim_box.h"
#include "support/test_root.h"

namespace {

using orva::test::Contains;
using orva::test::ReadFile;
using orva::test::WriteFile;

// A program the test starts and reads line by line; killed if the test
// ends first.
class Started {
 public:
  explicit Started(const std::vector<std::string> &argv, const std::vector<std::string> &env = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      (void)dup2(out[1], STDOUT_FILENO);
      (void)dup2(out[1], STDERR_FILENO);
      for (const std::string &entry : env) (void)putenv(const_cast<char *>(entry.c_str()));
      orva::test::Exec(argv);
      _exit(127);
    }
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~Started() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      (void)waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) fclose(out_);
  }
  Started(const Started &) = delete;
  Started &operator=(const Started &) = delete;

  pid_t pid() const { return pid_; }
  // The next line of its output, without the line end; "" at its end.
  std::string Line() {
    char buffer[512];
    if (out_ == nullptr || fgets(buffer, sizeof buffer, out_) == nullptr) return {};
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // The rest of its output and its exit status.
  std::string Rest() {
    std::string rest;
    for (std::string line; !(line = Line()).empty();) rest += line + "\n";
    return rest;
  }
  int Wait() {
    int status = 0;
    if (status_ < 0 && waitpid(pid_, &status, 0) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 256;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  FILE *out_ = nullptr;
  int status_ = -1;
};

// A record as an earlier run left it, an hour ago.
void WriteOldRecord(const std::string &dir, const std::string &record) {
  const std::string path = dir + "/tmp/update.progress";
  WriteFile(path, record);
  struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> Watch(const std::string &dir, std::vector<std::string> options = {}) {
  std::vector<std::string> argv = {ORVA_SIM_BIN, "watch", dir, "--interval", "10"};
  argv.insert(argv.end(), options.begin(), options.end());
  return orva::test::Emulated(argv);
}

// An earlier run's record, final or not, is not the run watched: without
// a process the watch waits on; for a process that is gone it ends at once
// without a result.
TEST(SimWatch, AnEarlierRunsRecordIsNotTheWatchedRuns) {
  for (const char *record : {"R:0:        ", "C:-17:      ", "P:60:      ", "P:1x:"}) {
    SCOPED_TRACE(record);
    orva::test::TempDir dir;
    WriteOldRecord(dir.path(), record);
    std::vector<std::string> waiting = Watch(dir.path());
    waiting.insert(waiting.begin(), {"/usr/bin/timeout", "0.5"});
    auto waited = orva::test::Run(waiting);
    EXPECT_EQ(waited.exitStatus, 124);
    EXPECT_EQ(waited.output, "watching " + dir.path() + "/tmp/update.progress\n");
    auto gone = orva::test::Run(Watch(dir.path(), {"--pid", "999999999"}));
    EXPECT_EQ(gone.exitStatus, 125);
    EXPECT_EQ(gone.output, "watching " + dir.path() + "/tmp/update.progress for process 999999999\n"
                           "no record of the run was written\n");
  }
}

// Records written after the watch began are the run's: one line each, and
// a final one ends the watch with the run's result code.
TEST(SimWatch, ShowsTheRunsRecordsAndEndsWithItsResult) {
  orva::test::HangGuard guard(120);
  const struct {
    const char *final;
    int status;
    const char *shown;
  } rows[] = {
      {"R:0:        ", 0, "R finished      100%"},
      {"C:-17:      ", 17, "C configuration failed, result 17 (error_update_unknown)"},
      {"A:-24:      ", 24, "A analysis      failed, result 24 (error_reboot)"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.final);
    orva::test::TempDir dir;
    WriteOldRecord(dir.path(), "R:0:        ");
    Started watch(Watch(dir.path()));
    ASSERT_EQ(watch.Line(), "watching " + dir.path() + "/tmp/update.progress");
    WriteFile(dir.path() + "/tmp/update.progress", "A:0:      ");
    EXPECT_EQ(watch.Line(), "A analysis        0%");
    WriteFile(dir.path() + "/tmp/update.progress", "P:60:      ");
    EXPECT_EQ(watch.Line(), "P flash          60%");
    WriteFile(dir.path() + "/tmp/update.progress", row.final);
    EXPECT_EQ(watch.Rest(), std::string(row.shown) + "\n");
    EXPECT_EQ(watch.Wait(), row.status);
  }
}

// Against the real updater: the watch starts before the run has written
// its first record, over the final record of the run before, and ends with
// the result of the run it watches, whether it follows the process or not.
TEST(SimWatch, StartedBeforeTheRunWritesItsFirstRecord) {
  orva::test::HangGuard guard(300);
  orva::test::Box box;
  std::string failing = box.Package({"--folder", "/volume1/big", "--image", "zImage=0x800000"});
  std::string good = box.Package({"--image", "zImage=0x150000"});

  // The earlier run failed with 19; the watched one succeeds.
  ASSERT_EQ(box.Update(failing).exitStatus, 19);
  {
    Started watch(Watch(box.root()));
    ASSERT_EQ(watch.Line(), "watching " + box.At("/tmp/update.progress"));
    EXPECT_EQ(box.Update(good).exitStatus, 0) << box.Messages();
    std::string shown = watch.Rest();
    EXPECT_EQ(watch.Wait(), 0) << shown;
    EXPECT_TRUE(shown.ends_with("R finished      100%\n")) << shown;
    EXPECT_FALSE(Contains(shown, "result 19")) << shown;
  }

  // The earlier run succeeded; the watched one, held until the watch is
  // running, fails with 19: the watch follows its pid and ends with 19.
  // (An hour old: a record written in the clock tick before the process
  // started would count as the process's own.)
  WriteOldRecord(box.root(), ReadFile(box.At("/tmp/update.progress")));
  const std::string gate = box.At("/gate");
  std::vector<std::string> held = {
      "/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done; cd \"$1\" && shift && exec \"$@\"", gate,
      failing};
  std::vector<std::string> updater = orva::test::Emulated({failing + "/updater"});
  held.insert(held.end(), updater.begin(), updater.end());
  Started run(held, {"ORVA_ROOT=" + box.root()});
  Started watch(Watch(box.root(), {"--pid", std::to_string(run.pid())}));
  ASSERT_EQ(watch.Line(), "watching " + box.At("/tmp/update.progress") + " for process " +
                              std::to_string(run.pid()));
  WriteFile(gate, "");
  EXPECT_EQ(run.Wait(), 19);
  std::string shown = watch.Rest();
  EXPECT_EQ(watch.Wait(), 19) << shown;
  EXPECT_TRUE(shown.ends_with("P flash         failed, result 19 (error_update_unknown)\n")) << shown;
  EXPECT_FALSE(Contains(shown, "finished")) << shown;
}

}  // namespace
