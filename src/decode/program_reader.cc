#include "decode/program_reader.h"

#include <algorithm>

namespace dtk {

// Fills the block as far as the source allows. A short read is not the end of the data; only a
// read that gives nothing is, and after it the source is never asked again.
bool ProgramReader::refill() {
  if (atEnd_) return false;
  std::size_t filled = 0;
  while (filled < kBlockSize) {
    const std::size_t got =
        std::min(source_.read(block_ + filled, kBlockSize - filled), kBlockSize - filled);
    if (got == 0) {
      atEnd_ = true;
      break;
    }
    filled += got;
  }
  pos_ = 0;
  len_ = filled;
  return filled != 0;
}

std::optional<std::uint16_t> ProgramReader::readLineHead() {
  const std::uint8_t linkLow = nextByte();
  const std::uint8_t linkHigh = nextByte();
  if (linkLow == 0 && linkHigh == 0) return std::nullopt;
  const std::uint8_t low = nextByte();
  const std::uint8_t high = nextByte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

}  // namespace dtk
