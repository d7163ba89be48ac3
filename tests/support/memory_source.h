// A program file in memory, as the reader's byte source. maxRead limits the bytes one read()
// hands out, to show that short reads change nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/program_reader.h"

namespace dtk::testing {

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes, std::size_t maxRead = 0)
      : bytes_(std::move(bytes)), maxRead_(maxRead) {}
  explicit MemorySource(std::string_view bytes, std::size_t maxRead = 0)
      : bytes_(bytes.begin(), bytes.end()), maxRead_(maxRead) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - pos_);
    if (maxRead_ != 0) n = std::min(n, maxRead_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    ++reads;
    return n;
  }

  int reads = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t maxRead_;
  std::size_t pos_ = 0;
};

}  // namespace dtk::testing
