/*
 * Runs the real directory and archive walk over files made on disk and compares the events it
 * reports, as text, with an expected list. Each fixture test lays out a fresh temporary folder,
 * with plain writes or a Python script that builds ZIP files, then walks paths relative to that
 * folder's descriptor. The last test needs no folder: it checks which leading bytes are taken for
 * a container.
 */
#include "host/posix_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/archive_library.h"
#include "support/recording_visitor.h"

namespace dtk {
namespace {

using Events = std::vector<std::string>;

class PosixWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/dtk-walk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  }
  void TearDown() override {
    close(fd_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  void mkdir(const std::string& name) { ::mkdir((dir_ + "/" + name).c_str(), 0777); }
  // Runs Python's zipfile in the test folder: script gets z (zipfile) and os.
  bool python(const std::string& script) {
    const std::string file = dir_ + "/make.py";
    // The chdir lets scripts use bare file names that land in the test folder.
    std::ofstream(file) << "import zipfile as z, os, tarfile\nos.chdir('" << dir_ << "')\n"
                        << script << "\n";
    return std::system(("/usr/bin/python3 '" + file + "'").c_str()) == 0;
  }
  Events walked(const std::string& path, bool recursive = false, std::vector<std::string> inside = {}) {
    PosixWalk walk(fd_);
    testing::RecordingVisitor visitor;
    walk.walk(WalkStart{path, path, std::move(inside), recursive}, visitor);
    contents_ = visitor.contents;
    return visitor.events;
  }

  std::string dir_;
  int fd_ = -1;
  std::vector<std::string> contents_;
};

TEST_F(PosixWalkTest, DirectoryLevelsSortedLinksNotFollowedNoLibraryLoaded) {
  mkdir("coll");
  mkdir("coll/B");
  write("coll/B/X.BAS", "\xFF" "x");
  write("coll/a.bas", "\xFF" "aa");
  write("coll/README", "text");
  write("outside.BAS", "\xFF" "o");
  ASSERT_EQ(symlink("../outside.BAS", (dir_ + "/coll/LINK.BAS").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir_ + "/coll/UP").c_str()), 0);
  EXPECT_EQ(walked("coll"), (Events{"problem coll: Is a directory"}));
  // Byte order puts B (0x42) before README (0x52) before a.bas (0x61). LINK.BAS and UP yield no
  // event; following UP would lead back to the folder that holds coll.
  EXPECT_EQ(walked("coll", true),
            (Events{"folder coll/B", "file coll/B/X.BAS [coll|B|X.BAS] 2 bytes",
                    "file coll/README [coll|README] 4 bytes",
                    "file coll/a.bas [coll|a.bas] 3 bytes"}));
  // Nothing met there looked like an archive.
  EXPECT_FALSE(archive::loaded());
}

TEST_F(PosixWalkTest, ZipWithFoldersNestedZipAndCp437Names) {
  // CAFX and its replacement are both four bytes, so the swap leaves the archive's offsets and
  // name lengths valid. In code page 437, 0x82 is é and 0x90 is É, expected below as UTF-8 C3 A9
  // and C3 89.
  ASSERT_TRUE(python(
      "inner = z.ZipFile('in.zip', 'w'); inner.writestr('A.BAS', b'\\xff' + b'a' * 100); inner.close()\n"
      "o = z.ZipFile('GAMES.ZIP', 'w', z.ZIP_DEFLATED)\n"
      "o.writestr('SUB/', b'')\n"
      "o.writestr('SUB/TREK.BAS', b'\\xff' + b't' * 5000)\n"
      "o.write('in.zip', 'DISKS/D1.ZIP')\n"
      "o.writestr(z.ZipInfo('CAFX.BAS', (1990, 1, 1, 0, 0, 0)), b'\\xff')\n"
      "o.close()\n"
      // A name stored in code page 437, without the UTF-8 flag, as DOS archivers stored it.
      "d = open('GAMES.ZIP', 'rb').read().replace(b'CAFX', b'CA\\x82\\x90')\n"
      "open('GAMES.ZIP', 'wb').write(d)"));
  int error = 0;
  EXPECT_TRUE(PosixWalk(fd_).isContainer("GAMES.ZIP", error));
  EXPECT_EQ(walked("GAMES.ZIP"),
            (Events{"enter GAMES.ZIP (ZIP archive)", "folder GAMES.ZIP/SUB",
                    "file GAMES.ZIP/SUB/TREK.BAS [GAMES.ZIP|SUB|TREK.BAS] 5001 bytes",
                    "enter GAMES.ZIP/DISKS/D1.ZIP (ZIP archive)",
                    "file GAMES.ZIP/DISKS/D1.ZIP/A.BAS [GAMES.ZIP|DISKS|D1.ZIP|A.BAS] 101 bytes",
                    "leave GAMES.ZIP/DISKS/D1.ZIP 1",
                    "file GAMES.ZIP/CA\xC3\xA9\xC3\x89.BAS [GAMES.ZIP|CA\xC3\xA9\xC3\x89.BAS] 1 bytes",
                    "leave GAMES.ZIP 3"}));
  // The steps inside match ignoring case: disks finds DISKS. The file is reported under its stored
  // names, with no enter or leave events for the archives on the way.
  EXPECT_EQ(walked("GAMES.ZIP", false, {"disks", "d1.zip", "A.BAS"}),
            (Events{"file GAMES.ZIP/DISKS/D1.ZIP/A.BAS [A.BAS] 101 bytes"}));
}

TEST_F(PosixWalkTest, DamagedZipListsItsFirstMembers) {
  // Random bytes hardly deflate, so B.BAS fills nearly the whole archive and the cut at half lands
  // inside its data. The central directory at the end is lost as well.
  ASSERT_TRUE(python(
      "o = z.ZipFile('D.ZIP', 'w', z.ZIP_DEFLATED)\n"
      "o.writestr('A.BAS', b'\\xff' * 10)\n"
      "o.writestr('B.BAS', os.urandom(20000))\n"
      "o.close()\n"
      "d = open('D.ZIP', 'rb').read(); open('D.ZIP', 'wb').write(d[:len(d) // 2])"));
  const Events events = walked("D.ZIP");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "file D.ZIP/A.BAS [D.ZIP|A.BAS] 10 bytes");
  // B.BAS's data ends early: its stream says so, or the archive does.
  bool told = false;
  for (const std::string& e : events) {
    told = told || (e.rfind("problem D.ZIP", 0) == 0) ||
           (e.rfind("file D.ZIP/B.BAS", 0) == 0 && e.find(", ") != std::string::npos);
  }
  EXPECT_TRUE(told) << ::testing::PrintToString(events);
}

TEST(ContainerSignature, FirstByteOfAProgramNeverIsOne) {
  struct Case {
    std::string head;
    bool container;
  };
  std::string tar(512, '\0');
  tar[0] = 'A';
  tar.replace(148, 8, "0000000 ");
  unsigned sum = 0;
  // A tar checksum counts its own eight bytes as spaces: 65 for the A plus 8 * 32 gives 321,
  // written in octal as 000501.
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(tar[i]);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  // Six digits, a NUL and a space fill the eight-byte field exactly, so the header stays 512
  // bytes.
  tar.replace(148, 8, std::string(digits) + std::string("\0 ", 2));
  const Case cases[] = {
      {"PK\x03\x04rest", true},          {"\xFFPK\x03\x04", false},
      {"\xFE" "7z\xBC\xAF\x27\x1C", false}, {"\x1F\x8B\x08", true},
      {"10 PRINT \"HI\"\r\n", false},    {tar, true},
      {std::string("\x00\x00-lh5-", 7), true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 8));
    EXPECT_EQ(hasContainerSignature(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()),
              c.container);
  }
}

}  // namespace
}  // namespace dtk
