// What the command line asks for, from the scanner's tokens read in order.
//
// DOS options are whole arguments that begin with "/" and hold no other "/": "/P" or "/p" turns
// the printer on, "/F..." or "/f..." names the output file (one character after the letter is
// skipped, the last such argument counts), "/?" is help, any other one is ignored. Every other
// argument names a program by its path ("-": standard input). The first of help, version or a
// usage error that is met decides; the combinations that cannot go together are usage errors
// once every argument is read.
#pragma once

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
  bool text = false;                  // --text (also implied by --output)
  std::optional<std::string> output;  // --output PATH
  bool unprotect = false;             // --unprotect
  bool identify = false;              // --identify
  bool recursive = false;             // --recursive
  std::optional<std::string> keysFile;  // --keys FILE ("-": standard input)
  // --jobs N: the workers of the text mode (1 to kMaxJobs); none given: the host's choice.
  std::optional<int> jobs;
  static constexpr int kMaxJobs = 256;
  int codePage = 437;                 // --codepage N: one of kDosCodePages
  bool crlf = false;                  // --crlf: text lines end with CR LF
  bool dos = false;                   // --dos: DOS text, and the printer the stored bytes
};

CommandLine interpretArguments(const ArgumentTokens& tokens);

// The summary of --help, and the line of --version.
std::string helpText();
std::string versionText();

// Whether an argument is a DOS option: it begins with "/" and holds no other "/".
bool isDosOption(std::string_view argument);

}  // namespace dtk
