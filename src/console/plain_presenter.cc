#include "console/plain_presenter.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dtk {

namespace {

// Only U+0020 is a trailing blank, and only the codes 0x00 and 0x20 show as it (0xFF shows as
// U+00A0 and stays): the two codes with no bit set but 0x20.
constexpr std::uint8_t kNotBlank = 0xDF;

// The number of cells of a row up to its last one that is not blank. Rows are mostly blank at
// their ends, so the blanks are skipped four cells (one 8-byte word) at a time first.
int usedLength(const Cell* cells) {
  static_assert(sizeof(Cell) == 2 && kScreenColumns % 4 == 0);
  constexpr std::uint64_t kLow = std::endian::native == std::endian::little
                                     ? 0x00FF00FF00FF00FFull
                                     : 0xFF00FF00FF00FF00ull;  // the ch byte of each cell
  constexpr std::uint64_t kMask = kLow / 0xFF * kNotBlank;
  int used = kScreenColumns;
  while (used > 0) {
    std::uint64_t word;
    std::memcpy(&word, cells + used - 4, sizeof word);
    if ((word & kMask) != 0) break;
    used -= 4;
  }
  while (used > 0 && (cells[used - 1].ch & kNotBlank) == 0) --used;
  return used;
}

}  // namespace

void writePlainFrame(const Screen& screen, GlyphWriter& out) {
  // Room for the largest frame: every cell a glyph of three bytes, and the line feeds.
  char* end = out.room(kScreenRows * (kScreenColumns * 3 + 1) + 1);
  for (int row = 1; row <= kScreenRows; ++row) {
    const Cell* cells = &screen.at(row, 1);
    const int used = usedLength(cells);
    for (int column = 0; column < used; ++column) end = GlyphWriter::putGlyph(end, cells[column].ch);
    *end++ = '\n';
  }
  out.commit(end);
}

std::string plainFrame(const Screen& screen) {
  struct Into : TextSink {
    std::string text;
    bool write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
  } sink;
  GlyphWriter out(sink);
  writePlainFrame(screen, out);
  out.flush();
  return sink.text;
}

void PlainPresenter::showFrame(const Screen& screen) {
  if (out_.gone()) return;
  if (!first_) out_.put('\f');
  first_ = false;
  writePlainFrame(screen, out_);
  if (out_.full()) out_.flush();
}

}  // namespace dtk
