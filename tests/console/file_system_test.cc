#include "console/file_system.h"

#include <gtest/gtest.h>

namespace dtk {
namespace {

TEST(MatchShortName, Table) {
  struct Case {
    const char* shortName;
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {"PROG.BAS", {"prog.bas", "PROG.BAS", "Prog.Bas"}, "PROG.BAS"},  // exact wins
      {"PROG.BAS", {"other", "prog.bas"}, "prog.bas"},                 // the one case match
      {"PROG.BAS", {"prog.bas", "Prog.Bas"}, "PROG.BAS"},  // several case matches: as typed
      {"PROG.BAS", {}, "PROG.BAS"},
      {"PROG.BAS", {"PROG.BA", "PROG.BASX", "PROG_BAS"}, "PROG.BAS"},
      {"A", {"a"}, "a"},
      // Only ASCII letters fold: a byte above 127 must match exactly.
      {"\xC9.BAS", {"\xE9.bas"}, "\xC9.BAS"},
      {"1-2.BAS", {"1-2.bas"}, "1-2.bas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortName);
    EXPECT_EQ(matchShortName(c.shortName, c.names), c.expected);
  }
}

}  // namespace
}  // namespace dtk
