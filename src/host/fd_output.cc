#include "host/fd_output.h"

#include <unistd.h>

#include <cerrno>

#include "base/run_end.h"

namespace dtk {

int writeAll(int fd, const std::uint8_t* bytes, std::size_t size, std::size_t& written) {
  written = 0;
  if (fd < 0) return EBADF;
  while (written < size) {
    // A disk that fills up part way takes what fits and fails the next call with ENOSPC.
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0) {
      if (errno != EINTR) return errno;
      // A FIFO or device that takes nothing would keep the process waiting: a signal from
      // outside ends the write, and the run.
      checkSignal();
      continue;
    }
    if (n == 0) return EIO;  // a regular file that takes nothing: no room we can name
    written += static_cast<std::size_t>(n);
  }
  return 0;
}

FdOutput::~FdOutput() {
  if (fd_ >= 0) ::close(fd_);
}

int FdOutput::write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) {
  return writeAll(fd_, bytes, size, written);
}

int FdOutput::truncate(std::uint64_t length) {
  if (fd_ < 0) return EBADF;
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int FdOutput::closeFd() {
  if (fd_ < 0) return EBADF;
  const int closed = ::close(fd_);
  fd_ = -1;
  return closed != 0 && errno != EINTR ? errno : 0;
}

}  // namespace dtk
