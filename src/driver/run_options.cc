#include "driver/run_options.h"

#include <array>

namespace dtk {

std::string commandTextFromArguments(const std::vector<std::string>& arguments) {
  // Typed after the program's name, the text would start with the blank that separates it from
  // the name; dropping that first character leaves the arguments joined by single blanks.
  std::string text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i != 0) text += ' ';
    text += arguments[i];
  }
  return text;
}

RunOptions deriveOptions(std::string_view commandText) {
  RunOptions options;
  const std::size_t slash = commandText.find('/');
  if (slash == std::string_view::npos) {
    options.inputName = std::string(commandText);
    return options;
  }
  options.toPrinter = commandText.find("/P") != std::string_view::npos ||
                      commandText.find("/p") != std::string_view::npos;

  // Positions count from 1, a missing option counting 0; the name starts three characters after
  // the sum of the positions of "/F" and "/f", the character after the letter being skipped.
  auto position = [&](std::string_view option) -> std::size_t {
    const std::size_t at = commandText.find(option);
    return at == std::string_view::npos ? 0 : at + 1;
  };
  const std::size_t f = position("/F") + position("/f");
  if (f > 0) {
    options.toFile = true;
    const std::size_t start = f + 2;  // 0-based index of position f + 3
    if (start < commandText.size()) options.outputName = std::string(commandText.substr(start));
  }
  options.inputName = std::string(commandText.substr(0, slash));
  return options;
}

std::optional<std::string> shortFileName(std::string_view nameText) {
  // A one-letter drive in front of the name stands for the current directory.
  if (nameText.size() >= 2 && nameText[1] == ':' &&
      ((nameText[0] >= 'A' && nameText[0] <= 'Z') || (nameText[0] >= 'a' && nameText[0] <= 'z'))) {
    nameText.remove_prefix(2);
  }

  // Eight base positions and three extension positions, filled in order.
  constexpr std::size_t kBase = 8;
  constexpr std::size_t kPositions = 11;
  std::array<char, kPositions> positions;
  positions.fill(' ');
  std::size_t next = 0;
  for (const char c : nameText) {
    if (next == kPositions) break;  // the rest of the text is not looked at
    const auto code = static_cast<unsigned char>(c);
    if (c == '.') {
      if (next == 0) return std::nullopt;      // a name cannot begin with "."
      if (next > kBase) return std::nullopt;   // a "." inside the extension
      next = kBase;                            // on to the extension (or passed over)
      continue;
    }
    // A path separator would let a short name reach outside the current directory.
    if (code < 32 || c == '/' || c == '\\') return std::nullopt;
    positions[next++] = c;
  }

  auto trimmed = [&](std::size_t from, std::size_t to) {
    while (to > from && positions[to - 1] == ' ') --to;
    return std::string(positions.data() + from, positions.data() + to);
  };
  std::string name = trimmed(0, kBase);
  const std::string extension = trimmed(kBase, kPositions);
  if (name.empty()) return std::nullopt;  // names no file
  if (!extension.empty()) name += "." + extension;
  return name;
}

}  // namespace dtk
