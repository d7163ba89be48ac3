#include "base/name_quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace dtk {
namespace {

// Each name as a message shows it, and whether a shell reading the quoted form gets the name back
// is the point of the escapes: every byte that could act on a terminal is spelled out.
TEST(NameQuoting, ControlCodesAndInvalidUtf8AreSpelledOutAndOtherNamesStayAsTheyAre) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"TREK.BAS", "TREK.BAS"},
      {"my game's.bas", "my game's.bas"},           // printable: as it is, blanks and quotes too
      {"caf\xc3\xa9 \xe2\x98\xba.bas", "caf\xc3\xa9 \xe2\x98\xba.bas"},  // UTF-8 letters and symbols
      {"\x1b]0;X\a", "$'\\033]0;X\\a'"},            // the retitling sequence
      {"a\tb\nc\rd\be\vf\fg", "$'a\\tb\\nc\\rd\\be\\vf\\fg'"},
      {"it's\x01\\", "$'it\\'s\\001\\\\'"},        // quote and backslash escaped inside $'...'
      {"DEL\x7f", "$'DEL\\177'"},
      {"csi\xc2\x9b" "2J", "$'csi\\302\\2332J'"},   // C1 control U+009B, encoded as UTF-8
      {"cp437\x82.bas", "$'cp437\\202.bas'"},       // a lone byte of another code page
      {"over\xc0\xaf", "$'over\\300\\257'"},        // overlong "/"
      {"sur\xed\xa0\x80", "$'sur\\355\\240\\200'"},  // a surrogate
      {"cut\xe2\x98", "$'cut\\342\\230'"},          // a sequence cut short at the end
      {"big\xf4\x90\x80\x80", "$'big\\364\\220\\200\\200'"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(quotedName(c.name), c.shown);
    EXPECT_EQ(needsQuoting(c.name), c.shown != c.name);
  }
}

TEST(NameQuoting, InsideASentenceAPlainNameGetsSingleQuotes) {
  EXPECT_EQ(quotedInSentence("OUT DIR"), "'OUT DIR'");
  EXPECT_EQ(quotedInSentence("x\x1b"), "$'x\\033'");
}

}  // namespace
}  // namespace dtk
