#include "decode/constant_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_end.h"

namespace dtk {
namespace {

using Bytes = std::vector<std::uint8_t>;


struct Result {
  std::string text;
  bool fileError = false;
};

// Hands the code and the value bytes after it to writeConstant, with the line holding "X"
// already; the value bytes a file cut short lacks read as zeros.
Result run(const Bytes& bytes) {
  std::uint8_t value[kMaxConstantValueBytes] = {};
  std::copy(bytes.begin() + 1, bytes.end(), value);
  char line[64] = "X";
  char* end = line + 1;
  Result result;
  try {
    end = writeConstant(bytes[0], value, end);
  } catch (const RunEnded& ended) {
    result.fileError = ended.end == RunEnd::FileError;
  }
  EXPECT_EQ(line[0], 'X');
  EXPECT_LE(static_cast<std::size_t>(end - line - 1), kMaxConstantLength);
  result.text = std::string(line + 1, end);
  return result;
}

struct Case {
  Bytes bytes;
  const char* text;
};

TEST(ConstantDecoder, Values) {
  const Case cases[] = {
      {{0x0B, 0x08, 0x00}, "&O10"},
      {{0x0B, 0xFF, 0xFF}, "&O177777"},
      {{0x0C, 0x00, 0x00}, "&H0"},
      {{0x0C, 0x00, 0x80}, "&H8000"},
      {{0x0C, 0x0F, 0x00}, "&HF"},
      {{0x0E, 0x0A, 0x00}, "10"},
      {{0x0E, 0x00, 0x01}, "256"},
      {{0x0E, 0x40, 0x9C}, "40000"},
      {{0x0E, 0xFF, 0xFF}, "65535"},
      {{0x0F, 0x0A}, "10"},
      {{0x0F, 0xFF}, "255"},
      {{0x0F, 0x00}, "0"},
      {{0x11}, "0"},
      {{0x15}, "4"},
      {{0x1A}, "9"},
      {{0x1C, 0x00, 0x01}, "256"},
      {{0x1C, 0xFF, 0x7F}, "32767"},
      {{0x1C, 0x00, 0x00}, "0"},
      {{0x1D, 0x00, 0x00, 0x00, 0x81}, "1!"},
      {{0x1D, 0xCD, 0xCC, 0x4C, 0x7D}, ".1!"},
      {{0x1D, 0x80, 0x96, 0x18, 0x98}, "1E+07!"},
      {{0x1D, 0x4A, 0xCA, 0x04, 0x83}, "4.149694!"},
      {{0x1D, 0x00, 0x40, 0x1C, 0x90}, "40000!"},
      {{0x1D, 0x12, 0x34, 0x56, 0x00}, "0!"},
      {{0x1F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, ".1#"},
      {{0x1E, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D}, ".1#"},
      {{0x1F, 0xB4, 0xA4, 0x36, 0x32, 0xAA, 0x77, 0x38, 0x48}, "1D-17#"},
      {{0x1F, 0, 0, 0, 0, 0, 0, 0, 0x81}, "1#"},
      // A negative stored value keeps its sign.
      {{0x1C, 0xFF, 0xFF}, "-1"},
      {{0x1C, 0x00, 0x80}, "-32768"},
      {{0x1D, 0x00, 0x00, 0x80, 0x81}, "-1!"},
      {{0x1E, 0, 0, 0, 0, 0, 0, 0x80, 0x81}, "-1#"},
      // With a zero exponent the sign bit does not count.
      {{0x1D, 0x00, 0x00, 0x80, 0x00}, "0!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = run(c.bytes);
    EXPECT_FALSE(r.fileError);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(kConstantValueBytes[c.bytes[0]], c.bytes.size() - 1) << "wrong number of bytes taken";
  }
}

TEST(ConstantDecoder, CodesWithoutMeaningReadNothing) {
  for (std::uint8_t code : {0x0D, 0x10, 0x1B}) {
    SCOPED_TRACE(int{code});
    const Result r = run({code, 0x42});
    EXPECT_TRUE(r.fileError);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(kConstantValueBytes[code], 0);
  }
}

// Cut off by the end of the file: the missing bytes read as zeros.
TEST(ConstantDecoder, TruncatedConstantsReadZeros) {
  const Case cases[] = {
      {{0x1D, 0xCD, 0xCC, 0x4C}, "0!"},  // cut before the exponent
      {{0x1D}, "0!"},
      {{0x1E, 0xCD, 0xCC}, "0#"},
      {{0x1C, 0x2C}, "44"},
      {{0x0E}, "0"},
      {{0x0C, 0x34}, "&H34"},
      {{0x0B}, "&O0"},
      {{0x0F}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result r = run(c.bytes);
    EXPECT_FALSE(r.fileError);
    EXPECT_EQ(r.text, c.text);
  }
}

}  // namespace
}  // namespace dtk
