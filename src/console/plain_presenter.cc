#include "console/plain_presenter.h"

#include <string_view>

namespace dtk {

namespace {

// Only U+0020 is a trailing blank, and only the codes 0x00 and 0x20 show as it; 0xFF shows as
// U+00A0 and stays.
bool isBlank(std::uint8_t code) {
  const Utf8Glyph& glyph = kUtf8Glyphs[code];
  return glyph.size == 1 && glyph.bytes[0] == ' ';
}

}  // namespace

void writePlainFrame(const Screen& screen, GlyphWriter& out) {
  for (int row = 1; row <= kScreenRows; ++row) {
    const Cell* cells = &screen.at(row, 1);
    int end = kScreenColumns;
    while (end > 0 && isBlank(cells[end - 1].ch)) --end;
    for (int column = 0; column < end; ++column) out.glyph(cells[column].ch);
    out.put('\n');
  }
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
  out_.flush();
}

}  // namespace dtk
