#include "decode/number_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dtk {
namespace {

// The 56 x 56-bit product of a double's mantissa and its scale factor needs 112 bits.
__extension__ typedef unsigned __int128 Uint128;

// ---------------------------------------------------------------------------------------------
// Scale factors, worked out exactly at compile time.
//
// 10^56 has 187 bits and 2^(56 - B) for T = -30 has 155, so a small fixed-width unsigned integer
// of 32-bit limbs is enough for the whole table.

struct WideUnsigned {
  static constexpr int kLimbs = 8;  // 256 bits
  std::array<std::uint32_t, kLimbs> limb{};

  constexpr void multiplySmall(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& l : limb) {
      const std::uint64_t part = std::uint64_t{l} * factor + carry;
      l = static_cast<std::uint32_t>(part);
      carry = part >> 32;
    }
  }
  constexpr void doubleAndAdd(std::uint32_t bit) {
    std::uint32_t carry = bit;
    for (auto& l : limb) {
      const std::uint32_t next = l >> 31;
      l = (l << 1) | carry;
      carry = next;
    }
  }
  constexpr void subtract(const WideUnsigned& other) {
    std::uint64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      const std::uint64_t minuend = limb[i];
      const std::uint64_t subtrahend = std::uint64_t{other.limb[i]} + borrow;
      limb[i] = static_cast<std::uint32_t>(minuend - subtrahend);
      borrow = minuend < subtrahend ? 1 : 0;
    }
  }
  constexpr bool lessThan(const WideUnsigned& other) const {
    for (int i = kLimbs - 1; i >= 0; --i) {
      if (limb[i] != other.limb[i]) return limb[i] < other.limb[i];
    }
    return false;
  }
  constexpr bool isZero() const {
    for (auto l : limb) {
      if (l != 0) return false;
    }
    return true;
  }
  constexpr bool bit(int index) const { return ((limb[index / 32] >> (index % 32)) & 1) != 0; }
  constexpr bool anyBitBelow(int index) const {
    for (int i = 0; i < index; ++i) {
      if (bit(i)) return true;
    }
    return false;
  }
  constexpr int bitLength() const {
    for (int i = kLimbs * 32 - 1; i >= 0; --i) {
      if (bit(i)) return i + 1;
    }
    return 0;
  }
  // Bits [from, from + count) as an integer. REQUIRES: count <= 64.
  constexpr std::uint64_t bits(int from, int count) const {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 1) | (bit(from + i) ? 1 : 0);
    return value;
  }
};

constexpr WideUnsigned powerOfTen(int exponent) {
  WideUnsigned value;
  value.limb[0] = 1;
  for (int i = 0; i < exponent; ++i) value.multiplySmall(10);
  return value;
}

struct ScaleTable {
  std::array<ScaleFactor, kMaxScale - kMinScale + 1> factor{};
  bool anyHalfway = false;
};

constexpr ScaleTable makeScaleTable() {
  ScaleTable table;
  for (int t = kMinScale; t <= kMaxScale; ++t) {
    ScaleFactor& out = table.factor[t - kMinScale];
    if (t >= 0) {
      // 10^t is an integer of B bits: 2^(B-1) <= 10^t < 2^B.
      const WideUnsigned ten = powerOfTen(t);
      out.b = ten.bitLength();
      if (out.b <= 56) {
        out.s = ten.bits(0, 64) << (56 - out.b);
      } else {
        const int cut = out.b - 56;  // bits dropped below the 56 kept
        out.s = ten.bits(cut, 56);
        if (ten.bit(cut - 1)) {
          if (!ten.anyBitBelow(cut - 1)) table.anyHalfway = true;
          ++out.s;
        }
      }
    } else {
      // 10^t = 1/d with d = 10^-t, which is no power of two: 2^(L-1) < d < 2^L with L its bit
      // length, so B = 1 - L, and s = round(2^(56 - B) / d) = round(2^(55 + L) / d). Long division
      // gives floor(2^(56 + L) / d); its last bit decides the rounding.
      const WideUnsigned d = powerOfTen(-t);
      const int length = d.bitLength();
      out.b = 1 - length;
      const int shift = 56 + length;
      WideUnsigned remainder;
      std::uint64_t quotient = 0;
      for (int i = shift; i >= 0; --i) {
        remainder.doubleAndAdd(i == shift ? 1 : 0);
        quotient <<= 1;
        if (!remainder.lessThan(d)) {
          remainder.subtract(d);
          quotient |= 1;
        }
      }
      if ((quotient & 1) != 0 && remainder.isZero()) table.anyHalfway = true;
      out.s = (quotient >> 1) + (quotient & 1);
    }
  }
  return table;
}

constexpr ScaleTable kScaleTable = makeScaleTable();
static_assert(!kScaleTable.anyHalfway, "a scale factor fell exactly halfway");
static_assert(kScaleTable.factor[0 - kMinScale].s == std::uint64_t{1} << 55);
static_assert(kScaleTable.factor[0 - kMinScale].b == 1);
static_assert(kScaleTable.factor[-1 - kMinScale].s == 57646075230342349u);
static_assert(kScaleTable.factor[-1 - kMinScale].b == -3);

// For each exponent byte e (1..255) the scale T to use: the smallest T with 10^T * 2^E >= 2^k,
// E = e - 128, k = 25 (single) or 57 (double). Because 2^(B_T - 1) <= 10^T < 2^B_T, the power of
// ten reaches 2^(k - E) exactly when k - E <= B_T - 1, that is when E + B_T >= k + 1: the test is
// exact on B_T alone. Entry 0 is unused (e == 0 is zero).
struct ScaleChoice {
  std::array<std::int8_t, 256> t{};
  bool outOfRange = false;
};

constexpr ScaleChoice makeScaleChoice(int k) {
  ScaleChoice choice;
  for (int e = 1; e <= 255; ++e) {
    const int exponent = e - 128;
    int t = kMinScale;
    while (t <= kMaxScale && exponent + kScaleTable.factor[t - kMinScale].b < k + 1) ++t;
    if (t > kMaxScale) choice.outOfRange = true;
    choice.t[e] = static_cast<std::int8_t>(t);
  }
  return choice;
}

constexpr ScaleChoice kSingleScale = makeScaleChoice(25);
constexpr ScaleChoice kDoubleScale = makeScaleChoice(57);
static_assert(!kSingleScale.outOfRange && !kDoubleScale.outOfRange);

// ---------------------------------------------------------------------------------------------
// Digits as the characters of a word, the first in its lowest byte: a number's digits are made
// by a few multiplications instead of a loop, go out in one or two stores, and the layout of a
// text only moves such words around.

constexpr std::uint64_t kZeroChars = 0x3030303030303030u;  // '0' in every byte

// The eight decimal digits of value < 10^8 as the bytes 0..9 of a word, the first in its lowest
// byte. Each step splits every part of the word at once with one multiplication: two halves of
// four digits into pairs (x / 100 is x * 10486 >> 20 for x < 10^4), the pairs into digits
// (x / 10 is x * 103 >> 10 for x < 100). The parts lie far enough apart that no product
// reaches the next part.
constexpr std::uint64_t eightDigits(std::uint32_t value) {
  const std::uint64_t halves = value / 10000 | std::uint64_t{value % 10000} << 32;
  const std::uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007Fu;
  const std::uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
  const std::uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
  return tens | (pairs - 10 * tens) << 8;
}
static_assert(eightDigits(12345678) == 0x0807060504030201u);
static_assert(eightDigits(99999999) == 0x0909090909090909u);
static_assert(eightDigits(10000000) == 0x0000000000000001u);

// A floating value's significant digits after the cut to its precision p (7 or 16): the p
// digits as characters, the first in the lowest byte, trailing zeros included; how many of them
// are shown (the rest are zeros); and the power of ten of the last one shown. Chars is a word of
// 8 bytes for a single, 16 for a double.
template <typename Chars>
struct Significand {
  Chars chars;
  int length;  // 1..p
  int x;
};

// The cut to p digits looks at the first dropped digit alone: adding half a unit of the last
// kept digit before dividing rounds up exactly when that digit is 5 or more. The scaled integer
// is first brought to its longest length by a factor of 1, 10 or 100 made from comparisons, so
// that the cut is always the same division by a constant (a multiplication). A carry out of p
// nines gives 10^p, which is the digit 1 one place higher.

// n has 8 or 9 digits.
Significand<std::uint64_t> singleSignificand(std::uint32_t n, int t) {
  const unsigned missing = n < 100000000 ? 1 : 0;
  std::uint32_t q = (n * (1 + 9 * missing) + 50) / 100;
  int x = 2 - t - static_cast<int>(missing);
  if (q == 10000000) {
    q = 1000000;
    ++x;
  }
  const std::uint64_t digits = eightDigits(q);     // a zero first, since q < 10^7
  const int zeros = std::countl_zero(digits) / 8;  // the last digit is in the highest byte
  return {digits >> 8 | kZeroChars, 7 - zeros, x + zeros};
}

// n has 17, 18 or 19 digits.
Significand<Uint128> doubleSignificand(std::uint64_t n, int t) {
  const unsigned below18 = n < 1000000000000000000u ? 1 : 0;
  const unsigned below17 = n < 100000000000000000u ? 1 : 0;  // then below18 too
  std::uint64_t q = (n * (1 + 9 * below18 + 90 * below17) + 500) / 1000;
  int x = 3 - t - static_cast<int>(below18 + below17);
  if (q == 10000000000000000u) {
    q = 1000000000000000u;
    ++x;
  }
  const auto high = static_cast<std::uint32_t>(q / 100000000);  // at least 10^7
  const auto low = static_cast<std::uint32_t>(q % 100000000);
  const std::uint64_t first = eightDigits(high);
  const std::uint64_t last = eightDigits(low);
  const int zeros = low == 0 ? 8 + std::countl_zero(first) / 8 : std::countl_zero(last) / 8;
  return {Uint128{first | kZeroChars} | Uint128{last | kZeroChars} << 64, 16 - zeros, x + zeros};
}

// Stores all the bytes of chars at out.
template <typename Chars>
void putChars(Chars chars, char* out) {
  std::memcpy(out, &chars, sizeof chars);
}

// Writes a floating value with kPrecision significant digits at most.
template <int kPrecision, char kLetter, typename Chars>
char* writeFloat(bool negative, const Significand<Chars>& digits, char* out) {
  constexpr int kBits = 8 * sizeof(Chars);
  *out = '-';
  out += negative;
  const int length = digits.length;
  const int point = digits.x + length;  // digits before the point; zeros after it when negative
  if (digits.x >= -kPrecision && point <= kPrecision) {
    // The fixed form, whichever of ".00ddd", "dd.ddd" and "ddd00" it is, in one pass: the
    // digits before the point, the point, the zeros after it, the digits after those; each
    // store overwrites what an earlier one left past its part. In "ddd00" the zeros are those
    // of chars, and what follows them lies past the end.
    const int whole = point & ~(point >> 31);  // max(point, 0) without a branch
    const int zeros = whole - point;
    putChars(digits.chars, out);
    out[whole] = '.';
    std::memset(out + whole + 1, '0', sizeof(Chars));
    // All places before the point (whole == kPrecision == 16): nothing after it.
    putChars(digits.chars >> (8 * whole % kBits), out + whole + 1 + zeros);
    return out + (point >= length ? point : length + 1 + zeros);
  }
  // The exponent form: the first digit, a point unless it is the only one, the others.
  putChars(digits.chars, out);
  putChars(digits.chars >> 8, out + 2);
  out[1] = '.';
  out += length + (length > 1 ? 1 : 0);
  const int power = point - 1;
  const int magnitude = power >= 0 ? power : -power;  // at most 39 for these ranges
  out[0] = kLetter;
  out[1] = power >= 0 ? '+' : '-';
  std::memcpy(out + 2, &kDigitPairs[static_cast<std::size_t>(magnitude) * 2], 2);
  return out + 4;
}

// The text with its sign position: a blank before a text without a minus sign.
std::string withSignPosition(const char* begin, const char* end) {
  std::string text(*begin == '-' ? 0 : 1, ' ');
  text.append(begin, end);
  return text;
}

// For each exponent byte e (1..255), what its product takes, made by make(s_T, T, shift) from its
// scale factor and the shift of V: c - 24 (single) or c - 56 (double), where c = E + B_T is
// 26..29 or 58..61. One look-up gives it all.
template <typename Scale, typename Make>
constexpr std::array<Scale, 256> scalesByExponent(const ScaleChoice& choice, int mantissaBits,
                                                  Make make) {
  std::array<Scale, 256> scales{};
  for (int e = 1; e <= 255; ++e) {
    const int t = choice.t[e];
    const ScaleFactor factor = kScaleTable.factor[t - kMinScale];
    scales[e] = make(factor.s, t, e - 128 + factor.b - mantissaBits);
  }
  return scales;
}

// For a single: h, the top 24 bits of s_T, g, the 8 bits after them, T and the shift.
struct SingleScale {
  std::uint32_t h;
  std::uint8_t g;
  std::int8_t t;
  std::uint8_t shift;
};

constexpr std::array<SingleScale, 256> kSingleScales = scalesByExponent<SingleScale>(
    kSingleScale, 24, [](std::uint64_t s, int t, int shift) {
      return SingleScale{static_cast<std::uint32_t>(s >> 32), static_cast<std::uint8_t>(s >> 24),
                         static_cast<std::int8_t>(t), static_cast<std::uint8_t>(shift)};
    });

// For a double: the scale factor times 2^shift (below 2^61), the mask of the bits that V keeps
// below N, and T.
struct DoubleScale {
  std::uint64_t s;
  std::uint32_t fraction;
  std::int32_t t;
};

constexpr std::array<DoubleScale, 256> kDoubleScales = scalesByExponent<DoubleScale>(
    kDoubleScale, 56, [](std::uint64_t s, int t, int shift) {
      return DoubleScale{s << shift, 0xFFu & ~((1u << shift) - 1), t};
    });

inline ScaledDecimal singleScaled(const MbfNumber& number) {
  const std::uint64_t m = number.mantissa;
  const SingleScale scale = kSingleScales[number.exponent];
  // A 24 x 32-bit product of the mantissa and the top of the scale factor, in two parts: the
  // mantissa times the top 24 bits, kept to 32 bits with a sticky lowest bit, plus a correction
  // from the next 8 bits of the scale factor and the top 8 bits of the mantissa.
  const std::uint64_t r = m * scale.h;
  const std::uint64_t q = ((r >> 16) | ((r & 0xFFFF) != 0 ? 1 : 0)) + ((scale.g * (m >> 16)) >> 8);
  // V = Q * 2^shift has at most 38 bits here. Rounded to N = V / 256 with ties to even: adding
  // 127 and the lowest bit of N carries into N exactly when the 8 bits below it are more than
  // 128, or 128 with N odd.
  const std::uint64_t v = q << scale.shift;
  return {(v + 127 + ((v >> 8) & 1)) >> 8, scale.t};
}

// V = floor(m * s_T / 2^48) * 2^shift is up to 69 bits and never formed. With the factor
// shifted first, the product is m * s_T * 2^shift: its bits from 56 up are N = floor(V / 256)
// (both floors are at powers of two), and its bits 48 to 55 are V's lowest 8 bits once the
// shift lowest of them, which the floor at 2^48 clears in V, are masked off.
inline ScaledDecimal doubleScaled(const MbfNumber& number) {
  const DoubleScale scale = kDoubleScales[number.exponent];
  const Uint128 product = Uint128{number.mantissa} * scale.s;
  const auto n = static_cast<std::uint64_t>(product >> 56);
  const auto f = static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 48) & scale.fraction;
  // Up when f > 128, or f == 128 and n is odd.
  return {n + (f + (n & 1) > 128 ? 1 : 0), scale.t};
}


}  // namespace

ScaleFactor scaleFactor(int t) { return kScaleTable.factor[t - kMinScale]; }

MbfNumber decodeMbfSingle(const SingleBytes& bytes) {
  MbfNumber number;
  number.precision = Precision::Single;
  number.exponent = bytes[3];
  if (number.exponent == 0) return number;
  std::uint32_t bits;
  std::memcpy(&bits, bytes.data(), sizeof bits);
  number.negative = (bits & 0x800000u) != 0;
  number.mantissa = (bits & 0x7FFFFFu) | 0x800000u;
  return number;
}

MbfNumber decodeMbfDouble(const DoubleBytes& bytes) {
  MbfNumber number;
  number.precision = Precision::Double;
  number.exponent = bytes[7];
  if (number.exponent == 0) return number;
  std::uint64_t bits;
  std::memcpy(&bits, bytes.data(), sizeof bits);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 55;
  number.negative = (bits & kSign) != 0;
  number.mantissa = (bits & (kSign - 1)) | kSign;
  return number;
}


ScaledDecimal scaledDecimal(const MbfNumber& number) {
  return number.precision == Precision::Single ? singleScaled(number) : doubleScaled(number);
}

char* writeSingle(const std::uint8_t* bytes, char* out) {
  if (bytes[3] == 0) {
    *out = '0';
    return out + 1;
  }
  SingleBytes stored;
  std::memcpy(stored.data(), bytes, stored.size());
  const MbfNumber number = decodeMbfSingle(stored);
  const ScaledDecimal scaled = singleScaled(number);
  return writeFloat<7, 'E'>(
      number.negative, singleSignificand(static_cast<std::uint32_t>(scaled.digits), scaled.scale),
      out);
}

char* writeDouble(const std::uint8_t* bytes, char* out) {
  if (bytes[7] == 0) {
    *out = '0';
    return out + 1;
  }
  DoubleBytes stored;
  std::memcpy(stored.data(), bytes, stored.size());
  const MbfNumber number = decodeMbfDouble(stored);
  const ScaledDecimal scaled = doubleScaled(number);
  return writeFloat<16, 'D'>(number.negative, doubleSignificand(scaled.digits, scaled.scale),
                             out);
}

char* writeSingle(const SingleBytes& bytes, char* out) { return writeSingle(bytes.data(), out); }
char* writeDouble(const DoubleBytes& bytes, char* out) { return writeDouble(bytes.data(), out); }

// The six octal places (the first of them one bit), at least one shown: every place made into
// one byte of a word, shifted past the leading zeros, stored at once.
char* writeOctal(std::uint16_t value, char* out) {
  constexpr int kPlaces = 6;
  std::uint64_t chars = 0;
  for (int i = 0; i < kPlaces; ++i) {
    chars |= std::uint64_t{'0' + ((value >> (3 * (kPlaces - 1 - i))) & 7u)} << (8 * i);
  }
  const int count = std::max(1, (std::bit_width(value) + 2) / 3);
  chars >>= 8 * (kPlaces - count);
  std::memcpy(out, &chars, sizeof chars);
  return out + count;
}
// The four hexadecimal places as the bytes of a word, the highest place first, without a loop:
// the value's two bytes are moved to bytes 0 and 2 (the high one first), then the low nibble of
// each to the byte after it. A place above 9 is a letter, 7 characters further on: place + 6 has
// bit 4 set exactly for 10..15. No byte ever carries into the next.
char* writeHex(std::uint16_t value, char* out) {
  const std::uint32_t x = value;
  const std::uint32_t pairs = ((x >> 8) | (x << 16)) & 0x00FF00FFu;
  const std::uint32_t places = ((pairs >> 4) & 0x000F000Fu) | ((pairs & 0x000F000Fu) << 8);
  const std::uint32_t letters = ((places + 0x06060606u) >> 4) & 0x01010101u;
  const int count = std::max(1, (std::bit_width(value) + 3) / 4);
  const std::uint64_t chars = std::uint64_t{places + 0x30303030u + letters * 7} >> (8 * (4 - count));
  std::memcpy(out, &chars, sizeof chars);
  return out + count;
}

std::string integerText(std::int16_t value) {
  char buffer[kNumberRoom];
  return withSignPosition(buffer, writeInteger(value, buffer));
}

std::string singleText(const SingleBytes& bytes) {
  char buffer[kNumberRoom];
  return withSignPosition(buffer, writeSingle(bytes, buffer));
}

std::string doubleText(const DoubleBytes& bytes) {
  char buffer[kNumberRoom];
  return withSignPosition(buffer, writeDouble(bytes, buffer));
}

std::string unsignedText(std::uint16_t value) {
  char buffer[kNumberRoom];
  return std::string(buffer, writeUnsigned(value, buffer));
}

std::string octalText(std::uint16_t value) {
  char buffer[kNumberRoom];
  return std::string(buffer, writeOctal(value, buffer));
}

std::string hexText(std::uint16_t value) {
  char buffer[kNumberRoom];
  return std::string(buffer, writeHex(value, buffer));
}

std::string withoutLead(std::string_view text) { return std::string(text.substr(1)); }

}  // namespace dtk
