#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dtk {
namespace {

using Kind = ArgumentToken::Kind;
using Action = CommandLine::Action;

TEST(CommandLine, DosOptionsAreWholeArguments) {
  const CommandLine line = interpretArguments({{Kind::Operand, "/mnt/f/TREK.BAS"},
                                               {Kind::Operand, "/p"},
                                               {Kind::Operand, "/F:FIRST.TXT"},
                                               {Kind::Operand, "/f-OUT.TXT"},
                                               {Kind::Operand, "/X"}});
  EXPECT_EQ(line.action, Action::Run);
  EXPECT_EQ(line.programs, std::vector<std::string>{"/mnt/f/TREK.BAS"});
  EXPECT_TRUE(line.toPrinter);
  EXPECT_TRUE(line.toFile);
  EXPECT_EQ(line.outputName, "OUT.TXT");  // the last /F counts; one character is skipped
  EXPECT_EQ(line.outputOption, "/f-OUT.TXT");
}

// An argument of a DOS option's form is a program's path when it is longer than one character
// and no /F:NAME, when a letter, digit or "." follows the F, and when it names an existing entry.
TEST(CommandLine, ArgumentsThatLookLikeOptionsButArePaths) {
  struct Case {
    std::string argument;
    bool exists;
    bool isProgram;
  };
  const Case cases[] = {
      {"/Fred.bas", false, true}, {"/fOUT.TXT", false, true}, {"/F.BAS", false, true},
      {"/F1", false, true},       {"/GAME.BAS", false, true}, {"/PRINT", false, true},
      {"/", true, true},          {"/P", true, true},         {"/F:X", true, true},
      {"/F:X", false, false},     {"/F", false, false},       {"/f_X", false, false},
      {"/P", false, false},       {"/X", false, false},       {"/?", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument + (c.exists ? " (exists)" : ""));
    const CommandLine line = interpretArguments(
        {{Kind::Operand, c.argument}},
        [&](const std::string& path) { return c.exists && path == c.argument; });
    EXPECT_EQ(line.programs.size(), c.isProgram ? 1u : 0u);
    EXPECT_EQ(line.toPrinter || line.toFile || line.action == Action::Help,
              !c.isProgram && c.argument != "/X");
  }
}

TEST(CommandLine, NamesAfterDashesAndOutputImpliesText) {
  const CommandLine line = interpretArguments({{Kind::Output, "DIR/"},
                                               {Kind::Keys, "KEYS"},
                                               {Kind::Unprotect, ""},
                                               {Kind::Operand, "-"},
                                               {Kind::Name, "/P"},
                                               {Kind::Name, "-t"}});
  EXPECT_EQ(line.action, Action::Run);
  EXPECT_TRUE(line.text);
  EXPECT_TRUE(line.unprotect);
  EXPECT_EQ(line.output, "DIR/");
  EXPECT_EQ(line.keysFile, "KEYS");
  EXPECT_EQ(line.programs, (std::vector<std::string>{"-", "/P", "-t"}));
  EXPECT_FALSE(line.toPrinter);
}

// The first of help, version or a usage error decides; combinations are judged at the end.
TEST(CommandLine, WhatDecides) {
  struct Case {
    ArgumentTokens tokens;
    Action action;
    std::string error;
  };
  const Case cases[] = {
      {{{Kind::Operand, "A"}, {Kind::Help, ""}, {Kind::Unknown, "-x"}}, Action::Help, ""},
      {{{Kind::Unknown, "-x"}, {Kind::Help, ""}}, Action::UsageError, "unknown option '-x'"},
      {{{Kind::Operand, "/?"}, {Kind::Version, ""}}, Action::Help, ""},
      {{{Kind::Version, ""}, {Kind::Help, ""}}, Action::Version, ""},
      {{{Kind::Unknown, "--frob"}}, Action::UsageError, "unknown option '--frob'"},
      {{{Kind::NoValue, "-o"}}, Action::UsageError, "option '-o' needs a value"},
      {{{Kind::Output, ""}}, Action::UsageError, "option '--output' needs a value"},
      {{{Kind::Keys, ""}}, Action::UsageError, "option '--keys' needs a value"},
      {{{Kind::Text, ""}, {Kind::Operand, "/P"}}, Action::UsageError,
       "/F and /P cannot be used with --text"},
      {{{Kind::Operand, "/F:X"}, {Kind::Output, "O"}}, Action::UsageError,
       "/F and /P cannot be used with --text"},
      {{{Kind::Operand, "A"}, {Kind::Operand, "B"}, {Kind::Operand, "/F:X"}}, Action::UsageError,
       "/F takes one program, not 2"},
      {{{Kind::Keys, "-"}, {Kind::Operand, "-"}}, Action::UsageError,
       "standard input cannot be both the keys and a program"},
      {{{Kind::Text, ""}, {Kind::Keys, "-"}}, Action::UsageError,
       "standard input cannot be both the keys and a program"},
      {{{Kind::Keys, "-"}, {Kind::Operand, "A"}}, Action::Run, ""},
      {{{Kind::Operand, "/F:X"}, {Kind::Operand, "/P"}}, Action::Run, ""},  // the usage screen
      {{{Kind::Identify, ""}, {Kind::Output, "O"}}, Action::UsageError,
       "--identify writes nothing: it cannot be used with --output, /F or /P"},
      {{{Kind::Operand, "/P"}, {Kind::Identify, ""}}, Action::UsageError,
       "--identify writes nothing: it cannot be used with --output, /F or /P"},
      {{{Kind::Identify, ""}, {Kind::Text, ""}, {Kind::Operand, "A"}}, Action::Run, ""},
      {{{Kind::Operand, "/F:X"}, {Kind::Operand, "/P"}, {Kind::Help, ""}}, Action::Help, ""},
      {{{Kind::Color, "sometimes"}}, Action::UsageError,
       "invalid argument 'sometimes' for '--color' (auto, always or never)"},
      {{{Kind::Color, "never"}, {Kind::WithFilename, ""}}, Action::Run, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const CommandLine line = interpretArguments(c.tokens);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
  }
}

// A count of jobs is decimal digits, 1 to the most; the last one given counts.
TEST(CommandLine, JobsAreACountFromOne) {
  struct Case {
    const char* value;
    std::optional<int> jobs;  // none: a usage error
  };
  const Case cases[] = {{"1", 1},          {"8", 8},          {"256", 256},       {"0007", 7},
                        {"0", std::nullopt}, {"257", std::nullopt}, {"99999", std::nullopt},
                        {"-1", std::nullopt}, {"+2", std::nullopt}, {" 2", std::nullopt},
                        {"2x", std::nullopt}, {"", std::nullopt},   {"0x10", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const CommandLine line = interpretArguments({{Kind::Jobs, "3"}, {Kind::Jobs, c.value}});
    if (c.jobs) {
      EXPECT_EQ(line.action, Action::Run);
      EXPECT_EQ(line.jobs, c.jobs);
    } else {
      EXPECT_EQ(line.action, Action::UsageError);
      EXPECT_EQ(line.error, "invalid number of jobs '" + std::string(c.value) + "' (1 to 256)");
    }
  }
  EXPECT_EQ(interpretArguments({}).jobs, std::nullopt);
}

}  // namespace
}  // namespace dtk
