// Each DOS code page's glyph table against the system's iconv, asked here code by code: all 256
// codes of every page.
#include "host/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "console/glyph_table.h"

namespace dtk {
namespace {

// What iconv makes of one code of the page in UTF-8; nullopt when it refuses the code.
std::optional<std::string> iconvUtf8(iconv_t converter, std::uint8_t code) {
  char in[1] = {static_cast<char>(code)};
  char out[16];
  char* inAt = in;
  char* outAt = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  return std::string(out, static_cast<std::size_t>(outAt - out));
}

std::string glyphOf(const GlyphTable& table, std::uint8_t code) {
  return std::string(table.utf8[code].bytes, table.utf8[code].size);
}

TEST(CodePage, EveryCodeOfEveryPageAsIconvGivesIt) {
  const GlyphTable& pc = codePage437();
  for (const int page : kDosCodePages) {
    SCOPED_TRACE(page);
    const iconv_t converter = iconv_open("UTF-8", ("CP" + std::to_string(page)).c_str());
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "iconv lacks the page";
    const std::optional<GlyphTable> table = codePageGlyphs(page);
    ASSERT_TRUE(table);
    int undefined = 0;
    for (int c = 0; c < 256; ++c) {
      SCOPED_TRACE(c);
      const auto code = static_cast<std::uint8_t>(c);
      // The PC's symbols and ASCII in every page.
      if (code < 0x80) {
        EXPECT_EQ(glyphOf(*table, code), glyphOf(pc, code));
        if (code >= 0x20 && code < 0x7F) {
          EXPECT_EQ(iconvUtf8(converter, code), std::string(1, static_cast<char>(code)));
        }
        continue;
      }
      const std::optional<std::string> converted = iconvUtf8(converter, code);
      if (!converted) {
        ++undefined;
        EXPECT_EQ(glyphOf(*table, code), glyphOf(pc, code)) << "undefined: its 437 glyph";
      } else {
        EXPECT_EQ(glyphOf(*table, code), *converted);
      }
    }
    iconv_close(converter);
    // Only these pages leave codes undefined.
    EXPECT_EQ(undefined > 0, page == 857 || page == 869) << undefined;
  }
}

// The built-in code page 437 is the one iconv knows.
TEST(CodePage, BuiltInCodePage437IsIconvs) {
  const iconv_t converter = iconv_open("UTF-8", "CP437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
  for (int code = 0x80; code <= 0xFF; ++code) {
    EXPECT_EQ(iconvUtf8(converter, static_cast<std::uint8_t>(code)),
              glyphOf(codePage437(), static_cast<std::uint8_t>(code)))
        << code;
  }
  iconv_close(converter);
}

// A table from glyphs that are no showable character keeps code page 437's there.
TEST(CodePage, UnshowableGlyphsKeepThoseOfCodePage437) {
  std::array<char32_t, 128> high{};
  high[0] = 0x0085;   // a C1 control
  high[1] = 0x0020;   // a blank
  high[2] = 0xD800;   // a surrogate
  high[3] = 0x1F600;  // past the Basic Multilingual Plane
  high[4] = 0x0416;   // Ж
  const GlyphTable table = glyphTableOf(high);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(table.codePoints[0x80 + i], codePage437().codePoints[0x80 + i]) << i;
  }
  EXPECT_EQ(glyphOf(table, 0x84), "\u0416");
}

}  // namespace
}  // namespace dtk
