#include "console/glyph_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace dtk {
namespace {

TEST(GlyphTable, Landmarks) {
  const std::pair<int, const char*> cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x02, "☻"}, {0x03, "♥"},      {0x07, "•"}, {0x0A, "◙"},
      {0x0D, "♪"}, {0x10, "►"}, {0x13, "‼"}, {0x14, "¶"},      {0x15, "§"}, {0x1A, "→"},
      {0x1B, "←"}, {0x1C, "∟"}, {0x1F, "▼"}, {0x20, " "},      {0x41, "A"}, {0x7E, "~"},
      {0x7F, "⌂"}, {0x80, "Ç"}, {0x81, "ü"}, {0x9B, "¢"},      {0x9E, "₧"}, {0x9F, "ƒ"},
      {0xA9, "⌐"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"},      {0xC5, "┼"}, {0xCD, "═"},
      {0xCE, "╬"}, {0xDB, "█"}, {0xDF, "▀"}, {0xE0, "α"},      {0xE1, "ß"}, {0xE3, "π"},
      {0xE6, "µ"}, {0xEC, "∞"}, {0xF8, "°"}, {0xF9, "∙"},      {0xFA, "·"}, {0xFB, "√"},
      {0xFC, "ⁿ"}, {0xFD, "²"}, {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (auto [code, glyph] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(code)), glyph);
  }
  EXPECT_EQ(static_cast<std::uint32_t>(glyphCodePoint(0xFF)), 0xA0u);
  EXPECT_EQ(static_cast<std::uint32_t>(glyphCodePoint(0x01)), 0x263Au);
}

TEST(GlyphTable, PrintableAsciiIsItself) {
  for (int code = 0x20; code < 0x7F; ++code) {
    EXPECT_EQ(glyphUtf8(static_cast<std::uint8_t>(code)), std::string(1, static_cast<char>(code)));
  }
}

// Decodes one UTF-8 sequence (strictly: shortest form, no surrogates); -1 when it is not one.
long decodeUtf8(std::string_view bytes) {
  if (bytes.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t size = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;
  if (size == 0 || bytes.size() != size) return -1;
  long cp = size == 1 ? b0 : size == 2 ? (b0 & 0x1F) : (b0 & 0x0F);
  for (std::size_t i = 1; i < size; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  const long minimum = size == 1 ? 0 : size == 2 ? 0x80 : 0x800;
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

TEST(GlyphTable, EveryGlyphIsValidUtf8AndNoControl) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const auto c = static_cast<std::uint8_t>(code);
    const char32_t cp = glyphCodePoint(c);
    EXPECT_EQ(decodeUtf8(glyphUtf8(c)), static_cast<long>(cp));
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
        << "control U+" << std::hex << static_cast<std::uint32_t>(cp);
    if (code != 0x00) {
      EXPECT_TRUE(seen.insert(cp).second) << "shown twice";
    }
  }
  EXPECT_EQ(static_cast<std::uint32_t>(glyphCodePoint(0x00)), 0x20u);
}

// The text of a whole line: plain ASCII goes a block at a time, the bytes after the last whole
// block as the end of the last one, every other code one by one. Every length around the block
// sizes, with a code that is not printable ASCII (0x1F, 0x7F, 0x80 ...) at each place, alone or
// with another right after it or at the end, must give each glyph in turn; and nothing is
// written past the glyphs' room.
TEST(GlyphTable, CopyGlyphsOfALineIsEachGlyphInTurn) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t length = 0; length <= 50; ++length) {
    for (const char odd : {'\x00', '\x1F', '\x7F', '\x80', '\xFF', '\x20', '\x7E'}) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const int second : {0, 1, 2}) {
          std::string text = letters.substr(0, length);
          if (at < length) text[at] = odd;
          if (second == 1 && at + 1 < length) text[at + 1] = '\xB3';
          if (second == 2 && length != 0) text[length - 1] = '\x01';
          std::string expected;
          for (const char c : text) expected += glyphUtf8(static_cast<std::uint8_t>(c));
          std::string out(3 * text.size() + 16, '#');
          const char* const end = copyGlyphs(out.data(), text);
          EXPECT_EQ(out.substr(3 * text.size()), std::string(16, '#')) << length << " " << at;
          out.resize(static_cast<std::size_t>(end - out.data()));
          ASSERT_EQ(out, expected) << int(odd) << " at " << at << " of " << length << " " << second;
        }
      }
    }
  }
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  std::string expected;
  for (const char c : all) expected += glyphUtf8(static_cast<std::uint8_t>(c));
  std::string out(3 * all.size(), '\0');
  out.resize(static_cast<std::size_t>(copyGlyphs(out.data(), all) - out.data()));
  EXPECT_EQ(out, expected);
}

// Rows of codes that are not plain (box drawing, accented words): a row of every length up to
// 20, of glyphs of one, two and three bytes mixed, or all of three (a text of them fills the
// whole room), at every place of texts around the block sizes, so that rows begin, end and cross
// at block edges and at the text's end.
TEST(GlyphTable, CopyGlyphsOfRowsOfOddCodes) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // 1, 2 and 3 bytes of UTF-8: the blank of 0x00, a letter, box drawing, a symbol.
  const char kMixed[] = "\xCD\x80\xB3\x00\xC9\x01\xBB\x7F\x1F\xFF";
  for (const std::string& odd : {std::string(kMixed, sizeof kMixed - 1), std::string("\xB3\xCD")}) {
    for (std::size_t length = 1; length <= 50; ++length) {
      for (std::size_t row = 1; row <= std::min<std::size_t>(length, 20); ++row) {
        for (std::size_t at = 0; at + row <= length; ++at) {
          std::string text = letters.substr(0, length);
          for (std::size_t i = 0; i < row; ++i) text[at + i] = odd[(at + i) % odd.size()];
          std::string expected;
          for (const char c : text) expected += glyphUtf8(static_cast<std::uint8_t>(c));
          std::string out(3 * text.size() + 16, '#');
          const char* const end = copyGlyphs(out.data(), text);
          ASSERT_EQ(out.substr(3 * text.size()), std::string(16, '#'))
              << row << " at " << at << " of " << length;
          out.resize(static_cast<std::size_t>(end - out.data()));
          ASSERT_EQ(out, expected) << row << " at " << at << " of " << length;
        }
      }
    }
  }
}

// Another code page's table: its upper half where it gives a glyph, code page 437 elsewhere and
// below 0x80; copied through the fast path of ASCII and the look-up alike. The run's table, once
// chosen, is the one every glyph and code comes from.
TEST(GlyphTable, AnotherCodePage) {
  std::array<char32_t, 128> high{};
  high[0x00] = 0x0416;  // 0x80 Ж
  high[0x7F] = 0x044F;  // 0xFF я
  const GlyphTable table = glyphTableOf(high);
  const std::string text = std::string("ABCDEFGH\x80IJKLMNOPQ\x81\x01\x7F") + '\xFF';
  std::string out(3 * text.size(), '\0');
  out.resize(static_cast<std::size_t>(copyGlyphs(out.data(), text, table) - out.data()));
  EXPECT_EQ(out, "ABCDEFGH\u0416IJKLMNOPQ\u00fc\u263a\u2302\u044f");
  useGlyphTable(table);
  const std::string shown(glyphUtf8(0x80));
  const std::uint8_t code = highCodeOf(0x044F);
  useGlyphTable(codePage437());
  EXPECT_EQ(shown, "\u0416");
  EXPECT_EQ(code, 0xFF);
  EXPECT_EQ(glyphUtf8(0x80), "\u00c7");
}

TEST(GlyphTable, HighCodeOfACodePoint) {
  EXPECT_EQ(highCodeOf(0x00E9), 0x82);  // é
  EXPECT_EQ(highCodeOf(0x00A0), 0xFF);
  EXPECT_EQ(highCodeOf(0x263A), 0);  // the glyph of 0x01: not in the upper half
  EXPECT_EQ(highCodeOf(0x0041), 0);
}

}  // namespace
}  // namespace dtk
