#include "console/glyph_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/glyph_table.h"
#include "support/fakes.h"

namespace dtk {
namespace {

using testing::StringSink;

std::string allCodes() {
  std::string codes;
  for (int code = 0; code < 256; ++code) codes += static_cast<char>(code);
  return codes;
}

// Glyphs one at a time, whole texts of them and plain bytes, through many growths of the buffer
// from its first four bytes: exactly the table's glyphs, each unit's spare bytes overwritten.
TEST(GlyphWriter, GathersGlyphsAndBytesInOrder) {
  StringSink sink;
  GlyphWriter out(sink);
  const std::string codes = allCodes();
  for (int round = 0; round < 300; ++round) {
    out.glyphs(codes);
    out.put('\n');
    for (const char c : codes) out.glyph(static_cast<std::uint8_t>(c));
    out.glyphs("");
    out.put('\f');
  }
  std::string expected;
  for (int round = 0; round < 300; ++round) {
    for (const char c : codes) expected += glyphUtf8(static_cast<std::uint8_t>(c));
    expected += '\n';
    for (const char c : codes) expected += glyphUtf8(static_cast<std::uint8_t>(c));
    expected += '\f';
  }
  EXPECT_EQ(out.text(), expected);
  EXPECT_TRUE(out.full());
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.writes, 1);
  EXPECT_EQ(sink.text, expected);
  EXPECT_TRUE(out.text().empty());
  EXPECT_FALSE(out.full());

  // The buffer is used again from its start.
  out.glyph(0x01);
  out.put('x');
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(sink.text.substr(expected.size()), "\u263Ax");
  EXPECT_TRUE(out.flush());  // nothing gathered: no write
  EXPECT_EQ(sink.writes, 2);
}

TEST(GlyphWriter, NothingMoreIsWrittenOnceTheReaderIsGone) {
  StringSink sink;
  sink.awayAfterWrites = 1;
  GlyphWriter out(sink);
  out.glyphs("ONE");
  EXPECT_TRUE(out.flush());
  out.glyphs("TWO");
  EXPECT_FALSE(out.flush());
  EXPECT_TRUE(out.gone());
  out.glyphs("THREE");
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.text, "ONE");
  EXPECT_EQ(sink.writes, 2);
}

}  // namespace
}  // namespace dtk
