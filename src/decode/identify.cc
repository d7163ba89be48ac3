#include "decode/identify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "decode/unprotecting_source.h"

namespace dtk {
namespace {

constexpr std::size_t kPieceSize = ProgramReader::kChunkSize;
constexpr std::uint8_t kTokenizedHeader = 0xFF;
constexpr std::uint8_t kQuickBasicHeader = 0xFC;
constexpr std::uint8_t kBsaveHeader = 0xFD;
// The header of a BSAVE image: 253, segment (2), offset (2), length (2).
constexpr std::size_t kBsaveHeaderSize = 7;
// The interpreter leaves up to this many bytes after the end link.
constexpr std::uint64_t kUsualBytesAfterEnd = 3;

// The bytes read to learn the first byte, handed out again before the rest of the source.
class ReplaySource : public ByteSource {
 public:
  ReplaySource(const std::uint8_t* bytes, std::size_t size, ByteSource& rest)
      : bytes_(bytes), size_(size), rest_(rest) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    if (size_ == 0) return rest_.read(buffer, size);
    const std::size_t n = std::min(size, size_);
    std::memcpy(buffer, bytes_, n);
    bytes_ += n;
    size_ -= n;
    return n;
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  ByteSource& rest_;
};

void identifyProgram(ByteSource& source, const LineTexts& texts, Identification& found) {
  // A plain program passes through unchanged; a protected one is deciphered.
  UnprotectingSource plain(source, true);
  ProgramReader reader(plain);
  reader.readHeader();
  LineDecoder decoder(reader, texts);
  std::uint16_t decoding = 0;
  bool rising = true;
  try {
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      decoding = *number;
      decoder.decodeLine(*number);
      if (found.lastListed && *number <= *found.lastListed) rising = false;
      found.lastListed = *number;
      ++found.lines;
    }
    if (reader.wentPastData()) {
      found.damage = Damage::CutShort;
    } else {
      found.bytesAfterEnd = reader.skipRest();
      found.numbersRise = rising;
    }
    return;
  } catch (const RunEnded& ended) {
    if (ended.end == RunEnd::FileError) {
      found.damage = reader.wentPastData() ? Damage::CutShort : Damage::FileError;
    } else if (ended.end == RunEnd::Failure && ended.place == places::kLineLength) {
      found.damage = Damage::LineTooLong;
      found.longLine = decoding;
    } else {
      throw;  // a failing read
    }
  }
  reader.skipRest();
}

}  // namespace

Identification identify(ByteSource& source, const LineTexts& texts) {
  Identification found;
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kPieceSize]);
  std::size_t got = source.read(buffer.get(), kPieceSize);
  if (got == 0) return found;  // empty
  const std::uint8_t first = buffer[0];
  if (first == kTokenizedHeader || first == kProtectedHeader) {
    found.kind = first == kTokenizedHeader ? FileKind::Tokenized : FileKind::Protected;
    ReplaySource replay(buffer.get(), got, source);
    identifyProgram(replay, texts, found);
    return found;
  }
  // Every other kind is told by its first bytes and, for a text, by all of it up to the 26; the
  // rest of the file is still read, as for a program.
  TextSaveScan scan;
  std::uint8_t head[kBsaveHeaderSize] = {};
  std::size_t headSize = 0;
  while (got != 0) {
    if (headSize < kBsaveHeaderSize) {
      const std::size_t n = std::min(got, kBsaveHeaderSize - headSize);
      std::memcpy(head + headSize, buffer.get(), n);
      headSize += n;
    }
    if (scan.wantsMore()) scan.feed(buffer.get(), got);
    got = source.read(buffer.get(), kPieceSize);
  }
  scan.finish();
  if (first == kQuickBasicHeader) {
    found.kind = FileKind::QuickBasic;
  } else if (first == kBsaveHeader) {
    found.kind = FileKind::Bsave;
    found.bsaveLength = static_cast<std::uint16_t>(head[5] | (head[6] << 8));
  } else if (scan.accepted()) {
    found.kind = FileKind::TextSave;
    found.lines = scan.lines();
    found.lineEnd = scan.lineEnd();
    found.utf8 = scan.utf8();
  } else {
    found.kind = FileKind::Other;
  }
  return found;
}

std::string countOf(std::uint64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string describe(const Identification& found) {
  std::string text;
  switch (found.kind) {
    case FileKind::Empty:
      return "empty";
    case FileKind::QuickBasic:
      return "QuickBASIC binary program, not listed";
    case FileKind::Bsave:
      return "BSAVE memory image, " + countOf(found.bsaveLength, "byte");
    case FileKind::Other:
      return "not a BASIC program";
    case FileKind::TextSave: {
      text = "BASIC program saved as text, " + countOf(found.lines, "line") + ", ";
      text += found.lineEnd == LineEnd::CrLf ? "CR LF" : found.lineEnd == LineEnd::Cr ? "CR" : "LF";
      if (found.utf8) text += ", UTF-8";
      return text;
    }
    case FileKind::Tokenized:
      text = "tokenized BASIC program, ";
      break;
    case FileKind::Protected:
      text = "protected BASIC program, ";
      break;
  }
  text += countOf(found.lines, "line");
  const std::string after =
      found.lastListed ? " after line " + std::to_string(*found.lastListed) : std::string();
  switch (found.damage) {
    case Damage::None:
      if (found.bytesAfterEnd > kUsualBytesAfterEnd) {
        text += ", " + std::to_string(found.bytesAfterEnd) + " bytes after its end mark";
      }
      break;
    case Damage::CutShort:
      text += ", cut short" + (found.lastListed ? after : std::string(" before its first line"));
      break;
    case Damage::FileError:
      text += ", error in file" + (found.lastListed ? after : std::string(" at its start"));
      break;
    case Damage::LineTooLong:
      text += ", line " + std::to_string(found.longLine) + " longer than 32767 characters";
      break;
  }
  return text;
}

}  // namespace dtk
