// Writing all of a buffer to something that may take less than offered (a
// device, a pipe, a disk that fills up) or be interrupted.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace orva::sys {

// Hands all of data to write(pointer, length), which returns the bytes it
// took or -1 with errno; interrupted calls are repeated. false when a call
// fails or takes nothing.
template <typename Write>
bool WriteAll(Write &&write, const unsigned char *data, size_t length) {
  while (length > 0) {
    ssize_t taken = write(data, length);
    if (taken < 0 && errno == EINTR) continue;
    if (taken <= 0) return false;
    data += taken;
    length -= static_cast<size_t>(taken);
  }
  return true;
}

// The same with write(2) on fd.
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll([fd](const unsigned char *data, size_t length) { return write(fd, data, length); },
                  reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

}  // namespace orva::sys
