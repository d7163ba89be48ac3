// Embedded numeric constants: a code byte 0x0B..0x1F followed by 0, 1, 2, 4 or 8 value bytes.
//
//   0B octal (2 bytes) "&O..."      0C hex (2) "&H..."        0E line-number reference (2)
//   0F one byte (1)                 11..1A the digits 0..9    1C integer (2, little-endian)
//   1D MBF single (4) then "!"      1E, 1F MBF double (8) then "#"
//   0D, 10, 1B mean nothing: the run ends with FileError before any byte after them is read.
//
// A stored value that is negative (a 1C whose high byte is 0x80 or more, a float with its sign
// bit set) keeps its minus sign: listing the digits alone would show a different number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/run_end.h"
#include "decode/number_text.h"
#include "decode/program_reader.h"

namespace dtk {

// The longest text a constant lists as: a double's 22 characters and its "#".
inline constexpr std::size_t kMaxConstantLength = kMaxNumberLength + 1;
// The room the text needs at out: "&H" or "&O" before a number's room.
inline constexpr std::size_t kConstantRoom = 2 + kNumberRoom;

// REQUIRES: 0x0B <= code <= 0x1F. Takes the constant's bytes from reader, writes its text at out
// (which has kConstantRoom bytes of room) and returns the end of the text; does not return for
// 0x0D, 0x10 and 0x1B.
//
// Inline, so that in the line decoder the reader's position stays in a register across the
// constant instead of going to memory and back; the number texts themselves are not inline.
// The decimal texts are written without the blank of their sign position, so that a constant
// brings no blank into the line; a minus sign stays, since the digits alone would be another
// value.
inline char* appendConstant(std::uint8_t code, ProgramReader& reader, char* out) {
  const auto word = [](const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  };
  switch (code) {
    case 0x0B:
      out[0] = '&';
      out[1] = 'O';
      return writeOctal(word(reader.take(2)), out + 2);
    case 0x0C:
      out[0] = '&';
      out[1] = 'H';
      return writeHex(word(reader.take(2)), out + 2);
    case 0x0E:
      return writeUnsigned(word(reader.take(2)), out);
    case 0x0F:
      return writeUnsigned(reader.nextByte(), out);
    case 0x1C:
      return writeInteger(static_cast<std::int16_t>(word(reader.take(2))), out);
    case 0x1D:
      out = writeSingle(reader.take(4), out);
      *out = '!';
      return out + 1;
    case 0x1E:
    case 0x1F:
      out = writeDouble(reader.take(8), out);
      *out = '#';
      return out + 1;
    case 0x0D:
    case 0x10:
    case 0x1B:
      // Nothing after the code is read.
      endRun(RunEnd::FileError);
    default:  // the digits 0x11..0x1A
      *out = static_cast<char>('0' + (code - 0x11));
      return out + 1;
  }
}

}  // namespace dtk
