// Writing a whole buffer to a descriptor: write() again after a short write or an interruption.
// Uses nothing but write(), so a signal handler may call it (the crash report does).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kestory::platform {

// False when a write failed or wrote nothing; the bytes before it were written.
inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace kestory::platform
