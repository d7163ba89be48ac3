// The command text and what is derived from it: the options of a run and the short-name rule that
// turns a name text into a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dtk {

struct RunOptions {
  std::string inputName;
  bool toPrinter = false;
  bool toFile = false;
  std::string outputName;
};

// The command text from the process's arguments (without argv[0]): joined with one blank each,
// as typed after the program's name, less its first character.
std::string commandTextFromArguments(const std::vector<std::string>& arguments);

RunOptions deriveOptions(std::string_view commandText);

// The short-name rule: eight base and three extension positions filled in order. nullopt when the
// text is refused (a taken character below 32, a "/" or "\" among the taken characters, a leading
// ".", a "." inside the extension, or no name at all). A drive prefix "X:" at the start names the
// current directory.
std::optional<std::string> shortFileName(std::string_view nameText);

}  // namespace dtk
