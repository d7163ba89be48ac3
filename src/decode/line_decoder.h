// The line decoder: one line record's bytes, read through the ProgramReader up to the zero that
// ends the line, become the text the listing shows.
//
// Byte meanings in normal mode: 0x00 ends the line; 0x01..0x0A are malformed (the run ends with
// FileError); 0x0B..0x1F are embedded constants; 0x20..0x7F are copied (0x22 opens a string,
// 0x3A follows the colon rule); 0x81..0xF3 are keywords; 0xFD..0xFF prefix a two-byte keyword;
// 0xF4 is the integer-division operator "\"; 0x80 and 0xF5..0xFC list as nothing.
//
// A remark and the items of a DATA statement are kept as typed, so their bytes are characters,
// never tokens. After a REM code the rest of the line is the remark, each byte as stored (bytes
// 0x01..0x0A too); after the DATA code each byte is itself up to the line's end or a colon
// outside double quotes, where the colon rule and normal decoding take over again. The colon
// rule: a colon before REM and 0xD9 (the apostrophe's code, which the interpreter stores for a
// remark typed as "'") lists as "'", before REM and anything else as ":REM" and the remark whole,
// before ELSE as ELSE alone; a colon right after such a colon is a plain character.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "decode/keyword_tables.h"
#include "decode/program_reader.h"

namespace dtk {

// A listed line: 8-bit characters, bytes copied from the program keeping their values. It views
// the decoder's own buffer and stays valid until the next decodeLine call.
using ListingLine = std::string_view;
inline constexpr std::size_t kMaxLineLength = 32767;

// A line decoded into a buffer of the caller's: where it ends, and whether every byte of it is
// printable ASCII (0x20..0x7E), which is then its own UTF-8. Only bytes copied as stored (strings,
// remarks, DATA items, 0x7F) can be anything else; every keyword and number text is printable.
struct DecodedLine {
  char* end;
  bool plain;
};

// What each byte of a line lists as, made once from the keyword tables and shared by the
// decoders of every program a run lists.
class LineTexts {
 public:
  explicit LineTexts(const KeywordTables& tables);

 private:
  friend class LineDecoder;
  friend const LineTexts& builtInLineTexts();
  struct Build {};
  // The constructor's work, which can also be done while the lister is compiled.
  constexpr LineTexts(const KeywordTables& tables, Build);

  // A text in a fixed slot of 16 bytes, so that appending it is one copy of known size.
  struct TextSlot {
    char text[15] = {};
    std::uint8_t length = 0;
  };
  // The run of fixed texts copies a shorter form: eight characters as one word, with the lengths
  // in a table apart, so that both are found from the byte by a scaled index alone.
  using ShortText = std::array<char, 8>;
  // The length of a byte that has no fixed text of at most eight characters.
  static constexpr std::uint8_t kNotShort = 0xFF;

  // For each byte in normal mode, the length of its text when that is a fixed text of at most
  // eight characters: the printable characters (the colon among them), the keywords but REM,
  // ELSE and DATA, the one-digit constants, "\" for 0xF4 and nothing for the bytes without
  // meaning.
  // The other bytes have kNotShort.
  std::array<std::uint8_t, 256> shortLength_{};
  // Those texts; for the other bytes, the byte's kind and the byte itself. Each is loaded as one
  // word, so they are aligned to one.
  alignas(sizeof(ShortText)) std::array<ShortText, 256> shortText_{};
  // The fixed texts whole, for the few keywords longer than eight characters (RANDOMIZE).
  std::array<TextSlot, 256> fixed_{};
  // The texts of the prefixed codes, indexed by the prefix less 0xFD and the second byte less
  // 0x80 (0x80 itself is no code).
  std::array<std::array<TextSlot, 128>, 3> prefixed_{};
  // The texts of REM and ELSE, which the colon rule looks at, ":REM", which begins a remark
  // typed that way, and DATA, whose items are copied as stored.
  TextSlot data_{};
  TextSlot rem_{};
  TextSlot else_{};
  TextSlot colonRem_{};
  // The lengths again for a decoding that tracks whether its line is plain: 0x7F, the one fixed
  // text that is no printable character, ends the run there. (Apart from the first tables, so
  // that the 8-bit line's decoding keeps their layout.)
  std::array<std::uint8_t, 256> plainLength_{};
  // Whether every keyword text is printable ASCII, as the built-in ones are; when one is not, no
  // line is taken for plain.
  bool textsPrintable_ = true;
};

// The texts of the built-in keyword tables, made while the lister is compiled.
const LineTexts& builtInLineTexts();

class LineDecoder {
 private:
  // Room past the longest line for the widest single write before its length is checked.
  static constexpr std::size_t kSlack = 64;

 public:
  // The bytes decodeLineInto() may write from its out: the longest line, and room for a run of
  // fixed texts, which is checked once at its end: a whole buffer of the reader's, each byte with
  // the longest short text (a longer one is checked on its own).
  static constexpr std::size_t kRoom =
      kMaxLineLength + ProgramReader::kChunkSize * sizeof(LineTexts::ShortText) + kSlack;

  // Where a decoder stores its lines: made once and lent to the decoders of one program after
  // another (a batch lists thousands of programs, each with a decoder of its own).
  class Buffer {
   public:
    Buffer();

   private:
    friend class LineDecoder;
    std::unique_ptr<char[]> bytes_;  // left uninitialised: only what a line wrote is read
  };

  LineDecoder(ProgramReader& reader, const LineTexts& texts);
  // With buffer lent for the decoder's life.
  LineDecoder(ProgramReader& reader, const LineTexts& texts, Buffer& buffer);

  // Decodes the body of the record whose number readLineHead() gave. Ends the run with FileError
  // on a malformed byte and with the failure "Illegal function call" when the text would pass
  // kMaxLineLength characters.
  ListingLine decodeLine(std::uint16_t lineNumber);

  // The same line decoded at out, which has kRoom bytes (the bytes past the line's end are
  // scratch), with whether it is plain.
  DecodedLine decodeLineInto(std::uint16_t lineNumber, char* out);

 private:
  using TextSlot = LineTexts::TextSlot;
  static constexpr std::size_t kBufferSize = kRoom;

  // lent: kBufferSize + kPageSize bytes, or none (the decoder makes its own).
  LineDecoder(ProgramReader& reader, const LineTexts& texts, char* lent);

  // Both forms: with kTrack, the decoding also finds whether the line is plain.
  template <bool kTrack>
  DecodedLine decode(std::uint16_t lineNumber, char* begin);

  // The processor takes a load for one of the stores before it when their addresses agree in
  // their low 12 bits, and waits. Each byte of a line is looked up in the texts' first tables
  // while the line is stored, so the line begins this far past the start of those tables modulo
  // 4 KiB: after their 2,304 bytes, with room for a line of 1.5 KiB before it comes round to them.
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kDistanceFromTexts = 2432;

  ProgramReader& reader_;
  const LineTexts& texts_;
  std::unique_ptr<char[]> buffer_;  // its own, when none was lent
  char* begin_;  // within the buffer, kDistanceFromTexts past the tables modulo kPageSize
};

}  // namespace dtk
