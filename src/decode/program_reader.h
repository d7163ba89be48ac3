// The reader of a tokenized program file.
//
// Layout: one header byte 0xFF, then line records, then an end link of two zero bytes.
// A record is a 2-byte link (only "both bytes zero" is looked at), a 2-byte line number
// (little-endian, 0..65535), the line's token bytes and a 0x00 line end.
//
// The file is read once, front to back, in chunks; every byte is handed out once and never
// asked for again. Past the end of the data every byte reads as 0, which is how a file cut off
// inside a line still ends cleanly. The reader remembers when it has handed out such a zero:
// a program whose data ends before its end link is damaged (cut short), even though it lists to
// a clean end. The reader does not wrap at 65,536 bytes; a longer file is simply read on, in a
// buffer of fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace dtk {

// Where the program's bytes come from. read() fills up to size bytes and returns how many; it
// returns 0 only at the end of the data. A host failure while reading ends the run from inside
// read() (the reader never sees an error).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;

  // Bytes the source holds in a buffer of its own, lent so that the reader reads them there
  // instead of a copy: the same bytes a read() would have handed out next, all that the source
  // holds, and handed out by this. The ProgramReader::kPadding bytes after them are the
  // borrower's to overwrite, and the bytes themselves stay where they are until the source is
  // next asked for more.
  struct Held {
    std::uint8_t* bytes;
    std::size_t size;  // 0 only at the end of the data
  };
  // nullopt: this source only copies out, through read().
  virtual std::optional<Held> lend() { return std::nullopt; }
};

class ProgramReader {
 public:
  static constexpr std::size_t kChunkSize = 8 * 1024;
  // Zero bytes kept after the data in the buffer, and the most bytes ensure() gives at once.
  static constexpr std::size_t kPadding = 64;

  // What the reader holds: a chunk and the padding after it.
  static constexpr std::size_t kBufferSize = kChunkSize + kPadding;

  explicit ProgramReader(ByteSource& source);
  // With the kBufferSize bytes at buffer lent for the reader's life: a batch reuses one buffer
  // for program after program.
  ProgramReader(ByteSource& source, std::uint8_t* buffer);

  // Takes the header byte; true when it is 0xFF (a program saved in tokenized form).
  bool readHeader() { return nextByte() == 0xFF; }

  // The next byte of the file, or 0 past the end of its data.
  std::uint8_t nextByte() {
    if (next_ == end_ && !refill()) {
      pastData_ = true;
      return 0;
    }
    return *next_++;
  }

  // Whether a byte past the end of the data has been handed out: the zeros that stand in for
  // missing bytes were taken as a program's bytes.
  bool wentPastData() const { return pastData_; }

  // Reads the rest of the data without handing it out; returns how many bytes that was.
  std::uint64_t skipRest();

  // Reads a record's link and line number. nullopt for the end link (nothing more is read then).
  std::optional<std::uint16_t> readLineHead() {
    // Most heads lie whole in the buffer: one test for the four bytes.
    if (end_ - next_ >= 4) {
      const std::uint8_t* const head = next_;
      // Both link bytes tested at once, as one word (zero in either byte order).
      std::uint16_t link;
      std::memcpy(&link, head, sizeof link);
      if (link == 0) [[unlikely]] {
        next_ = head + 2;
        return std::nullopt;
      }
      next_ = head + 4;
      return static_cast<std::uint16_t>(head[2] | (head[3] << 8));
    }
    const std::uint8_t* const link = ensure(2);
    if (link[0] == 0 && link[1] == 0) {
      moveTo(link + 2);
      return std::nullopt;
    }
    const std::uint8_t* const number = take(4) + 2;
    return static_cast<std::uint16_t>(number[0] | (number[1] << 8));
  }

  // The line decoder reads through a pointer of its own instead of byte by byte. position() is
  // the next byte to hand out; the bytes from there up to dataEnd() are the file's, at most
  // kChunkSize of them, and kPadding zero bytes follow them, so a scan stops at a zero without
  // a bounds test per byte and only a zero at or past dataEnd() needs a look at whether more
  // data follows. The bytes lie in the reader's buffer, or in the source's own when it lends
  // them (the usual case for a file): then the reader shows them a window of kChunkSize at a
  // time, and the zeros after a window that ends inside them stand, until the window moves on,
  // over bytes kept aside.

  const std::uint8_t* position() const { return next_; }
  const std::uint8_t* dataEnd() const { return end_; }
  // Hands out the bytes up to at. REQUIRES: at lies within what position() and ensure() gave.
  // Beyond dataEnd() that can only be zeros after the end of the data (ensure() reads on first).
  void moveTo(const std::uint8_t* at) {
    if (at > end_) {
      pastData_ = true;
      at = end_;
    }
    next_ = at;
  }
  // Makes the count bytes from position() readable, reading on when fewer are in the buffer,
  // and returns the new position(): those bytes are the file's, or zeros past its end.
  // REQUIRES: count <= kPadding.
  const std::uint8_t* ensure(std::size_t count) {
    if (static_cast<std::size_t>(end_ - next_) < count) refill();
    return next_;
  }
  // The next count bytes, as ensure() gives them, handed out. REQUIRES: count <= kPadding.
  const std::uint8_t* take(std::size_t count) {
    const std::uint8_t* at = ensure(count);
    moveTo(at + count);
    return at;
  }

 private:
  // Moves the window on over the lent bytes, or keeps the bytes not yet handed out, moved to
  // the front of the buffer, and reads on behind them; true when it brought new bytes.
  bool refill();
  // Shows the lent bytes from at, kChunkSize of them at most, with the zeros after them.
  void showLent(const std::uint8_t* at);
  // Puts back the lent bytes that the zeros after the window stand over.
  void restoreLent() { std::memcpy(windowEnd_, covered_, coveredSize_); }

  ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> owned_;
  std::uint8_t* buffer_;  // kBufferSize bytes
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  // While lent bytes are read: their end, the window's end (end_) and what its zeros cover.
  std::uint8_t* lentEnd_ = nullptr;
  std::uint8_t* windowEnd_ = nullptr;
  std::size_t coveredSize_ = 0;
  std::uint8_t covered_[kPadding];
  bool atEnd_ = false;
  bool pastData_ = false;
};

}  // namespace dtk
