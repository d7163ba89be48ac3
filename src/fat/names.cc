/*
 * Builds UTF-8 names from the raw name bytes of directory records. The short and the long path
 * share the UTF-8 encoder, and neither one fails: doubtful short bytes are replaced, while a
 * doubtful long name is still returned but flagged. The checksum runs over the 11 raw name bytes,
 * before any decoding.
 */
#include "fat/names.h"

#include "base/code_page_437.h"

namespace dtk::fat {

void appendUtf8(std::string& text, char32_t cp) {
  if (cp < 0x80) {
    text += static_cast<char>(cp);
  } else if (cp < 0x800) {
    text += static_cast<char>(0xC0 | (cp >> 6));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    text += static_cast<char>(0xE0 | (cp >> 12));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (cp >> 18));
    text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

void appendNamePart(std::string& text, const std::uint8_t* bytes, int size, bool lower,
                    bool first) {
  while (size > 0 && bytes[size - 1] == ' ') --size;
  for (int i = 0; i < size; ++i) {
    std::uint8_t code = bytes[i];
    // A leading 0xE5 marks a deleted record, so a name that really starts with that byte is stored
    // with 0x05.
    if (first && i == 0 && code == 0x05) code = 0xE5;
    if (code == '/' || code == 0) {
      text += '_';
    } else if (code >= 'A' && code <= 'Z' && lower) {
      text += static_cast<char>(code - 'A' + 'a');
    } else if (code >= 0x20 && code < 0x7F) {
      text += static_cast<char>(code);
    } else {
      appendUtf8(text, kCodePage437[code]);
    }
  }
}

}  // namespace

std::string shortName(const std::uint8_t* record) {
  std::string name;
  appendNamePart(name, record, 8, (record[12] & 0x08) != 0, true);
  // Measured before the dot is added, so a blank extension leaves no trailing dot.
  int extension = 3;
  while (extension > 0 && record[8 + extension - 1] == ' ') --extension;
  if (extension > 0) {
    name += '.';
    appendNamePart(name, record + 8, 3, (record[12] & 0x10) != 0, false);
  }
  return name;
}

std::uint8_t shortNameChecksum(const std::uint8_t* name) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    // Rotates the sum right by one bit, then adds the byte modulo 256: 0x41 followed by 0x42 gives
    // 0xA0 + 0x42 = 0xE2.
    sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  }
  return sum;
}

std::string longName(std::u16string_view units, bool& sound) {
  std::string text;
  sound = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp == 0) break;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // Ten bits come from each half: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x20 || cp == 0x7F || cp == '/' || cp == '\\') sound = false;
    appendUtf8(text, cp);
  }
  if (text.empty() || text == "." || text == "..") sound = false;
  return text;
}

}  // namespace dtk::fat
