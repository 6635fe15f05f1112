// Several processes writing one event log at the same moment, and a shrink
// replacing the file under writers that wait for it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "orva/event_log.h"
#include "support/event_log_bytes.h"
#include "support/test_root.h"

namespace {

using orva::test::DecodedLog;
using orva::test::DecodeLog;
using orva::test::LogEvent;

class EventLogConcurrency : public testing::Test {
 protected:
  EventLogConcurrency() { orva::test::MakeDirs(root_.At("/etc")); }

  // Forks one process per body; all start together once every one is
  // there. true when each exited with 0.
  static bool RunTogether(const std::vector<std::function<bool()>> &bodies) {
    int gate[2];
    if (pipe(gate) != 0) return false;
    std::vector<pid_t> children;
    for (const std::function<bool()> &body : bodies) {
      pid_t child = fork();
      if (child == 0) {
        close(gate[1]);
        char byte;
        (void)!read(gate[0], &byte, 1);  // returns when the gate closes
        _exit(body() ? 0 : 1);
      }
      children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    bool all = true;
    for (pid_t child : children) {
      int status = 0;
      all = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
    }
    return all;
  }

  // A writer of count events of its own number, numbered 0.. in order.
  static std::function<bool()> Writer(unsigned writer, unsigned count, const std::string &padding) {
    return [=] {
      for (unsigned n = 0; n < count; ++n) {
        if (ORVALogWrite(3, 1, writer * 1000 + n, "writer", padding.c_str(), nullptr, nullptr) != 0) return false;
      }
      return true;
    };
  }

  // The event numbers of each writer, in the order the log holds them.
  static std::map<unsigned, std::vector<unsigned>> ByWriter(const DecodedLog &log) {
    std::map<unsigned, std::vector<unsigned>> numbers;
    for (const LogEvent &event : log.events) numbers[event.id / 1000].push_back(event.id % 1000);
    return numbers;
  }

  std::string LogBytes() const { return orva::test::ReadFile(root_.At("/var/log/orvaconn.log")); }

  orva::test::TestRoot root_;
};

TEST_F(EventLogConcurrency, WritersTogetherLoseNoEvent) {
  orva::test::WriteFile(root_.At(SZF_ORVA_LOG_CONF), "connlogfilesize_MAX=\"200000\"\n");
  constexpr unsigned kWriters = 4, kEvents = 25;
  std::vector<std::function<bool()>> bodies;
  for (unsigned w = 0; w < kWriters; ++w) bodies.push_back(Writer(w, kEvents, "p"));
  ASSERT_TRUE(RunTogether(bodies));

  DecodedLog log = DecodeLog(LogBytes());
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), kWriters * kEvents);
  std::map<unsigned, std::vector<unsigned>> numbers = ByWriter(log);
  for (unsigned w = 0; w < kWriters; ++w) {
    std::vector<unsigned> all;
    for (unsigned n = 0; n < kEvents; ++n) all.push_back(n);
    EXPECT_EQ(numbers[w], all) << "writer " << w;
  }
}

// Writers that wrap a small ring many times: the ring decodes, stays within
// its size, and holds of each writer an unbroken run of its newest events.
TEST_F(EventLogConcurrency, WritersWrappingASmallRingLeaveARingThatDecodes) {
  orva::test::WriteFile(root_.At(SZF_ORVA_LOG_CONF), "connlogfilesize_MAX=\"4096\"\n");
  constexpr unsigned kWriters = 4, kEvents = 40;
  std::vector<std::function<bool()>> bodies;
  for (unsigned w = 0; w < kWriters; ++w) bodies.push_back(Writer(w, kEvents, std::string(60 + 40 * w, 'p')));
  ASSERT_TRUE(RunTogether(bodies));

  std::string bytes = LogBytes();
  EXPECT_LE(bytes.size(), 4096u);
  DecodedLog log = DecodeLog(bytes);
  ASSERT_EQ(log.error, "");
  for (const auto &[writer, numbers] : ByWriter(log)) {
    SCOPED_TRACE(testing::Message() << "writer " << writer);
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.back(), kEvents - 1);
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  }
}

// A process that keeps replacing the file with a shrunk copy while others
// write: a writer that opened the old file and waited for its lock writes
// to the new one, so nothing is lost.
TEST_F(EventLogConcurrency, AShrinkWhileWritersWaitLosesNoEvent) {
  orva::test::WriteFile(root_.At(SZF_ORVA_LOG_CONF), "connlogfilesize_MAX=\"200000\"\n");
  const std::string path = root_.At("/var/log/orvaconn.log");
  ASSERT_EQ(ORVALogWrite(3, 1, 9999, "first", nullptr, nullptr, nullptr), 0);
  constexpr unsigned kWriters = 3, kEvents = 25;
  std::vector<std::function<bool()>> bodies;
  for (unsigned w = 0; w < kWriters; ++w) bodies.push_back(Writer(w, kEvents, "p"));
  bodies.push_back([path] {
    for (int n = 0; n < 60; ++n) {
      if (orva::eventlog::ShrinkTo(path, 200000) != 0) return false;
      usleep(2000);
    }
    return true;
  });
  ASSERT_TRUE(RunTogether(bodies));

  DecodedLog log = DecodeLog(LogBytes());
  ASSERT_EQ(log.error, "");
  ASSERT_EQ(log.events.size(), 1 + kWriters * kEvents);
  std::map<unsigned, std::vector<unsigned>> numbers = ByWriter(log);
  for (unsigned w = 0; w < kWriters; ++w) EXPECT_EQ(numbers[w].size(), kEvents) << "writer " << w;
}

}  // namespace
