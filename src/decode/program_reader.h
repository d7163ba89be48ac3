// The reader of a tokenized program file.
//
// Layout: one header byte 0xFF, then line records, then an end link of two zero bytes.
// A record is a 2-byte link (only "both bytes zero" is looked at), a 2-byte line number
// (little-endian, 0..65535), the line's token bytes and a 0x00 line end.
//
// The file is read once, front to back, in blocks; every byte is handed out once and never
// asked for again. Past the end of the data every byte reads as 0, which is how a file cut off
// inside a line still ends cleanly. The reader does not wrap at 65,536 bytes; a longer file is
// simply read on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dtk {

// Where the program's bytes come from. read() fills up to size bytes and returns how many; it
// returns 0 only at the end of the data. A host failure while reading ends the run from inside
// read() (the reader never sees an error).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(std::uint8_t* buffer, std::size_t size) = 0;
};

class ProgramReader {
 public:
  static constexpr std::size_t kBlockSize = 128;

  explicit ProgramReader(ByteSource& source) : source_(source) {}

  // Takes the header byte; true when it is 0xFF (a program saved in tokenized form).
  bool readHeader() { return nextByte() == 0xFF; }

  // The next byte of the file, or 0 past the end of its data.
  std::uint8_t nextByte() {
    if (pos_ == len_ && !refill()) return 0;
    return block_[pos_++];
  }

  // Reads a record's link and line number. nullopt for the end link (nothing more is read then).
  std::optional<std::uint16_t> readLineHead();

 private:
  bool refill();

  ByteSource& source_;
  std::uint8_t block_[kBlockSize] = {};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
};

}  // namespace dtk
