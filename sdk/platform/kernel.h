// Appliance kernel services: the system calls only the appliance's kernel
// offers, and the standard services the driver needs from it.
//
// On the appliance these are real calls. Off PowerPC the two appliance
// system calls are not issued and answer as a kernel without them (errno
// ENOSYS, 38). In a simulated root (platform/sim_state.h) every service is
// answered from the state file instead. Results follow the kernel: 0, or -1
// with errno set.
#pragma once

#include <cstdint>

namespace orva::platform {

constexpr long kSyscallFlashType = 401;
constexpr long kSyscallFlashBuffer = 405;

// System call 405: reserve (1) or release (0) the flash driver buffer.
int FlashDriverBuffer(int reserve);

// System call 401: fills the flash-type word (bit 0 set = raw flash).
int FlashType(uint32_t *word);

// Seconds since boot, as sysinfo reports them.
int UptimeSeconds(long *seconds);

// The pause between lock attempts.
void SleepMicroseconds(unsigned microseconds);

// A wait for the hardware (a link settling after an MTU change). In a
// simulated root nothing waits: the seconds are added to the state's
// "sleep.seconds", so that a test sees the wait without spending it.
void SleepSeconds(unsigned seconds);

}  // namespace orva::platform
