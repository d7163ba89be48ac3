// Code page 437 as the PC showed it: every one of the 256 character codes as a UTF-8 glyph.
// 0x00 and 0x20 are blanks, 0x01..0x1F the PC's symbols (U+263A ...), 0x7F U+2302, 0x80..0xFF the
// code page's letters, box drawing and symbols (0xFF is U+00A0). No code maps to a control
// character, which is what keeps a program's bytes from acting on the user's terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtk {

std::string_view glyphUtf8(std::uint8_t code);
char32_t glyphCodePoint(std::uint8_t code);

// A glyph's UTF-8 bytes padded with zeros to four, so that it can be copied as one fixed unit;
// size is the number of bytes that count (1 to 3).
struct Utf8Glyph {
  char bytes[4];
  std::uint8_t size;
};

// The glyphs of all 256 codes in that form, indexed by code.
extern const std::array<Utf8Glyph, 256> kUtf8Glyphs;

// Writes the glyphs of every code of text at out, as the screen shows them; returns the end.
// REQUIRES: room for 3 * text.size() bytes at out (no glyph is longer).
char* copyGlyphs(char* out, std::string_view text);

// Text that is UTF-8 already (a text save with the byte-order mark): every valid sequence of a
// printable character is copied as it is; the control codes (0x00..0x1F, 0x7F, and U+0080..
// U+009F) and every byte that is no part of a valid sequence go through the glyph table, so the
// result is valid UTF-8 with no control character. Returns the end.
// REQUIRES: room for 3 * text.size() bytes at out.
char* copyUtf8Text(char* out, std::string_view text);

// How many bytes at the end of text begin a UTF-8 sequence that more bytes could complete (0 to
// 3): a caller that has the text in pieces holds them back for the next piece.
std::size_t incompleteUtf8Tail(std::string_view text);

// The code 0x80..0xFF whose glyph is the code point, or 0 when it has none there.
std::uint8_t highCodeOf(char32_t codePoint);

}  // namespace dtk
