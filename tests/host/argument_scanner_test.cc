/*
 * Runs argument lists through scanArguments and compares the tokens, kind and text, with the
 * expected ones in order. scan() builds the argv a process would get, and describe() gives the
 * text shown when a case fails. The last test scans twice in one process, since the second result
 * must not depend on the first.
 */
#include "host/argument_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtk {
namespace {

using Kind = ArgumentToken::Kind;

ArgumentTokens scan(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "dtk");
  std::vector<char*> argv;
  // Pointers into the strings' own buffers, so they are taken only after the insert above, which
  // moves the strings.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The count takes in "dtk" but not the closing null, as main's argc does.
  return scanArguments(static_cast<int>(arguments.size()), argv.data());
}

std::string describe(const ArgumentTokens& tokens) {
  std::string text;
  for (const ArgumentToken& token : tokens) {
    text += std::to_string(static_cast<int>(token.kind)) + "[" + token.text + "] ";
  }
  return text;
}

TEST(ArgumentScanner, EveryFormInOrder) {
  struct Case {
    std::vector<std::string> arguments;
    ArgumentTokens expected;
  };
  // A cluster goes letter by letter until one takes a value, from the rest of the argument or else
  // the next: "-tj8" gives Text and Jobs "8", a final "-j" gives NoValue. A bad letter gets its
  // own dash, so "-tz" ends in Unknown "-z".
  const Case cases[] = {
      {{"A.BAS", "-t", "/P", "B"},
       {{Kind::Operand, "A.BAS"}, {Kind::Text, ""}, {Kind::Operand, "/P"}, {Kind::Operand, "B"}}},
      {{"-tu", "-oOUT", "-o", "X"},
       {{Kind::Text, ""}, {Kind::Unprotect, ""}, {Kind::Output, "OUT"}, {Kind::Output, "X"}}},
      {{"-iu", "--identify", "--id", "A"},
       {{Kind::Identify, ""}, {Kind::Unprotect, ""}, {Kind::Identify, ""}, {Kind::Identify, ""},
        {Kind::Operand, "A"}}},
      {{"--keys=K", "--keys", "L", "--out=O", "--te", "--unp"},
       {{Kind::Keys, "K"}, {Kind::Keys, "L"}, {Kind::Output, "O"}, {Kind::Text, ""},
        {Kind::Unprotect, ""}}},
      {{"-", "", "/mnt/f/TREK.BAS"},
       {{Kind::Operand, "-"}, {Kind::Operand, ""}, {Kind::Operand, "/mnt/f/TREK.BAS"}}},
      {{"A", "--", "-t", "--", "/P"},
       {{Kind::Operand, "A"}, {Kind::Name, "-t"}, {Kind::Name, "--"}, {Kind::Name, "/P"}}},
      {{"-h", "--version", "-V", "--help"},
       {{Kind::Help, ""}, {Kind::Version, ""}, {Kind::Version, ""}, {Kind::Help, ""}}},
      {{"-x", "-tz", "--bogus=1", "--nope"},
       {{Kind::Unknown, "-x"}, {Kind::Text, ""}, {Kind::Unknown, "-z"},
        {Kind::Unknown, "--bogus"}, {Kind::Unknown, "--nope"}}},
      {{"--help=1", "--u", "--ver"}, {{Kind::ExtraValue, "--help"}, {Kind::Unprotect, ""},
                                      {Kind::Version, ""}}},
      {{"A", "-o"}, {{Kind::Operand, "A"}, {Kind::NoValue, "-o"}}},
      {{"--keys"}, {{Kind::NoValue, "--keys"}}},
      {{"--output"}, {{Kind::NoValue, "--output"}}},
      {{"-j4", "-j", "2", "--jobs=3", "--jobs", "1", "-tj8", "-j"},
       {{Kind::Jobs, "4"}, {Kind::Jobs, "2"}, {Kind::Jobs, "3"}, {Kind::Jobs, "1"},
        {Kind::Text, ""}, {Kind::Jobs, "8"}, {Kind::NoValue, "-j"}}},
  };
  for (const Case& c : cases) {
    const ArgumentTokens tokens = scan(c.arguments);
    SCOPED_TRACE(describe(tokens));
    // Must stop here on a mismatch, as the loop below indexes both lists by the same i.
    ASSERT_EQ(tokens.size(), c.expected.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].kind, c.expected[i].kind) << i;
      EXPECT_EQ(tokens[i].text, c.expected[i].text) << i;
    }
  }
}

TEST(ArgumentScanner, ARunAfterAnotherStartsAfresh) {
  // A cluster left unfinished by one scan must not leak into the next.
  scan({"-tx"});
  const ArgumentTokens tokens = scan({"-u"});
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].kind, Kind::Unprotect);
}

}  // namespace
}  // namespace dtk
