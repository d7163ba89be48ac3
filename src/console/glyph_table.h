// The glyph table: every one of the 256 character codes as a UTF-8 glyph, as the PC showed it.
// 0x00 and 0x20 are blanks, 0x01..0x1F the PC's symbols (U+263A ...), 0x7F U+2302, 0x80..0xFF the
// code page's letters, box drawing and symbols (in code page 437 0xFF is U+00A0). No code maps to
// a control character, which is what keeps a program's bytes from acting on the user's terminal.
//
// Code page 437 is built in. For a program written under another DOS code page the host makes
// that page's table once (glyphTableOf(), from the glyphs its converter gives codes 0x80..0xFF)
// and the run uses it from the start (useGlyphTable()): the codes below 0x80 keep their glyphs in
// every page, and a code the page leaves undefined keeps its code page 437 glyph. Everything that
// shows a code (the screen, the frames, the text, the printer) reads the run's table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtk {

// A glyph's UTF-8 bytes padded with zeros to four, so that it can be copied as one fixed unit;
// size is the number of bytes that count (1 to 3).
struct Utf8Glyph {
  char bytes[4];
  std::uint8_t size;
};

struct GlyphTable {
  std::array<char32_t, 256> codePoints;
  std::array<Utf8Glyph, 256> utf8;  // the same glyphs in that form, indexed by code
};

// The DOS code pages a program's codes 0x80..0xFF can be read in.
inline constexpr std::array<int, 14> kDosCodePages = {437, 737, 775, 850, 852, 855, 857,
                                                      860, 861, 862, 863, 865, 866, 869};
bool isDosCodePage(int codePage);

// Code page 437's table.
const GlyphTable& codePage437();

// A code page's table, from the code points of its codes 0x80..0xFF (index 0 for 0x80). A code
// whose code point is no printable character of the Basic Multilingual Plane above U+009F (0 for
// a code the page leaves undefined, a control, U+0020, a surrogate, U+FFFD) keeps its code page
// 437 glyph.
GlyphTable glyphTableOf(const std::array<char32_t, 128>& high);

namespace glyph_detail {
// The run's table. Not a pointer: its address is fixed, so a copy loop finds each glyph with
// one load, and a store through a char pointer never makes the compiler fetch the table again.
extern GlyphTable runTable;
}  // namespace glyph_detail

// The table every glyph is shown from: code page 437 until useGlyphTable(). Set it once, before
// anything is shown (the run is on one thread, and workers start after).
inline const GlyphTable& runGlyphs() { return glyph_detail::runTable; }
void useGlyphTable(const GlyphTable& table);

std::string_view glyphUtf8(std::uint8_t code);
char32_t glyphCodePoint(std::uint8_t code);

// Writes the glyphs of every code of text at out, as the screen shows them (through table);
// returns the end. REQUIRES: room for 3 * text.size() bytes at out (no glyph is longer).
char* copyGlyphs(char* out, std::string_view text, const GlyphTable& table = runGlyphs());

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
