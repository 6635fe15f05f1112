// Test support: a private system root per test, and small file and process
// helpers shared by unit and end-to-end tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orva::test {

// A fresh folder under $TMPDIR, holding an empty /var/log, that ORVA_ROOT
// points at for the life of the object; removed, and ORVA_ROOT restored, on destruction.
class TestRoot {
 public:
  TestRoot();
  ~TestRoot();
  TestRoot(const TestRoot &) = delete;
  TestRoot &operator=(const TestRoot &) = delete;

  const std::string &path() const { return path_; }
  // The real location of an appliance path inside this root.
  std::string At(const std::string &appliancePath) const { return path_ + appliancePath; }

 private:
  std::string path_;
  std::string savedRoot_;
  bool hadRoot_ = false;
};

// A fresh folder under $TMPDIR, removed on destruction (no ORVA_ROOT change).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
bool FileExists(const std::string &path);
// Writes content, creating parent folders.
void WriteFile(const std::string &path, const std::string &content);
void MakeDirs(const std::string &path);
void RemoveTree(const std::string &path);
// The names in a folder that do not begin with ".", sorted.
std::vector<std::string> FolderEntries(const std::string &dir);
// The names in dir that begin with prefix, hidden ones too, sorted.
std::vector<std::string> EntriesStartingWith(const std::string &dir, const std::string &prefix);
// The inode number of path, 0 when there is none: a replaced file gets a new one.
ino_t InodeOf(const std::string &path);

struct ProcessResult {
  int exitStatus = -1;  // exit code, or -1 when killed
  int signal = 0;       // the signal that ended it, 0 when it exited
  std::string output;   // standard output and error together
};

// Runs argv[0] with the given arguments in cwd (unchanged when empty), with
// the current environment plus extraEnv ("KEY=VALUE" entries); the program
// sees name as its argument zero when one is given. In a cross build's run
// under user-mode emulation (ORVA_EMULATOR names the emulator command), a
// program of the build is started through the emulator.
ProcessResult Run(const std::vector<std::string> &argv, const std::string &cwd = {},
                  const std::vector<std::string> &extraEnv = {}, const std::string &name = {});

// Whether the tests run under user-mode emulation (a cross build's run).
bool UnderEmulation();

// What user-mode emulation cannot do, and so the tests that need it skip
// there (ORVA_SKIP_UNDER_EMULATION) instead of failing.
inline constexpr char kNoSeccompUnderEmulation[] =
    "user-mode emulation refuses seccomp filters: no system-call fault can be injected";
inline constexpr char kNoSubreaperUnderEmulation[] =
    "user-mode emulation refuses PR_SET_CHILD_SUBREAPER: a power cut cannot reap every program of the run";
inline constexpr char kNoSecureExecUnderEmulation[] =
    "user-mode emulation starts the emulator, not the set-group-id program: no secure execution to test";
inline constexpr char kNoDeviceRequestsUnderEmulation[] =
    "user-mode emulation answers MTD and ethtool requests with ENOSYS instead of passing them to the kernel";

// Replaces this process, a child the test forked, with argv as Run starts
// it; returns only when that fails.
void Exec(const std::vector<std::string> &argv);

// argv as Run starts it, for a program of the build that a host program
// (timeout, a shell) starts in its turn.
std::vector<std::string> Emulated(const std::vector<std::string> &argv);

}  // namespace orva::test

// Skips the running test, saying why, when it runs under emulation.
#define ORVA_SKIP_UNDER_EMULATION(why)                           \
  do {                                                           \
    if (::orva::test::UnderEmulation()) GTEST_SKIP() << (why); \
  } while (0)
