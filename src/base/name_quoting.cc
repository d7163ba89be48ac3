/*
 * Decodes a name one UTF-8 sequence at a time, first to decide whether it needs the escaped form
 * and, if so, again to write it. Both passes use the same decoder and the same control test, so
 * they agree on what has to be escaped. Each step drops at least one byte or returns, which ends
 * the loops.
 */
#include "base/name_quoting.h"

#include <cstddef>
#include <cstdint>

namespace dtk {
namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes (no overlong form, no
// surrogate, nothing above U+10FFFF), 0 when there is none; codePoint gets its value.
std::size_t sequenceAt(std::string_view bytes, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // The first byte is read unchecked, so bytes must not be empty; both callers loop only while the
  // name still holds something.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // The smallest value for the length catches overlong forms: C0 AF decodes to 0x2F, below 0x80,
  // and is refused.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  codePoint = value;
  return length;
}

bool isControl(char32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

void appendOctal(std::string& out, std::uint8_t byte) {
  out += '\\';
  // Three digits every time, so a digit that follows in the name can't be read as part of the
  // escape: 0x9B gives \233.
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

bool needsQuoting(std::string_view name) {
  while (!name.empty()) {
    char32_t codePoint = 0;
    const std::size_t length = sequenceAt(name, codePoint);
    if (length == 0 || isControl(codePoint)) return true;
    name.remove_prefix(length);
  }
  return false;
}

std::string quotedName(std::string_view name) {
  if (!needsQuoting(name)) return std::string(name);
  static constexpr char kLetters[] = "abtnvfr";  // the escapes of the codes 7 to 13
  std::string out = "$'";
  while (!name.empty()) {
    char32_t codePoint = 0;
    std::size_t length = sequenceAt(name, codePoint);
    if (length == 0) {
      appendOctal(out, static_cast<std::uint8_t>(name[0]));
      // Only one byte is consumed, so a valid character right behind it is still decoded and shown
      // as itself.
      length = 1;
    } else if (codePoint >= 7 && codePoint <= 13) {
      out += '\\';
      out += kLetters[codePoint - 7];
    } else if (isControl(codePoint)) {
      // A C1 code takes two bytes in UTF-8: U+0085 is C2 85 and becomes \302\205.
      for (std::size_t i = 0; i < length; ++i) appendOctal(out, static_cast<std::uint8_t>(name[i]));
    } else {
      if (codePoint == '\\' || codePoint == '\'') out += '\\';
      out.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  out += '\'';
  return out;
}

std::string quotedInSentence(std::string_view name) {
  if (needsQuoting(name)) return quotedName(name);
  return "'" + std::string(name) + "'";
}

}  // namespace dtk
