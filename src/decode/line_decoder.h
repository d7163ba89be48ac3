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
  // The three modes' loops; each returns false when the line is complete.
  bool copyQuoted();
  void copyComment();
  void checkLength() const;

  ProgramReader& reader_;
  const KeywordTables& tables_;
  ListingLine line_;
  // The text each byte 0x80..0xFC lists as in normal mode, taken from the tables once.
  std::array<std::string_view, 256> texts_{};
};

}  // namespace dtk
