// Images laid out byte by byte: damaged chains and directories, boot sectors that must not be
// trusted, the names of directory records, early floppies and partition chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fat/disk_image.h"
#include "fat/names.h"

namespace dtk::fat {
namespace {

// Builds small disk images in memory, alters them in a chosen place and checks what the FAT reader
// then returns. Floppy owns the bytes: a test first writes records, chains and content into them
// and only then hands pointer and size to a MemoryImage, because some damage changes the size.
// openImage() turns that source into an Image, readDirectory() or walkAll() yields its entries,
// and readFile() fetches a file in two ways that must agree. Damage inside a volume is expected as
// a Problem beside whatever was still readable, while bytes that are no disk give a null Image
// with error 0.
constexpr std::size_t kSector = 512;

// A FAT12 volume of 512-byte sectors and one sector a cluster: a boot sector, two FATs of one
// sector, a root region of 32 entries (two sectors), then the clusters from 2.
class Floppy {
 public:
  // With the default 64 sectors, five go to the boot sector, the FATs and the root, which leaves
  // 59 clusters numbered 2 to 60. Tests that need a cluster number outside the volume rely on that
  // limit, so a change of the default or of the layout also moves their expectations.
  explicit Floppy(std::uint32_t sectors = 64) : bytes(sectors * kSector, 0) {
    std::uint8_t* b = bytes.data();
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    put16(11, 512);
    b[13] = 1;     // sectors a cluster
    put16(14, 1);  // reserved
    b[16] = 2;     // FATs
    put16(17, 32);
    put16(19, static_cast<std::uint16_t>(sectors));
    b[21] = 0xF8;
    put16(22, 1);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Entries 0 and 1 belong to no cluster: the first repeats the media byte 0xF8 in its low bits,
    // the second holds an end mark. The entries from 2 on stay 0, meaning free, until chain() or
    // setFat() links them.
    setFat(0, 0xFF8);
    setFat(1, 0xFFF);
  }

  static constexpr std::size_t kRoot = 3 * kSector;
  // Byte offset of cluster n. Numbering starts at 2, right behind the five sectors before the
  // data: cluster 2 is at 5 * 512 = 2560, cluster 3 at 3072. A number below 2 would land in the
  // root region.
  static std::size_t cluster(std::uint32_t n) { return (5 + n - 2) * kSector; }

  // Low byte first, as the format stores numbers, whatever the host's byte order. There is no
  // bounds check, so at + 1 must lie within bytes.
  void put16(std::size_t at, std::uint16_t v) {
    bytes[at] = static_cast<std::uint8_t>(v);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  void put32(std::size_t at, std::uint32_t v) {
    put16(at, static_cast<std::uint16_t>(v));
    put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }

  // Two 12-bit entries share three bytes, so entry n starts at byte n + n / 2 and must leave its
  // neighbour's half byte alone. Entry 2 takes byte 3 and the low half of byte 4; entry 3 takes
  // the high half of byte 4 and byte 5. The value must fit in 12 bits, and n must stay below 341,
  // where an entry would run out of its one-sector FAT. Both copies are written so that they
  // agree.
  void setFat(std::uint32_t n, std::uint32_t value) {
    for (std::size_t fat : {kSector, 2 * kSector}) {
      std::uint8_t* e = bytes.data() + fat + n + n / 2;
      if (n & 1) {
        e[0] = static_cast<std::uint8_t>((e[0] & 0x0F) | (value << 4));
        e[1] = static_cast<std::uint8_t>(value >> 4);
      } else {
        e[0] = static_cast<std::uint8_t>(value);
        e[1] = static_cast<std::uint8_t>((e[1] & 0xF0) | (value >> 8));
      }
    }
  }
  // Links the clusters in order and ends the chain.
  void chain(std::vector<std::uint32_t> clusters) {
    // The last cluster gets the end mark 0xFFF: {2, 3, 4} writes 2 -> 3, 3 -> 4, 4 -> 0xFFF. An
    // empty list writes nothing, and clusters not named keep their old links.
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
    }
  }

  // A 32-byte record at offset at: an 11-byte short name, attributes, first cluster, size.
  void record(std::size_t at, const char* name11, std::uint8_t attributes, std::uint32_t first,
              std::uint32_t size, std::uint8_t caseFlags = 0) {
    // Copies exactly 11 bytes without a terminator: eight for the name and three for the
    // extension, padded with spaces and without a dot. A shorter literal would be read past its
    // end.
    std::memcpy(bytes.data() + at, name11, 11);
    bytes[at + 11] = attributes;
    bytes[at + 12] = caseFlags;
    // Only the low 16 bits of the first cluster are stored, which is enough for these small
    // volumes; the high half, at offset 20, stays 0.
    put16(at + 26, static_cast<std::uint16_t>(first));
    put32(at + 28, size);
  }
  // The long-name records of name for the short entry name11, from at; returns the next offset.
  std::size_t longName(std::size_t at, const std::u16string& name, const char* name11,
                       int checksumDelta = 0) {
    // A record holds 13 UTF-16 units. A name that does not fill its last record gets one zero unit
    // and then 0xFFFF up to the next multiple of 13: the 15 units of "deleted one.bas" become 26,
    // two records. A name of exactly 13 units gets neither.
    std::u16string units = name;
    if (units.size() % 13 != 0) units += u'\0';
    while (units.size() % 13 != 0) units += u'\xFFFF';
    const int count = static_cast<int>(units.size() / 13);
    // The checksum ties the long name to the short entry that follows. A checksumDelta other than
    // 0 breaks that tie while leaving the rest of the records well formed.
    const std::uint8_t sum = static_cast<std::uint8_t>(
        shortNameChecksum(reinterpret_cast<const std::uint8_t*>(name11)) + checksumDelta);
    // Byte offsets of the 13 units in a record. They come in groups of five, six and two, because
    // the attribute, type, checksum and cluster fields lie between them.
    static constexpr int kPlaces[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // The pieces are stored last first, so that number 1 stands directly before the short entry.
    // The first one written also carries 0x40, the mark of the highest number: two records are
    // numbered 0x42 and 0x01.
    for (int ordinal = count; ordinal >= 1; --ordinal, at += 32) {
      bytes[at] = static_cast<std::uint8_t>(ordinal | (ordinal == count ? 0x40 : 0));
      bytes[at + 11] = 0x0F;
      bytes[at + 13] = sum;
      for (int i = 0; i < 13; ++i) put16(at + kPlaces[i], units[(ordinal - 1) * 13 + i]);
    }
    return at;
  }

  std::vector<std::uint8_t> bytes;
};

std::string contentOf(std::size_t size) {
  std::string text(size, '\0');
  // The pattern must not repeat from sector to sector, or clusters read in the wrong order would
  // go unnoticed. 23 does not divide 512, and i / 512 adds a further step: byte 0 is 'A', byte 512
  // is 'A' + 6 + 1 = 'H'.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 23 + i / 512);
  return text;
}

struct Read {
  std::string bytes;
  Problem problem;
};

// The file's bytes by read(), and a check that its runs (read again) stay within the image.
Read readFile(const Volume& volume, const Entry& entry) {
  Read read;
  {
    FileReader reader(volume, entry);
    // 700 is no multiple of the 512-byte cluster, so the reads do not line up with cluster
    // boundaries.
    std::uint8_t buffer[700];
    while (const std::size_t got = reader.read(buffer, sizeof buffer)) {
      read.bytes.append(reinterpret_cast<const char*>(buffer), got);
    }
    read.problem = reader.problem();
  }
  // A second reader starts again from the beginning of the file, the first being at its end. The
  // runs must add up to the bytes read and stop with the same message, so every test that calls
  // this checks nextRun() against read() as well.
  FileReader runs(volume, entry);
  Extent run;
  std::uint64_t total = 0;
  while (runs.nextRun(run)) {
    EXPECT_GT(run.length, 0u);
    EXPECT_LE(run.offset + run.length, volume.source().size());
    total += run.length;
  }
  EXPECT_EQ(total, read.bytes.size());
  EXPECT_EQ(runs.problem().message, read.problem.message);
  return read;
}

std::vector<WalkItem> walkAll(const Volume& volume) {
  std::vector<WalkItem> items;
  Walker walker(volume);
  WalkItem item;
  while (walker.next(item)) {
    items.push_back(item);
    // The item is stored before the check, so an endless walk stops with 10001 items and the
    // expectation after the loop fails instead of the test hanging.
    if (items.size() > 10000) break;  // a walk that does not end fails below
  }
  EXPECT_LE(items.size(), 10000u);
  return items;
}

std::unique_ptr<Image> openImage(MemoryImage& source) {
  // Starts at -1 so that the check proves open() has set it. It must be 0 even when the result is
  // null: bytes that are not a disk are an answer, not a read error.
  int error = -1;
  std::unique_ptr<Image> image = Image::open(source, error);
  EXPECT_EQ(error, 0);
  return image;
}

TEST(FatImage, DamagedChainsEndTheFileWithTheirReason) {
  // A.BAS, 1500 bytes in clusters 2, 3, 4: each case damages it once.
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; kRoot and cluster()
    // are static and can be used inside them.
    void (*damage)(Floppy&);
    // How much survives follows from the chain 2 -> 3 -> 4 of 512 + 512 + 476 bytes. Damage to
    // entry 3 still leaves clusters 2 and 3, 1024 bytes; a cut 100 bytes into cluster 3 leaves 512
    // + 100 = 612.
    std::size_t bytesRead;
    const char* message;
  };
  const Case cases[] = {
      {"sound", [](Floppy&) {}, 1500, ""},
      {"loop", [](Floppy& f) { f.setFat(3, 2); }, 1024, "cluster chain loops"},
      {"loop onto itself", [](Floppy& f) { f.setFat(2, 2); }, 512, "cluster chain loops"},
      {"leaves the volume", [](Floppy& f) { f.setFat(3, 300); }, 1024,
       "cluster chain leaves the volume"},
      {"reserved value", [](Floppy& f) { f.setFat(3, 1); }, 1024,
       "cluster chain leaves the volume"},
      {"free", [](Floppy& f) { f.setFat(3, 0); }, 1024, "cluster chain runs into a free cluster"},
      {"bad", [](Floppy& f) { f.setFat(3, 0xFF7); }, 1024, "cluster chain runs into a bad cluster"},
      {"short", [](Floppy& f) { f.setFat(3, 0xFFF); }, 1024,
       "cluster chain ends before the end of the file"},
      {"no cluster", [](Floppy& f) { f.put16(Floppy::kRoot + 26, 0); }, 0,
       "cluster chain ends before the end of the file"},
      {"first out of range", [](Floppy& f) { f.put16(Floppy::kRoot + 26, 62); }, 0,
       "cluster chain leaves the volume"},
      {"image cut in a cluster", [](Floppy& f) { f.bytes.resize(Floppy::cluster(3) + 100); }, 612,
       "image cut short"},
      {"image cut before the data", [](Floppy& f) { f.bytes.resize(Floppy::cluster(2)); }, 0,
       "image cut short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Floppy floppy;
    floppy.record(Floppy::kRoot, "A       BAS", 0x20, 2, 1500);
    floppy.chain({2, 3, 4});
    const std::string content = contentOf(1500);
    // One copy covers all three clusters because 2, 3 and 4 lie side by side in the image.
    std::memcpy(floppy.bytes.data() + Floppy::cluster(2), content.data(), content.size());
    // The damage comes after the file is complete and before the MemoryImage is made: the two
    // cases that cut the image change bytes.size(), which is passed on in the next statement.
    c.damage(floppy);
    MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
    const std::unique_ptr<Image> image = openImage(source);
    ASSERT_NE(image, nullptr);
    const Volume& volume = image->volumes()[0];
    const Listing root = readDirectory(volume, nullptr);
    ASSERT_EQ(root.entries.size(), 1u);
    const Read read = readFile(volume, root.entries[0]);
    // Damage must not cost the good part: the bytes before it are expected unchanged, as a prefix
    // of the content.
    EXPECT_EQ(read.bytes, content.substr(0, c.bytesRead));
    EXPECT_EQ(read.problem.message, c.message);
  }
}

TEST(FatImage, FragmentedChainsAreReadInOrder) {
  Floppy floppy;
  floppy.record(Floppy::kRoot, "A       BAS", 0x20, 7, 2000);
  floppy.chain({7, 8, 3, 4, 20});
  const std::string content = contentOf(2000);
  const std::uint32_t order[] = {7, 8, 3, 4, 20};
  for (int i = 0; i < 4; ++i) {
    // The last part is shorter: 2000 - 3 * 512 = 464 bytes. Four clusters cover the file, so
    // cluster 20 is linked but gets no content.
    const std::size_t part = std::min<std::size_t>(512, 2000 - i * 512);
    std::memcpy(floppy.bytes.data() + Floppy::cluster(order[i]), content.data() + i * 512, part);
  }
  MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  const Volume& volume = image->volumes()[0];
  const Entry file = readDirectory(volume, nullptr).entries.at(0);
  const Read read = readFile(volume, file);
  EXPECT_EQ(read.bytes, content);
  EXPECT_FALSE(read.problem);
  // Adjacent clusters come as one run: 7-8, 3-4; the fifth cluster is not needed.
  FileReader runs(volume, file);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  Extent run;
  while (runs.nextRun(run)) got.emplace_back(run.offset, run.length);
  // The second run ends with the file, not with its cluster: 512 + 464 = 976 bytes.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{Floppy::cluster(7), 1024},
                                                                       {Floppy::cluster(3), 976}}));
}

// Clusters 2, 4, then 3 join two runs into one; the chain's return to 4 is still a loop.
TEST(FatImage, ALoopThroughJoinedRunsIsFound) {
  Floppy floppy;
  // A size of four clusters makes the reader follow the link out of cluster 3. The three clusters
  // before it are good and are returned, 1536 bytes.
  floppy.record(Floppy::kRoot, "A       BAS", 0x20, 2, 4 * 512);
  floppy.setFat(2, 4);
  floppy.setFat(4, 3);
  floppy.setFat(3, 4);
  MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  const Volume& volume = image->volumes()[0];
  const Read read = readFile(volume, readDirectory(volume, nullptr).entries.at(0));
  EXPECT_EQ(read.bytes.size(), 3u * 512);
  EXPECT_EQ(read.problem.message, "cluster chain loops");
}

TEST(FatImage, DirectoryLoopsAndDamagedFoldersEndTheWalk) {
  Floppy floppy;
  // SUB (cluster 5) holds LOOP, pointing at SUB itself, UP, pointing at the root (cluster 0),
  // and F.BAS; BROKEN's chain loops onto itself after its first cluster; TWIN shares SUB's
  // clusters.
  floppy.record(Floppy::kRoot, "SUB        ", 0x10, 5, 0);
  floppy.record(Floppy::kRoot + 32, "BROKEN     ", 0x10, 6, 0);
  floppy.record(Floppy::kRoot + 64, "TWIN       ", 0x10, 5, 0);
  floppy.chain({5});
  floppy.setFat(6, 6);
  // The two dot records are expected to be left out of the walk, although they point back just as
  // LOOP and UP do.
  floppy.record(Floppy::cluster(5), ".          ", 0x10, 5, 0);
  floppy.record(Floppy::cluster(5) + 32, "..         ", 0x10, 0, 0);
  floppy.record(Floppy::cluster(5) + 64, "LOOP       ", 0x10, 5, 0);
  floppy.record(Floppy::cluster(5) + 96, "UP         ", 0x10, 0, 0);
  floppy.record(Floppy::cluster(5) + 128, "F       BAS", 0x20, 0, 0);
  floppy.record(Floppy::cluster(6), "G       BAS", 0x20, 0, 0);
  // A zero first byte would end the directory within this cluster. With all 16 records in use or
  // deleted, the reader has to go on to the next cluster and so meets the link from 6 to itself.
  for (int i = 1; i < 16; ++i) floppy.bytes[Floppy::cluster(6) + 32 * i] = 0xE5;  // deleted
  MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  std::vector<std::string> seen;
  for (const WalkItem& item : walkAll(image->volumes()[0])) {
    // A folder that cannot be entered or finished shows up twice: once as an ordinary entry, then
    // again under the same path with its problem.
    seen.push_back(item.path + (item.problem ? " ! " + item.problem.message : ""));
  }
  const std::string again = " ! directory loops back to a folder met before";
  // Names are sorted in each folder, so SUB is entered before TWIN although both start at cluster
  // 5, and TWIN is the one reported. BROKEN still yields G.BAS before its loop is reported.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"BROKEN", "BROKEN/G.BAS", "BROKEN ! cluster chain loops",  //
                                      "SUB", "SUB/F.BAS", "SUB/LOOP", "SUB/LOOP" + again, "SUB/UP",
                                      "SUB/UP" + again, "TWIN", "TWIN" + again}));
}

TEST(FatImage, FoldersNestedTooDeepAreNotEntered) {
  // The default 64 sectors would end at cluster 60. 200 sectors give clusters 2 to 196, enough for
  // the 148 nested folders made below in clusters 2 to 149.
  Floppy floppy(200);
  floppy.record(Floppy::kRoot, "D          ", 0x10, 2, 0);
  for (std::uint32_t n = 2; n < 150; ++n) {
    floppy.chain({n});
    floppy.record(Floppy::cluster(n), "D          ", 0x10, n + 1, 0);
  }
  MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  const std::vector<WalkItem> items = walkAll(image->volumes()[0]);
  // kMaxDepth + 1 folders are listed, and the deepest of them comes a second time with the problem
  // instead of its contents.
  ASSERT_EQ(items.size(), static_cast<std::size_t>(Walker::kMaxDepth) + 2);
  EXPECT_EQ(items.back().problem.message, "folders nested too deep");
  // k names of one letter joined by slashes take 2k - 1 characters, as D/D/D takes 5. The refused
  // folder is therefore kMaxDepth + 1 names down.
  EXPECT_EQ(items.back().path.size(), 2u * (Walker::kMaxDepth + 1) - 1);
}

TEST(FatImage, NamesOfTheRecords) {
  Floppy floppy;
  std::size_t at = Floppy::kRoot;
  // Gives the offset of the next free record and moves at past it. longName() takes a varying
  // number of records, so its result has to be stored in at before next() is called again.
  auto next = [&] { return (at += 32) - 32; };
  // A volume label, a deleted entry and its leftover long name, then the names to read.
  floppy.record(next(), "MY DISK    ", 0x08, 0, 0);
  // These records carry the matching checksum of the deleted short entry, so only the 0xE5 that
  // follows tells that the name is gone. The literal is split after the escape because the E
  // behind it is a hex digit and would be taken into it.
  at = floppy.longName(at, u"deleted one.bas",
                       "\xE5"
                       "ELETE~1BAS");
  floppy.record(next(),
                "\xE5"
                "ELETE~1BAS",
                0x20, 0, 0);
  at = floppy.longName(at, u"Long Ünïcode name.bas", "LONGUN~1BAS");
  floppy.record(next(), "LONGUN~1BAS", 0x20, 0, 0);
  // The checksum is off by one, so the long name belongs to no entry and the short one,
  // WRONGC~1.BAS, is expected.
  at = floppy.longName(at, u"wrong checksum.bas", "WRONGC~1BAS", 1);
  floppy.record(next(), "WRONGC~1BAS", 0x20, 0, 0);
  // A slash separates folders in the walk's paths, so a long name holding one is not used; the
  // short name takes its place.
  at = floppy.longName(at, u"a/b.bas", "AB~1    BAS");
  floppy.record(next(), "AB~1    BAS", 0x20, 0, 0);
  // D800 has no partner and becomes the replacement character U+FFFD, EF BF BD in UTF-8. D83D DE00
  // is a proper pair for U+1F600 and becomes F0 9F 98 80.
  at = floppy.longName(at, std::u16string(u"half \xD800 pair \xD83D\xDE00.bas"), "HALF~1  BAS");
  floppy.record(next(), "HALF~1  BAS", 0x20, 0, 0);
  // Short names are read as code page 437: 0xE5 gives a sigma, 0x80 a C with cedilla, 0x01 a
  // smiling face. The slash turns into an underscore.
  floppy.record(next(),
                "\x05"
                "\x80"
                "T/\x01"
                "   BAS",
                0x20, 0, 0);  // 0x05 stands for 0xE5
  // The flag 0x08 puts the name in lower case and 0x10 the extension, so README.TXT reads
  // readme.txt, and the next record, with 0x10 alone, MIXED.txt.
  floppy.record(next(), "README  TXT", 0x20, 0, 0, 0x08 | 0x10);
  floppy.record(next(), "MIXED   TXT", 0x20, 0, 0, 0x10);
  floppy.record(next(), "NOEXT      ", 0x20, 0, 0);
  MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  const Listing root = readDirectory(image->volumes()[0], nullptr);
  EXPECT_FALSE(root.problem);
  std::vector<std::string> names;
  for (const Entry& entry : root.entries) names.push_back(entry.name);
  // The names come in the order of their records, not sorted as in a walk. An extension of three
  // spaces adds no dot, hence NOEXT.
  EXPECT_EQ(names, (std::vector<std::string>{"Long Ünïcode name.bas", "WRONGC~1.BAS", "AB~1.BAS",
                                             "half \xEF\xBF\xBD pair \xF0\x9F\x98\x80.bas",
                                             "\xCF\x83\xC3\x87T_\xE2\x98\xBA.BAS", "readme.txt",
                                             "MIXED.txt", "NOEXT"}));
}

TEST(FatImage, OnlySoundBootSectorsAreTrusted) {
  struct Case {
    const char* what;
    void (*change)(Floppy&);
  };
  // Each case spoils an otherwise sound sector. With 4 sectors in all, the data would start past
  // the end, at sector 5. A FAT size of 0 at offset 22 marks FAT32, which may not have the 32 root
  // entries still set here.
  const Case cases[] = {
      {"no jump and no signature",
       [](Floppy& f) {
         f.bytes[0] = 0;
         f.bytes[510] = 0;
       }},
      {"sector size 0", [](Floppy& f) { f.put16(11, 0); }},
      {"sector size 300", [](Floppy& f) { f.put16(11, 300); }},
      {"3 sectors a cluster", [](Floppy& f) { f.bytes[13] = 3; }},
      {"no reserved sector", [](Floppy& f) { f.put16(14, 0); }},
      {"no FAT", [](Floppy& f) { f.bytes[16] = 0; }},
      {"no root entries", [](Floppy& f) { f.put16(17, 0); }},
      {"no sectors", [](Floppy& f) { f.put16(19, 0); }},
      {"media byte 0x12", [](Floppy& f) { f.bytes[21] = 0x12; }},
      {"data past the end", [](Floppy& f) { f.put16(19, 4); }},
      {"huge FAT", [](Floppy& f) { f.put16(22, 60000); }},
      {"FAT32 root entries", [](Floppy& f) { f.put16(22, 0); }},
      {"FAT32 root out of range",
       [](Floppy& f) {
         f.put16(22, 0);
         f.put16(17, 0);
         f.put32(36, 1);
         // With no root region the data would start at sector 3 and the clusters run from 2 to 62,
         // so a root directory at cluster 70 lies outside.
         f.put32(44, 70);
       }},
  };
  {
    // The unchanged floppy must open first; otherwise the refusals below would prove nothing about
    // the changed field.
    Floppy sound;
    MemoryImage source(sound.bytes.data(), sound.bytes.size());
    EXPECT_NE(openImage(source), nullptr);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Floppy floppy;
    c.change(floppy);
    MemoryImage source(floppy.bytes.data(), floppy.bytes.size());
    EXPECT_EQ(openImage(source), nullptr);
  }
  // Smaller than a sector: no image.
  std::vector<std::uint8_t> tiny(100, 0xEB);
  MemoryImage source(tiny.data(), tiny.size());
  EXPECT_EQ(openImage(source), nullptr);
}

TEST(FatImage, EarlyFloppiesWithoutParameterBlock) {
  // A 160 KB DOS 1.x disk: boot sector without parameters, FATs at sectors 1 and 2, the root at
  // 3 to 6, cluster 2 at sector 7.
  std::vector<std::uint8_t> disk(163840, 0xF6);
  std::fill(disk.begin(), disk.begin() + 512, 0);
  for (std::size_t fat : {512u, 1024u}) {
    std::fill(disk.begin() + fat, disk.begin() + fat + 512, 0);
    disk[fat] = 0xFE;
    disk[fat + 1] = 0xFF;
    disk[fat + 2] = 0xFF;
    // Low byte 0xFF here and low half 0xF in the next byte make 0xFFF for cluster 2. The high half
    // of that byte stays 0, so cluster 3 is free.
    disk[fat + 3] = 0xFF;  // cluster 2: end of chain
    disk[fat + 4] = 0x0F;
  }
  // The root must be cleared of the filler: the zero after the one record ends the directory,
  // where 0xF6 would read as further entries.
  std::fill(disk.begin() + 3 * 512, disk.begin() + 7 * 512, 0);
  std::memcpy(disk.data() + 3 * 512, "GAME    BAS", 11);
  disk[3 * 512 + 26] = 2;
  disk[3 * 512 + 28] = 5;
  std::memcpy(disk.data() + 7 * 512, "\xFF\x01\x02\x03\x04", 5);
  {
    // The block ends the life of the image before the disk's bytes are changed further down.
    MemoryImage source(disk.data(), disk.size());
    const std::unique_ptr<Image> image = openImage(source);
    ASSERT_NE(image, nullptr);
    const Volume& volume = image->volumes()[0];
    EXPECT_EQ(volume.kind(), FatKind::Fat12);
    // 163840 bytes are 320 sectors; seven go before the data, and one sector a cluster leaves 313.
    EXPECT_EQ(volume.geometry().clusterCount, 313u);
    const Listing root = readDirectory(volume, nullptr);
    ASSERT_EQ(root.entries.size(), 1u);
    EXPECT_EQ(root.entries[0].name, "GAME.BAS");
    EXPECT_EQ(readFile(volume, root.entries[0]).bytes, "\xFF\x01\x02\x03\x04");
  }
  // What the first bytes alone tell: the FAT and its copy agree.
  EXPECT_TRUE(mayBeEarlyFloppy(disk.data(), 64 * 1024));
  // 1024 bytes hold the boot sector and the first FAT but nothing of the copy, so there is nothing
  // to compare.
  EXPECT_FALSE(mayBeEarlyFloppy(disk.data(), 1024));
  disk[1024 + 7] = 1;
  EXPECT_FALSE(mayBeEarlyFloppy(disk.data(), 64 * 1024));
  // Put back so that the images opened at the end differ from the good disk only in what they
  // name.
  disk[1024 + 7] = 0;
  // Filled with 0xFF, the places of both FATs agree, so agreement alone is not enough.
  std::vector<std::uint8_t> ones(4096, 0xFF);
  ones[0] = 0;
  EXPECT_FALSE(mayBeEarlyFloppy(ones.data(), ones.size()));

  // The same bytes at another size, or with another media byte, are no disk.
  MemoryImage longer(disk.data(), disk.size() - 512);
  EXPECT_EQ(openImage(longer), nullptr);
  disk[512] = 0xFD;
  MemoryImage other(disk.data(), disk.size());
  EXPECT_EQ(openImage(other), nullptr);
}

TEST(FatImage, PartitionChainsAreBounded) {
  // p1 a small FAT12 volume at sector 1; p2 extended at sector 65, whose link sector points at
  // itself; p3 holds no FAT volume.
  Floppy volume;
  std::vector<std::uint8_t> disk(kSector * (1 + 64 + 4), 0);
  std::memcpy(disk.data() + kSector, volume.bytes.data(), volume.bytes.size());
  auto entry = [&](std::size_t sector, int index, std::uint8_t type, std::uint32_t first,
                   std::uint32_t count) {
    // The four entries of 16 bytes start at offset 446. The status byte at the start of each is
    // left 0, one of the two values allowed there.
    std::uint8_t* e = disk.data() + sector * kSector + 446 + 16 * index;
    e[4] = type;
    std::memcpy(e + 8, &first, 4);  // the tests run on little-endian machines, as the format is
    std::memcpy(e + 12, &count, 4);
    disk[sector * kSector + 510] = 0x55;
    disk[sector * kSector + 511] = 0xAA;
  };
  entry(0, 0, 0x01, 1, 64);
  entry(0, 1, 0x05, 65, 2);
  entry(0, 2, 0x06, 67, 2);
  // A logical partition counts from its own link sector, so this one is sector 65 + 1 = 66, which
  // holds zeros.
  entry(65, 0, 0x01, 1, 1);  // a logical partition that holds no volume
  // Links count from the start of the extended partition: 65 + 0 is sector 65 again.
  entry(65, 1, 0x05, 0, 2);  // the next link: the same sector again
  MemoryImage source(disk.data(), disk.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->volumes().size(), 1u);
  EXPECT_EQ(image->volumes()[0].name(), "p1");
  // The loop is reported on the image and does not cost the volume already found.
  EXPECT_EQ(image->problem().message, "chain of logical partitions loops");

  // A status byte other than 0 and 0x80: no partition table.
  disk[446] = 0x12;
  MemoryImage notTable(disk.data(), disk.size());
  EXPECT_EQ(openImage(notTable), nullptr);
}

// A volume whose partition ends before the volume says it does: what lies past the partition is
// not read.
TEST(FatImage, VolumesStayInsideTheirPartition) {
  Floppy volume;
  volume.record(Floppy::kRoot, "A       BAS", 0x20, 10, 600);
  volume.chain({10, 11});
  // The disk holds the whole volume, so cluster 11 could be read from the image; only the
  // partition's length forbids it.
  std::vector<std::uint8_t> disk(kSector + volume.bytes.size(), 0);
  std::memcpy(disk.data() + kSector, volume.bytes.data(), volume.bytes.size());
  std::uint8_t* e = disk.data() + 446;
  e[4] = 0x01;
  e[8] = 1;
  // Five sectors before the data and clusters 2 to 10 make 14, while the boot sector still claims
  // 64. The file's 600 bytes need cluster 11, the first one outside, so 512 are returned.
  e[12] = 5 + 9;  // the partition ends after cluster 10
  disk[510] = 0x55;
  disk[511] = 0xAA;
  MemoryImage source(disk.data(), disk.size());
  const std::unique_ptr<Image> image = openImage(source);
  ASSERT_NE(image, nullptr);
  const Volume& v = image->volumes()[0];
  const Read read = readFile(v, readDirectory(v, nullptr).entries.at(0));
  EXPECT_EQ(read.bytes.size(), 512u);
  EXPECT_EQ(read.problem.message, "volume runs past the end of its partition");
}

}  // namespace
}  // namespace dtk::fat
