/*
 * Looks up keyword codes in the loaded tables and compares the texts, both for codes of one byte
 * and for those that follow a prefix byte. The tests share one set of tables, loaded on the first
 * call of tables(). Codes without a keyword must give "NU", not an empty text or an error.
 */
#include "decode/keyword_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace dtk {
namespace {

const KeywordTables& tables() {
  static const KeywordTables t = loadKeywordTables();
  return t;
}

TEST(KeywordTables, OneByteCodes) {
  struct Case {
    std::uint8_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x81, "END"},       {0x8F, "REM"},     {0xA1, "ELSE"}, {0xCE, "TAB("}, {0xD9, "'"},
      {0xF3, "MOD"},       {0x9A, "NU"},      {0x9F, "NU"},   {0xCB, "NU"},   {0xE5, "NU"},
      {0xE6, ">"},         {0xE7, "="},       {0xE9, "+"},    {0xEA, "-"},    {0xED, "^"},
      {0xB9, "RANDOMIZE"}, {0xD6, "STRING$"}, {0xF0, "XOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tables().keywordText(c.code), c.text);
  }
}

TEST(KeywordTables, ExactlyTheFourteenUnusedCodesListAsNu) {
  int unused = 0;
  // The range stops at 0xF3 because the line decoder tests list 0xF4 as a backslash, 0xF5 to 0xFC
  // as nothing and 0xFD to 0xFF as prefixes.
  for (int code = 0x81; code <= 0xF3; ++code) {
    if (tables().keywordText(static_cast<std::uint8_t>(code)) == "NU") ++unused;
  }
  EXPECT_EQ(unused, 14);
}

TEST(KeywordTables, PrefixedCodes) {
  struct Case {
    std::uint8_t prefix;
    std::uint8_t code;
    const char* text;
  };
  // The 0xFE table has a gap: 0x9F is PALETTE, 0xA0 and 0xA3 are unused, then 0xA4 and 0xA5 are
  // keywords again.
  const Case cases[] = {
      {0xFD, 0x81, "CVI"},
      {0xFD, 0x86, "MKD$"},
      {0xFE, 0x81, "FILES"},
      {0xFE, 0x9E, "PMAP"},
      {0xFF, 0x81, "LEFT$"},
      {0xFF, 0xA5, "LOF"},
      {0xFF, 0x96, "CHR$"},
      {0xFE, 0x90, "COM"},
      // Past the end of a table.
      {0xFD, 0x87, "NU"},
      {0xFD, 0xFF, "NU"},
      {0xFE, 0x9F, "PALETTE"},
      {0xFE, 0xA0, "NU"},
      {0xFE, 0xA3, "NU"},
      {0xFE, 0xA4, "NOISE"},
      {0xFE, 0xA5, "PCOPY"},
      {0xFE, 0xA6, "NU"},
      {0xFD, 0xA4, "NU"},
      {0xFE, 0xFF, "NU"},
      {0xFF, 0x9F, "FIX"},
      {0xFF, 0xA6, "NU"},
      {0xFF, 0xFF, "NU"},
  };
  for (const Case& c : cases) {
    // The casts to int make the bytes print as hex numbers, such as "fe a4", rather than as
    // characters.
    SCOPED_TRACE(testing::Message() << std::hex << int{c.prefix} << " " << int{c.code});
    EXPECT_EQ(tables().prefixedKeywordText(c.prefix, c.code), c.text);
  }
}

}  // namespace
}  // namespace dtk
