#include "host/posix_stream_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dtk {

void PosixStreamKeyboard::readAvailable() {
  struct pollfd p {
    fd_, POLLIN, 0
  };
  int ready = ::poll(&p, 1, 0);
  if (ready < 0) {
    if (errno != EINTR && errno != EAGAIN) ended_ = true;
    return;
  }
  if (ready == 0) return;
  if ((p.revents & POLLNVAL) != 0) {
    ended_ = true;
    return;
  }
  // Readable, at its end or in error: a read now does not block, and tells which.
  char buffer[512];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n > 0) {
    keys_.insert(keys_.end(), buffer, buffer + n);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    ended_ = true;
  }
}

std::string PosixStreamKeyboard::pollKey() {
  if (keys_.empty() && !ended_) readAvailable();
  if (!keys_.empty()) {
    char key = keys_.front();
    keys_.pop_front();
    return std::string(1, key);
  }
  return ended_ ? "\r" : "";
}

void PosixStreamKeyboard::waitForKey() {
  if (!keys_.empty() || ended_) return;
  struct pollfd p {
    fd_, POLLIN, 0
  };
  ::poll(&p, 1, kWaitSliceMs);  // returns early on data, the end, an error or a signal
}

}  // namespace dtk
