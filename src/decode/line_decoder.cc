#include "decode/line_decoder.h"

#include <algorithm>

#include "decode/constant_decoder.h"
#include "decode/number_text.h"
#include "base/failure_places.h"
#include "base/run_end.h"

namespace dtk {
namespace {

constexpr std::uint8_t kColon = 0x3A;
constexpr std::uint8_t kQuote = 0x22;
constexpr std::uint8_t kRem = 0x8F;
constexpr std::uint8_t kElse = 0xA1;
constexpr std::uint8_t kApostrophe = 0xD9;
constexpr std::uint8_t kFirstSecondByte = 0x81;

// What a byte means in normal mode. Text covers 0x80..0xFC: the keywords 0x81..0xF3, the
// integer-division operator 0xF4 and the bytes that list as nothing.
enum class ByteClass : std::uint8_t {
  LineEnd,
  Malformed,
  Constant,
  Character,
  Quote,
  Colon,
  Text,
  Prefix
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
  std::array<ByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    ByteClass c = ByteClass::Text;
    if (b == 0) {
      c = ByteClass::LineEnd;
    } else if (b <= 0x0A) {
      c = ByteClass::Malformed;
    } else if (b <= 0x1F) {
      c = ByteClass::Constant;
    } else if (b == kQuote) {
      c = ByteClass::Quote;
    } else if (b == kColon) {
      c = ByteClass::Colon;
    } else if (b <= 0x7F) {
      c = ByteClass::Character;
    } else if (b >= 0xFD) {
      c = ByteClass::Prefix;
    }
    classes[static_cast<std::size_t>(b)] = c;
  }
  return classes;
}

constexpr std::array<ByteClass, 256> kByteClasses = makeByteClasses();

template <typename Slot>
void setSlot(Slot& slot, std::string_view text) {
  // No keyword text is longer than nine characters.
  const std::size_t length = std::min(text.size(), sizeof slot.text);
  std::memcpy(slot.text, text.data(), length);
  slot.length = static_cast<std::uint8_t>(length);
}

}  // namespace

LineDecoder::LineDecoder(ProgramReader& reader, const KeywordTables& tables)
    : reader_(reader), buffer_(new char[kMaxLineLength + kSlack]) {
  for (int code = 0x81; code <= 0xF3; ++code) {
    setSlot(texts_[static_cast<std::size_t>(code)],
            tables.keywordText(static_cast<std::uint8_t>(code)));
  }
  setSlot(colonRem_, ":" + std::string(tables.keywordText(kRem)));
  // Listing 0xF4 as nothing would turn A\B into AB, another statement.
  setSlot(texts_[0xF4], "\\");
  for (int prefix = 0xFD; prefix <= 0xFF; ++prefix) {
    for (int code = kFirstSecondByte; code <= 0xFF; ++code) {
      setSlot(
          prefixed_[static_cast<std::size_t>(prefix - 0xFD)][static_cast<std::size_t>(code - 0x80)],
          tables.prefixedKeywordText(static_cast<std::uint8_t>(prefix),
                                     static_cast<std::uint8_t>(code)));
    }
  }
  line_.reserve(256);
}

// Every write stays within kSlack bytes past the limit before this check runs.
inline void LineDecoder::checkLength(const char* out) const {
  if (static_cast<std::size_t>(out - buffer_.get()) > kMaxLineLength) {
    failRun(FailureMessage::IllegalFunctionCall, places::kLineLength);
  }
}

// After the opening quote: every byte is copied up to the closing quote or the line's zero.
char* LineDecoder::copyQuoted(char* out, bool& closed) {
  for (;;) {
    const std::uint8_t byte = reader_.nextByte();
    if (byte == 0) return out;
    *out++ = static_cast<char>(byte);
    checkLength(out);
    if (byte == kQuote) {
      closed = true;
      return out;
    }
  }
}

// After a colon and REM (and the apostrophe code, when that follows): every byte is copied up to the line's zero.
char* LineDecoder::copyComment(char* out) {
  for (;;) {
    const std::uint8_t byte = reader_.nextByte();
    if (byte == 0) return out;
    *out++ = static_cast<char>(byte);
    checkLength(out);
  }
}

char* LineDecoder::appendConstantText(std::uint8_t code, char* out) {
  constant_.clear();
  appendConstant(code, reader_, constant_);
  const std::size_t used = static_cast<std::size_t>(out - buffer_.get());
  if (constant_.size() > kMaxLineLength - used) {
    failRun(FailureMessage::IllegalFunctionCall, places::kLineLength);
  }
  std::memcpy(out, constant_.data(), constant_.size());
  return out + constant_.size();
}

const ListingLine& LineDecoder::finish(const char* out) {
  line_.assign(buffer_.get(), static_cast<std::size_t>(out - buffer_.get()));
  return line_;
}

const ListingLine& LineDecoder::decodeLine(std::uint16_t lineNumber) {
  char* out = buffer_.get();
  const std::string number = unsignedText(lineNumber);
  std::memcpy(out, number.data(), number.size());
  out += number.size();
  *out++ = ' ';

  std::uint8_t byte = reader_.nextByte();
  for (;;) {
    switch (kByteClasses[byte]) {
      case ByteClass::LineEnd:
        return finish(out);
      case ByteClass::Malformed:
        endRun(RunEnd::FileError);
      case ByteClass::Constant:
        out = appendConstantText(byte, out);
        break;
      case ByteClass::Character:
        // Runs of plain characters are the bulk of most lines: copy them without dispatching.
        do {
          *out++ = static_cast<char>(byte);
          checkLength(out);
          byte = reader_.nextByte();
        } while (kByteClasses[byte] == ByteClass::Character);
        continue;
      case ByteClass::Quote: {
        *out++ = '"';
        checkLength(out);
        bool closed = false;
        out = copyQuoted(out, closed);
        if (!closed) return finish(out);
        break;
      }
      case ByteClass::Colon: {
        // The colon rule. The interpreter stores a remark typed as "'" as colon, REM and the
        // apostrophe's own code 0xD9: that lists as "'" alone. A remark typed as ":REM" has its
        // first character right after REM, so it lists as ":REM" and the remark text whole.
        // Either way the rest of the line is the remark. ":" ELSE lists as ELSE alone. Any other
        // byte after the colon is decoded normally, a second colon as a plain character.
        const std::uint8_t next = reader_.nextByte();
        if (next == kRem) {
          const std::uint8_t first = reader_.nextByte();
          if (first == kApostrophe) {
            *out++ = '\'';
            checkLength(out);
            return finish(copyComment(out));
          }
          out = append(out, colonRem_);
          checkLength(out);
          if (first == 0) return finish(out);
          *out++ = static_cast<char>(first);
          checkLength(out);
          return finish(copyComment(out));
        }
        if (next != kElse) {
          *out++ = ':';
          checkLength(out);
        }
        if (next == kColon) {
          *out++ = ':';
          break;
        }
        byte = next;
        continue;
      }
      case ByteClass::Text:
        out = append(out, texts_[byte]);
        break;
      case ByteClass::Prefix: {
        const std::uint8_t code = reader_.nextByte();
        if (code < kFirstSecondByte) endRun(RunEnd::FileError);
        out = append(out, prefixed_[byte - 0xFD][code - 0x80]);
        break;
      }
    }
    checkLength(out);
    byte = reader_.nextByte();
  }
}

}  // namespace dtk
