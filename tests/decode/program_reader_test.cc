#include "decode/program_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "base/run_end.h"

namespace dtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Whether a source lends the bytes it holds (as a file's source does) or only copies them out.
enum class Lending { No, Yes };

// Hands out its bytes in reads of at most `chunk` bytes and fails the test when it is asked
// again after it has once reported the end. Lending, it holds `chunk` bytes at a time in a
// buffer of its own, the room after them filled with 0xEE, and checks when it is next asked
// that the borrower left the bytes it lent as they were.
class FakeSource : public ByteSource {
 public:
  explicit FakeSource(Bytes bytes, std::size_t chunk = 1000, Lending lending = Lending::No)
      : bytes_(std::move(bytes)), chunk_(chunk), lending_(lending) {}

  std::size_t read(std::uint8_t* buffer, std::size_t size) override {
    checkHeld();
    ++reads_;
    EXPECT_FALSE(ended_) << "read after the end of the data";
    const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
    if (n != 0) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (n == 0) ended_ = true;
    return n;
  }

  std::optional<Held> lend() override {
    if (lending_ == Lending::No) return std::nullopt;
    checkHeld();
    ++reads_;
    EXPECT_FALSE(ended_) << "lent after the end of the data";
    const std::size_t n = std::min(chunk_, bytes_.size() - pos_);
    held_.assign(n + ProgramReader::kPadding, 0xEE);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, held_.begin());
    heldFrom_ = pos_;
    pos_ += n;
    if (n == 0) ended_ = true;
    return Held{held_.data(), n};
  }

  int reads() const { return reads_; }

 private:
  void checkHeld() {
    const std::size_t n =
        held_.size() < ProgramReader::kPadding ? 0 : held_.size() - ProgramReader::kPadding;
    EXPECT_TRUE(std::equal(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(heldFrom_)))
        << "lent bytes changed";
  }

  Bytes bytes_;
  std::size_t chunk_;
  Lending lending_;
  Bytes held_;
  std::size_t heldFrom_ = 0;
  std::size_t pos_ = 0;
  int reads_ = 0;
  bool ended_ = false;
};

struct Listing {
  std::vector<std::string> lines;
  RunEnd end = RunEnd::Finished;
  bool pastData = false;  // the reader handed out zeros past the data
};

// The record loop: header, then heads and lines up to the end link or an ending. The reader
// and the decoder are given buffers of their own, or lent these.
Listing list(const Bytes& file, std::size_t chunk = 1000, std::uint8_t* readerBuffer = nullptr,
             LineDecoder::Buffer* lines = nullptr, Lending lending = Lending::No) {
  static const LineTexts texts(loadKeywordTables());
  FakeSource source(file, chunk, lending);
  ProgramReader reader =
      readerBuffer ? ProgramReader(source, readerBuffer) : ProgramReader(source);
  Listing listing;
  if (!reader.readHeader()) {
    listing.end = RunEnd::NotBinary;
    return listing;
  }
  LineDecoder decoder = lines ? LineDecoder(reader, texts, *lines) : LineDecoder(reader, texts);
  try {
    while (const std::optional<std::uint16_t> number = reader.readLineHead()) {
      listing.lines.emplace_back(decoder.decodeLine(*number));
    }
  } catch (const RunEnded& ended) {
    listing.end = ended.end;
  }
  listing.pastData = reader.wentPastData();
  return listing;
}

using Lines = std::vector<std::string>;

TEST(ProgramReader, HeaderByte) {
  EXPECT_EQ(list({}).end, RunEnd::NotBinary);
  EXPECT_EQ(list({0xFE, 0x10, 0x20}).end, RunEnd::NotBinary);
  EXPECT_EQ(list({0x00}).end, RunEnd::NotBinary);
  const Listing onlyHeader = list({0xFF});
  EXPECT_EQ(onlyHeader.end, RunEnd::Finished);
  EXPECT_TRUE(onlyHeader.lines.empty());
}

TEST(ProgramReader, NothingAfterTheEndLinkIsListed) {
  const Listing listing = list({0xFF, 0x00, 0x00, 0x01, 0x01, 0x0A, 0x00, 'X', 0x00});
  EXPECT_EQ(listing.end, RunEnd::Finished);
  EXPECT_TRUE(listing.lines.empty());
}

TEST(ProgramReader, LineNumbers) {
  struct Case {
    std::uint8_t low, high;
    std::uint16_t number;
  };
  const Case cases[] = {
      {10, 0, 10}, {0, 0, 0}, {0, 128, 32768}, {1, 128, 32769}, {255, 255, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    FakeSource source({0x12, 0x34, c.low, c.high});
    ProgramReader reader(source);
    EXPECT_EQ(reader.readLineHead(), std::optional<std::uint16_t>(c.number));
  }
  EXPECT_EQ(list({0xFF, 1, 1, 1, 128, 0, 0, 0}).lines, Lines{"32769 "});
}

TEST(ProgramReader, LinkWithOneZeroByteIsARecord) {
  const Listing listing = list(
      {0xFF, 0x00, 0x12, 0x0A, 0x00, 'A', 0x00, 0x12, 0x00, 0x14, 0x00, 'B', 0x00, 0x00, 0x00});
  EXPECT_EQ(listing.lines, (Lines{"10 A", "20 B"}));
  EXPECT_EQ(listing.end, RunEnd::Finished);
}

TEST(ProgramReader, LineNumbersNeedNotRise) {
  EXPECT_EQ(list({0xFF, 1, 1, 20, 0, 0, 1, 1, 10, 0, 0, 1, 1, 10, 0, 0, 0, 0}).lines,
            (Lines{"20 ", "10 ", "10 "}));
}

TEST(ProgramReader, TruncatedFiles) {
  // One link byte only: the rest of the record reads as zeros.
  EXPECT_EQ(list({0xFF, 0x34}).lines, Lines{"0 "});
  // Cut inside the text of a line, a string and a remark.
  EXPECT_EQ(list({0xFF, 1, 1, 10, 0, 'A', 0xE7, 'B'}).lines, Lines{"10 A=B"});
  EXPECT_EQ(list({0xFF, 1, 1, 10, 0, 0x91, '"', 'H', 'I'}).lines, Lines{"10 PRINT\"HI"});
  EXPECT_EQ(list({0xFF, 1, 1, 10, 0, ':', 0x8F, 0xD9, 'X'}).lines, Lines{"10 'X"});
  // A last line without its end link.
  EXPECT_EQ(list({0xFF, 1, 1, 10, 0, 'A', 0}).lines, Lines{"10 A"});
  // Cut directly after a prefix byte.
  EXPECT_EQ(list({0xFF, 1, 1, 10, 0, 'A', 0xFF}).end, RunEnd::FileError);
}

// Whether the reader stood in for missing bytes: what tells a program cut short from a whole
// one, whichever way the decoder took the bytes at the cut.
TEST(ProgramReader, KnowsWhenItWentPastTheData) {
  struct Case {
    const char* name;
    Bytes file;
    bool past;
  };
  const Case cases[] = {
      {"header alone", {0xFF}, true},
      {"half an end link", {0xFF, 0x00}, true},
      {"end link", {0xFF, 0x00, 0x00}, false},
      {"end link and more", {0xFF, 0x00, 0x00, 0x1A, 0x41}, false},
      {"no end link", {0xFF, 1, 1, 10, 0, 'A', 0}, true},
      {"line end missing", {0xFF, 1, 1, 10, 0, 'A'}, true},
      {"line number missing", {0xFF, 1, 1, 10}, true},
      {"in a string", {0xFF, 1, 1, 10, 0, '"', 'A'}, true},
      {"in a remark", {0xFF, 1, 1, 10, 0, ':', 0x8F, 0xD9, 'X'}, true},
      {"after REM's colon", {0xFF, 1, 1, 10, 0, ':', 0x8F}, true},
      {"in a constant", {0xFF, 1, 1, 10, 0, 0x1C, 0x01}, true},
      {"in a one-byte constant", {0xFF, 1, 1, 10, 0, 0x0F}, true},
      {"after a prefix", {0xFF, 1, 1, 10, 0, 0xFF}, true},
      {"malformed, whole", {0xFF, 1, 1, 10, 0, 0x05, 0, 0, 0}, false},
      {"malformed, last byte", {0xFF, 1, 1, 10, 0, 0x05}, false},
      {"whole", {0xFF, 1, 1, 10, 0, 0x1C, 0x01, 0x00, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    for (const Lending lending : {Lending::No, Lending::Yes}) {
      for (std::size_t chunk : {1u, 1000u}) {
        SCOPED_TRACE(std::string(c.name) + " in reads of " + std::to_string(chunk) +
                     (lending == Lending::Yes ? ", lent" : ""));
        EXPECT_EQ(list(c.file, chunk, nullptr, nullptr, lending).pastData, c.past);
      }
    }
  }
}

TEST(ProgramReader, SkipRestCountsTheBytesLeft) {
  Bytes file = {0xFF, 0x00, 0x00};
  file.insert(file.end(), 20000, 0x1A);
  // Lent in one piece, most of the bytes lie past the window the reader shows.
  for (const Lending lending : {Lending::No, Lending::Yes}) {
    for (std::size_t chunk : {7u, 100000u}) {
      SCOPED_TRACE(chunk);
      FakeSource source(file, chunk, lending);
      ProgramReader reader(source);
      reader.readHeader();
      EXPECT_EQ(reader.readLineHead(), std::nullopt);
      EXPECT_EQ(reader.skipRest(), 20000u);
      EXPECT_EQ(reader.skipRest(), 0u);  // the source is not asked again after its end
      EXPECT_FALSE(reader.wentPastData());
    }
  }
}

TEST(ProgramReader, ShortReadsGiveTheSameBytes) {
  Bytes file;
  for (int i = 0; i < 1000; ++i) file.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  for (const Lending lending : {Lending::No, Lending::Yes}) {
    for (std::size_t chunk : {1u, 3u, 127u, 128u, 129u, 1000u}) {
      SCOPED_TRACE(chunk);
      FakeSource source(file, chunk, lending);
      ProgramReader reader(source);
      for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(reader.nextByte(), file[i]) << i;
      for (int i = 0; i < 300; ++i) ASSERT_EQ(reader.nextByte(), 0);
    }
  }
}

TEST(ProgramReader, EndIsAskedForOnce) {
  for (const Lending lending : {Lending::No, Lending::Yes}) {
    FakeSource source({1, 2, 3}, 1000, lending);
    ProgramReader reader(source);
    for (int i = 0; i < 1000; ++i) reader.nextByte();
    EXPECT_EQ(source.reads(), 2);  // the three bytes, then the one empty read
  }
}

// Lent in pieces larger than the reader's window, the bytes are shown a window of a chunk at a
// time, the zeros after each standing over bytes of the next.
TEST(ProgramReader, DoesNotWrapAfter65536Bytes) {
  Bytes file(70000);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i / 256 + i);
  const struct {
    std::size_t chunk;
    Lending lending;
  } cases[] = {{100, Lending::No}, {100, Lending::Yes}, {30000, Lending::Yes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    FakeSource source(file, c.chunk, c.lending);
    ProgramReader reader(source);
    for (std::size_t i = 0; i < file.size(); ++i) {
      ASSERT_EQ(reader.nextByte(), file[i]) << i;
      // The decoder's room is made for no more than a chunk between two looks at the end.
      ASSERT_LE(reader.dataEnd() - reader.position(), std::ptrdiff_t{ProgramReader::kChunkSize});
    }
    EXPECT_EQ(reader.nextByte(), 0);
  }
}

// A small program with every kind of byte the decoder handles, cut at every length.
TEST(ProgramReader, TruncationSweep) {
  const Bytes program = {0xFF,
                         // 10 PRINT "A:B";CHR$(65):REM x
                         0x10, 0x80, 0x0A, 0x00, 0x91, ' ', '"', 'A', ':', 'B', '"', ';', 0xFF,
                         0x96, '(', 0x0F, 65, ')', ':', 0x8F, 0xD9, ' ', 'x', 0x00,
                         // 20 X=1.5!+&H1F+3+300:GOTO 10
                         0x20, 0x80, 0x14, 0x00, 'X', 0xE7, 0x1D, 0x00, 0x00, 0x40, 0x81, 0xE9,
                         0x0C, 0x1F, 0x00, 0xE9, 0x14, 0xE9, 0x1C, 0x2C, 0x01, ':', 0x89, ' ', 0x0E,
                         0x0A, 0x00, 0x00,
                         // 30 Y#=.1#:CLS:FILES
                         0x30, 0x80, 0x1E, 0x00, 'Y', '#', 0xE7, 0x1F, 0xCD, 0xCC, 0xCC, 0xCC, 0xCC,
                         0xCC, 0x4C, 0x7D, ':', 0xC0, ':', 0xFE, 0x81, 0x00, 0x00, 0x00, 0x1A};
  const Listing full = list(program);
  ASSERT_EQ(full.end, RunEnd::Finished);
  ASSERT_EQ(full.lines.size(), 3u);
  EXPECT_EQ(full.lines[0], "10 PRINT \"A:B\";CHR$(65)' x");
  EXPECT_EQ(full.lines[1], "20 X=1.5!+&H1F+3+300:GOTO 10");
  EXPECT_EQ(full.lines[2], "30 Y#=.1#:CLS:FILES");

  const auto find = [&](std::uint8_t prefix, std::uint8_t code) {
    const std::uint8_t pair[] = {prefix, code};
    return static_cast<std::size_t>(std::search(program.begin(), program.end(), pair, pair + 2) -
                                    program.begin());
  };
  const std::size_t prefixChr = find(0xFF, 0x96);
  const std::size_t prefixFiles = find(0xFE, 0x81);
  ASSERT_LT(prefixFiles, program.size());

  for (std::size_t cut = 0; cut <= program.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes part(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(cut));
    for (const Lending lending : {Lending::No, Lending::Yes}) {
      for (std::size_t chunk : {1u, 5u, 1000u}) {
        const Listing listing = list(part, chunk, nullptr, nullptr, lending);
        if (cut == 0) {
          EXPECT_EQ(listing.end, RunEnd::NotBinary);
          continue;
        }
        // The only places where a cut is a malformed line: directly after a prefix byte.
        const bool cutAfterPrefix = cut == prefixChr + 1 || cut == prefixFiles + 1;
        EXPECT_EQ(listing.end, cutAfterPrefix ? RunEnd::FileError : RunEnd::Finished);
        // Every cut before the end of the end link has the reader stand in for missing bytes.
        EXPECT_EQ(listing.pastData, cut + 1 < program.size());
        ASSERT_LE(listing.lines.size(), full.lines.size());
        // Every line before the last listed one is whole.
        for (std::size_t i = 0; i + 1 < listing.lines.size(); ++i) {
          EXPECT_EQ(listing.lines[i], full.lines[i]);
        }
      }
    }
  }
}

// The reader refills its buffer as the decoder goes: a line that crosses the end of a filling
// lists as it does anywhere else, whatever item lies across it (a constant's bytes, a prefix and
// its code, a string, DATA items, the colon rule's look at the bytes after a colon, and back at a
// row of colons, a remark). So does a line across the end of the window over lent bytes, with
// more lent bytes after it or none (the bytes left are then copied and the rest read).
TEST(ProgramReader, LinesAcrossTheBufferEnd) {
  const Bytes start = {':', ':', 0xA1, 'A', ':', ':', ':', 0xA1, 0x1F, 0xCD, 0xCC, 0xCC, 0xCC,
                       0xCC, 0xCC, 0x4C, 0x7D, 0x1D, 0x00, 0x00, 0x00, 0x81, 0x0E, 0x40, 0x9C,
                       0x0F, 200, 0x1C, 0x39, 0x30, 0xFF, 0x96, '"', 'a', ':', 'b', '"', 0x84,
                       'd', 0x91, '"', ':', '"', ':', ':', 0xA1};
  const std::string listedStart = "99 ::ELSEA::ELSE.1#1!4000020012345CHR$\"a:b\"DATAd\x91\":\"::ELSE";
  // A remark typed as "'" ends the line; after two colons REM is no colon's and lists as REM.
  const struct {
    Bytes end;
    std::string listed;
  } endings[] = {
      {{':', 0x8F, 0xD9, 'r', ':', 0xA1}, "'r:\xA1"},
      {{':', ':', 0x8F, 0xD9, 'r', 0x81}, "::REM'r\x81"},
  };
  for (const auto& ending : endings) {
    Bytes body = start;
    body.insert(body.end(), ending.end.begin(), ending.end.end());
    // The body as the last line, after `fillers` lines of 'A' holding `text` bytes in all.
    const auto withLine = [&](std::size_t fillers, std::size_t text) {
      Bytes file = {0xFF};
      for (std::size_t i = 0; i < fillers; ++i) {
        const std::size_t n = text / fillers + (i < text % fillers ? 1 : 0);
        file.insert(file.end(), {1, 1, static_cast<std::uint8_t>(i + 1), 0});
        file.insert(file.end(), n, 'A');
        file.push_back(0);
      }
      file.insert(file.end(), {1, 1, 99, 0});
      file.insert(file.end(), body.begin(), body.end());
      file.insert(file.end(), {0, 0, 0});
      return file;
    };
    const Listing alone = list(withLine(0, 0));
    ASSERT_EQ(alone.lines.size(), 1u);
    EXPECT_EQ(alone.lines[0], listedStart + ending.listed);

    // The body's first byte lies `before` bytes ahead of the end of the first filling.
    constexpr std::size_t kFillers = 40;
    for (std::size_t before = 0; before <= body.size() + 6; ++before) {
      SCOPED_TRACE(before);
      const std::size_t first = ProgramReader::kChunkSize - before;
      // The header, the heads and ends of the filler lines, and the head of the last line.
      const Bytes file = withLine(kFillers, first - 1 - kFillers * 5 - 4);
      ASSERT_TRUE(
          std::equal(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(first)));
      for (const std::size_t lent : {std::size_t{0}, 3 * ProgramReader::kChunkSize,
                                     ProgramReader::kChunkSize}) {
        SCOPED_TRACE(lent);
        const Listing listing = lent == 0 ? list(file)
                                          : list(file, lent, nullptr, nullptr, Lending::Yes);
        ASSERT_EQ(listing.end, RunEnd::Finished);
        ASSERT_EQ(listing.lines.size(), kFillers + 1);
        EXPECT_EQ(listing.lines.back(), alone.lines[0]);
      }
    }
  }
}

// Buffers lent for program after program (as a batch lends them) list each as its own do, whatever
// an earlier program left in them: here a long one, then every cut of a short one.
TEST(ProgramReader, BuffersLentProgramAfterProgram) {
  std::vector<std::uint8_t> readerBuffer(ProgramReader::kBufferSize, 0xFF);
  LineDecoder::Buffer lines;
  auto lent = [&](const Bytes& file) { return list(file, 700, readerBuffer.data(), &lines); };
  Bytes longFile = {0xFF};
  for (std::uint16_t n = 1; n <= 2000; ++n) {
    longFile.insert(longFile.end(),
                    {1, 1, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0x91,
                     ' ', '"', 'A', 'B', 'C', '"', 0});
  }
  longFile.insert(longFile.end(), {0, 0});
  // 10 PRINT "X", 20 with a code that lists as nothing, the end link.
  const Bytes shortFile = {0xFF, 1, 1, 10, 0, 0x91, ' ', '"', 'X', '"',  //
                           0,    1, 1, 20, 0, 0x80, 0,   0,   0};
  EXPECT_EQ(lent(longFile).lines, list(longFile).lines);
  for (std::size_t cut = 0; cut <= shortFile.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes file(shortFile.begin(), shortFile.begin() + static_cast<std::ptrdiff_t>(cut));
    const Listing expected = list(file);
    const Listing listing = lent(file);
    EXPECT_EQ(listing.lines, expected.lines);
    EXPECT_EQ(listing.end, expected.end);
    EXPECT_EQ(listing.pastData, expected.pastData);
  }
}

}  // namespace
}  // namespace dtk
