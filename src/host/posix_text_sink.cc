#include "host/posix_text_sink.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dtk {

bool FdTextSink::write(std::string_view bytes) {
  if (gone_) return false;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the descriptor non-blocking; wait until the reader takes some.
      struct pollfd p {
        fd_, POLLOUT, 0
      };
      ::poll(&p, 1, -1);
      continue;
    }
    error_ = n < 0 ? errno : EIO;
    gone_ = true;
    return false;
  }
  return true;
}

}  // namespace dtk
