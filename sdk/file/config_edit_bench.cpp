// Editing a 2,000-line configuration file: one line replaced, one key of a
// section set, against the floor every durable replace pays on the same
// file system (a temporary copy written, synced, renamed, the folder
// synced). The files live under $ORVA_BENCH_DIR when set (a disk), else
// under $TMPDIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orva/file_line.h"
#include "orva/file_section.h"
#include "orva/hash.h"
#include "support/test_root.h"

namespace {

constexpr int kLines = 2000;
constexpr int kKeysPerSection = 9;  // a header and nine keys: 200 sections

// A folder for the files of one benchmark, removed afterwards.
class BenchFolder {
 public:
  BenchFolder() {
    const char *base = std::getenv("ORVA_BENCH_DIR");
    if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/orva-bench.XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
  }
  ~BenchFolder() { orva::test::RemoveTree(path_); }
  std::string File(const char *name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// 200 sections «[task<N>]» of nine tab-indented keys each.
std::string SectionFile() {
  std::string text;
  for (int section = 0; section < kLines / (kKeysPerSection + 1); ++section) {
    text += "[task" + std::to_string(section) + "]\n";
    for (int key = 0; key < kKeysPerSection; ++key) {
      text += "\tkey" + std::to_string(key) + "=\"value " + std::to_string(section) + "." + std::to_string(key) + "\"\n";
    }
  }
  return text;
}

void BM_ReplaceLine(benchmark::State &state) {
  BenchFolder folder;
  std::string path = folder.File("rsyncd.conf");
  orva::test::WriteFile(path, SectionFile());
  // A line in the middle: half the file is scanned to find it.
  const char *lines[] = {"\tkey4=\"value 100.4 changed\"", "\tkey4=\"value 100.4\""};
  int turn = 0;
  for (auto _ : state) {
    if (VRELFileSetLine(path.c_str(), "value 100.4", lines[turn ^= 1], 0) != 1) {
      state.SkipWithError("set line failed");
    }
  }
}
BENCHMARK(BM_ReplaceLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Read the section, change one key, write the section back.
void BM_SetSectionKey(benchmark::State &state) {
  BenchFolder folder;
  std::string path = folder.File("orvalocalbkp.conf");
  orva::test::WriteFile(path, SectionFile());
  const char *values[] = {"one", "two"};
  int turn = 0;
  for (auto _ : state) {
    VRELSzHash *hash = VRELSzHashAlloc(1024);
    if (VRELFileGetSection(path.c_str(), "task100", &hash) != kKeysPerSection ||
        VRELSzHashSetValue(&hash, "key4", values[turn ^= 1]) < 0 ||
        ErrVRELFileSetSection(path.c_str(), "task100", nullptr, hash, "\t%s=\"%s\"\n") != 1) {
      state.SkipWithError("section key set failed");
    }
    VRELSzHashFree(hash);
  }
}
BENCHMARK(BM_SetSectionKey)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the same bytes written to a temporary file beside the target,
// synced, renamed over it, and the folder synced.
void BM_FsyncFloor(benchmark::State &state) {
  BenchFolder folder;
  std::string path = folder.File("floor.conf");
  std::string temp = path + ".tmp";
  std::string content = SectionFile();
  orva::test::WriteFile(path, content);
  int dir = open(folder.File("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
              fsync(fd) == 0;
    ok = close(fd) == 0 && ok && rename(temp.c_str(), path.c_str()) == 0 && fsync(dir) == 0;
    if (!ok) state.SkipWithError("floor write failed");
  }
  close(dir);
}
BENCHMARK(BM_FsyncFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
