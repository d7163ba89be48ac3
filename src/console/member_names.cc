/*
 * Turns a container member's stored name into checked path levels, and joins levels into an output
 * file name. memberPath settles the encoding first, with isUtf8 deciding whether cp437ToUtf8 is
 * needed, and only then tests and splits the name, so its limits apply to the converted text. The
 * functions keep no state between calls.
 */
#include "console/member_names.h"

#include "console/glyph_table.h"

namespace dtk {

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2, point = byte & 0x1F, least = 0x80;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3, point = byte & 0x0F, least = 0x800;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4, point = byte & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // Checked before the loop below, which would otherwise read past the end when the text stops
    // inside a character.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // A value below least was written in more bytes than it needs: C0 AF decodes to 0x2F, under
    // 0x80, so it cannot pass as a second spelling of "/".
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto code = static_cast<std::uint8_t>(c);
    // "/" and "\" stay themselves: they separate the levels. The blank and the printable ASCII
    // are the same in both.
    if (code >= 0x20 && code < 0x7F) {
      text += c;
    } else {
      text += glyphUtf8(code);
    }
  }
  return text;
}

MemberPath memberPath(std::string_view stored, bool hostName) {
  MemberPath path;
  std::string name;
  // A host name skips the conversion even when it is not UTF-8, since changed bytes would no
  // longer name the same file.
  if (hostName || isUtf8(stored)) {
    name.assign(stored);
  } else {
    name = cp437ToUtf8(stored);
  }
  path.shown = name;
  if (name.find('\0') != std::string::npos) {
    path.verdict = NameVerdict::Unsafe;
    return path;
  }
  // Measured after conversion, where one code page 437 byte can have become two or three.
  if (name.size() > kMaxNameLength) {
    path.verdict = NameVerdict::TooLong;
    path.shown = name.substr(0, 64) + "...";
    return path;
  }
  std::size_t start = 0;
  // i runs one past the last character so that the final level is closed without a separator:
  // "A/B" closes levels at i = 1 and i = 3.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    // A host name is one level: its "\" is a character of the name.
    if (i < name.size() && name[i] != '/' && (hostName || name[i] != '\\')) continue;
    const std::string_view part = std::string_view(name).substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      path.verdict = NameVerdict::Unsafe;
      // Levels before this one are already collected ("A" in "A/../B"), and parts must be empty
      // unless the verdict is Safe.
      path.parts.clear();
      return path;
    }
    if (part.size() > kMaxNamePart) {
      path.verdict = NameVerdict::TooLong;
      path.parts.clear();
      path.shown = name.substr(0, 64) + "...";
      return path;
    }
    path.parts.emplace_back(part);
  }
  if (path.parts.empty()) path.verdict = NameVerdict::Empty;
  return path;
}

bool samePartIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> pathParts(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string_view part = path.substr(start, i - start);
    start = i + 1;
    if (!part.empty() && part != ".") parts.emplace_back(part);
  }
  return parts;
}

std::string collectionTextName(const std::vector<std::string>& parts) {
  std::string name;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) name += '/';
    name += parts[i];
  }
  // Where the last part begins. For "coll/A.BAS" it is 10 - 5 = 5, leaving five characters, so the
  // extension goes and the result is "coll/A.txt". A part that is just ".BAS" has only four and
  // becomes ".BAS.txt", never a bare ".txt".
  const std::size_t last = name.size() - (parts.empty() ? 0 : parts.back().size());
  if (name.size() - last > 4 && samePartIgnoringCase(std::string_view(name).substr(name.size() - 4), ".BAS")) {
    name.resize(name.size() - 4);
  }
  return name + ".txt";
}

}  // namespace dtk
