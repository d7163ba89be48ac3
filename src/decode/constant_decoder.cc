#include "decode/constant_decoder.h"

#include <algorithm>
#include <array>

#include "base/run_end.h"
#include "decode/number_text.h"

namespace dtk {
namespace {

std::uint16_t word(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

template <std::size_t N>
std::array<std::uint8_t, N> mbfBytes(const std::uint8_t* bytes) {
  std::array<std::uint8_t, N> mbf;
  std::copy_n(bytes, N, mbf.begin());
  return mbf;
}

char* put(char* out, char c0, char c1) {
  out[0] = c0;
  out[1] = c1;
  return out + 2;
}

}  // namespace

// The decimal texts are written without the blank of their sign position, so that a constant
// brings no blank into the line; a minus sign stays, since the digits alone would be another
// value.
char* appendConstant(std::uint8_t code, ProgramReader& reader, char* out) {
  switch (code) {
    case 0x0B:
      return writeOctal(word(reader.take(2)), put(out, '&', 'O'));
    case 0x0C:
      return writeHex(word(reader.take(2)), put(out, '&', 'H'));
    case 0x0E:
      return writeUnsigned(word(reader.take(2)), out);
    case 0x0F:
      return writeUnsigned(reader.nextByte(), out);
    case 0x1C:
      return writeInteger(static_cast<std::int16_t>(word(reader.take(2))), out);
    case 0x1D:
      out = writeSingle(mbfBytes<4>(reader.take(4)), out);
      *out = '!';
      return out + 1;
    case 0x1E:
    case 0x1F:
      out = writeDouble(mbfBytes<8>(reader.take(8)), out);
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
