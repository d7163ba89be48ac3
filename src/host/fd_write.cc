#include "host/fd_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/run_end.h"
#include "host/posix_signals.h"

namespace dtk {

WriteResult writeWhole(int fd, std::string_view bytes,
                       std::optional<std::chrono::milliseconds> limit) {
  using Clock = std::chrono::steady_clock;
  // The clock is read only for a write with a limit: a batch writes thousands without one.
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point();
  std::optional<InterruptAfter> bound;
  if (limit) bound.emplace(*limit);
  while (!bytes.empty()) {
    int waitMs = -1;
    if (limit) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return WriteResult::TimedOut;
      waitMs = static_cast<int>(left.count());
    } else if (gPendingSignal != 0) {
      return WriteResult::Interrupted;
    }
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;  // the loop's top decides
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the descriptor non-blocking: wait until it takes some.
      struct pollfd p {
        fd, POLLOUT, 0
      };
      ::poll(&p, 1, waitMs);
      continue;
    }
    if (n == 0) errno = EIO;  // takes nothing and says no more: it will not take the rest
    return WriteResult::Failed;
  }
  return WriteResult::Done;
}

}  // namespace dtk
