// Frames written to a file descriptor (standard output when it is a pipe or a file). Once a write
// fails (EPIPE when the reader has gone away, as with "| head"), nothing more is written and
// every write answers false. A write blocked on a reader that takes nothing ends as soon as a
// signal from outside is pending, and answers false too; a write begun while one is pending (the
// frames handed over as the run winds up) gets at most kWindUpLimit.
#pragma once

#include <chrono>
#include <string_view>

#include "console/text_sink.h"

namespace dtk {

// Whether fd is open on the null device, where whatever is written is never seen (`dtk X >
// /dev/null`): the same character device as /dev/null, or /dev/null's own inode.
bool isNullDevice(int fd);

class FdTextSink : public TextSink {
 public:
  static constexpr std::chrono::milliseconds kWindUpLimit{200};

  // fd is not owned.
  explicit FdTextSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override;
  int error() const override { return error_; }

 private:
  int fd_;
  bool gone_ = false;
  int error_ = 0;
};

}  // namespace dtk
