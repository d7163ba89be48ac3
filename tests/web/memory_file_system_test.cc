// The page's files in memory: found by their exact names in the one directory, read whole in
// pieces, and nothing ever written.
#include "web/memory_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dtk {
namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Collects the rest of the file in reads of at most piece bytes; success with got at 0 is the end
// of the file. piece must not be 0, since an empty buffer leaves no room for data. A failed read
// is recorded without ending the test, and the loop goes on unless got is 0.
std::string readAll(InputFile& file, std::size_t piece) {
  std::string text;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    std::size_t got = 0;
    EXPECT_EQ(file.read(buffer.data(), buffer.size(), got), 0);
    if (got == 0) return text;
    text.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

TEST(MemoryFileSystem, ReadsAFileWholeInPiecesOfAnySize) {
  MemoryFileSystem files;
  // The literal is in two parts because a hex escape takes every hex digit after it:
  // "\xFF0123456789" would be one oversized escape. The file is 11 bytes long.
  files.addFile("GAME.BAS", bytesOf("\xFF" "0123456789"));
  // For the 11 bytes, 3 leaves a short last read (3+3+3+2), 11 takes them all at once, and 4096
  // asks for more than there is.
  for (const std::size_t piece : {1u, 3u, 11u, 4096u}) {
    SCOPED_TRACE(piece);
    std::unique_ptr<InputFile> file;
    ASSERT_EQ(files.openProgram("GAME.BAS", file), 0);
    EXPECT_EQ(readAll(*file, piece), "\xFF" "0123456789");
  }
}

TEST(MemoryFileSystem, FindsOnlyExactNamesInItsOneDirectory) {
  MemoryFileSystem files;
  files.addFile("Game.bas", bytesOf("x"));
  std::unique_ptr<InputFile> file;
  FileId id;
  EXPECT_EQ(files.openProgram("GAME.BAS", file), ENOENT);  // the case rule is the finder's
  EXPECT_EQ(files.openProgram("dir/Game.bas", file), ENOENT);
  // The names are not normalized as paths, so even "./" before a held name misses.
  EXPECT_EQ(files.probeProgram("./Game.bas", id), ENOENT);
  EXPECT_EQ(files.listNames(""), std::vector<std::string>{"Game.bas"});
  EXPECT_TRUE(files.listNames("dir").empty());
  EXPECT_FALSE(files.isDirectory("Game.bas"));
  EXPECT_FALSE(files.entryId("GAME.BAS").has_value());
}

TEST(MemoryFileSystem, EachFileKeepsItsIdentityAlsoWhenItsBytesAreReplaced) {
  MemoryFileSystem files;
  files.addFile("A.BAS", bytesOf("a"));
  files.addFile("B.BAS", bytesOf("b"));
  FileId a;
  FileId b;
  ASSERT_EQ(files.probeProgram("A.BAS", a), 0);
  ASSERT_EQ(files.probeProgram("B.BAS", b), 0);
  EXPECT_NE(a, b);
  // Adding a name again replaces the bytes; the identity probed earlier must still match.
  files.addFile("A.BAS", bytesOf("new"));
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(files.openProgram("A.BAS", file), 0);
  EXPECT_EQ(file->id(), a);
  EXPECT_EQ(files.entryId("A.BAS"), a);
  EXPECT_EQ(readAll(*file, 8), "new");
}

TEST(MemoryFileSystem, StandardInputIsTheFileNamedDash) {
  MemoryFileSystem files;
  std::unique_ptr<InputFile> file;
  EXPECT_EQ(files.openStandardInput(file), EBADF);
  files.addFile("-", bytesOf("piped"));
  ASSERT_EQ(files.openStandardInput(file), 0);
  EXPECT_EQ(readAll(*file, 2), "piped");
}

TEST(MemoryFileSystem, WritesNothing) {
  MemoryFileSystem files;
  files.addFile("A.BAS", bytesOf("a"));
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(files.createOutput("OUT.TXT", out), EROFS);
  EXPECT_EQ(files.createReplacement("A.BAS", out), EROFS);
  EXPECT_EQ(files.makeDirectory("out"), EROFS);
  // A refused call must leave the caller's pointer null.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(files.listNames(""), std::vector<std::string>{"A.BAS"});
}

}  // namespace
}  // namespace dtk
