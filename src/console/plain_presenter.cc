#include "console/plain_presenter.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/glyph_table.h"

namespace dtk {

namespace {

// Only U+0020 is a trailing blank, and only the codes 0x00 and 0x20 show as it (0xFF shows as
// U+00A0 and stays): the two codes with no bit set but 0x20.
constexpr std::uint8_t kNotBlank = 0xDF;

// The number of cells of a row up to its last one that is not blank. Rows are mostly blank at
// their ends, so the blanks are skipped four cells (one 8-byte word) at a time, and the last cell
// that is not blank is found in its word from the word's highest set bit (lowest, big-endian).
int usedLength(const Cell* cells) {
  static_assert(sizeof(Cell) == 2 && kScreenColumns % 4 == 0);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  constexpr std::uint64_t kLow = kLittle ? 0x00FF00FF00FF00FFull
                                         : 0xFF00FF00FF00FF00ull;  // the ch byte of each cell
  constexpr std::uint64_t kMask = kLow / 0xFF * kNotBlank;
  for (int used = kScreenColumns; used > 0; used -= 4) {
    std::uint64_t word;
    std::memcpy(&word, cells + used - 4, sizeof word);
    if (const std::uint64_t shown = word & kMask; shown != 0) {
      const int blanks = (kLittle ? std::countl_zero(shown) : std::countr_zero(shown)) / 16;
      return used - blanks;
    }
  }
  return 0;
}

// Printable ASCII (0x20 to 0x7E) is its own glyph, one byte. Copies the characters of eight cells
// to out, and returns whether they are all such: out then holds their eight glyphs. The eight
// are taken as two words and tested together (on a little-endian host; one by one elsewhere).
bool copyEightPrintable(const Cell* cells, char* out) {
  std::uint64_t chars = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Each word holds four cells, the character in the low byte of each half of a half.
    auto charsOf = [](const Cell* four) {
      std::uint64_t word;
      std::memcpy(&word, four, sizeof word);
      word &= 0x00FF00FF00FF00FFull;
      word = (word | word >> 8) & 0x0000FFFF0000FFFFull;
      return (word | word >> 16) & 0x00000000FFFFFFFFull;
    };
    chars = charsOf(cells) | charsOf(cells + 4) << 32;
  } else {
    for (int k = 7; k >= 0; --k) chars = chars << 8 | cells[k].ch;
  }
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // A byte below 0x20 borrows into its high bit; one of 0x7F or more has it set after adding 1.
  const bool below = ((chars - kOnes * 0x20) & ~chars & kHighs) != 0;
  const bool above = (((chars + kOnes) | chars) & kHighs) != 0;
  if constexpr (std::endian::native != std::endian::little) {
    for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(cells[k].ch);
  } else {
    std::memcpy(out, &chars, sizeof chars);
  }
  return !below && !above;
}

}  // namespace

void writePlainFrame(const Screen& screen, GlyphWriter& out, const HeldRows* held) {
  // Room for the largest frame: every cell a glyph of three bytes, and the line feeds.
  char* end = out.room(kScreenRows * (kScreenColumns * 3 + 1) + 1);
  const std::uint32_t heldRows = held != nullptr ? held->rows() : 0;
  const std::uint32_t blankRows = held != nullptr ? held->blankRows() : 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    if ((blankRows >> row & 1u) != 0) {
      *end++ = '\n';
      continue;
    }
    if ((heldRows >> row & 1u) != 0) {
      // The rest of a held row is blank: the row is its text without the trailing blanks.
      std::string_view text = held->text(row);
      while (!text.empty() && (static_cast<std::uint8_t>(text.back()) & kNotBlank) == 0) {
        text.remove_suffix(1);
      }
      end = copyGlyphs(end, text);
      *end++ = '\n';
      continue;
    }
    const Cell* cells = &screen.at(row, 1);
    const int used = usedLength(cells);
    int column = 0;
    while (column < used) {
      // Listings are mostly plain text: eight cells in one step where they are.
      if (used - column >= 8 && copyEightPrintable(cells + column, end)) {
        end += 8;
        column += 8;
      } else {
        end = GlyphWriter::putGlyph(end, cells[column++].ch);
      }
    }
    *end++ = '\n';
  }
  out.commit(end);
}

std::string plainFrame(const Screen& screen, const HeldRows* held) {
  struct Into : TextSink {
    std::string text;
    bool write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
  } sink;
  GlyphWriter out(sink);
  writePlainFrame(screen, out, held);
  out.flush();
  return sink.text;
}

void PlainPresenter::showFrame(const Screen& screen) { show(screen, nullptr); }

void PlainPresenter::showHeldFrame(const Screen& screen, const HeldRows& held) {
  show(screen, &held);
}

void PlainPresenter::show(const Screen& screen, const HeldRows* held) {
  if (out_.gone()) return;
  if (form_ == Form::Terminal) {
    if (!first_) out_.put('\n');
    first_ = false;
    writePlainFrame(screen, out_, held);
    out_.unput();  // the line end after row 25
  } else {
    if (!first_) out_.put('\f');
    first_ = false;
    writePlainFrame(screen, out_, held);
  }
  if (out_.full()) out_.flush();
}

void PlainPresenter::endLine() {
  if (form_ != Form::Terminal || first_ || out_.gone()) return;
  out_.put('\n');
  out_.flush();
}

}  // namespace dtk
