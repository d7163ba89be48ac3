#include "driver/run_options.h"

#include <array>

#include "console/glyph_table.h"

namespace dtk {

namespace {

constexpr char32_t kNoCharacter = 0xFFFFFFFF;

bool isDrivePrefix(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

}  // namespace

std::size_t nextCharacter(std::string_view text, char32_t& codePoint) {
  const auto lead = static_cast<unsigned char>(text[0]);
  codePoint = kNoCharacter;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || length > text.size()) return 1;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 1;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  codePoint = value;
  return length;
}

std::optional<std::string> shortFileName(std::string_view nameText) {
  if (isDrivePrefix(nameText)) nameText.remove_prefix(2);

  // Eight base positions and three extension positions, filled in order.
  constexpr std::size_t kBase = 8;
  constexpr std::size_t kPositions = 11;
  std::array<std::string, kPositions> positions;
  positions.fill(" ");
  std::size_t next = 0;
  while (!nameText.empty() && next < kPositions) {  // the rest of the text is not looked at
    char32_t codePoint;
    const std::size_t length = nextCharacter(nameText, codePoint);
    const std::string_view character = nameText.substr(0, length);
    nameText.remove_prefix(length);
    if (codePoint == '.') {
      if (next == 0) return std::nullopt;     // a name cannot begin with "."
      if (next > kBase) return std::nullopt;  // a "." inside the extension
      next = kBase;                           // on to the extension (or passed over)
      continue;
    }
    // A path separator would let a short name reach outside the current directory.
    if (codePoint < 32 || codePoint == '/' || codePoint == '\\') return std::nullopt;
    positions[next++] = std::string(character);
  }

  auto trimmed = [&](std::size_t from, std::size_t to) {
    while (to > from && positions[to - 1] == " ") --to;
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += positions[i];
    return text;
  };
  std::string name = trimmed(0, kBase);
  const std::string extension = trimmed(kBase, kPositions);
  if (name.empty()) return std::nullopt;  // names no file
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string shownName(std::string_view typed) {
  constexpr std::size_t kLongest = 70;
  constexpr std::size_t kKept = 67;
  std::string shown;
  while (!typed.empty()) {
    char32_t codePoint;
    typed.remove_prefix(nextCharacter(typed, codePoint));
    if (codePoint >= 0x20 && codePoint < 0x7F) {
      shown += static_cast<char>(codePoint);
    } else if (const std::uint8_t code = codePoint >= 0x80 ? highCodeOf(codePoint) : 0) {
      shown += static_cast<char>(code);
    } else {
      shown += '?';
    }
  }
  if (shown.size() > kLongest) shown = "..." + shown.substr(shown.size() - kKept);
  return shown;
}

}  // namespace dtk
