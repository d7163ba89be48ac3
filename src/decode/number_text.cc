#include "decode/number_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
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
// Decimal digits.

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t p = 1;
  for (auto& entry : powers) {
    entry = p;
    p *= 10;
  }
  return powers;
}();

int digitCount(std::uint64_t value) {
  int count = 1;
  while (count < 20 && value >= kPowersOfTen[count]) ++count;
  return count;
}

// Writes the decimal digits of value ending just before end; returns where they start.
char* writeDigitsBackwards(std::uint64_t value, char* end) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

// Text of a floating value from its rounded scaled integer: n approximates the magnitude times
// 10^t, and precision is the number of significant digits shown.
std::string floatText(bool negative, std::uint64_t n, int t, int precision, char letter) {
  int x = -t;
  // Cut to the precision by the first dropped digit alone.
  const int count = digitCount(n);
  if (count > precision) {
    const std::uint64_t withFirstDropped = n / kPowersOfTen[count - precision - 1];
    const unsigned firstDropped = static_cast<unsigned>(withFirstDropped % 10);
    n = withFirstDropped / 10;
    x += count - precision;
    if (firstDropped >= 5) {
      ++n;
      if (n == kPowersOfTen[precision]) {
        n = 1;
        x += precision;
      }
    }
  }
  while (n % 10 == 0) {  // n is never zero here
    n /= 10;
    ++x;
  }

  std::array<char, 20> digitBuffer;
  char* const digitsEnd = digitBuffer.data() + digitBuffer.size();
  const char* const digits = writeDigitsBackwards(n, digitsEnd);
  const int length = static_cast<int>(digitsEnd - digits);
  const int point = x + length;

  // The longest forms have 22 characters: sign, 16 digits, point and a 4-character exponent, or
  // sign, point and 16 places.
  std::array<char, 40> out;
  std::size_t used = 0;
  out[used++] = negative ? '-' : ' ';
  auto put = [&](char c) { out[used++] = c; };
  auto putDigits = [&](int from, int to) {
    for (int i = from; i < to; ++i) put(digits[i]);
  };
  if (x >= -precision && point <= precision) {
    if (point <= 0) {
      put('.');
      for (int i = 0; i < -point; ++i) put('0');
      putDigits(0, length);
    } else if (point < length) {
      putDigits(0, point);
      put('.');
      putDigits(point, length);
    } else {
      putDigits(0, length);
      for (int i = length; i < point; ++i) put('0');
    }
  } else {
    put(digits[0]);
    if (length > 1) {
      put('.');
      putDigits(1, length);
    }
    put(letter);
    const int power = point - 1;
    put(power >= 0 ? '+' : '-');
    const int magnitude = power >= 0 ? power : -power;  // at most 39 for these ranges
    put(static_cast<char>('0' + magnitude / 10));
    put(static_cast<char>('0' + magnitude % 10));
  }
  return std::string(out.data(), used);
}

// Rounds V = p * 2^shift to N = floor(V / 256), ties to even. shift (c - 24 or c - 56) is 2..5,
// so V itself is never formed: for a double it would need up to 69 bits.
std::uint64_t roundScaled(std::uint64_t p, int shift) {
  const int down = 8 - shift;
  std::uint64_t n = p >> down;
  const unsigned f = static_cast<unsigned>((p & ((std::uint64_t{1} << down) - 1)) << shift);
  if (f > 128 || (f == 128 && (n & 1) != 0)) ++n;
  return n;
}

}  // namespace

ScaleFactor scaleFactor(int t) { return kScaleTable.factor[t - kMinScale]; }

MbfNumber decodeMbfSingle(const SingleBytes& bytes) {
  MbfNumber number;
  number.precision = Precision::Single;
  number.exponent = bytes[3];
  if (number.exponent == 0) return number;
  number.negative = (bytes[2] & 0x80) != 0;
  number.mantissa = (std::uint64_t{1} << 23) | (std::uint64_t{bytes[2] & 0x7Fu} << 16) |
                    (std::uint64_t{bytes[1]} << 8) | bytes[0];
  return number;
}

MbfNumber decodeMbfDouble(const DoubleBytes& bytes) {
  MbfNumber number;
  number.precision = Precision::Double;
  number.exponent = bytes[7];
  if (number.exponent == 0) return number;
  number.negative = (bytes[6] & 0x80) != 0;
  std::uint64_t mantissa = (std::uint64_t{1} << 7) | (bytes[6] & 0x7Fu);
  for (int i = 5; i >= 0; --i) mantissa = (mantissa << 8) | bytes[i];
  number.mantissa = mantissa;
  return number;
}

std::string integerText(std::int16_t value) {
  const bool negative = value < 0;
  const int magnitude = negative ? -static_cast<int>(value) : value;
  std::array<char, 8> buffer;
  char* const end = buffer.data() + buffer.size();
  char* begin = writeDigitsBackwards(static_cast<std::uint64_t>(magnitude), end);
  *--begin = negative ? '-' : ' ';
  return std::string(begin, end);
}

ScaledDecimal scaledDecimal(const MbfNumber& number) {
  const std::uint64_t m = number.mantissa;
  if (number.precision == Precision::Single) {
    const int t = kSingleScale.t[number.exponent];
    const ScaleFactor scale = kScaleTable.factor[t - kMinScale];
    const int c = number.exponent - 128 + scale.b;  // 26..29

    // A 24 x 32-bit product of the mantissa and the top of the scale factor, in two parts: the
    // mantissa times the top 24 bits, kept to 32 bits with a sticky lowest bit, plus a correction
    // from the next 8 bits of the scale factor and the top 8 bits of the mantissa.
    const std::uint64_t h = scale.s >> 32;
    const std::uint64_t g = (scale.s >> 24) & 0xFF;
    const std::uint64_t r = m * h;
    std::uint64_t q = r >> 16;
    if ((r & 0xFFFF) != 0) q |= 1;
    q += (g * (m >> 16)) >> 8;
    return {roundScaled(q, c - 24), t};
  }
  const int t = kDoubleScale.t[number.exponent];
  const ScaleFactor scale = kScaleTable.factor[t - kMinScale];
  const int c = number.exponent - 128 + scale.b;  // 58..61
  const Uint128 product = Uint128{m} * scale.s;
  return {roundScaled(static_cast<std::uint64_t>(product >> 48), c - 56), t};
}

std::string singleText(const SingleBytes& bytes) {
  const MbfNumber number = decodeMbfSingle(bytes);
  if (number.exponent == 0) return " 0";
  const ScaledDecimal scaled = scaledDecimal(number);
  return floatText(number.negative, scaled.digits, scaled.scale, 7, 'E');
}

std::string doubleText(const DoubleBytes& bytes) {
  const MbfNumber number = decodeMbfDouble(bytes);
  if (number.exponent == 0) return " 0";
  const ScaledDecimal scaled = scaledDecimal(number);
  return floatText(number.negative, scaled.digits, scaled.scale, 16, 'D');
}

std::string unsignedText(std::uint16_t value) {
  std::array<char, 8> buffer;
  char* const end = buffer.data() + buffer.size();
  return std::string(writeDigitsBackwards(value, end), end);
}

std::string octalText(std::uint16_t value) {
  std::array<char, 8> buffer;
  char* const end = buffer.data() + buffer.size();
  char* begin = end;
  unsigned rest = value;
  do {
    *--begin = static_cast<char>('0' + (rest & 7));
    rest >>= 3;
  } while (rest != 0);
  return std::string(begin, end);
}

std::string hexText(std::uint16_t value) {
  static constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::array<char, 8> buffer;
  char* const end = buffer.data() + buffer.size();
  char* begin = end;
  unsigned rest = value;
  do {
    *--begin = kHexDigits[rest & 15];
    rest >>= 4;
  } while (rest != 0);
  return std::string(begin, end);
}

std::string withoutLead(std::string_view text) { return std::string(text.substr(1)); }

}  // namespace dtk
