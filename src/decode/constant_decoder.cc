#include "decode/constant_decoder.h"

#include <array>
#include <string>
#include <utility>

#include "decode/number_text.h"
#include "base/run_end.h"

namespace dtk {
namespace {

std::uint16_t readWord(ProgramReader& reader) {
  const std::uint8_t low = reader.nextByte();
  const std::uint8_t high = reader.nextByte();
  return static_cast<std::uint16_t>(low | (high << 8));
}

// A decimal text starts with its sign position. A blank there is dropped so that a constant
// brings no blank into the line; a minus sign stays, since the digits alone would be another
// value.
void appendDecimal(const std::string& text, ListingLine& line) {
  if (text.front() == ' ') {
    line += withoutLead(text);
  } else {
    line += text;
  }
}

void appendOctal(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  line += "&O";
  line += octalText(readWord(reader));
}

void appendHex(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  line += "&H";
  line += hexText(readWord(reader));
}

void appendLineReference(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  line += unsignedText(readWord(reader));
}

// The texts of the values 0..255, the most frequent constants, made once.
const std::string& smallValueText(std::uint8_t value) {
  static const std::array<std::string, 256> texts = [] {
    std::array<std::string, 256> t;
    for (int v = 0; v < 256; ++v) {
      std::string digits;
      appendDecimal(integerText(static_cast<std::int16_t>(v)), digits);
      t[static_cast<std::size_t>(v)] = std::move(digits);
    }
    return t;
  }();
  return texts[value];
}

void appendOneByte(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  line += smallValueText(reader.nextByte());
}

void appendDigit(std::uint8_t code, ProgramReader&, ListingLine& line) {
  line += smallValueText(static_cast<std::uint8_t>(code - 0x11));
}

void appendInteger(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  appendDecimal(integerText(static_cast<std::int16_t>(readWord(reader))), line);
}

void appendSingle(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  SingleBytes bytes;
  for (std::uint8_t& b : bytes) b = reader.nextByte();
  appendDecimal(singleText(bytes), line);
  line += '!';
}

void appendDouble(std::uint8_t, ProgramReader& reader, ListingLine& line) {
  DoubleBytes bytes;
  for (std::uint8_t& b : bytes) b = reader.nextByte();
  appendDecimal(doubleText(bytes), line);
  line += '#';
}

// 0x0D, 0x10 and 0x1B: nothing after the code is read.
[[noreturn]] void refuse(std::uint8_t, ProgramReader&, ListingLine&) { endRun(RunEnd::FileError); }

using Handler = void (*)(std::uint8_t, ProgramReader&, ListingLine&);

constexpr std::uint8_t kFirstCode = 0x0B;

constexpr std::array<Handler, 0x20 - kFirstCode> kHandlers = {
    appendOctal,          // 0B
    appendHex,            // 0C
    refuse,               // 0D
    appendLineReference,  // 0E
    appendOneByte,        // 0F
    refuse,               // 10
    appendDigit,
    appendDigit,
    appendDigit,
    appendDigit,
    appendDigit,  // 11..15
    appendDigit,
    appendDigit,
    appendDigit,
    appendDigit,
    appendDigit,    // 16..1A
    refuse,         // 1B
    appendInteger,  // 1C
    appendSingle,   // 1D
    appendDouble,   // 1E
    appendDouble,   // 1F
};

}  // namespace

void appendConstant(std::uint8_t code, ProgramReader& reader, ListingLine& line) {
  kHandlers[static_cast<std::size_t>(code - kFirstCode)](code, reader, line);
}

}  // namespace dtk
