/*
 * Answers each appliance service from the simulated root's state file when one loads, and
 * otherwise from the kernel. The two appliance system calls are issued only on PowerPC; elsewhere
 * they fail with ENOSYS. The simulated paths read an injected errno or a value key, and the buffer
 * and sleep services record what was asked so a test can check it.
 */
#include "platform/kernel.h"

#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sim_state.h"

namespace orva::platform {

namespace {

int RealAppliance(long number, long argument) {
#if defined(__powerpc__)
  // syscall returns -1 with errno set on failure.
  return static_cast<int>(syscall(number, argument));
#else
  (void)number;
  (void)argument;
  errno = ENOSYS;
  return -1;
#endif
}

// Sleeps the whole time, through signals.
void Pause(struct timespec pause) {
  // nanosleep writes the time left back into pause, so after a signal the loop sleeps only the
  // remainder.
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

int FlashDriverBuffer(int reserve) {
  SimState state;
  if (state.Load()) {
    // A nonzero key fails every call with that errno; unlike request faults, it is not removed.
    long long err = state.GetNumber("syscall405.errno", 0);
    if (err != 0) {
      errno = static_cast<int>(err);
      return -1;
    }
    // Kept so that a test can tell a reserved buffer from a released one.
    state.SetNumber("flashbuffer", reserve);
    (void)state.Save();
    return 0;
  }
  return RealAppliance(kSyscallFlashBuffer, reserve);
}

int FlashType(uint32_t *word) {
  SimState state;
  if (state.Load()) {
    long long err = state.GetNumber("syscall401.errno", 0);
    if (err != 0) {
      errno = static_cast<int>(err);
      return -1;
    }
    *word = static_cast<uint32_t>(state.GetNumber("rawflash", 0));
    return 0;
  }
  return RealAppliance(kSyscallFlashType, reinterpret_cast<long>(word));
}

int UptimeSeconds(long *seconds) {
  SimState state;
  if (state.Load()) {
    // With no uptime key, even a simulated root falls through to sysinfo.
    if (auto uptime = state.GetNumber("uptime")) {
      *seconds = static_cast<long>(*uptime);
      return 0;
    }
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return -1;
  *seconds = info.uptime;
  return 0;
}

void SleepMicroseconds(unsigned microseconds) {
  // 2500000 µs becomes {2 s, 500000000 ns}.
  Pause(timespec{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000});
}

void SleepSeconds(unsigned seconds) {
  SimState state;
  if (state.Load()) {
    // Adds to any earlier total, so a test sees the sum of all waits.
    state.SetNumber("sleep.seconds", state.GetNumber("sleep.seconds", 0) + seconds);
    (void)state.Save();
    return;
  }
  Pause(timespec{static_cast<time_t>(seconds), 0});
}

}  // namespace orva::platform
