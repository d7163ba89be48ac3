/*
 * Gathers codes as UTF-8 glyphs in a buffer that doubles when short and is emptied by each flush.
 */
#include "console/glyph_writer.h"

namespace dtk {

void GlyphWriter::glyphs(std::string_view codes) {
  char* end = room(codes.size() * 3 + 1);
  for (const char c : codes) end = putGlyph(end, static_cast<std::uint8_t>(c));
  commit(end);
}

bool GlyphWriter::flush() {
  if (!gone_ && used_ > 0 && !sink_.write(text())) gone_ = true;
  // A failed write drops the bytes too.
  used_ = 0;
  return !gone_;
}

void GlyphWriter::grow(std::size_t more) {
  std::size_t size = buffer_.size() * 2;
  while (size - used_ < more) size *= 2;
  buffer_.resize(size);
}

}  // namespace dtk
