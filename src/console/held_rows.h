// Listed lines that the console has not written into the screen's cells yet, for a presenter that
// makes its frames as text (Presenter::takesHeldRows): in a run without a terminal every page is
// shown as text and then cleared, so its lines never need to become cells at all.
//
// A row is held only while its text fits the row and every cell of that row holds the blank
// character 0x20: the row shows as the text, and writing the text at column 1 with its attribute
// is all it takes to make the cells exact. The console does that (settles) before anything else
// reads or changes those cells; a clear of the screen drops the held rows unwritten.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/screen.h"

namespace dtk {

class HeldRows {
 public:
  // Rows count from 1.
  bool any() const { return rows_ != 0; }
  bool held(int row) const { return (rows_ >> row & 1u) != 0; }
  std::string_view text(int row) const {
    return std::string_view(texts_[static_cast<std::size_t>(row - 1)].data(),
                            sizes_[static_cast<std::size_t>(row - 1)]);
  }
  std::uint8_t attribute(int row) const { return attributes_[static_cast<std::size_t>(row - 1)]; }
  std::uint32_t rows() const { return rows_; }  // bit r for row r

  // REQUIRES: 1 <= row <= 25, text.size() <= 80.
  void hold(int row, std::string_view text, std::uint8_t attribute) {
    const auto at = static_cast<std::size_t>(row - 1);
    std::memcpy(texts_[at].data(), text.data(), text.size());
    sizes_[at] = static_cast<std::uint8_t>(text.size());
    attributes_[at] = attribute;
    rows_ |= 1u << row;
  }
  void release(int row) { rows_ &= ~(1u << row); }
  void clear() { rows_ = 0; }

 private:
  std::uint32_t rows_ = 0;
  std::array<std::array<char, kScreenColumns>, kScreenRows> texts_;
  std::array<std::uint8_t, kScreenRows> sizes_{};
  std::array<std::uint8_t, kScreenRows> attributes_{};
};

}  // namespace dtk
