// Text for a byte stream, gathered in one buffer that is kept from one write to the next: plain
// bytes, and character codes as their glyphs in UTF-8 (the run's table, glyph_table.h). A glyph is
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
  void glyph(std::uint8_t code) { commit(putGlyph(room(kSpare), code)); }
  // Takes back the last byte gathered since the last flush (none: nothing happens).
  void unput() {
    if (used_ > 0) --used_;
  }
  // Each byte of codes as its glyph.
  void glyphs(std::string_view codes);

  // For inner loops that keep the end in a register: room(n) makes room for n more bytes and
  // returns where they begin; putGlyph() writes one glyph there and returns the new end; commit()
  // takes that end back. k glyphs need room for 3k + 1 bytes: a glyph is at most three bytes,
  // and its unit of four reaches one past the largest.
  char* room(std::size_t bytes) {
    if (buffer_.size() - used_ < bytes) grow(bytes);
    return buffer_.data() + used_;
  }
  static char* putGlyph(char* at, std::uint8_t code) {
    const Utf8Glyph& g = runGlyphs().utf8[code];
    std::memcpy(at, g.bytes, kSpare);  // a fixed size: one plain store
    return at + g.size;
  }
  void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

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

  // Makes room for at least more bytes after the used ones.
  void grow(std::size_t more);

  TextSink& sink_;
  std::vector<char> buffer_;  // its size is the room; used_ bytes of it hold text
  std::size_t used_ = 0;
  bool gone_ = false;
};

}  // namespace dtk
