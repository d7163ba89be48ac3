#include "console/plain_presenter.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "console/glyph_table.h"

namespace dtk {

namespace {

// The UTF-8 bytes of every glyph, gathered once: a frame is 2000 of them, and long listings write
// a frame per page.
struct GlyphBytes {
  char bytes[4];
  std::uint8_t length;
};

const std::array<GlyphBytes, 256>& glyphBytes() {
  static const std::array<GlyphBytes, 256> table = [] {
    std::array<GlyphBytes, 256> t{};
    for (int code = 0; code < 256; ++code) {
      const std::string_view glyph = glyphUtf8(static_cast<std::uint8_t>(code));
      GlyphBytes& entry = t[static_cast<std::size_t>(code)];
      entry.length = static_cast<std::uint8_t>(glyph.copy(entry.bytes, sizeof entry.bytes));
    }
    return t;
  }();
  return table;
}

bool isBlank(const GlyphBytes& glyph) { return glyph.length == 1 && glyph.bytes[0] == ' '; }

}  // namespace

std::string plainFrame(const Screen& screen) {
  const std::array<GlyphBytes, 256>& glyphs = glyphBytes();
  std::string frame(kScreenRows * (kScreenColumns * sizeof(GlyphBytes::bytes) + 1), '\0');
  char* out = frame.data();
  for (int row = 1; row <= kScreenRows; ++row) {
    // Only U+0020 is a trailing blank, and only the codes 0x00 and 0x20 show as it; 0xFF shows as
    // U+00A0 and stays.
    int last = kScreenColumns;
    while (last >= 1 && isBlank(glyphs[screen.at(row, last).ch])) --last;
    for (int column = 1; column <= last; ++column) {
      const GlyphBytes& glyph = glyphs[screen.at(row, column).ch];
      std::memcpy(out, glyph.bytes, glyph.length);
      out += glyph.length;
    }
    *out++ = '\n';
  }
  frame.resize(static_cast<std::size_t>(out - frame.data()));
  return frame;
}

void PlainPresenter::showFrame(const Screen& screen) {
  if (gone_) return;
  std::string bytes = first_ ? std::string() : std::string("\f");
  bytes += plainFrame(screen);
  first_ = false;
  if (!sink_.write(bytes)) gone_ = true;
}

}  // namespace dtk
