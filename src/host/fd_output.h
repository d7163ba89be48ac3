// An output file on a descriptor: writes that take all of the bytes or tell how many got in, a
// truncate, and a close that reports what close(2) reports. The kinds of output file (the /F
// file, a replacement, a device) differ only in what close() does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/file_system.h"

namespace dtk {

// Writes all of the bytes to fd; written tells how many reached the file. Returns an errno.
int writeAll(int fd, const std::uint8_t* bytes, std::size_t size, std::size_t& written);

class FdOutput : public OutputFile {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  ~FdOutput() override;
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  int write(const std::uint8_t* bytes, std::size_t size, std::size_t& written) override;
  int truncate(std::uint64_t length) override;

 protected:
  int fd() const { return fd_; }
  // Closes the descriptor (released even when close(2) reports EINTR). Returns an errno.
  int closeFd();

 private:
  int fd_;
};

}  // namespace dtk
