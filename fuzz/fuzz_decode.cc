// Arbitrary bytes as a program file: the header check, then the record loop up to the end link or
// an ending. Any exception other than RunEnded, and any sanitizer report, is a fault. Protected
// programs are deciphered on the way, so an input starting with 254 reaches the decoder too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "decode/unprotecting_source.h"
#include "base/run_end.h"

namespace {

// Gives the input in reads of varying size, so that block refills land at every position.
class FuzzSource : public dtk::ByteSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    const std::size_t want = std::min(size, 1 + (pos_ * 7 + 3) % 131);
    const std::size_t n = std::min(want, size_ - pos_);
    if (n != 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const dtk::KeywordTables tables = dtk::loadKeywordTables();
  FuzzSource file(data, size);
  dtk::UnprotectingSource source(file, true);
  dtk::ProgramReader reader(source);
  if (!reader.readHeader()) return 0;
  dtk::LineDecoder decoder(reader, tables);
  try {
    // Every record takes at least its two link bytes, and past the input they read as zeros,
    // which is the end link: the loop ends for every finite input.
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      const dtk::ListingLine& line = decoder.decodeLine(*number);
      if (line.size() > dtk::kMaxLineLength) __builtin_trap();
    }
  } catch (const dtk::RunEnded& ended) {
    if (ended.end != dtk::RunEnd::FileError && ended.end != dtk::RunEnd::Failure) __builtin_trap();
  }
  return 0;
}
