#include "decode/number_text.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace dtk {
namespace {

// An unbounded unsigned integer for checking results exactly, kept apart from the product code's
// own arithmetic: only multiplication, shifts, addition and comparison.
class Big {
 public:
  explicit Big(std::uint64_t value = 0) {
    while (value != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(value));
      value >>= 32;
    }
  }
  static Big powerOfTen(int exponent) {
    Big value(1);
    for (int i = 0; i < exponent; ++i) value.multiply(10);
    return value;
  }
  static Big powerOfTwo(int exponent) { return Big(1).shifted(exponent); }

  Big& multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t part = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(part);
      carry = part >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    trim();
    return *this;
  }
  Big times(const Big& other) const {
    Big result;
    result.limbs_.assign(limbs_.size() + other.limbs_.size(), 0);
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < other.limbs_.size(); ++j) {
        const std::uint64_t part =
            std::uint64_t{limbs_[i]} * other.limbs_[j] + result.limbs_[i + j] + carry;
        result.limbs_[i + j] = static_cast<std::uint32_t>(part);
        carry = part >> 32;
      }
      result.limbs_[i + other.limbs_.size()] = static_cast<std::uint32_t>(carry);
    }
    result.trim();
    return result;
  }
  Big shifted(int bits) const {
    Big result;
    result.limbs_.assign(bits / 32, 0);
    std::uint32_t carry = 0;
    const int within = bits % 32;
    for (auto limb : limbs_) {
      result.limbs_.push_back(within == 0 ? limb : (limb << within) | carry);
      carry = within == 0 ? 0 : limb >> (32 - within);
    }
    result.limbs_.push_back(carry);
    result.trim();
    return result;
  }
  Big plus(const Big& other) const {
    Big result;
    const std::size_t size = std::max(limbs_.size(), other.limbs_.size());
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint64_t part = std::uint64_t{limb(i)} + other.limb(i) + carry;
      result.limbs_.push_back(static_cast<std::uint32_t>(part));
      carry = part >> 32;
    }
    result.limbs_.push_back(static_cast<std::uint32_t>(carry));
    result.trim();
    return result;
  }
  friend bool operator<(const Big& a, const Big& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i];
    }
    return false;
  }
  friend bool operator<=(const Big& a, const Big& b) { return !(b < a); }
  friend bool operator==(const Big& a, const Big& b) { return a.limbs_ == b.limbs_; }

 private:
  std::uint32_t limb(std::size_t i) const { return i < limbs_.size() ? limbs_[i] : 0; }
  void trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;  // least significant first, no zero at the top
};

// |a - b| < bound, for exact integers.
bool closerThan(const Big& a, const Big& b, const Big& bound) {
  return a < b.plus(bound) && b < a.plus(bound);
}

std::string hexBytes(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X ", bytes[i]);
    text += part;
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Texts of stored values.

struct SingleCase {
  SingleBytes bytes;
  const char* text;
};

TEST(NumberText, SingleTexts) {
  const SingleCase cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, " 1"},
      {{0x00, 0x00, 0x00, 0x80}, " .5"},
      {{0x00, 0x00, 0xA0, 0x82}, "-2.5"},
      {{0x00, 0x00, 0x48, 0x87}, " 100"},
      {{0x38, 0xB4, 0x16, 0x95}, " 1234567"},
      {{0x4E, 0x61, 0x3C, 0x98}, " 1.234568E+07"},
      {{0x80, 0x96, 0x18, 0x98}, " 1E+07"},
      {{0xCD, 0xCC, 0x4C, 0x7D}, " .1"},
      {{0x95, 0xBF, 0x56, 0x69}, " .0000001"},
      {{0xB0, 0x0F, 0x21, 0x6A}, " 1.5E-07"},
      {{0x33, 0x45, 0x4A, 0x7A}, " .0123456"},
      {{0x7E, 0x45, 0x4A, 0x7A}, " 1.234567E-02"},
      {{0xAB, 0xAA, 0x2A, 0x80}, " .6666667"},
      {{0x4A, 0xCA, 0x04, 0x83}, " 4.149694"},
      {{0x62, 0x90, 0x02, 0x3B}, " 8.64E-22"},
      {{0xFF, 0xFF, 0x7F, 0xFF}, " 1.701412E+38"},
      {{0x00, 0x00, 0x00, 0x01}, " 2.938736E-39"},
      {{0x00, 0x00, 0x00, 0x00}, " 0"},
      {{0x12, 0x34, 0x80, 0x00}, " 0"},
      {{0x00, 0x40, 0x1C, 0x90}, " 40000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "-1.701412E+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexBytes(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(singleText(c.bytes), c.text);
  }
}

struct DoubleCase {
  DoubleBytes bytes;
  const char* text;
};

TEST(NumberText, DoubleTexts) {
  const DoubleCase cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, " 1"},
      {{0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, " .1"},
      {{0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x2A, 0x80}, " .6666666666666667"},
      {{0xE1, 0x4D, 0xC4, 0xBE, 0x94, 0x95, 0x66, 0x4B}, " .0000000000000001"},
      {{0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48}, " 1D-17"},
      {{0xFC, 0xFF, 0x03, 0xBF, 0xC9, 0x1B, 0x0E, 0xB6}, " 9999999999999999"},
      {{0x00, 0x00, 0xA0, 0x31, 0xA9, 0x5F, 0x63, 0xB2}, " 1000000000000000"},
      {{0x00, 0x00, 0x04, 0xBF, 0xC9, 0x1B, 0x0E, 0xB6}, " 1D+16"},
      {{0x1C, 0x2E, 0xAD, 0x75, 0x51, 0x71, 0x2F, 0xB6}, " 1.234567890123457D+16"},
      {{0x00, 0x00, 0x00, 0x00, 0x39, 0xB4, 0x16, 0x95}, " 1234567.125"},
      {{0xBE, 0x68, 0x21, 0xA2, 0xDA, 0x0F, 0x49, 0x82}, " 3.141592653589793"},
      {{0x21, 0x18, 0x2A, 0x4B, 0xBA, 0xAC, 0x54, 0xC9}, " 7.846312173581564D+21"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF}, " 1.701411834604692D+38"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, " 2.938735877055719D-39"},
      {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x00}, " 0"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x82}, "-2.5"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1.701411834604692D+38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexBytes(c.bytes.data(), c.bytes.size()));
    EXPECT_EQ(doubleText(c.bytes), c.text);
  }
}

TEST(NumberText, SixteenBitTexts) {
  struct Case {
    std::uint16_t bits;
    const char* integer;
    const char* unsignedDigits;
    const char* octal;
    const char* hex;
  };
  const Case cases[] = {
      {0x0000, " 0", "0", "0", "0"},
      {0x0008, " 8", "8", "10", "8"},
      {0x00FF, " 255", "255", "377", "FF"},
      {0x7FFF, " 32767", "32767", "77777", "7FFF"},
      {0x8000, "-32768", "32768", "100000", "8000"},
      {0xFFFF, "-1", "65535", "177777", "FFFF"},
      {0x0ABC, " 2748", "2748", "5274", "ABC"},
      {0xFFFB, "-5", "65531", "177773", "FFFB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(integerText(static_cast<std::int16_t>(c.bits)), c.integer);
    EXPECT_EQ(unsignedText(c.bits), c.unsignedDigits);
    EXPECT_EQ(octalText(c.bits), c.octal);
    EXPECT_EQ(hexText(c.bits), c.hex);
  }
}

// The integer texts are made by word arithmetic without a loop over the digits: every 16-bit
// value is checked against the standard library's own conversion.
TEST(NumberText, EverySixteenBitValueMatchesTheLibrary) {
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    const auto value = static_cast<std::uint16_t>(v);
    char expected[8];
    std::string upper(expected, std::to_chars(expected, expected + sizeof expected, v, 16).ptr);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(unsignedText(value), std::to_string(v)) << v;
    ASSERT_EQ(hexText(value), upper) << v;
    ASSERT_EQ(octalText(value),
              std::string(expected, std::to_chars(expected, expected + sizeof expected, v, 8).ptr))
        << v;
    const auto signedValue = static_cast<std::int16_t>(value);
    ASSERT_EQ(integerText(signedValue),
              (signedValue < 0 ? "" : " ") + std::to_string(signedValue))
        << v;
  }
}

TEST(NumberText, IntegerTextMatchesSingleTextOfSameValue) {
  // An exactly stored integer gives the same text either way: 16 bits never need six digits.
  for (int value = -32768; value <= 32767; value += 7) {
    SCOPED_TRACE(value);
    SingleBytes bytes{};
    if (value != 0) {
      std::uint32_t magnitude = static_cast<std::uint32_t>(value < 0 ? -value : value);
      int exponent = 128;
      while ((magnitude >> 23) == 0) {
        magnitude <<= 1;
        --exponent;
      }
      exponent += 24;
      bytes = {static_cast<std::uint8_t>(magnitude), static_cast<std::uint8_t>(magnitude >> 8),
               static_cast<std::uint8_t>(((magnitude >> 16) & 0x7F) | (value < 0 ? 0x80 : 0)),
               static_cast<std::uint8_t>(exponent)};
    }
    EXPECT_EQ(singleText(bytes), integerText(static_cast<std::int16_t>(value)));
  }
}

TEST(NumberText, WithoutLeadDropsFirstCharacter) {
  EXPECT_EQ(withoutLead(" 100"), "100");
  EXPECT_EQ(withoutLead("-5"), "5");
  EXPECT_EQ(withoutLead(" "), "");
}

// The texts that embedded constants show: the number without its sign position.
TEST(NumberText, ConstantTexts) {
  EXPECT_EQ(withoutLead(singleText({0x00, 0x00, 0x00, 0x81})) + "!", "1!");
  EXPECT_EQ(withoutLead(singleText({0xCD, 0xCC, 0x4C, 0x7D})) + "!", ".1!");
  EXPECT_EQ(withoutLead(singleText({0x80, 0x96, 0x18, 0x98})) + "!", "1E+07!");
  EXPECT_EQ(withoutLead(singleText({0x4A, 0xCA, 0x04, 0x83})) + "!", "4.149694!");
  EXPECT_EQ(withoutLead(singleText({0x00, 0x40, 0x1C, 0x90})) + "!", "40000!");
  EXPECT_EQ(withoutLead(doubleText({0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D})) + "#", ".1#");
  EXPECT_EQ(withoutLead(doubleText({0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48})) + "#",
            "1D-17#");
  // A single cut off before its exponent byte reads the missing bytes as zeros.
  EXPECT_EQ(withoutLead(singleText({0x00, 0x00, 0x00, 0x00})) + "!", "0!");
  EXPECT_EQ(withoutLead(integerText(10)), "10");
  EXPECT_EQ(withoutLead(integerText(255)), "255");
  EXPECT_EQ(withoutLead(integerText(256)), "256");
  EXPECT_EQ(withoutLead(integerText(32767)), "32767");
  for (int digit = 0; digit <= 9; ++digit) {
    EXPECT_EQ(withoutLead(integerText(static_cast<std::int16_t>(digit))), std::to_string(digit));
  }
  EXPECT_EQ("&O" + octalText(8), "&O10");
  EXPECT_EQ("&O" + octalText(0xFFFF), "&O177777");
  EXPECT_EQ("&H" + hexText(0), "&H0");
  EXPECT_EQ("&H" + hexText(0x8000), "&H8000");
  EXPECT_EQ("&H" + hexText(0x000F), "&HF");
  EXPECT_EQ(unsignedText(10), "10");
  EXPECT_EQ(unsignedText(256), "256");
  EXPECT_EQ(unsignedText(40000), "40000");
  EXPECT_EQ(unsignedText(65535), "65535");
}

// ---------------------------------------------------------------------------------------------
// The two roundings.

// Step one rounds the scaled value to N with ties to even; the byte patterns below land exactly
// on a tie (the 8 bits below N are 128). Rounding ties up, or dropping them, would change the
// text.
TEST(NumberText, ScaledValueTiesRoundToEven) {
  // N = 73104704 + 1/2 stays even: the cut then drops a 4. Rounding up would give 7.310471E-09.
  EXPECT_EQ(scaledDecimal(decodeMbfSingle({0x94, 0x2F, 0x7B, 0x65})).digits, 73104704u);
  EXPECT_EQ(singleText({0x94, 0x2F, 0x7B, 0x65}), " 7.31047E-09");
  // N = 121664849 + 1/2 goes up to ...50, whose first dropped digit 5 then rounds up.
  EXPECT_EQ(scaledDecimal(decodeMbfSingle({0xF3, 0x77, 0x1F, 0x77})).digits, 121664850u);
  EXPECT_EQ(singleText({0xF3, 0x77, 0x1F, 0x77}), " 1.216649E-03");
  // The same for doubles.
  const DoubleBytes even = {0x5A, 0xBD, 0x54, 0xE2, 0xC2, 0x70, 0x06, 0x70};
  EXPECT_EQ(scaledDecimal(decodeMbfDouble(even)).digits, 80132766780530114u);
  EXPECT_EQ(doubleText(even), " 8.013276678053011D-06");
  const DoubleBytes odd = {0x8B, 0xE7, 0x78, 0x87, 0x70, 0x51, 0x39, 0xC1};
  EXPECT_EQ(scaledDecimal(decodeMbfDouble(odd)).digits, 267071561945631350u);
  EXPECT_EQ(doubleText(odd), " 2.670715619456314D+19");
}

// In the single-precision product, R = m * h keeps a sticky lowest bit when bits below 2^16 are
// lost; without it these two would end in 4 instead of 5 and their last shown digit would drop.
TEST(NumberText, SingleProductKeepsStickyBit) {
  EXPECT_EQ(scaledDecimal(decodeMbfSingle({0x8F, 0x39, 0x31, 0xED})).digits, 44931835u);
  EXPECT_EQ(singleText({0x8F, 0x39, 0x31, 0xED}), " 4.493184E+32");
  EXPECT_EQ(scaledDecimal(decodeMbfSingle({0xD6, 0xFD, 0x19, 0x31})).digits, 99514705u);
  EXPECT_EQ(singleText({0xD6, 0xFD, 0x19, 0x31}), " 9.951471E-25");
}

// The cut looks at the first dropped digit only, and a carry out of seven (or sixteen) nines
// leaves the single digit 1 one place higher.
TEST(NumberText, CutCarriesOutOfAllNines) {
  EXPECT_EQ(scaledDecimal(decodeMbfSingle({0x08, 0xE5, 0x3C, 0x3E})).digits, 99999997u);
  EXPECT_EQ(singleText({0x08, 0xE5, 0x3C, 0x3E}), " 1E-20");
  EXPECT_EQ(singleText({0xAC, 0xC5, 0x27, 0x70}), " .00001");
  EXPECT_EQ(doubleText({0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}), " .1");
  EXPECT_EQ(doubleText({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x79, 0x8A}), " 1000");
  EXPECT_EQ(doubleText({0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x96, 0x18, 0x98}), " 10000000");
  EXPECT_EQ(doubleText({0x1A, 0x11, 0x92, 0x64, 0x08, 0xE5, 0x3C, 0x3E}), " 1D-20");
  EXPECT_EQ(doubleText({0x00, 0x62, 0xAC, 0xC5, 0xEB, 0x78, 0x2D, 0xC3}), " 1D+20");
}

// The first dropped digit exactly 5 rounds up, 4 down, whether the scaled integer has 8 or 9
// digits (single) or 17, 18 or 19 (double), that is one, two or three dropped digits.
TEST(NumberText, CutRoundsUpFromHalfAUnitAtEveryLength) {
  struct Case {
    std::array<std::uint8_t, 8> bytes;  // a single in the first four
    bool isDouble;
    std::uint64_t digits;
    const char* text;
  };
  const Case cases[] = {
      {{0x06, 0x00, 0x00, 0x82}, false, 20000014u, " 2.000001"},
      {{0x45, 0x00, 0x00, 0x82}, false, 20000165u, " 2.000017"},
      {{0xB8, 0x03, 0x00, 0x81}, false, 100011349u, " 1.000113"},
      {{0x15, 0x00, 0x00, 0x81}, false, 100000250u, " 1.000003"},
      {{0xF4, 0xA2, 0xB5, 0x33, 0x0E, 0x34, 0x88, 0x84}, true, 85127088565733944u,
       "-8.512708856573394"},
      {{0x7F, 0xA7, 0xE2, 0x56, 0x71, 0x4F, 0x8C, 0x84}, true, 87693951982459735u,
       "-8.769395198245974"},
      {{0x5B, 0x3E, 0x52, 0x68, 0xB7, 0xBB, 0x67, 0x84}, true, 144833292079018949u,
       " 14.48332920790189"},
      {{0x6D, 0xBF, 0x6B, 0x38, 0xD1, 0x6B, 0x1C, 0x88}, true, 156421161199861150u,
       " 156.4211611998612"},
      {{0x76, 0x7F, 0xFB, 0x4B, 0xF2, 0xDD, 0xD3, 0x87}, true, 1059334892029289499u,
       "-105.9334892029289"},
      {{0x3D, 0xCB, 0x21, 0x44, 0x80, 0xFE, 0x79, 0x87}, true, 1249970723429920500u,
       " 124.9970723429921"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.isDouble) {
      const DoubleBytes bytes = c.bytes;
      EXPECT_EQ(scaledDecimal(decodeMbfDouble(bytes)).digits, c.digits);
      EXPECT_EQ(doubleText(bytes), c.text);
    } else {
      const SingleBytes bytes = {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]};
      EXPECT_EQ(scaledDecimal(decodeMbfSingle(bytes)).digits, c.digits);
      EXPECT_EQ(singleText(bytes), c.text);
    }
  }
}

TEST(NumberText, ScaledIntegersOfKnownValues) {
  struct Case {
    MbfNumber number;
    std::uint64_t digits;
    int scale;
  };
  const Case cases[] = {
      {decodeMbfSingle({0x4A, 0xCA, 0x04, 0x83}), 41496935u, 7},
      {decodeMbfSingle({0x62, 0x90, 0x02, 0x3B}), 86400004u, 29},
      {decodeMbfDouble({0x21, 0x18, 0x2A, 0x4B, 0xBA, 0xAC, 0x54, 0xC9}), 784631217358156449u, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digits);
    const ScaledDecimal scaled = scaledDecimal(c.number);
    EXPECT_EQ(scaled.digits, c.digits);
    EXPECT_EQ(scaled.scale, c.scale);
  }
}

// ---------------------------------------------------------------------------------------------
// Decoding.

TEST(NumberText, DecodesSingleLayout) {
  const MbfNumber number = decodeMbfSingle({0x12, 0x34, 0xD6, 0x85});
  EXPECT_TRUE(number.negative);
  EXPECT_EQ(number.exponent, 0x85);
  EXPECT_EQ(number.mantissa, 0xD63412u);
  EXPECT_EQ(number.precision, Precision::Single);
  EXPECT_EQ(decodeMbfSingle({0x12, 0x34, 0x56, 0x85}).mantissa, 0xD63412u);
  EXPECT_FALSE(decodeMbfSingle({0x12, 0x34, 0x56, 0x85}).negative);
}

TEST(NumberText, DecodesDoubleLayout) {
  const MbfNumber number = decodeMbfDouble({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x87, 0x90});
  EXPECT_TRUE(number.negative);
  EXPECT_EQ(number.exponent, 0x90);
  EXPECT_EQ(number.mantissa, 0x87060504030201u);
  EXPECT_EQ(number.precision, Precision::Double);
  EXPECT_EQ(decodeMbfDouble({0, 0, 0, 0, 0, 0, 0x7F, 1}).mantissa, 0xFF000000000000u);
}

TEST(NumberText, ExponentZeroDecodesAsZero) {
  const MbfNumber single = decodeMbfSingle({0xFF, 0xFF, 0xFF, 0x00});
  EXPECT_EQ(single.exponent, 0);
  EXPECT_FALSE(single.negative);
  const MbfNumber number = decodeMbfDouble({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
  EXPECT_EQ(number.exponent, 0);
  EXPECT_FALSE(number.negative);
  EXPECT_EQ(number.precision, Precision::Double);
}

// ---------------------------------------------------------------------------------------------
// Scale factors.

TEST(NumberText, ScaleFactorExamples) {
  EXPECT_EQ(scaleFactor(0).s, std::uint64_t{1} << 55);
  EXPECT_EQ(scaleFactor(0).b, 1);
  EXPECT_EQ(scaleFactor(1).s, std::uint64_t{10} << 52);
  EXPECT_EQ(scaleFactor(1).b, 4);
  EXPECT_EQ(scaleFactor(8).s, std::uint64_t{100000000} << 29);
  EXPECT_EQ(scaleFactor(8).b, 27);
  EXPECT_EQ(scaleFactor(-1).s, 57646075230342349u);
  EXPECT_EQ(scaleFactor(-1).b, -3);
}

// Checks every factor against its defining inequalities, multiplied out to exact integers:
// 2^(B-1) <= 10^T < 2^B, and |s - 10^T * 2^(56-B)| < 1/2 (strict, so no factor is a tie).
TEST(NumberText, EveryScaleFactorFollowsItsRule) {
  for (int t = kMinScale; t <= kMaxScale; ++t) {
    SCOPED_TRACE(t);
    const ScaleFactor factor = scaleFactor(t);
    EXPECT_LE(std::uint64_t{1} << 55, factor.s);
    EXPECT_LT(factor.s, std::uint64_t{1} << 56);

    // Write 10^T = ten / tenBelow and 2^(56-B) = two / twoBelow with integers.
    const Big ten = Big::powerOfTen(std::max(t, 0));
    const Big tenBelow = Big::powerOfTen(std::max(-t, 0));
    const int a = 56 - factor.b;
    const Big two = Big::powerOfTwo(std::max(a, 0));
    const Big twoBelow = Big::powerOfTwo(std::max(-a, 0));

    // 2^(B-1) <= ten / tenBelow < 2^B, with 2^(B-1) = 2^55 / 2^(56-B).
    const Big top = Big::powerOfTwo(55).times(twoBelow);  // 2^(B-1) * two
    EXPECT_TRUE(top.times(tenBelow) <= ten.times(two));
    EXPECT_TRUE(ten.times(two) < top.times(tenBelow).shifted(1));

    // |s - ten * two / (tenBelow * twoBelow)| < 1/2, times 2 * tenBelow * twoBelow.
    const Big denominator = tenBelow.times(twoBelow);
    const Big scaledS = Big(factor.s).times(denominator).shifted(1);
    const Big exact = ten.times(two).shifted(1);
    EXPECT_TRUE(closerThan(scaledS, exact, denominator));
    // Exact for T = 0..24 only.
    EXPECT_EQ(scaledS == exact, t >= 0 && t <= 24);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties over the whole exponent range.

// A text taken apart: its significant digits, the power of ten of the last one, and its form.
struct ParsedText {
  bool negative = false;
  std::string digits;
  int x = 0;
  bool exponentForm = false;
  bool wellFormed = false;
};

ParsedText parseText(const std::string& text, char letter) {
  ParsedText parsed;
  if (text.empty() || (text[0] != ' ' && text[0] != '-')) return parsed;
  parsed.negative = text[0] == '-';
  const std::size_t letterAt = text.find(letter);
  const std::string body =
      text.substr(1, letterAt == std::string::npos ? std::string::npos : letterAt - 1);
  int afterPoint = 0;
  bool point = false;
  for (char c : body) {
    if (c == '.') {
      if (point) return parsed;
      point = true;
    } else if (c >= '0' && c <= '9') {
      parsed.digits += c;
      if (point) ++afterPoint;
    } else {
      return parsed;
    }
  }
  if (parsed.digits.empty() || (point && afterPoint == 0)) return parsed;
  parsed.x = -afterPoint;
  if (letterAt != std::string::npos) {
    parsed.exponentForm = true;
    const std::string exponent = text.substr(letterAt + 1);
    if (exponent.size() != 3 || (exponent[0] != '+' && exponent[0] != '-')) return parsed;
    if (exponent[1] < '0' || exponent[1] > '9' || exponent[2] < '0' || exponent[2] > '9') {
      return parsed;
    }
    // Exponent form: one digit in front of the point, then the others.
    if (body.size() > 1 && body[1] != '.') return parsed;
    if (body[0] == '0') return parsed;
    const int power = (exponent[1] - '0') * 10 + (exponent[2] - '0');
    parsed.x += exponent[0] == '-' ? -power : power;
  } else {
    // Fixed form: no zero in front of the point.
    if (body[0] == '0' && body != "0") return parsed;
  }
  // Leading zeros (after the point) and trailing zeros (of a whole number) are not significant.
  const std::size_t first = parsed.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    parsed.digits = "0";
  } else {
    parsed.digits.erase(0, first);
    while (parsed.digits.size() > 1 && parsed.digits.back() == '0') {
      parsed.digits.pop_back();
      ++parsed.x;
    }
  }
  parsed.wellFormed = true;
  return parsed;
}

// Checks one nonzero value's text: form, length, digits, the choice of form, and that it is the
// value to within half a unit of its last shown digit, plus slackPerThousand thousandths of a
// unit for the scaled integer's own error (about 1/100 of a unit at worst).
void checkText(const std::string& text, bool negative, std::uint64_t mantissa, int binaryExponent,
               int precision, char letter, std::size_t longest, int slackPerThousand) {
  SCOPED_TRACE(text);
  ASSERT_LE(text.size(), longest);
  const ParsedText parsed = parseText(text, letter);
  ASSERT_TRUE(parsed.wellFormed);
  EXPECT_EQ(parsed.negative, negative);
  const int n = static_cast<int>(parsed.digits.size());
  ASSERT_LE(n, precision);
  const int p = parsed.x + n;
  const bool fixedFits = parsed.x >= -precision && p <= precision;
  EXPECT_EQ(parsed.exponentForm, !fixedFits);

  // value = mantissa * 2^binaryExponent and shown = digits * 10^x, both times
  // 10^max(-x, 0) * 2^max(-binaryExponent, 0) to make them integers. The value's first significant
  // digit is worth at most the value, so half a unit of the P-th digit is at most
  // value * 10^(1-P) / 2: require |shown - value| * 10^(P-1) * 1000 <= value * (500 + slack).
  Big digits;
  for (char c : parsed.digits) {
    digits = digits.multiply(10).plus(Big(static_cast<unsigned>(c - '0')));
  }
  const Big shown = digits.times(Big::powerOfTen(std::max(parsed.x, 0)))
                        .times(Big::powerOfTwo(std::max(-binaryExponent, 0)));
  const Big value = Big(mantissa)
                        .times(Big::powerOfTwo(std::max(binaryExponent, 0)))
                        .times(Big::powerOfTen(std::max(-parsed.x, 0)));
  const Big scale = Big::powerOfTen(precision - 1).times(Big(1000));
  const Big bound = value.times(Big(500 + static_cast<unsigned>(slackPerThousand)));
  EXPECT_TRUE(closerThan(shown.times(scale), value.times(scale), bound.plus(Big(1))));
}

std::uint64_t nextRandom(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 11;
}

TEST(NumberText, SinglePropertiesOverAllExponents) {
  std::uint64_t state = 1;
  for (int e = 1; e <= 255; ++e) {
    SCOPED_TRACE(e);
    std::vector<std::uint32_t> mantissaBits = {0, 0x7FFFFF, 0x400000, 0x000001};
    for (int i = 0; i < 60; ++i) mantissaBits.push_back(nextRandom(state) & 0x7FFFFF);
    for (std::uint32_t bits : mantissaBits) {
      const bool negative = (bits & 1) != 0;
      const SingleBytes bytes = {static_cast<std::uint8_t>(bits),
                                 static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>((bits >> 16) | (negative ? 0x80 : 0)),
                                 static_cast<std::uint8_t>(e)};
      const MbfNumber number = decodeMbfSingle(bytes);
      const ScaledDecimal scaled = scaledDecimal(number);
      EXPECT_LE(std::uint64_t{1} << 24, scaled.digits);
      EXPECT_LT(scaled.digits, std::uint64_t{1} << 29);
      EXPECT_GE(scaled.scale, -30);
      EXPECT_LE(scaled.scale, 46);
      checkText(singleText(bytes), negative, number.mantissa, e - 152, 7, 'E', 13, 25);
    }
  }
}

TEST(NumberText, DoublePropertiesOverAllExponents) {
  std::uint64_t state = 2;
  for (int e = 1; e <= 255; ++e) {
    SCOPED_TRACE(e);
    std::vector<std::uint64_t> mantissaBits = {0, (std::uint64_t{1} << 55) - 1,
                                               std::uint64_t{1} << 54, 1};
    for (int i = 0; i < 60; ++i) {
      mantissaBits.push_back(nextRandom(state) & ((std::uint64_t{1} << 55) - 1));
    }
    for (std::uint64_t bits : mantissaBits) {
      const bool negative = (bits & 1) != 0;
      DoubleBytes bytes;
      for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
      bytes[6] = static_cast<std::uint8_t>((bits >> 48) | (negative ? 0x80 : 0));
      bytes[7] = static_cast<std::uint8_t>(e);
      const MbfNumber number = decodeMbfDouble(bytes);
      const ScaledDecimal scaled = scaledDecimal(number);
      EXPECT_LE(std::uint64_t{1} << 56, scaled.digits);
      EXPECT_LT(scaled.digits, std::uint64_t{1} << 61);
      EXPECT_GE(scaled.scale, -21);
      EXPECT_LE(scaled.scale, 56);
      checkText(doubleText(bytes), negative, number.mantissa, e - 184, 16, 'D', 22, 25);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The texts against the rules written out a second time, plainly: the scaled integer from the
// products as the rules state them, its digits as a string, the cut and the layout on that
// string. The fast texts work on words of digit characters with shifts and masks; every
// byte of theirs must be the same, for every exponent and all kinds of mantissas.

__extension__ typedef unsigned __int128 Wide;

std::string plainFloatText(bool isDouble, const std::array<std::uint8_t, 8>& stored) {
  const int size = isDouble ? 8 : 4;
  const int e = stored[size - 1];
  if (e == 0) return " 0";
  const bool negative = (stored[size - 2] & 0x80) != 0;
  std::uint64_t m = 0;
  for (int i = size - 2; i >= 0; --i) m = m << 8 | stored[i];
  m = (m & ~(std::uint64_t{0x80} << (8 * (size - 2)))) | std::uint64_t{0x80} << (8 * (size - 2));
  const int k = isDouble ? 57 : 25;
  const int precision = isDouble ? 16 : 7;
  int t = kMinScale;
  while (e - 128 + scaleFactor(t).b < k + 1) ++t;
  const ScaleFactor factor = scaleFactor(t);
  const int c = e - 128 + factor.b;
  Wide v;
  if (isDouble) {
    v = (Wide{m} * factor.s >> 48) << (c - 56);
  } else {
    const std::uint64_t h = factor.s >> 32;
    const std::uint64_t g = (factor.s >> 24) % 256;
    const std::uint64_t r = m * h;
    std::uint64_t q = r >> 16;
    if (r % 65536 != 0) q |= 1;
    q += g * (m >> 16) >> 8;
    v = Wide{q} << (c - 24);
  }
  std::uint64_t n = static_cast<std::uint64_t>(v >> 8);
  const unsigned f = static_cast<unsigned>(v % 256);
  if (f > 128 || (f == 128 && n % 2 == 1)) ++n;

  std::string d = std::to_string(n);
  int x = -t;
  if (static_cast<int>(d.size()) > precision) {
    const bool up = d[static_cast<std::size_t>(precision)] >= '5';
    x += static_cast<int>(d.size()) - precision;
    d.resize(static_cast<std::size_t>(precision));
    if (up) {
      std::size_t i = d.size();
      while (i > 0 && d[i - 1] == '9') d[--i] = '0';
      if (i == 0) {
        d = "1";
        x += precision;
      } else {
        ++d[i - 1];
      }
    }
  }
  while (d.size() > 1 && d.back() == '0') {
    d.pop_back();
    ++x;
  }
  const int digits = static_cast<int>(d.size());
  const int p = x + digits;
  std::string text = negative ? "-" : " ";
  if (x >= -precision && p <= precision) {
    if (p <= 0) {
      text += "." + std::string(static_cast<std::size_t>(-p), '0') + d;
    } else if (p < digits) {
      text += d.substr(0, static_cast<std::size_t>(p)) + "." + d.substr(static_cast<std::size_t>(p));
    } else {
      text += d + std::string(static_cast<std::size_t>(p - digits), '0');
    }
    return text;
  }
  text += d.substr(0, 1);
  if (digits > 1) text += "." + d.substr(1);
  text += isDouble ? 'D' : 'E';
  text += p - 1 >= 0 ? '+' : '-';
  const int magnitude = std::abs(p - 1);
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}

// Mantissa bits of every kind for one exponent: none, all, runs of ones or zeros from the low
// end (values just below and just above a power of two, and the rounding of long runs of nines
// in decimal), and random ones.
std::vector<std::uint64_t> mantissaPatterns(int bits, std::uint64_t& state, int randomCount) {
  const std::uint64_t all = (std::uint64_t{1} << bits) - 1;
  std::vector<std::uint64_t> patterns = {0, all};
  for (int i = 1; i < bits; ++i) {
    patterns.push_back((std::uint64_t{1} << i) - 1);
    patterns.push_back(all & ~((std::uint64_t{1} << i) - 1));
    patterns.push_back(std::uint64_t{1} << i);
  }
  for (int i = 0; i < randomCount; ++i) patterns.push_back(nextRandom(state) & all);
  return patterns;
}

// Compares every exponent, both signs and the mantissas of mantissaPatterns; stops at the first
// text that differs.
void checkAgainstTheRules(bool isDouble, std::uint64_t seed) {
  const int size = isDouble ? 8 : 4;
  for (int e = 0; e <= 255; ++e) {
    for (std::uint64_t bits : mantissaPatterns(isDouble ? 55 : 23, seed, 400)) {
      for (std::uint64_t sign = 0; sign < 2; ++sign) {
        const std::uint64_t stored = bits | sign << (8 * size - 9) |
                                     std::uint64_t(e) << (8 * size - 8);
        std::array<std::uint8_t, 8> bytes{};
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(stored >> (8 * i));
        const std::string text =
            isDouble ? doubleText(bytes) : singleText({bytes[0], bytes[1], bytes[2], bytes[3]});
        const std::string plain = plainFloatText(isDouble, bytes);
        if (text != plain) {
          ADD_FAILURE() << hexBytes(bytes.data(), static_cast<std::size_t>(size)) << "gives \""
                        << text << "\", the rules \"" << plain << "\"";
          return;
        }
      }
    }
  }
}

TEST(NumberText, SingleTextsFollowTheRulesExactly) { checkAgainstTheRules(false, 3); }
TEST(NumberText, DoubleTextsFollowTheRulesExactly) { checkAgainstTheRules(true, 4); }

// The plain rules themselves give the texts of known values, or the comparisons above prove
// nothing.
TEST(NumberText, PlainRulesGiveKnownTexts) {
  EXPECT_EQ(plainFloatText(false, {0x4A, 0xCA, 0x04, 0x83}), " 4.149694");
  EXPECT_EQ(plainFloatText(false, {0x95, 0xBF, 0x56, 0x69}), " .0000001");
  EXPECT_EQ(plainFloatText(false, {0x08, 0xE5, 0x3C, 0x3E}), " 1E-20");
  EXPECT_EQ(plainFloatText(false, {0x94, 0x2F, 0x7B, 0x65}), " 7.31047E-09");
  EXPECT_EQ(plainFloatText(false, {0x8F, 0x39, 0x31, 0xED}), " 4.493184E+32");
  EXPECT_EQ(plainFloatText(false, {0x00, 0x00, 0xA0, 0x82}), "-2.5");
  EXPECT_EQ(plainFloatText(true, {0xFC, 0xFF, 0x03, 0xBF, 0xC9, 0x1B, 0x0E, 0xB6}),
            " 9999999999999999");
  EXPECT_EQ(plainFloatText(true, {0x21, 0x18, 0x2A, 0x4B, 0xBA, 0xAC, 0x54, 0xC9}),
            " 7.846312173581564D+21");
  EXPECT_EQ(plainFloatText(true, {0x00, 0x62, 0xAC, 0xC5, 0xEB, 0x78, 0x2D, 0xC3}), " 1D+20");
  EXPECT_EQ(plainFloatText(true, {0xE1, 0x4D, 0xC4, 0xBE, 0x94, 0x95, 0x66, 0x4B}),
            " .0000000000000001");
}

// The text checker itself must reject what is wrong, or the sweeps above prove nothing.
TEST(NumberText, TextCheckerRejectsWrongTexts) {
  EXPECT_FALSE(parseText("1", 'E').wellFormed);     // no sign position
  EXPECT_FALSE(parseText(" 0.5", 'E').wellFormed);  // zero in front of the point
  EXPECT_FALSE(parseText(" 1E+7", 'E').wellFormed);
  EXPECT_FALSE(parseText(" 12E+07", 'E').wellFormed);
  EXPECT_TRUE(parseText(" 1.5E-07", 'E').wellFormed);
  EXPECT_EQ(parseText(" 1.5E-07", 'E').x, -8);
  EXPECT_EQ(parseText(" 1000", 'E').digits, "1");
  EXPECT_EQ(parseText(" 1000", 'E').x, 3);
  // Wrong value, wrong form and too many digits fail.
  // 1 is 2^23 * 2^-23.
  EXPECT_NONFATAL_FAILURE(checkText(" 1.000001", false, 1u << 23, -23, 7, 'E', 13, 25), "");
  EXPECT_NONFATAL_FAILURE(checkText(" 1E+00", false, 1u << 23, -23, 7, 'E', 13, 25), "");
  EXPECT_NONFATAL_FAILURE(checkText("-1", false, 1u << 23, -23, 7, 'E', 13, 25), "");
  EXPECT_FATAL_FAILURE(checkText(" 1.0000001", false, 1u << 23, -23, 7, 'E', 13, 25), "");
  EXPECT_FATAL_FAILURE(checkText(" 1.000000000000001", false, 1u << 23, -23, 7, 'E', 13, 25), "");
  checkText(" 1", false, 1u << 23, -23, 7, 'E', 13, 25);
  checkText(" 1.000001", false, (1u << 23) + 8, -23, 7, 'E', 13, 25);
}

}  // namespace
}  // namespace dtk
