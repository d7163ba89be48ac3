// Text for a byte stream, gathered in one buffer that is kept from one write to the next: plain
// bytes, and character codes as their code page 437 glyphs in UTF-8 (glyph_table.h). A glyph is
// copied as one fixed unit of four bytes and the end moved on by its size, so no library call is
// made per character; flush() hands all that was gathered to the sink in one write.
//
// The plain frames are built in one (the form feed, then 25 rows: one write a frame); the text
// mode writes its lines through one too, flushing whenever full() says enough has gathered.
//
// Typical use:
//   GlyphWriter out(sink);
//   out.glyphs(line);          // every byte of the line as its glyph
//   out.put('\n');
//   if (out.full() && !out.flush()) ...;  // the reader has gone away
//   ...
//   out.flush();
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "console/glyph_table.h"
#include "console/text_sink.h"

namespace dtk {

class GlyphWriter {
 public:
  // What full() waits for: a few writes per megabyte of text.
  static constexpr std::size_t kFlushSize = 64 * 1024;

  explicit GlyphWriter(TextSink& sink) : sink_(sink), buffer_(kSpare) {}

  void put(char byte) {
    if (buffer_.size() - used_ < 1) grow(1);
    buffer_[used_++] = byte;
  }
  void glyph(std::uint8_t code) {
    if (buffer_.size() - used_ < kSpare) grow(kSpare);
    copyGlyph(code);
  }
  // Each byte of codes as its glyph.
  void glyphs(std::string_view codes);

  // The bytes gathered since the last flush.
  std::string_view text() const { return std::string_view(buffer_.data(), used_); }
  bool full() const { return used_ >= kFlushSize; }

  // Hands what was gathered to the sink in one write and empties the buffer (its room is kept).
  // Returns false once the sink has gone away (EPIPE); from then on nothing more is written.
  bool flush();
  bool gone() const { return gone_; }

 private:
  // The bytes one glyph copy touches: the unit of four.
  static constexpr std::size_t kSpare = sizeof(Utf8Glyph::bytes);

  // REQUIRES: room for kSpare bytes at the end.
  void copyGlyph(std::uint8_t code) {
    const Utf8Glyph& g = kUtf8Glyphs[code];
    std::memcpy(buffer_.data() + used_, g.bytes, kSpare);  // a fixed size: one plain store
    used_ += g.size;
  }
  // Makes room for at least more bytes after the used ones.
  void grow(std::size_t more);

  TextSink& sink_;
  std::vector<char> buffer_;  // its size is the room; used_ bytes of it hold text
  std::size_t used_ = 0;
  bool gone_ = false;
};

}  // namespace dtk
