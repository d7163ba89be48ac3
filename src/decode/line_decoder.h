// The line decoder: one line record's bytes, read through the ProgramReader up to the zero that
// ends the line, become the text the listing shows.
//
// Byte meanings in normal mode: 0x00 ends the line; 0x01..0x0A are malformed (the run ends with
// FileError); 0x0B..0x1F are embedded constants; 0x20..0x7F are copied (0x22 opens a string,
// 0x3A follows the colon rule); 0x81..0xF3 are keywords; 0xFD..0xFF prefix a two-byte keyword;
// 0xF4 is the integer-division operator "\"; 0x80 and 0xF5..0xFC list as nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "decode/keyword_tables.h"
#include "decode/program_reader.h"

namespace dtk {

// 8-bit characters; bytes copied from the program keep their values.
using ListingLine = std::string;
inline constexpr std::size_t kMaxLineLength = 32767;

class LineDecoder {
 public:
  LineDecoder(ProgramReader& reader, const KeywordTables& tables);

  // Decodes the body of the record whose number readLineHead() gave. Ends the run with FileError
  // on a malformed byte and with the failure "Illegal function call" when the text would pass
  // kMaxLineLength characters. The returned line stays valid until the next call.
  const ListingLine& decodeLine(std::uint16_t lineNumber);

 private:
  // A keyword text in a fixed slot, so that appending it is one copy of known size.
  struct TextSlot {
    char text[16] = {};
    std::uint8_t length = 0;
  };
  // Room past the longest line for the widest single write before its length is checked.
  static constexpr std::size_t kSlack = sizeof(TextSlot::text);

  char* append(char* out, const TextSlot& slot) {
    std::memcpy(out, slot.text, sizeof slot.text);
    return out + slot.length;
  }
  void checkLength(const char* out) const;
  // Quoted mode, up to the closing quote (closed is set) or the line's zero.
  char* copyQuoted(char* out, bool& closed);
  // Comment mode, up to the line's zero.
  char* copyComment(char* out);
  char* appendConstantText(std::uint8_t code, char* out);
  const ListingLine& finish(const char* out);

  ProgramReader& reader_;
  ListingLine line_;
  ListingLine constant_;
  // The line is built here, then handed out as line_.
  std::unique_ptr<char[]> buffer_;
  // What each byte 0x80..0xFC lists as in normal mode (the keywords, "\" for 0xF4, nothing for
  // the others), and the texts of the prefixed codes 0x81..0xFF, taken from the tables once.
  std::array<TextSlot, 256> texts_{};
  std::array<std::array<TextSlot, 128>, 3> prefixed_{};
  // ":REM", which begins a remark typed that way.
  TextSlot colonRem_{};
};

}  // namespace dtk
