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
// read that gives nothing is, and after it the source is never asked again. Bytes the source
// lends are read where they lie, as long as there are enough of them for ensure(); fewer, they
// are copied to the front of the reader's buffer, with more read behind them, before the source
// is asked again.
bool ProgramReader::refill() {
  if (atEnd_) return false;
  const std::size_t before = static_cast<std::size_t>(end_ - next_);
  std::size_t kept = before;
  if (lentEnd_ != nullptr) {
    restoreLent();
    const auto left = static_cast<std::size_t>(lentEnd_ - next_);
    if (left >= kPadding) {
      showLent(next_);
      return true;
    }
    kept = left;
    lentEnd_ = nullptr;
  } else if (kept == 0) {
    if (const std::optional<ByteSource::Held> held = source_.lend()) {
      if (held->size >= kPadding) {
        lentEnd_ = held->bytes + held->size;
        showLent(held->bytes);
        return true;
      }
      if (held->size == 0) atEnd_ = true;
      next_ = held->bytes;
      kept = held->size;
    }
  }
  std::uint8_t* const buffer = buffer_;
  std::memmove(buffer, next_, kept);
  std::size_t filled = kept;
  while (!atEnd_ && filled < kChunkSize) {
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
  return filled != before;
}

void ProgramReader::showLent(const std::uint8_t* at) {
  // The window's start lies in the lent bytes; its end is reached from theirs, which the reader
  // may write to.
  const auto left = static_cast<std::size_t>(lentEnd_ - at);
  windowEnd_ = lentEnd_ - (left > kChunkSize ? left - kChunkSize : 0);
  coveredSize_ = std::min(kPadding, static_cast<std::size_t>(lentEnd_ - windowEnd_));
  std::memcpy(covered_, windowEnd_, coveredSize_);
  std::memset(windowEnd_, 0, kPadding);
  next_ = at;
  end_ = windowEnd_;
}

std::uint64_t ProgramReader::skipRest() {
  std::uint64_t count = static_cast<std::uint64_t>(end_ - next_);
  if (lentEnd_ != nullptr) {
    restoreLent();
    count += static_cast<std::uint64_t>(lentEnd_ - windowEnd_);
    lentEnd_ = nullptr;
  }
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
