// --identify over the fake file system and the fake walk: a line per file, containers before
// their files, what cannot be read on standard error.
#include "driver/identify_mode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/fake_walk.h"
#include "support/fakes.h"
#include "support/program_builder.h"

using namespace std::string_literals;

namespace dtk {
namespace {

using testing::FakeFileSystem;
using testing::FakeWalk;
using testing::numberedProgram;
using testing::StringSink;

struct IdentifyRig {
  FakeFileSystem files;
  FakeWalk walk;
  StringSink out;
  StringSink errors;
  IdentifyHost host{files, out, errors, &walk};

  int run(std::vector<std::string> programs, bool recursive = false) {
    CommandLine line;
    line.identify = true;
    line.recursive = recursive;
    line.programs = std::move(programs);
    return runIdentify(line, host);
  }
  // A file both the file system and the walk see.
  void add(const std::string& path, const std::string& bytes) {
    files.files[path] = bytes;
    walk.files[path] = bytes;
  }
};

TEST(IdentifyMode, OneLinePerFileNamed) {
  IdentifyRig rig;
  rig.add("TREK.BAS", numberedProgram(2));
  rig.add("CUT.BAS", numberedProgram(2).substr(0, 12));
  rig.add("LIST.TXT", "10 PRINT\r\n");
  rig.add("notes", "Read me.\n");
  rig.files.directories = {"GAMES"};
  rig.files.standardInput = "\xfc\x01"s;
  EXPECT_EQ(rig.run({"TREK.BAS", "cut.bas", "LIST.TXT", "notes", "GAMES", "-"}), 0);
  EXPECT_EQ(rig.out.text,
            "TREK.BAS: tokenized BASIC program, 2 lines\n"
            "cut.bas: tokenized BASIC program, 2 lines, cut short after line 20\n"
            "LIST.TXT: BASIC program saved as text, 1 line, CR LF\n"
            "notes: not a BASIC program\n"
            "GAMES: directory\n"
            "-: QuickBASIC binary program, not listed\n");
  EXPECT_EQ(rig.errors.text, "");
}

// What cannot be read gets no line, but a message and the status 1; the others still follow.
TEST(IdentifyMode, FilesThatCannotBeRead) {
  IdentifyRig rig;
  rig.add("P.BAS", numberedProgram(300));
  EXPECT_EQ(rig.run({"MISSING.BAS", "\x1b]0;X\a", "P.BAS"}), 1);
  EXPECT_EQ(rig.out.text, "P.BAS: tokenized BASIC program, 300 lines\n");
  EXPECT_EQ(rig.errors.text,
            "dtk: MISSING.BAS: No such file or directory\n"
            "dtk: $'\\033]0;X\\a': No such file or directory\n");

  IdentifyRig failing;
  failing.add("P.BAS", numberedProgram(300));
  failing.files.failRead(EIO, 100);
  EXPECT_EQ(failing.run({"P.BAS"}), 1);
  EXPECT_EQ(failing.out.text, "");
  EXPECT_EQ(failing.errors.text, "dtk: P.BAS: Input/output error\n");
}

// A container's line, with its count, comes before its files, also for one inside another.
TEST(IdentifyMode, ContainersBeforeTheirFiles) {
  IdentifyRig rig;
  testing::FakeContainer& inner = rig.walk.container("FAT12 disk image");
  inner.file("GAME.BAS", numberedProgram(1)).file("PIC.BSV", "\xfd\0\0\0\0\x10\0"s);
  testing::FakeContainer& zip = rig.walk.container("ZIP archive");
  zip.file("README", "Unpack me.\n").folder("SUB").file("SUB/DISK.IMG", inner.bytes());
  zip.file("SUB/BAD.BAS", numberedProgram(3));
  zip.members.back().failAt = 10;
  zip.file("Z.BAS", numberedProgram(4));
  rig.add("GAMES.ZIP", zip.bytes());
  rig.add("A.BAS", numberedProgram(1));
  EXPECT_EQ(rig.run({"GAMES.ZIP", "A.BAS"}), 1);
  EXPECT_EQ(rig.out.text,
            "GAMES.ZIP: ZIP archive, 4 files\n"
            "GAMES.ZIP/README: not a BASIC program\n"
            "GAMES.ZIP/SUB: directory\n"
            "GAMES.ZIP/SUB/DISK.IMG: FAT12 disk image, 2 files\n"
            "GAMES.ZIP/SUB/DISK.IMG/GAME.BAS: tokenized BASIC program, 1 line\n"
            "GAMES.ZIP/SUB/DISK.IMG/PIC.BSV: BSAVE memory image, 16 bytes\n"
            "GAMES.ZIP/Z.BAS: tokenized BASIC program, 4 lines\n"
            "A.BAS: tokenized BASIC program, 1 line\n");
  EXPECT_EQ(rig.errors.text, "dtk: GAMES.ZIP/SUB/BAD.BAS: damaged\n");
}

// A container's count is of every file it holds, also those the walk passes over with a message
// (an unsafe name, data that fails, a container nested too deep): each file counted gets its
// line on standard output or on standard error. Folders and links are no files.
TEST(IdentifyMode, CountHoldsTheFilesPassedOverWithAMessage) {
  IdentifyRig rig;
  testing::FakeContainer& inner = rig.walk.container("ZIP archive");
  inner.file("P.BAS", numberedProgram(1));
  testing::FakeContainer& zip = rig.walk.container("ZIP archive");
  zip.file("A.BAS", numberedProgram(2)).folder("SUB").file("SUB/B.BAS", numberedProgram(1));
  zip.file("../EVIL.BAS", numberedProgram(1)).file("BROKEN.BAS", numberedProgram(30));
  zip.members.back().failAt = 10;
  zip.members.push_back({"LINK", MemberKind::Passed, {}, false, std::nullopt});
  zip.file("N.ZIP", inner.bytes());
  rig.add("G.ZIP", zip.bytes());
  EXPECT_EQ(rig.run({"G.ZIP"}), 1);
  EXPECT_EQ(rig.out.text,
            "G.ZIP: ZIP archive, 5 files\n"
            "G.ZIP/A.BAS: tokenized BASIC program, 2 lines\n"
            "G.ZIP/SUB: directory\n"
            "G.ZIP/SUB/B.BAS: tokenized BASIC program, 1 line\n"
            "G.ZIP/N.ZIP: ZIP archive, 1 file\n"
            "G.ZIP/N.ZIP/P.BAS: tokenized BASIC program, 1 line\n");
  EXPECT_EQ(rig.errors.text,
            "dtk: G.ZIP/../EVIL.BAS: unsafe name in archive, skipped\n"
            "dtk: G.ZIP/BROKEN.BAS: damaged\n");

  // The last container that is walked holds one that is nested too deep: it holds one file.
  IdentifyRig deep;
  std::string bytes = numberedProgram(1);
  for (int i = 0; i <= kMaxContainerDepth; ++i) {
    testing::FakeContainer& c = deep.walk.container("ZIP archive");
    c.file(i == 0 ? "P.BAS" : "N.ZIP", bytes);
    bytes = c.bytes();
  }
  deep.add("N.ZIP", bytes);
  EXPECT_EQ(deep.run({"N.ZIP"}), 1);
  std::string deepest = "N.ZIP";
  for (int i = 1; i < kMaxContainerDepth; ++i) deepest += "/N.ZIP";
  EXPECT_NE(deep.out.text.find("\n" + deepest + ": ZIP archive, 1 file\n"), std::string::npos)
      << deep.out.text;
  EXPECT_EQ(deep.errors.text, "dtk: " + deepest + "/N.ZIP: containers nested too deep\n");
}

// With -r a directory's files follow its line; a path through a container names its member.
TEST(IdentifyMode, WalkedDirectoriesAndPathsInside) {
  IdentifyRig rig;
  rig.files.directories = rig.walk.directories = {"COLL", "COLL/SUB"};
  rig.add("COLL/A.BAS", numberedProgram(1));
  rig.add("COLL/SUB/B.TXT", "10 A\n");
  testing::FakeContainer& zip = rig.walk.container("ZIP archive");
  zip.file("TREK.BAS", numberedProgram(2)).file("OTHER", "x");
  rig.add("G.ZIP", zip.bytes());
  EXPECT_EQ(rig.run({"COLL", "G.ZIP/trek.bas"}, true), 0);
  EXPECT_EQ(rig.out.text,
            "COLL: directory\n"
            "COLL/A.BAS: tokenized BASIC program, 1 line\n"
            "COLL/SUB: directory\n"
            "COLL/SUB/B.TXT: BASIC program saved as text, 1 line, LF\n"
            "G.ZIP/TREK.BAS: tokenized BASIC program, 2 lines\n");
  EXPECT_EQ(rig.errors.text, "");
}

}  // namespace
}  // namespace dtk
