/*
 * Checks what a walk over directories and nested containers reports to its visitor, written as
 * strings. A test puts files in a FakeWalk; the bytes() of a container can be stored as a file or
 * as a member of another container, which is how nesting is built. Most tests then call walked(),
 * which runs the walk with a recording visitor and returns the events in order. The last test
 * covers the naming helpers and needs no walk.
 */
#include "console/collection_walk.h"

#include <gtest/gtest.h>

#include "console/member_names.h"
#include "support/fake_walk.h"
#include "support/recording_visitor.h"

namespace dtk {
namespace {

using testing::FakeContainer;
using testing::FakeWalk;
using testing::RecordingVisitor;
using Events = std::vector<std::string>;

// The path serves as both of the first two fields of WalkStart. The walk's own result is dropped
// here, so a test that needs it calls walk() itself.
Events walked(FakeWalk& walk, const std::string& path, std::vector<std::string> inside = {},
              bool recursive = false) {
  RecordingVisitor visitor;
  walk.walk(WalkStart{path, path, std::move(inside), recursive}, visitor);
  return visitor.events;
}

TEST(CollectionWalk, NestedContainerFoldersAndCounts) {
  FakeWalk walk;
  FakeContainer& inner = walk.container("ZIP archive");
  // The literal is split because a hex escape takes in all hex digits that follow: "\xFFa" would
  // be one escape, not the byte 0xFF and an "a".
  inner.file("A.BAS", "\xFF" "a");
  FakeContainer& outer = walk.container("ZIP archive");
  outer.folder("SUB/").file("SUB/TREK.BAS", "\xFF" "trek").file("DISKS/D1.ZIP", inner.bytes());
  walk.files["x/GAMES.ZIP"] = outer.bytes();
  // SUB gets a folder event because the archive stores an entry for it; DISKS, known merely from a
  // member's path, gets none. The bracketed parts start at GAMES.ZIP, without the x before it, and
  // the folder is not counted in the 2 of the last event.
  EXPECT_EQ(walked(walk, "x/GAMES.ZIP"),
            (Events{"enter x/GAMES.ZIP (ZIP archive)", "folder x/GAMES.ZIP/SUB",
                    "file x/GAMES.ZIP/SUB/TREK.BAS [GAMES.ZIP|SUB|TREK.BAS] 5 bytes",
                    "enter x/GAMES.ZIP/DISKS/D1.ZIP (ZIP archive)",
                    "file x/GAMES.ZIP/DISKS/D1.ZIP/A.BAS [GAMES.ZIP|DISKS|D1.ZIP|A.BAS] 2 bytes",
                    "leave x/GAMES.ZIP/DISKS/D1.ZIP 1", "leave x/GAMES.ZIP 2"}));
}

TEST(CollectionWalk, UnsafeAndOddNames) {
  struct Case {
    std::string stored;
    std::string event;
  };
  // A ".." part is refused wherever it stands, also after a backslash, which separates parts as
  // "/" does. A name with no part left, or with a NUL in it, is refused too. A leading "/" and "."
  // parts are dropped. The bytes 0x82 and 0x90 are not valid UTF-8 here and are read as code page
  // 437, giving the two accented letters; a name that is valid UTF-8 stays as it is. The 300-byte
  // name is cut to 64 in its message.
  const Case cases[] = {
      {"../EVIL.BAS", "problem Z/../EVIL.BAS: unsafe name in archive, skipped"},
      {"A/../../EVIL.BAS", "problem Z/A/../../EVIL.BAS: unsafe name in archive, skipped"},
      {"..\\EVIL.BAS", "problem Z/..\\EVIL.BAS: unsafe name in archive, skipped"},
      {"", "problem Z/: unsafe name in archive, skipped"},
      {"/./", "problem Z//./: unsafe name in archive, skipped"},
      {std::string("A\0B", 3), "problem Z/A" + std::string(1, '\0') + "B: unsafe name in archive, skipped"},
      {std::string(300, 'N'), "problem Z/" + std::string(64, 'N') + "...: name too long in archive, skipped"},
      {"/ABS/./X.BAS", "file Z/ABS/X.BAS [Z|ABS|X.BAS] 1 bytes"},
      {"DOS\\SUB\\X.BAS", "file Z/DOS/SUB/X.BAS [Z|DOS|SUB|X.BAS] 1 bytes"},
      {"\x82T\x90.BAS", "file Z/\xC3\xA9T\xC3\x89.BAS [Z|\xC3\xA9T\xC3\x89.BAS] 1 bytes"},
      {"\xC3\xA9.BAS", "file Z/\xC3\xA9.BAS [Z|\xC3\xA9.BAS] 1 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    FakeWalk walk;
    FakeContainer& zip = walk.container("ZIP archive");
    zip.file(c.stored, "x");
    walk.files["Z"] = zip.bytes();
    const Events events = walked(walk, "Z");
    // One member gives enter, its own event and leave, so events[1] is the one under test.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], c.event);
  }
}

TEST(CollectionWalk, NestingStopsAtEightContainers) {
  for (const int depth : {8, 9}) {
    SCOPED_TRACE(depth);
    FakeWalk walk;
    std::string bytes = "\xFF" "program";
    // Built from the inside out: the first pass holds the program, and each later pass wraps the
    // container made before it.
    for (int i = 0; i < depth; ++i) {
      FakeContainer& c = walk.container("ZIP archive");
      c.file(i == 0 ? "P.BAS" : "N.ZIP", bytes);
      bytes = c.bytes();
    }
    walk.files["N.ZIP"] = bytes;
    const Events events = walked(walk, "N.ZIP");
    std::string deepest = "N.ZIP";
    // Names the innermost container: for depth 8, N.ZIP followed by seven more. For depth 9 it is
    // the ninth container, the first one refused.
    for (int i = 1; i < depth; ++i) deepest += "/N.ZIP";
    if (depth == 8) {
      // The 8 bytes are 0xFF and the seven letters of "program".
      EXPECT_EQ(std::count(events.begin(), events.end(), "file " + deepest + "/P.BAS [" +
                               [&] {
                                 std::string p = "N.ZIP";
                                 for (int i = 1; i < depth; ++i) p += "|N.ZIP";
                                 return p;
                               }() + "|P.BAS] 8 bytes"),
                1);
    } else {
      EXPECT_NE(std::find(events.begin(), events.end(),
                          "problem " + deepest + ": containers nested too deep"),
                events.end());
      // The refused container is not passed off as a plain file either.
      EXPECT_EQ(std::count_if(events.begin(), events.end(),
                              [](const std::string& e) { return e.rfind("file ", 0) == 0; }),
                0);
    }
  }
}

TEST(CollectionWalk, DamagedContainerListsWhatCameBefore) {
  FakeWalk walk;
  FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A.BAS", "\xFF").file("B.BAS", "\xFF").file("C.BAS", "\xFF");
  // The failure comes after two members: both stay reported and counted, C.BAS is never seen, and
  // the container is still left after its problem event.
  zip.failAfter = 2;
  zip.failure = "truncated ZIP data";
  walk.files["Z"] = zip.bytes();
  EXPECT_EQ(walked(walk, "Z"), (Events{"enter Z (ZIP archive)", "file Z/A.BAS [Z|A.BAS] 1 bytes",
                                       "file Z/B.BAS [Z|B.BAS] 1 bytes",
                                       "problem Z: truncated ZIP data", "leave Z 2"}));
}

TEST(CollectionWalk, PathInsideMatchesExactlyElseIgnoringCase) {
  FakeWalk walk;
  FakeContainer& inner = walk.container("ZIP archive");
  inner.file("A.BAS", "\xFF" "1").file("SUB/B.BAS", "\xFF" "22").file("SUB/C.BAS", "\xFF" "333");
  FakeContainer& iso = walk.container("ISO 9660 CD image");
  // Three names that differ in case alone, stored in an order that is not their byte order.
  iso.file("DISKS/D1.ZIP", inner.bytes()).file("Twin", "t").file("TWIN", "T").file("twiN", "n");
  walk.files["CD.ISO"] = iso.bytes();
  struct Case {
    std::vector<std::string> inside;
    Events events;
  };
  // Containers passed on the way to the target give no enter or leave event; a path that ends at a
  // container does. "TWIN" matches one name exactly and so wins, while "twin" matches none exactly
  // and three without case, which are listed in byte order. File events use the stored spelling
  // even for "disks/d1.zip", but a problem shows the path as it was asked for. The bracketed parts
  // begin at the last part asked for.
  const Case cases[] = {
      {{"DISKS", "D1.ZIP", "A.BAS"}, {"file CD.ISO/DISKS/D1.ZIP/A.BAS [A.BAS] 2 bytes"}},
      {{"disks", "d1.zip", "a.bas"}, {"file CD.ISO/DISKS/D1.ZIP/A.BAS [A.BAS] 2 bytes"}},
      {{"DISKS", "D1.ZIP", "sub"},
       {"file CD.ISO/DISKS/D1.ZIP/SUB/B.BAS [SUB|B.BAS] 3 bytes",
        "file CD.ISO/DISKS/D1.ZIP/SUB/C.BAS [SUB|C.BAS] 4 bytes"}},
      {{"DISKS", "D1.ZIP"},
       {"enter CD.ISO/DISKS/D1.ZIP (ZIP archive)",
        "file CD.ISO/DISKS/D1.ZIP/A.BAS [D1.ZIP|A.BAS] 2 bytes",
        "file CD.ISO/DISKS/D1.ZIP/SUB/B.BAS [D1.ZIP|SUB|B.BAS] 3 bytes",
        "file CD.ISO/DISKS/D1.ZIP/SUB/C.BAS [D1.ZIP|SUB|C.BAS] 4 bytes",
        "leave CD.ISO/DISKS/D1.ZIP 3"}},
      {{"TWIN"}, {"file CD.ISO/TWIN [TWIN] 1 bytes"}},
      {{"twin"}, {"problem CD.ISO/twin: ambiguous: TWIN, Twin, twiN"}},
      {{"DISKS", "D2.ZIP"}, {"problem CD.ISO/DISKS/D2.ZIP: No such file or directory"}},
      {{"DISKS", "D1.ZIP", "A.BAS", "X"}, {"problem CD.ISO/DISKS/D1.ZIP/A.BAS/X: Not a directory"}},
      {{"disks", "d1.zip", "a.bas", "X"}, {"problem CD.ISO/disks/d1.zip/a.bas/X: Not a directory"}},
      {{"DISKS", "D1.ZIP", "SUB", "X"}, {"problem CD.ISO/DISKS/D1.ZIP/SUB/X: No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside.back());
    EXPECT_EQ(walked(walk, "CD.ISO", c.inside), c.events);
  }
}

TEST(CollectionWalk, DirectoryWalkSortedWithContainersInside) {
  FakeWalk walk;
  FakeContainer& zip = walk.container("ZIP archive");
  zip.file("IN.BAS", "\xFF");
  walk.directories = {"coll", "coll/b"};
  walk.files["coll/b/Z.ZIP"] = zip.bytes();
  walk.files["coll/a.BAS"] = "\xFF" "a";
  walk.files["coll/c"] = "c";
  // Without the recursive flag a directory is a problem, not a walk.
  EXPECT_EQ(walked(walk, "coll", {}, false), (Events{"problem coll: Is a directory"}));
  // The entries come sorted by name, folder and files mixed. The starting directory gives no event
  // of its own, though it heads the name parts.
  EXPECT_EQ(walked(walk, "coll", {}, true),
            (Events{"file coll/a.BAS [coll|a.BAS] 2 bytes", "folder coll/b",
                    "enter coll/b/Z.ZIP (ZIP archive)",
                    "file coll/b/Z.ZIP/IN.BAS [coll|b|Z.ZIP|IN.BAS] 1 bytes",
                    "leave coll/b/Z.ZIP 1", "file coll/c [coll|c] 1 bytes"}));
}

TEST(CollectionWalk, VisitorStopsTheWalk) {
  FakeWalk walk;
  FakeContainer& zip = walk.container("ZIP archive");
  zip.file("A", "a").file("B", "b");
  walk.files["Z"] = zip.bytes();
  testing::RecordingVisitor visitor;
  visitor.stopAfter = 1;
  // A stopped walk returns false. It ends at once: B is not reported, and no leave event closes Z.
  EXPECT_FALSE(walk.walk(WalkStart{"Z", "Z", {}, false}, visitor));
  EXPECT_EQ(visitor.events, (Events{"enter Z (ZIP archive)", "file Z/A [Z|A] 1 bytes"}));
}

TEST(MemberNames, TextNamesOfACollection) {
  // A .BAS ending gives way to .txt whatever its case, while another ending stays and .txt is
  // added. A name that is nothing but ".BAS" keeps it, as no stem would be left.
  EXPECT_EQ(collectionTextName({"GAMES.ZIP", "SUB", "TREK.BAS"}), "GAMES.ZIP/SUB/TREK.txt");
  EXPECT_EQ(collectionTextName({"coll", "trek.bas"}), "coll/trek.txt");
  EXPECT_EQ(collectionTextName({"GAME.BAK"}), "GAME.BAK.txt");
  EXPECT_EQ(collectionTextName({".BAS"}), ".BAS.txt");
  // "." parts, doubled slashes and a trailing slash leave no part behind.
  EXPECT_EQ(pathParts("./coll//GAMES.ZIP/"), (std::vector<std::string>{"coll", "GAMES.ZIP"}));
}

}  // namespace
}  // namespace dtk
