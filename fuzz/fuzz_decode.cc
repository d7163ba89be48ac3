// Arbitrary bytes as a program file: the header check, then the record loop up to the end link or
// an ending. Any exception other than RunEnded, and any sanitizer report, is a fault. Protected
// programs are deciphered on the way, so an input starting with 254 reaches the decoder too. The
// lines it gives are checked, however the bytes came:
// - each line starts with its number in decimal and one blank, and is at most 32767 characters;
// - no line holds a byte its mode cannot produce: never a 0; outside quotes only the characters
//   0x20..0x7F (keywords and constants list as ASCII); inside quotes any byte; after an
//   apostrophe or "REM" any byte, as either may begin a remark, and after "DATA" any byte up to
//   a colon outside quotes, as DATA items list as stored (from the text alone a remark's or an
//   item's start cannot be told from the same characters listed otherwise);
// - in every DOS code page, the text of a line has one glyph per code, none a control character;
// - the run ends only by FileError or the line-length failure;
// - the same bytes, read in pieces of any size, give the same lines and the same ending, and so
//   do they lent in pieces of any size (read where the source holds them, as a file's are), and
//   decoded straight into an output buffer as the text mode decodes them, where a line said to be
//   plain holds printable ASCII only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_end.h"
#include "console/glyph_table.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "host/code_page.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Gives the input in reads of as much as is asked for, or, with a seed, in pieces of random
// sizes.
class FuzzSource : public dtk::ByteSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size, std::optional<std::uint32_t> seed)
      : data_(data), size_(size), inPieces_(seed.has_value()), state_(seed.value_or(0) | 1) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    std::size_t want = size;
    if (inPieces_) {
      // xorshift: pieces of 1 to 300 bytes, most of them short.
      state_ ^= state_ << 13;
      state_ ^= state_ >> 17;
      state_ ^= state_ << 5;
      want = std::min<std::size_t>(size, 1 + (state_ % 4 == 0 ? state_ % 300 : state_ % 9));
    }
    const std::size_t n = std::min(want, size_ - pos_);
    if (n != 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool inPieces_;
  std::uint32_t state_;
};

// Lends the input in pieces of random sizes, from 1 byte to more than the reader's window, each
// from a buffer of its own with exactly the room after it that the borrower may write to (so a
// write past that room is a sanitizer report) filled with a byte that is no zero; asked to read,
// copies out as FuzzSource does.
class LendingSource : public dtk::ByteSource {
 public:
  LendingSource(const std::uint8_t* data, std::size_t size, std::uint32_t seed)
      : data_(data), size_(size), state_(seed | 1) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t n = std::min(piece(), std::min(size, size_ - pos_));
    if (n != 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  std::optional<Held> lend() override {
    const std::size_t n = std::min(piece(), size_ - pos_);
    held_.reset(new std::uint8_t[n + dtk::ProgramReader::kPadding]);
    if (n != 0) std::memcpy(held_.get(), data_ + pos_, n);
    std::memset(held_.get() + n, 0xA5, dtk::ProgramReader::kPadding);
    pos_ += n;
    return Held{held_.get(), n};
  }

 private:
  std::size_t piece() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    switch (state_ % 4) {
      case 0:
        return 1 + state_ % 9;
      case 1:
        return 1 + state_ % 300;
      case 2:
        return 60 + state_ % 8;  // about the most the reader asks to see at once
      default:
        return 1 + state_ % 40000;
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint32_t state_;
  std::unique_ptr<std::uint8_t[]> held_;
};

struct Decoded {
  bool binary = false;
  std::vector<std::uint16_t> numbers;
  std::vector<std::string> lines;
  std::optional<dtk::RunEnded> ended;
};

enum class Into { Line, Output };

Decoded decodeProgram(dtk::ByteSource& file, Into into = Into::Line) {
  static std::vector<char> output(dtk::LineDecoder::kRoom);
  static const dtk::LineTexts texts(dtk::loadKeywordTables());
  Decoded decoded;
  dtk::UnprotectingSource source(file, true);
  dtk::ProgramReader reader(source);
  decoded.binary = reader.readHeader();
  if (!decoded.binary) return decoded;
  dtk::LineDecoder decoder(reader, texts);
  try {
    // Every record takes at least its two link bytes, and past the input they read as zeros,
    // which is the end link: the loop ends for every finite input.
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      if (into == Into::Line) {
        decoded.lines.emplace_back(decoder.decodeLine(*number));
      } else {
        const dtk::DecodedLine line = decoder.decodeLineInto(*number, output.data());
        decoded.lines.emplace_back(output.data(), line.end);
        if (line.plain) {
          for (const char c : decoded.lines.back()) check(c >= 0x20 && c < 0x7F);
        }
      }
      decoded.numbers.push_back(*number);
    }
  } catch (const dtk::RunEnded& ended) {
    decoded.ended = ended;
  }
  return decoded;
}

void checkLine(std::uint16_t number, const std::string& line) {
  check(line.size() <= dtk::kMaxLineLength);
  const std::string start = std::to_string(number) + " ";
  check(line.compare(0, start.size(), start) == 0);
  // Outside strings a line is plain text, but for a remark (its rest) and DATA items (up to a
  // colon outside quotes), which list as they are stored.
  bool quoted = false;
  bool data = false;
  for (std::size_t i = start.size(); i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    check(c != 0);
    if (quoted) {
      quoted = c != '"';
      continue;
    }
    if (c == '"') {
      quoted = true;
      continue;
    }
    if (data) {
      // A colon and REM end the items as "'"; "DATA" may have been plain letters before a REM.
      if (c == '\'' || line.compare(i, 3, "REM") == 0) return;
      data = c != ':';
      continue;
    }
    check(c >= 0x20 && c <= 0x7F);
    if (c == '\'' || line.compare(i, 3, "REM") == 0) return;
    if (line.compare(i, 4, "DATA") == 0) {
      data = true;
      i += 3;
    }
  }
}

// Whether a UTF-8 text is one character, and no control (C0, DEL, C1).
bool isOneShownCharacter(std::string_view glyph) {
  if (glyph.empty()) return false;
  const auto lead = static_cast<unsigned char>(glyph[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (glyph.size() != length || lead < 0x20 || lead == 0x7F || (lead >= 0x80 && lead < 0xC2)) {
    return false;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(glyph[k]) & 0xC0) != 0x80) return false;
  }
  return !(lead == 0xC2 && static_cast<unsigned char>(glyph[1]) < 0xA0);
}

// The glyph tables of every DOS code page, made once as a run makes one; each code's glyph is
// one character and no control.
const std::vector<dtk::GlyphTable>& codePageTables() {
  static const std::vector<dtk::GlyphTable> tables = [] {
    std::vector<dtk::GlyphTable> made;
    for (const int page : dtk::kDosCodePages) {
      const std::optional<dtk::GlyphTable> table = dtk::codePageGlyphs(page);
      check(table.has_value());
      for (const dtk::Utf8Glyph& glyph : table->utf8) {
        check(isOneShownCharacter(std::string_view(glyph.bytes, glyph.size)));
      }
      made.push_back(*table);
    }
    return made;
  }();
  return tables;
}

// The line's text in each code page: one character per code (the copy of runs of ASCII and of
// single glyphs keeps to the codes).
void checkGlyphs(const std::string& line) {
  static std::string text;
  text.resize(3 * line.size());
  for (const dtk::GlyphTable& table : codePageTables()) {
    const char* const end = dtk::copyGlyphs(text.data(), line, table);
    const auto characters = std::count_if(static_cast<const char*>(text.data()), end, [](char b) {
      return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    });
    check(static_cast<std::size_t>(characters) == line.size());
  }
}

void checkDecoded(const Decoded& decoded) {
  for (std::size_t i = 0; i < decoded.lines.size(); ++i) {
    checkLine(decoded.numbers[i], decoded.lines[i]);
    checkGlyphs(decoded.lines[i]);
  }
  if (decoded.ended) {
    const dtk::RunEnded& ended = *decoded.ended;
    check(ended.end == dtk::RunEnd::FileError ||
          (ended.end == dtk::RunEnd::Failure &&
           ended.message == dtk::FailureMessage::IllegalFunctionCall));
  }
}

bool sameEnding(const std::optional<dtk::RunEnded>& a, const std::optional<dtk::RunEnded>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->end == b->end && a->message == b->message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzSource whole(data, size, std::nullopt);
  const Decoded decoded = decodeProgram(whole);
  checkDecoded(decoded);

  // The pieces are chosen from the bytes themselves, so that every input has its own split.
  std::uint32_t seed = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  FuzzSource pieces(data, size, seed);
  const Decoded again = decodeProgram(pieces);
  check(again.binary == decoded.binary && again.numbers == decoded.numbers &&
        again.lines == decoded.lines && sameEnding(again.ended, decoded.ended));

  LendingSource lent(data, size, seed ^ 0x9E3779B9u);
  const Decoded into = decodeProgram(lent, Into::Output);
  check(into.binary == decoded.binary && into.numbers == decoded.numbers &&
        into.lines == decoded.lines && sameEnding(into.ended, decoded.ended));
  return 0;
}
