#include "decode/text_save.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace std::string_literals;

namespace dtk {
namespace {

struct Scanned {
  bool accepted;
  std::uint64_t lines;
  LineEnd lineEnd;
  bool utf8;
};

// Feeds the text in pieces of `piece` bytes, as reads of any size would hand it over.
TextSaveScan scanOf(const std::string& text, std::size_t piece) {
  TextSaveScan scan;
  for (std::size_t at = 0; at < text.size() && scan.wantsMore(); at += piece) {
    const std::string part = text.substr(at, piece);
    scan.feed(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  }
  scan.finish();
  return scan;
}

TEST(TextSaveScan, WhatIsAProgramSavedAsText) {
  struct Case {
    const char* name;
    std::string text;
    Scanned want;
  };
  using E = LineEnd;
  const Case cases[] = {
      {"CR LF", "10 PRINT\r\n20 END\r\n\x1a"s, {true, 2, E::CrLf, false}},
      {"LF, no last end", "10 A\n20 B"s, {true, 2, E::Lf, false}},
      {"lone CR", "10 A\r20 B\r"s, {true, 2, E::Cr, false}},
      {"no line end at all", "10 A"s, {true, 1, E::Lf, false}},
      {"first end counts", "10 A\r\r\n20 B\n"s, {true, 2, E::Cr, false}},
      {"LF before CR LF", "10 A\n\r\n20 B"s, {true, 2, E::Lf, false}},
      {"indent, blank lines", "  \t10 A\n\n \t \n20 B\n"s, {true, 2, E::Lf, false}},
      {"number forms", "0 A\n00010 B\n65535 C\n7\n"s, {true, 4, E::Lf, false}},
      {"no blank after the number", "10PRINT\n"s, {true, 1, E::Lf, false}},
      {"bytes after the 26", "10 A\n\x1aREADME\n\0\0"s, {true, 1, E::Lf, false}},
      {"byte-order mark", "\xEF\xBB\xBF" "10 A\r\n20 \xC3\xA9\r\n"s, {true, 2, E::CrLf, true}},
      {"a README", "10 A\nThis is no program.\n"s, {false, 0, E::Lf, false}},
      {"a numbered list", "1. one\n2. two\nand prose\n"s, {false, 0, E::Lf, false}},
      {"number past 65535", "65536 A\n"s, {false, 0, E::Lf, false}},
      {"empty", ""s, {false, 0, E::Lf, false}},
      {"nothing before the 26", "\x1a" "10 A\n"s, {false, 0, E::Lf, false}},
      {"blank lines only", " \n\t\r\n"s, {false, 0, E::Lf, false}},
      {"a zero in the text", "10 A\n20 \0B\n"s, {false, 0, E::Lf, false}},
      {"tokenized header", "\xff" "10 A\n"s, {false, 0, E::Lf, false}},
      {"protected header", "\xfe" "10 A\n"s, {false, 0, E::Lf, false}},
      {"part of the mark", "\xEF\xBB" "10 A\n"s, {false, 0, E::Lf, false}},
      {"the mark alone", "\xEF\xBB\xBF"s, {false, 0, E::Lf, false}},
      {"form feed line", "10 A\n\f\n"s, {false, 0, E::Lf, false}},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const TextSaveScan scan = scanOf(c.text, piece);
      EXPECT_EQ(scan.accepted(), c.want.accepted);
      if (!c.want.accepted) continue;
      EXPECT_EQ(scan.lines(), c.want.lines);
      EXPECT_EQ(scan.lineEnd(), c.want.lineEnd);
      EXPECT_EQ(scan.utf8(), c.want.utf8);
    }
  }
}

TEST(TextSaveScan, TextEndsAtTheFirst26) {
  EXPECT_EQ(scanOf("10 A\r\n\x1aXYZ", 3).textLength(), 6u);
  EXPECT_EQ(scanOf("\xEF\xBB\xBF" "10 A", 1).textLength(), 7u);
  EXPECT_EQ(scanOf("10 A\n", 1).textLength(), 5u);
}

// A file is refused at the byte that fails it, so that nothing more needs reading.
TEST(TextSaveScan, RefusedAtTheFailingByte) {
  TextSaveScan zeros;
  const std::uint8_t zero[4096] = {};
  zeros.feed(zero, sizeof zero);
  EXPECT_FALSE(zeros.wantsMore());
  EXPECT_TRUE(zeros.refused());

  TextSaveScan prose;
  const std::string text = "10 A\nREADME\n";
  prose.feed(reinterpret_cast<const std::uint8_t*>(text.data()), 6);
  EXPECT_FALSE(prose.wantsMore());

  TextSaveScan good;
  good.feed(reinterpret_cast<const std::uint8_t*>(text.data()), 5);
  EXPECT_TRUE(good.wantsMore());
}

}  // namespace
}  // namespace dtk
