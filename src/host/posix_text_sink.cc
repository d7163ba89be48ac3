#include "host/posix_text_sink.h"

#include <cerrno>

#include "base/run_end.h"
#include "host/fd_write.h"

namespace dtk {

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
