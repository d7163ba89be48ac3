// The options of one program's run in screen mode, and the rules for names: the short-name rule
// that turns a /F name text into a file name, and the form in which a typed name is shown.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dtk {

struct RunOptions {
  std::optional<std::string> inputName;  // the program's path as typed; none: the usage screen
  bool toPrinter = false;
  bool toFile = false;
  std::string outputName;  // the /F name text
  bool unprotect = false;
  bool dos = false;  // the printer gets the stored bytes
  std::string outputOption;  // the /F argument as typed, for its notice
};

// The short-name rule: eight base and three extension positions filled in order, one character
// (a UTF-8 sequence, or a byte that starts none) each. nullopt when the text is refused (a taken
// character below 32, a "/" or "\" among the taken characters, a leading ".", a "." inside the
// extension, or no name at all). A drive prefix "X:" at the start names the current directory.
std::optional<std::string> shortFileName(std::string_view nameText);

// A typed name as the header shows it, one screen code a character: printable ASCII as itself,
// another character as its code 0x80..0xFF where it has one, anything else as "?". A name of more
// than 70 characters keeps its last 67 after "...".
std::string shownName(std::string_view typed);

// The length of the character at the start of text: a whole UTF-8 sequence, or 1 for a byte
// that starts none. codePoint is 0xFFFFFFFF for such a byte.
std::size_t nextCharacter(std::string_view text, char32_t& codePoint);

}  // namespace dtk
