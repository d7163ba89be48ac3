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
// Decimal digits, written two at a time from a table of the pairs 00..99.

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of value ending just before end; returns where they start.
char* writeDigitsBackwards(std::uint32_t value, char* end) {
  while (value >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[value % 100 * 2], 2);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[value * 2], 2);
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

// The 17 to 19 digits of a double's scaled integer are made eight at a time: the four pairs of
// each group are independent 32-bit steps instead of one long chain of 64-bit ones.
char* writeDigitsBackwards(std::uint64_t value, char* end) {
  constexpr std::uint32_t kEightDigits = 100000000;
  while (value >= kEightDigits) {
    const auto group = static_cast<std::uint32_t>(value % kEightDigits);
    value /= kEightDigits;
    end -= 8;
    std::memcpy(end, &kDigitPairs[group / 1000000 * 2], 2);
    std::memcpy(end + 2, &kDigitPairs[group / 10000 % 100 * 2], 2);
    std::memcpy(end + 4, &kDigitPairs[group / 100 % 100 * 2], 2);
    std::memcpy(end + 6, &kDigitPairs[group % 100 * 2], 2);
  }
  return writeDigitsBackwards(static_cast<std::uint32_t>(value), end);
}

// Digits are made backwards in the first half of a scratch buffer, so that copying out any part
// of them as a fixed 20 bytes never reads past it.
constexpr std::size_t kMaxDigits = 20;
using DigitBuffer = std::array<char, 2 * kMaxDigits>;

// Copies count <= kMaxDigits characters as a fixed 20 bytes: out has kNumberRoom bytes of room.
char* copyOut(const char* from, std::size_t count, char* out) {
  std::memcpy(out, from, kMaxDigits);
  return out + count;
}

// Zeros for the places between the point and the digits, at most 16, written as a fixed 16.
char* putZeros(std::size_t count, char* out) {
  std::memset(out, '0', 16);
  return out + count;
}

char* writeDigits(std::uint64_t value, char* out) {
  DigitBuffer buffer{};
  char* const end = buffer.data() + kMaxDigits;
  const char* const begin = writeDigitsBackwards(value, end);
  return copyOut(begin, static_cast<std::size_t>(end - begin), out);
}

// Writes a floating value from its rounded scaled integer: n approximates the magnitude times
// 10^t, and precision is the number of significant digits shown.
char* writeFloat(bool negative, std::uint64_t n, int t, int precision, char letter, char* out) {
  DigitBuffer buffer{};
  char* const digits = writeDigitsBackwards(n, buffer.data() + kMaxDigits);
  int length = static_cast<int>(buffer.data() + kMaxDigits - digits);
  int x = -t;
  // Cut to the precision by the first dropped digit alone. Rounding up on the digit string
  // carries through trailing nines; all nines become a 1 one place further up.
  if (length > precision) {
    x += length - precision;
    const bool up = digits[precision] >= '5';
    length = precision;
    if (up) {
      int i = precision - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        digits[0] = '1';
        length = 1;
        x += precision;
      }
    }
  }
  while (digits[length - 1] == '0') {  // the first digit is never zero
    --length;
    ++x;
  }
  const int point = x + length;
  const auto count = [](int c) { return static_cast<std::size_t>(c); };

  if (negative) *out++ = '-';
  if (x >= -precision && point <= precision) {
    if (point <= 0) {
      *out++ = '.';
      out = copyOut(digits, count(length), putZeros(count(-point), out));
    } else if (point < length) {
      out = copyOut(digits, count(point), out);
      *out++ = '.';
      out = copyOut(digits + point, count(length - point), out);
    } else {
      out = putZeros(count(point - length), copyOut(digits, count(length), out));
    }
    return out;
  }
  *out++ = digits[0];
  if (length > 1) {
    *out++ = '.';
    out = copyOut(digits + 1, count(length - 1), out);
  }
  *out++ = letter;
  const int power = point - 1;
  *out++ = power >= 0 ? '+' : '-';
  const int magnitude = power >= 0 ? power : -power;  // at most 39 for these ranges
  std::memcpy(out, &kDigitPairs[count(magnitude) * 2], 2);
  return out + 2;
}

// The text with its sign position: a blank before a text without a minus sign.
std::string withSignPosition(const char* begin, const char* end) {
  std::string text(*begin == '-' ? 0 : 1, ' ');
  text.append(begin, end);
  return text;
}

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The digits of value in base 2^bits (octal or hexadecimal), at least one.
char* writePowerOfTwoBase(std::uint16_t value, int bits, char* out) {
  const int count = std::max(1, (std::bit_width(value) + bits - 1) / bits);
  const unsigned mask = (1u << bits) - 1;
  unsigned rest = value;
  for (int i = count - 1; i >= 0; --i) {
    out[i] = kHexDigits[rest & mask];
    rest >>= bits;
  }
  return out + count;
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


char* writeInteger(std::int16_t value, char* out) {
  int magnitude = value;
  if (magnitude < 0) {
    *out++ = '-';
    magnitude = -magnitude;
  }
  return writeDigits(static_cast<std::uint64_t>(magnitude), out);
}

char* writeSingle(const SingleBytes& bytes, char* out) {
  const MbfNumber number = decodeMbfSingle(bytes);
  if (number.exponent == 0) {
    *out = '0';
    return out + 1;
  }
  const ScaledDecimal scaled = scaledDecimal(number);
  return writeFloat(number.negative, scaled.digits, scaled.scale, 7, 'E', out);
}

char* writeDouble(const DoubleBytes& bytes, char* out) {
  const MbfNumber number = decodeMbfDouble(bytes);
  if (number.exponent == 0) {
    *out = '0';
    return out + 1;
  }
  const ScaledDecimal scaled = scaledDecimal(number);
  return writeFloat(number.negative, scaled.digits, scaled.scale, 16, 'D', out);
}

static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");

char* writeUnsigned(std::uint16_t value, char* out) {
  // Every line number comes here: three digit pairs in one word (the first character in its
  // lowest byte), shifted past the leading zeros, without a branch. The word is built in a
  // register: written to memory in pieces and read back whole it would stall.
  const auto pair = [](unsigned twoDigits) {
    std::uint16_t chars;
    std::memcpy(&chars, &kDigitPairs[twoDigits * 2], 2);
    return std::uint64_t{chars};
  };
  const unsigned v = value;
  const std::uint64_t digits = pair(v / 10000) | pair(v / 100 % 100) << 16 | pair(v % 100) << 32;
  const unsigned count = 1u + (v >= 10) + (v >= 100) + (v >= 1000) + (v >= 10000);
  const std::uint64_t shown = digits >> (8 * (6 - count));
  std::memcpy(out, &shown, 8);
  return out + count;
}
char* writeOctal(std::uint16_t value, char* out) { return writePowerOfTwoBase(value, 3, out); }
char* writeHex(std::uint16_t value, char* out) { return writePowerOfTwoBase(value, 4, out); }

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
