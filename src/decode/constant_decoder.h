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
char* appendConstant(std::uint8_t code, ProgramReader& reader, char* out);

}  // namespace dtk
