// Whether a file is a BASIC program saved as text, decided from its bytes in one pass.
//
// The interpreter saves a program as text as its listed lines, each ended by CR LF (LF and a
// lone CR are met too, after a copy through other systems), and the byte 26 after the last one;
// nothing after the 26 belongs to the text. Such a file is taken when:
//   - it is not empty, and its first byte is neither 255 nor 254 (a tokenized or protected save);
//   - its bytes up to the first 26 hold no 0;
//   - at least one line is not blank (blank: nothing but spaces and tabs);
//   - every line that is not blank begins with its line number (after any spaces or tabs):
//     decimal digits of a value up to 65535.
// So a README, a numbered list with a line of prose, or a binary file is no program. A text
// that begins with the UTF-8 byte-order mark (EF BB BF) is UTF-8 already; the mark is no part of
// its first line.
//
// The scan holds no text: it is fed the file piece by piece and keeps a few counters, so a file
// of any size is decided in bounded memory, and one that fails is refused at the byte that fails
// it (a zero-filled file at its first byte).
//
// Typical use:
//   TextSaveScan scan;
//   while (scan.wantsMore() && (got = read(buffer))) scan.feed(buffer, got);
//   scan.finish();  // the end of the file (also after the 26: it changes nothing then)
//   if (scan.accepted()) ... scan.lines() ... scan.lineEnd() ...
#pragma once

#include <cstddef>
#include <cstdint>

namespace dtk {

// How the lines of a text end: the first line end met.
enum class LineEnd : std::uint8_t { None, CrLf, Lf, Cr };

class TextSaveScan {
 public:
  // Takes the next size bytes of the file. Bytes after the verdict is known are not looked at.
  void feed(const std::uint8_t* bytes, std::size_t size);
  // Whether more bytes could change the verdict: false once refused or once the 26 is met.
  bool wantsMore() const { return !refused_ && !ended_; }
  // The end of the file's data.
  void finish();

  // After finish(): whether the file is a program saved as text.
  bool accepted() const { return finished_ && !refused_ && lines_ > 0; }
  bool refused() const { return refused_; }
  // The lines that are not blank, each a numbered program line.
  std::uint64_t lines() const { return lines_; }
  // The first line end met; LF for a text without one.
  LineEnd lineEnd() const { return lineEnd_ == LineEnd::None ? LineEnd::Lf : lineEnd_; }
  // Whether the text begins with the UTF-8 byte-order mark.
  bool utf8() const { return bomMatched_ == 3; }
  // The bytes of the file before its first 26 (the mark included): the whole text.
  std::uint64_t textLength() const { return textLength_; }

 private:
  // Where the scan stands in a line: before its first character that is no space or tab, in
  // its line number, or past it.
  enum class At : std::uint8_t { Indent, Number, Rest };

  void endLine();
  void sawLineEnd(LineEnd end) {
    if (lineEnd_ == LineEnd::None) lineEnd_ = end;
  }

  std::uint64_t textLength_ = 0;
  std::uint64_t lines_ = 0;
  std::uint32_t number_ = 0;
  At at_ = At::Indent;
  LineEnd lineEnd_ = LineEnd::None;
  std::uint8_t bomMatched_ = 0;  // bytes of the mark matched at the start; 3: all of it
  bool started_ = false;
  bool afterCr_ = false;  // the last byte was a CR: an LF now completes its CR LF
  bool refused_ = false;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace dtk
