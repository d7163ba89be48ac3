#include "driver/run_options.h"

#include <gtest/gtest.h>

namespace dtk {
namespace {

TEST(RunOptions, ShortNameRule) {
  struct Case {
    std::string_view text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"PROG.BAS", "PROG.BAS"},
      {"PROG.BAS ", "PROG.BAS"},
      {"OUT.TXT /P", "OUT.TXT"},
      {"VERYLONGNAME.BAS", "VERYLONG.NAM"},
      {"ABCDEFGH.BAS", "ABCDEFGH.BAS"},
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},
      {"PROG", "PROG"},
      {"PROG.", "PROG"},
      {"prog.bas", "prog.bas"},
      {"A:PROG.BAS", "PROG.BAS"},
      {"c:X", "X"},
      {"AB:C", "AB:C"},
      {".BAS", std::nullopt},
      {"PROG.B.S", std::nullopt},
      {"PROG.BA.", std::nullopt},
      {"PR\tOG", std::nullopt},
      {"OUT /P", std::nullopt},
      {"../ETC", std::nullopt},
      {"SUB\\X", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"A:", std::nullopt},
      // The rule stops after eleven positions, so what follows is never looked at.
      {"ABCDEFGH.IJK/X\x01", "ABCDEFGH.IJK"},
      // A position holds a character, not a byte: eight letters of two bytes each fill the base.
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.TXT",
       "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F.TXT"},
      {"\xE2\x82\xACUR\xC3\xA4.\xC3\xB6", "\xE2\x82\xACUR\xC3\xA4.\xC3\xB6"},
      {"\xFF\xFE.X", "\xFF\xFE.X"},  // bytes that start no sequence count one each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(shortFileName(c.text), c.name);
  }
}

// The header shows a typed name one screen code a character, never a control code.
TEST(RunOptions, ShownName) {
  struct Case {
    std::string typed;
    std::string shown;
  };
  const std::string long71 = std::string(60, 'a') + "0123456789X";
  const Case cases[] = {
      {"../GAMES/TREK.BAS", "../GAMES/TREK.BAS"},
      {"My Game.bas", "My Game.bas"},
      {"\xC3\xA4\xC3\xA9.BAS", "\x84\x82.BAS"},    // code page 437 letters
      {"\xE2\x95\x90", "\xCD"},                     // U+2550, box drawing
      {"\xC2\xA0", "\xFF"},                         // the no-break space
      {"\x1B[2J\x07\x7F\t", "?[2J???"},            // controls and DEL
      {"\xE2\x98\xBA", "?"},                        // U+263A: the glyph of 1, a control code
      {"\xE4\xB8\xAD", "?"},                        // no code page 437 form
      {"\xFF\xC3", "??"},                           // not UTF-8
      {std::string(70, 'x'), std::string(70, 'x')},
      {long71, "..." + long71.substr(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(shownName(c.typed), c.shown);
  }
}

}  // namespace
}  // namespace dtk
