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
#include "console/short_copy.h"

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
  // Rows not held whose cells the console knows to be all blank (a frame need not look at them),
  // as the console last said; bit r for row r.
  std::uint32_t blankRows() const { return blankRows_ & ~rows_; }

  // REQUIRES: 1 <= row <= 25, text.size() <= 80.
  void hold(int row, std::string_view text, std::uint8_t attribute) {
    const auto at = static_cast<std::size_t>(row - 1);
    copyRow(texts_[at].data(), text.data(), text.size());
    sizes_[at] = static_cast<std::uint8_t>(text.size());
    attributes_[at] = attribute;
    rows_ |= 1u << row;
  }
  void release(int row) { rows_ &= ~(1u << row); }
  void clear() { rows_ = 0; }
  void setBlankRows(std::uint32_t rows) { blankRows_ = rows; }

 private:
  // A line is copied at every listed line: by fixed-size copies that overlap, in place of a call
  // of the library's copy for a length known only here. REQUIRES: count <= 80.
  static void copyRow(char* out, const char* in, std::size_t count) {
    if (count >= 16) {
      for (std::size_t at = 0; at + 16 < count; at += 16) std::memcpy(out + at, in + at, 16);
      std::memcpy(out + count - 16, in + count - 16, 16);
    } else {
      copyShort(out, in, count);
    }
  }

  std::uint32_t rows_ = 0;
  std::uint32_t blankRows_ = 0;
  std::array<std::array<char, kScreenColumns>, kScreenRows> texts_;
  std::array<std::uint8_t, kScreenRows> sizes_{};
  std::array<std::uint8_t, kScreenRows> attributes_{};
};

}  // namespace dtk
