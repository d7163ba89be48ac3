// Number texts: the exact decimal, octal and hexadecimal forms the listing shows for stored values,
// and the two Microsoft Binary Format (MBF) layouts of floating-point constants.
//
// MBF single (4 bytes, as stored): bytes 0..1 and bits 0..6 of byte 2 are mantissa bits 0..22,
// bit 7 of byte 2 is the sign, byte 3 the exponent e. MBF double (8 bytes): bytes 0..5 and bits
// 0..6 of byte 6 are mantissa bits 0..54, bit 7 of byte 6 the sign, byte 7 the exponent e.
// e == 0 is zero whatever the other bits hold; otherwise the hidden leading 1 gives m = 2^23 + bits
// (single) or 2^55 + bits (double), and the magnitude is m * 2^(e - 152) or m * 2^(e - 184).
//
// A single or double is listed from an integer N close to its magnitude times 10^T, where T is
// the smallest power of ten that brings 10^T * 2^(e - 128) to at least 2^25 (single) or 2^57
// (double). N has 8 or 9 digits for a single and 17 to 19 for a double; it is then cut to 7 or 16
// significant digits by the first dropped digit alone, and written in fixed form when that needs
// no more than that many places on either side of the point, else in exponent form ("E" or "D").
//
// All of it is exact integer arithmetic: no host floating point takes part, so the same bytes give
// the same text on every machine.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dtk {

enum class Precision { Single, Double };

// A decoded zero (exponent 0) has negative false and mantissa 0, whatever its stored bits.
struct MbfNumber {
  bool negative = false;
  std::uint8_t exponent = 0;   // 0 means the value is zero
  std::uint64_t mantissa = 0;  // leading 1 in place: 24 or 56 significant bits
  Precision precision = Precision::Single;
};

using SingleBytes = std::array<std::uint8_t, 4>;
using DoubleBytes = std::array<std::uint8_t, 8>;

MbfNumber decodeMbfSingle(const SingleBytes& bytes);
MbfNumber decodeMbfDouble(const DoubleBytes& bytes);

// 10^t held as (s, b): 2^(b-1) <= 10^t < 2^b and s = round(10^t * 2^(56-b)), 2^55 <= s < 2^56.
struct ScaleFactor {
  std::uint64_t s;
  int b;
};
inline constexpr int kMinScale = -30;
inline constexpr int kMaxScale = 56;
// REQUIRES: kMinScale <= t <= kMaxScale.
ScaleFactor scaleFactor(int t);

// The scaled integer a single or double text is written from: digits = N, scale = T (the text's
// value is N * 10^-T before the cut to 7 or 16 digits). Exposed for tests of the ranges.
struct ScaledDecimal {
  std::uint64_t digits;
  int scale;
};
// REQUIRES: number.exponent != 0.
ScaledDecimal scaledDecimal(const MbfNumber& number);

// Decimal texts with a sign position: " " for zero and positive values, "-" for negative ones.
std::string integerText(std::int16_t value);
std::string singleText(const SingleBytes& bytes);
std::string doubleText(const DoubleBytes& bytes);

// Digit texts without sign position or prefix.
std::string unsignedText(std::uint16_t value);
std::string octalText(std::uint16_t value);
std::string hexText(std::uint16_t value);

// The text without its first character (the sign position of a decimal text).
// REQUIRES: !text.empty().
std::string withoutLead(std::string_view text);

// The same texts written at out, for a line being built in place; each returns the end of its
// text. The decimal ones write a minus sign for a negative value and nothing in the sign position
// of the others, as a constant in a line shows them. No text is longer than kMaxNumberLength
// characters, but the digits are copied in pieces of fixed size: out needs kNumberRoom bytes of
// room, and what lies past the text's end is left undefined.
inline constexpr std::size_t kMaxNumberLength = 22;
inline constexpr std::size_t kNumberRoom = 48;
inline char* writeInteger(std::int16_t value, char* out);
char* writeSingle(const SingleBytes& bytes, char* out);
char* writeDouble(const DoubleBytes& bytes, char* out);
// The same from the stored bytes where they lie (4 or 8 of them at bytes), as a constant in a
// program holds them: no copy into an array first.
char* writeSingle(const std::uint8_t* bytes, char* out);
char* writeDouble(const std::uint8_t* bytes, char* out);
inline char* writeUnsigned(std::uint16_t value, char* out);
char* writeOctal(std::uint16_t value, char* out);
char* writeHex(std::uint16_t value, char* out);

// The characters of the pairs 00..99.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");

// Every line number comes here, at the start of every line: inline, so that the line's own
// work goes on around it. Three digit pairs in one word (the first character in its lowest
// byte), shifted past the leading zeros, without a branch. The word is built in a register:
// written to memory in pieces and read back whole it would stall.
//
// The pairs come from a fixed-point fraction: value * ceil(2^32 / 10^4) holds the ten thousands
// in its upper half and value / 10^4 less that in the lower one, close enough that each
// multiplication of the lower half by 100 brings the next two digits up (exact for every 16-bit
// value). The leading zeros are the '0' characters before the first other one, found in the word
// itself; the last digit always stays.
inline char* writeUnsigned(std::uint16_t value, char* out) {
  const auto pair = [](std::uint64_t twoDigits) {
    std::uint16_t chars;
    std::memcpy(&chars, &kDigitPairs[twoDigits * 2], 2);
    return std::uint64_t{chars};
  };
  constexpr std::uint64_t kFraction = 0xFFFFFFFFu;
  std::uint64_t scaled = std::uint64_t{value} * 429497u;
  const std::uint64_t tenThousands = scaled >> 32;
  scaled = (scaled & kFraction) * 100;
  const std::uint64_t hundreds = scaled >> 32;
  scaled = (scaled & kFraction) * 100;
  const std::uint64_t ones = scaled >> 32;
  const std::uint64_t digits = pair(tenThousands) | pair(hundreds) << 16 | pair(ones) << 32;
  const std::uint64_t notZero = (digits ^ 0x303030303030u) | std::uint64_t{0xFF} << 40;
  const unsigned skipped = static_cast<unsigned>(std::countr_zero(notZero)) / 8;
  const std::uint64_t shown = digits >> (8 * skipped);
  std::memcpy(out, &shown, 8);
  return out + (6 - skipped);
}

// Inline too: every integer constant of a line comes here.
inline char* writeInteger(std::int16_t value, char* out) {
  *out = '-';
  out += value < 0 ? 1 : 0;
  return writeUnsigned(static_cast<std::uint16_t>(value < 0 ? -value : value), out);
}

}  // namespace dtk
