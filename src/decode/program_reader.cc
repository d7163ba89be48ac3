#include "decode/program_reader.h"

#include <algorithm>
#include <cstring>

namespace dtk {

ProgramReader::ProgramReader(ByteSource& source)
    : ProgramReader(source, new std::uint8_t[kBufferSize]) {
  owned_.reset(buffer_);
}

ProgramReader::ProgramReader(ByteSource& source, std::uint8_t* buffer)
    : source_(source), buffer_(buffer) {
  // Empty, with its padding: the first byte asked for finds the zero at the end and reads on.
  std::memset(buffer_, 0, kPadding);
  next_ = end_ = buffer_;
}

// Fills the buffer as far as the source allows. A short read is not the end of the data; only a
// read that gives nothing is, and after it the source is never asked again.
bool ProgramReader::refill() {
  if (atEnd_) return false;
  std::uint8_t* const buffer = buffer_;
  const std::size_t kept = static_cast<std::size_t>(end_ - next_);
  std::memmove(buffer, next_, kept);
  std::size_t filled = kept;
  while (filled < kChunkSize) {
    const std::size_t room = kChunkSize - filled;
    const std::size_t got = std::min(source_.read(buffer + filled, room), room);
    if (got == 0) {
      atEnd_ = true;
      break;
    }
    filled += got;
  }
  std::memset(buffer + filled, 0, kPadding);
  next_ = buffer;
  end_ = buffer + filled;
  return filled != kept;
}

std::uint64_t ProgramReader::skipRest() {
  std::uint64_t count = static_cast<std::uint64_t>(end_ - next_);
  std::uint8_t* const buffer = buffer_;
  while (!atEnd_) {
    const std::size_t got = std::min(source_.read(buffer, kChunkSize), kChunkSize);
    if (got == 0) atEnd_ = true;
    count += got;
  }
  std::memset(buffer, 0, kPadding);
  next_ = end_ = buffer;
  return count;
}

}  // namespace dtk
