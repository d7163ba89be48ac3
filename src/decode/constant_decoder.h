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

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/run_end.h"
#include "decode/number_text.h"

namespace dtk {

// The longest text a constant lists as: a double's 22 characters and its "#".
inline constexpr std::size_t kMaxConstantLength = kMaxNumberLength + 1;
// The room the text needs at out: "&H" or "&O" before a number's room.
inline constexpr std::size_t kConstantRoom = 2 + kNumberRoom;

// The number of value bytes after each code below 0x20: 2, 1, 2, 4 or 8 for the constants, 0 for
// the digits and for the codes that mean nothing (0x0D, 0x10, 0x1B).
inline constexpr std::array<std::uint8_t, 0x20> kConstantValueBytes = [] {
  std::array<std::uint8_t, 0x20> sizes{};
  sizes[0x0B] = sizes[0x0C] = sizes[0x0E] = sizes[0x1C] = 2;
  sizes[0x0F] = 1;
  sizes[0x1D] = 4;
  sizes[0x1E] = sizes[0x1F] = 8;
  return sizes;
}();
inline constexpr std::size_t kMaxConstantValueBytes = 8;

// REQUIRES: 0x0B <= code <= 0x1F, and the kConstantValueBytes[code] bytes of its value readable
// at value (zeros standing in for those a file cut short lacks). Writes the constant's text at
// out (which has kConstantRoom bytes of room) and returns the end of the text; does not return
// for 0x0D, 0x10 and 0x1B.
//
// The line decoder reads the program through a pointer of its own and hands it here: inline, so
// that the pointer stays in a register across the constant. The decimal texts are written
// without the blank of their sign position, so that a constant brings no blank into the line; a
// minus sign stays, since the digits alone would be another value.
inline char* writeConstant(std::uint8_t code, const std::uint8_t* value, char* out) {
  const auto word = [value] { return static_cast<std::uint16_t>(value[0] | (value[1] << 8)); };
  switch (code) {
    case 0x0B:
      out[0] = '&';
      out[1] = 'O';
      return writeOctal(word(), out + 2);
    case 0x0C:
      out[0] = '&';
      out[1] = 'H';
      return writeHex(word(), out + 2);
    case 0x0E:
      return writeUnsigned(word(), out);
    case 0x0F:
      return writeUnsigned(value[0], out);
    case 0x1C:
      return writeInteger(static_cast<std::int16_t>(word()), out);
    case 0x1D:
      out = writeSingle(value, out);
      *out = '!';
      return out + 1;
    case 0x1E:
    case 0x1F:
      out = writeDouble(value, out);
      *out = '#';
      return out + 1;
    case 0x0D:
    case 0x10:
    case 0x1B:
      endRun(RunEnd::FileError);
    default:  // the digits 0x11..0x1A
      *out = static_cast<char>('0' + (code - 0x11));
      return out + 1;
  }
}

}  // namespace dtk
