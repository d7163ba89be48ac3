// What the command line asks for, from the scanner's tokens read in order.
//
// DOS options are whole arguments that begin with "/", hold no other "/" and name no existing
// path: "/P" or "/p" turns the printer on; "/F" or "/f" followed by a character that is no
// letter, digit or "." (normally ":"), or by nothing, names the output file (that character is
// skipped, the last such argument counts); "/?" is help; any other of one character after the
// "/" is ignored. Every other argument names a program by its path ("-": standard input), so
// "/Fred.bas" and "/GAME.BAS" are programs at the root. The first of help, version or a usage
// error that is met decides; the combinations that cannot go together are usage errors once
// every argument is read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/argument_tokens.h"

namespace dtk {

struct CommandLine {
  enum class Action { Run, Help, Version, UsageError };
  Action action = Action::Run;
  std::string error;  // UsageError: the message, without "dtk: "

  std::vector<std::string> programs;  // as typed, in order
  bool toPrinter = false;             // /P
  bool toFile = false;                // /F
  std::string outputName;             // the /F name text, after the skipped character
  std::string outputOption;           // the /F argument as typed, for messages
  bool text = false;                  // --text (also implied by --output)
  std::optional<std::string> output;  // --output PATH
  bool unprotect = false;             // --unprotect
  bool identify = false;              // --identify
  bool recursive = false;             // --recursive
  std::optional<std::string> keysFile;  // --keys FILE ("-": standard input)
  enum class Color { Auto, Always, Never };
  Color color = Color::Auto;  // --color=WHEN
  bool withFilename = false;  // -H: each text line after its program's name and ":"
  // --jobs N: the workers of the text mode (1 to kMaxJobs); none given: the host's choice.
  std::optional<int> jobs;
  static constexpr int kMaxJobs = 256;
  int codePage = 437;                 // --codepage N: one of kDosCodePages
  bool crlf = false;                  // --crlf: text lines end with CR LF
  bool dos = false;                   // --dos: DOS text, and the printer the stored bytes
};

// Whether a path names an existing entry (a link itself counts, as lstat sees it).
using PathExists = std::function<bool(const std::string&)>;

// pathExists decides for the arguments that look like DOS options; without it none exists.
CommandLine interpretArguments(const ArgumentTokens& tokens, const PathExists& pathExists = {});

// The summary of --help, and the line of --version.
std::string helpText();
std::string versionText();

// Whether an argument has the form of a DOS option: it begins with "/" and holds no other "/".
// (It is one only when it names no existing path, and only in the forms above.)
bool isDosOption(std::string_view argument);

}  // namespace dtk
