#include "console/glyph_writer.h"

namespace dtk {

void GlyphWriter::glyphs(std::string_view codes) {
  // A glyph is at most three bytes; the last unit copied needs one more.
  const std::size_t most = codes.size() * 3 + 1;
  if (buffer_.size() - used_ < most) grow(most);
  for (const char c : codes) copyGlyph(static_cast<std::uint8_t>(c));
}

bool GlyphWriter::flush() {
  if (!gone_ && used_ > 0 && !sink_.write(text())) gone_ = true;
  used_ = 0;
  return !gone_;
}

void GlyphWriter::grow(std::size_t more) {
  std::size_t room = buffer_.size() * 2;
  while (room - used_ < more) room *= 2;
  buffer_.resize(room);
}

}  // namespace dtk
