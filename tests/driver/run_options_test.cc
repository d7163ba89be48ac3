#include "driver/run_options.h"

#include <gtest/gtest.h>

namespace dtk {
namespace {

TEST(RunOptions, CommandTextIsTheArgumentsJoinedByOneBlank) {
  EXPECT_EQ(commandTextFromArguments({}), "");
  EXPECT_EQ(commandTextFromArguments({"PROG.BAS"}), "PROG.BAS");
  EXPECT_EQ(commandTextFromArguments({"PROG.BAS", "/F:OUT.TXT", "/P"}), "PROG.BAS /F:OUT.TXT /P");
}

TEST(RunOptions, DerivedFromTheCommandText) {
  struct Case {
    std::string_view command;
    std::string inputName;
    bool toPrinter;
    bool toFile;
    std::string outputName;
  };
  const Case cases[] = {
      {"PROG.BAS", "PROG.BAS", false, false, ""},
      {"PROG.BAS /P", "PROG.BAS ", true, false, ""},
      {"PROG.BAS /p", "PROG.BAS ", true, false, ""},
      {"PROG.BAS /F:OUT.TXT /P", "PROG.BAS ", true, true, "OUT.TXT /P"},
      {"PROG.BAS /FOUT.TXT", "PROG.BAS ", false, true, "UT.TXT"},
      {"PROG.BAS /X", "PROG.BAS ", false, false, ""},
      {"PROG.BAS/P", "PROG.BAS", true, false, ""},
      {"P", "P", false, false, ""},
      {"PROG.BAS /F", "PROG.BAS ", false, true, ""},
      {"PROG.BAS /F:", "PROG.BAS ", false, true, ""},
      {"/P", "", true, false, ""},
      {"/", "", false, false, ""},
      // "/F" at position 3 and "/f" at position 8: the name starts at position 3 + 8 + 3 = 14.
      {"A /F:B /f:CDEFGHIJ", "A ", false, true, "FGHIJ"},
      // Positions so far apart that the name would start past the end.
      {"A /F:B /f:C", "A ", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command));
    const RunOptions options = deriveOptions(c.command);
    EXPECT_EQ(options.inputName, c.inputName);
    EXPECT_EQ(options.toPrinter, c.toPrinter);
    EXPECT_EQ(options.toFile, c.toFile);
    EXPECT_EQ(options.outputName, c.outputName);
  }
}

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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(shortFileName(c.text), c.name);
  }
}

}  // namespace
}  // namespace dtk
