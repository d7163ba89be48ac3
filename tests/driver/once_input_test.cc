// A file read once (standard input, a FIFO): its head read ahead to tell a container, then the
// same bytes from the first one, through either face.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>

#include "console/collection_walk.h"
#include "driver/collections.h"

namespace dtk {
namespace {

// Hands out its pieces one read at a time, as a pipe does; then the end, or fails with error.
class Pieces : public InputFile {
 public:
  Pieces(std::deque<std::string> pieces, int error, int& reads)
      : pieces_(std::move(pieces)), error_(error), reads_(reads) {}
  int read(std::uint8_t* buffer, std::size_t size, std::size_t& got) override {
    ++reads_;
    got = 0;
    if (pieces_.empty()) return error_;
    std::string& piece = pieces_.front();
    got = std::min(size, piece.size());
    std::memcpy(buffer, piece.data(), got);
    piece.erase(0, got);
    if (piece.empty()) pieces_.pop_front();
    return 0;
  }
  FileId id() const override { return FileId{7, 9}; }

 private:
  std::deque<std::string> pieces_;
  int error_;
  int& reads_;
};

std::string all(OnceInput& input) {
  std::string bytes;
  std::uint8_t block[1000];
  std::size_t got = 0;
  while (input.read(block, sizeof block, got) == 0 && got != 0) {
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  return bytes;
}

std::string all(ByteStream& stream) {
  std::string bytes;
  std::uint8_t block[1000];
  while (const std::size_t got = stream.read(block, sizeof block)) {
    bytes.append(reinterpret_cast<const char*>(block), got);
  }
  return bytes;
}

TEST(OnceInput, HeadIsReadOnceThenTheSameBytesFromTheFirst) {
  const std::size_t kHead = CollectionWalker::kHeadSize;
  const std::string big(kHead + 5000, 'Z');
  struct Case {
    const char* what;
    std::deque<std::string> pieces;
    std::size_t head;  // bytes read ahead
    int headReads;     // reads the head took
    bool whole;
  };
  const Case cases[] = {
      // A program's first byte settles it: its first read alone, nothing more held.
      {"program", {std::string("\xff\x01\x02", 3) + std::string(9000, 'p'), "more"}, 4096, 1, false},
      {"protected", {"\xfe" "abc", "def"}, 4, 1, false},
      // Anything else: read on to the head's size or the end (a short file is whole).
      {"short text", {"10 PRI", "NT 1\r\n", "20 END\r\n"}, 20, 4, true},
      {"long other", {"PK\x03\x04", big}, kHead, 0, false},
      {"empty", {}, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (const std::string& piece : c.pieces) bytes += piece;
    for (const bool asStream : {false, true}) {
      int reads = 0;
      OnceInput input(std::make_unique<Pieces>(c.pieces, 0, reads));
      EXPECT_EQ(input.readHead(kHead), 0);
      EXPECT_EQ(input.head().size(), c.head);
      if (c.headReads != 0) {
        EXPECT_EQ(reads, c.headReads);
      }
      EXPECT_EQ(input.headIsWhole(), c.whole);
      EXPECT_EQ(std::string(input.head().begin(), input.head().end()), bytes.substr(0, c.head));
      EXPECT_EQ(asStream ? all(input.stream()) : all(input), bytes);
      EXPECT_EQ(input.id(), (FileId{7, 9}));
    }
    // The first read made by the caller, into a buffer of its own: the same head and bytes.
    int reads = 0;
    auto file = std::make_unique<Pieces>(c.pieces, 0, reads);
    std::uint8_t first[4096];
    std::size_t got = 0;
    ASSERT_EQ(file->read(first, sizeof first, got), 0);
    OnceInput input(std::move(file));
    EXPECT_EQ(input.readHeadAfter(kHead, first, got, 0), 0);
    EXPECT_EQ(input.head().size(), c.head);
    EXPECT_EQ(input.headIsWhole(), c.whole);
    EXPECT_EQ(all(input), bytes);
  }
}

TEST(OnceInput, AFailingReadComesAfterTheBytesBeforeIt) {
  int reads = 0;
  OnceInput input(std::make_unique<Pieces>(std::deque<std::string>{"PK", "\x03\x04"}, EIO, reads));
  EXPECT_EQ(input.readHead(CollectionWalker::kHeadSize), EIO);
  EXPECT_EQ(input.head().size(), 4u);
  ByteStream& stream = input.stream();
  EXPECT_EQ(all(stream), "PK\x03\x04");
  EXPECT_EQ(stream.failure(), std::strerror(EIO));

  // Through the program's face: the bytes, then the error once.
  reads = 0;
  OnceInput program(std::make_unique<Pieces>(std::deque<std::string>{"\xff\x01"}, EIO, reads));
  EXPECT_EQ(program.readHead(CollectionWalker::kHeadSize), 0);
  std::uint8_t block[10];
  std::size_t got = 0;
  EXPECT_EQ(program.read(block, sizeof block, got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(program.read(block, sizeof block, got), EIO);
  EXPECT_EQ(got, 0u);

  // A first read the caller made that failed: nothing held, the error at once.
  OnceInput failed(std::make_unique<Pieces>(std::deque<std::string>{"PK"}, 0, reads));
  EXPECT_EQ(failed.readHeadAfter(CollectionWalker::kHeadSize, block, 0, EIO), EIO);
  EXPECT_TRUE(failed.head().empty());
  EXPECT_EQ(failed.read(block, sizeof block, got), EIO);
}

}  // namespace
}  // namespace dtk
