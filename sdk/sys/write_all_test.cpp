/*
 * Drives WriteAll() with a scripted device that can take at most a set number of bytes per call,
 * return EINTR for its first calls, or fail from a given call on. Each case checks the result, the
 * number of calls, and that the bytes taken match the image, or a prefix of it when the write
 * fails.
 */
#include "sys/write_all.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// A device that takes at most `chunk` bytes a call, interrupted `eintr`
// times first, failing (returning `failWith`) from call number `failAt` on.
struct Script {
  // The default equals the image size, so a single call takes everything.
  size_t chunk = 1536;
  int eintr = 0;
  int failAt = -1;
  ssize_t failWith = -1;
};
struct ScriptedDevice {
  Script script;
  int calls = 0;
  std::string taken;

  ssize_t operator()(const unsigned char *data, size_t length) {
    // The call is counted even when it fails, so the call count includes failed and interrupted
    // calls.
    if (int call = calls++; script.failAt >= 0 && call >= script.failAt) {
      errno = EIO;
      return script.failWith;
    }
    if (script.eintr > 0) {
      --script.eintr;
      errno = EINTR;
      return -1;
    }
    size_t n = std::min(script.chunk, length);
    taken.append(reinterpret_cast<const char *>(data), n);
    return static_cast<ssize_t>(n);
  }
};

TEST(WriteAll, GoesOnAfterPartialWritesAndStopsOnFailure) {
  std::string all(1536, '\0');
  // A varying byte pattern, so a chunk that is skipped, repeated or out of order shows as a
  // mismatch.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<char>(i * 7);
  const auto *image = reinterpret_cast<const unsigned char *>(all.data());
  const struct {
    const char *name;
    Script script;
    bool ok;
    int calls;
  } rows[] = {
      {"one write", {}, true, 1},
      {"100 bytes a call", {.chunk = 100}, true, 16},
      {"700 bytes a call", {.chunk = 700}, true, 3},
      {"one byte a call", {.chunk = 1}, true, 1536},
      {"interrupted twice", {.chunk = 1000, .eintr = 2}, true, 4},
      {"fails on the third call", {.chunk = 100, .failAt = 2}, false, 3},
      {"takes nothing", {.chunk = 100, .failAt = 1, .failWith = 0}, false, 2},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedDevice device;
    device.script = row.script;
    EXPECT_EQ(orva::sys::WriteAll(device, image, all.size()), row.ok);
    // Worked counts: at 100 bytes a call, 15 full calls plus one of 36 bytes make 16. At 700, the
    // calls take 700, 700 and 136, so 3. Two EINTRs plus 1000 and 536 make 4. With failAt 2, 200
    // bytes are taken, then the third call fails. A return of 0 on the second call also ends the
    // write as a failure.
    EXPECT_EQ(device.calls, row.calls);
    if (row.ok) {
      EXPECT_EQ(device.taken, all);
    } else {
      // A failed write must still have written its bytes in order, so what was taken is a prefix
      // of the image.
      EXPECT_EQ(device.taken, all.substr(0, device.taken.size()));
    }
  }
}

}  // namespace
