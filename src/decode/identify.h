// What one file is, from a full read of its bytes, for --identify (and for the walk, which
// asks whether a file that is not named *.BAS is a program).
//
// The first byte tells the kind: none (empty), 255 a program saved in tokenized form, 254 one
// saved protected (deciphered on the way, so that its lines are counted as for 255), 252 a
// QuickBASIC program, 253 a BSAVE memory image (its header: 253, segment and offset of two bytes
// each, then the length of two bytes, low first); any other first byte a program saved as text
// when it passes TextSaveScan, else no BASIC program. A program is decoded line by line as the
// listing does, so its line count is the number of lines a listing shows, and its damage is what
// a listing meets: data that ends before the end link (cut short), a malformed byte (error in
// file), a line past 32767 characters; and, for a whole program, the bytes after the end link
// (the interpreter leaves up to three there).
//
// The file is read once, front to back, through a ByteSource in pieces of a fixed size: no file
// is held whole. A failing read passes through as the source raises it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/text_save.h"

namespace dtk {

enum class FileKind : std::uint8_t {
  Empty,
  Tokenized,
  Protected,
  TextSave,
  QuickBasic,
  Bsave,
  Other
};

// What went wrong in a program's bytes. CutShort wins over an error in file that the missing
// bytes caused (a file cut right after a prefix byte); a line too long is told as such.
enum class Damage : std::uint8_t { None, CutShort, FileError, LineTooLong };

struct Identification {
  FileKind kind = FileKind::Empty;
  // Programs: the lines a listing shows (for a line too long, those before it). Text saves: the
  // lines that are not blank.
  std::uint64_t lines = 0;
  Damage damage = Damage::None;
  // The number of the last line listed (CutShort, FileError); none when no line was.
  std::optional<std::uint16_t> lastListed;
  // LineTooLong: the number of the line that is too long.
  std::uint16_t longLine = 0;
  // A whole program: the bytes after its end link.
  std::uint64_t bytesAfterEnd = 0;
  // A whole program whose line numbers rise from each line to the next, as the interpreter keeps
  // them (a program of no line counts).
  bool numbersRise = false;
  // TextSave: the first line end, and whether the text begins with the UTF-8 byte-order mark.
  LineEnd lineEnd = LineEnd::Lf;
  bool utf8 = false;
  // Bsave: the length its header gives (bytes the file lacks read as 0).
  std::uint16_t bsaveLength = 0;
};

// Reads source to its end. A failing read ends the run from inside the source, as for a listing.
Identification identify(ByteSource& source, const LineTexts& texts);

// The description --identify shows: "tokenized BASIC program, 12 lines", "empty", ...
std::string describe(const Identification& identification);

// "1 line", "2 lines": the count and the word, with an "s" unless the count is one.
std::string countOf(std::uint64_t count, const char* word);

}  // namespace dtk
