#include "host/posix_text_sink.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/run_end.h"
#include "host/fd_write.h"

namespace dtk {

bool isNullDevice(int fd) {
  struct stat out;
  struct stat null;
  if (fstat(fd, &out) != 0 || stat("/dev/null", &null) != 0) return false;
  if (S_ISCHR(out.st_mode) && S_ISCHR(null.st_mode)) return out.st_rdev == null.st_rdev;
  return out.st_dev == null.st_dev && out.st_ino == null.st_ino;
}

bool FdTextSink::write(std::string_view bytes) {
  if (gone_) return false;
  // Once a signal from outside is pending the run is winding up; what it still hands over (the
  // frames shown before the signal) gets a short time, so a reader that stalled cannot keep the
  // process from ending.
  const std::optional<std::chrono::milliseconds> limit =
      gPendingSignal.load() != 0 ? std::optional(kWindUpLimit) : std::nullopt;
  switch (writeWhole(fd_, bytes, limit)) {
    case WriteResult::Done:
      return true;
    case WriteResult::Interrupted:
      // A signal from outside ends the run: the rest of this frame does not matter.
      return false;
    case WriteResult::Failed:
      error_ = errno != 0 ? errno : EIO;
      break;
    case WriteResult::TimedOut:
      error_ = ETIMEDOUT;
      break;
  }
  gone_ = true;
  return false;
}

}  // namespace dtk
