#include "host/posix_text_sink.h"

#include <cerrno>

#include "host/fd_write.h"

namespace dtk {

bool FdTextSink::write(std::string_view bytes) {
  if (gone_) return false;
  switch (writeWhole(fd_, bytes)) {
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
