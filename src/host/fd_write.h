// Writing a whole byte string to a descriptor that can block: a pipe that nobody reads, a
// terminal stopped by XOFF or whose reader stalled. Partial writes and EINTR go on, and a
// non-blocking descriptor is waited for in poll(2), but the write never outlasts its reason:
// without a time limit it ends as soon as a signal from outside is pending (the process is
// winding up, and this output no longer matters); with one, at that time (the bytes that restore
// the terminal are written after the signal, and must not keep the process alive).
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace dtk {

enum class WriteResult {
  Done,
  Failed,       // errno tells why (EPIPE, EIO, ...)
  Interrupted,  // a signal from outside is pending
  TimedOut,
};

WriteResult writeWhole(int fd, std::string_view bytes,
                       std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace dtk
