// A program file in memory, as the reader's byte source. maxRead limits the bytes one read()
// hands out, to show that short reads change nothing. Made with lends, it also lends what it
// holds, maxRead bytes at a time (all that is left with 0), from a buffer of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "decode/program_reader.h"

namespace dtk::testing {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes, std::size_t maxRead = 0,
                        bool lends = false)
      : bytes_(std::move(bytes)), maxRead_(maxRead), lends_(lends) {}
  explicit MemorySource(std::string_view bytes, std::size_t maxRead = 0, bool lends = false)
      : bytes_(bytes.begin(), bytes.end()), maxRead_(maxRead), lends_(lends) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - pos_);
    if (maxRead_ != 0) n = std::min(n, maxRead_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    ++reads;
    return n;
  }

  std::optional<Held> lend() override {
    if (!lends_) return std::nullopt;
    std::size_t n = bytes_.size() - pos_;
    if (maxRead_ != 0) n = std::min(n, maxRead_);
    held_.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    held_.resize(n + ProgramReader::kPadding);
    pos_ += n;
    ++reads;
    return Held{held_.data(), n};
  }

  int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t maxRead_;
  bool lends_;
  std::vector<std::uint8_t> held_;
  std::size_t pos_ = 0;
};

}  // namespace dtk::testing
