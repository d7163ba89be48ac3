// Images made by mkfs.fat and filled by mtools, read back: every file's name and bytes as they were
// copied in, folders and long names included, for FAT12, FAT16, FAT32 and a partitioned disk.
// Skipped when the tools are not installed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fat/disk_image.h"

namespace dtk::fat {
namespace {

namespace fs = std::filesystem;

// Lets mkfs.fat and mtools build real volumes in a temporary folder and checks that the reader
// returns what was copied in. put() copies a file into an image and notes its bytes in expected_
// under the same image string; expectSame() later walks the opened volume and compares it with
// those notes. A volume has to be formatted before fill(), and load() must come after the last
// put(), because the reader works on a copy of the image in memory. Without the three commands
// probed here, each test is skipped in SetUp().
bool haveTools() {
  return std::system(
             "command -v mkfs.fat >/dev/null 2>&1 && command -v mcopy >/dev/null 2>&1 "
             "&& command -v mmd >/dev/null 2>&1") == 0;
}

// The same size and seed give the same bytes on every run. The arithmetic is unsigned and wraps.
// The top byte is used because the low bits of such a generator repeat after a few steps.
std::string bytesOf(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct Walked {
  std::map<std::string, std::string> files;  // path -> bytes
  std::vector<std::string> directories;
  std::vector<std::string> problems;
};

Walked walk(const Volume& volume) {
  Walked walked;
  Walker walker(volume);
  WalkItem item;
  while (walker.next(item)) {
    // A problem item is noted only as a problem, since its path may also come as an ordinary
    // folder.
    if (item.problem) {
      walked.problems.push_back(item.path + ": " + item.problem.message);
    } else if (item.entry.directory) {
      walked.directories.push_back(item.path);
    } else {
      FileReader reader(volume, item.entry);
      std::string bytes;
      // 3000 is no multiple of 512 or 2048, so reads also stop and resume inside clusters.
      std::uint8_t buffer[3000];
      while (const std::size_t got = reader.read(buffer, sizeof buffer)) {
        bytes.append(reinterpret_cast<const char*>(buffer), got);
      }
      if (reader.problem()) walked.problems.push_back(item.path + ": " + reader.problem().message);
      // Stored even when the loop read nothing, so that an empty file counts as found.
      walked.files[item.path] = bytes;
    }
  }
  return walked;
}

class FatToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp() at once and the test body is not run, but TearDown() still is, with
    // dir_ empty.
    if (!haveTools()) GTEST_SKIP() << "mkfs.fat and mtools are not installed";
    std::string pattern = (fs::temp_directory_path() / "dtk-fat-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so it needs a string it may write to. dir_ is set only
    // after it succeeds; until then TearDown() has nothing to remove.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The commands started by run() inherit these variables. The first turns off mtools' checks of
    // the disk geometry, the second makes it take the names in the tests as UTF-8.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the command inside dir_, so image names can be relative. A failing assertion returns from
  // this function only: the test is marked as failed, but the caller goes on.
  void run(const std::string& command) {
    ASSERT_EQ(
        std::system(("cd '" + dir_.string() + "' && " + command + " >/dev/null 2>&1").c_str()), 0)
        << command;
  }

  // Writes a local file and copies it into the image (image may carry mtools' "@@offset").
  void put(const std::string& image, const std::string& path, const std::string& bytes) {
    const fs::path local = dir_ / "local";
    // The temporary stream closes at the end of this statement, so all bytes are in the file
    // before mcopy reads it.
    std::ofstream(local, std::ios::binary) << bytes;
    // Single quotes let the path hold spaces and non-ASCII letters; a single quote in it would end
    // the shell's string.
    run("mcopy -i '" + image + "' local '::/" + path + "'");
    expected_[image][path] = bytes;
  }

  // Takes the plain file name, without the "@@offset" that put() accepts.
  std::vector<std::uint8_t> load(const std::string& image) {
    std::ifstream in(dir_ / image, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // A volume's files: a spread of sizes around the cluster size, names long and short, folders.
  void fill(const std::string& image, std::uint32_t clusterBytes) {
    // The folders must exist before files are copied into them. This list and the one at the end
    // of expectSame() have to be changed together.
    run("mmd -i '" + image + "' ::/SUB ::/SUB/Deeper\\ Folder ::/EMPTY");
    put(image, "TREK.BAS", bytesOf(1000, 1));
    put(image, "EMPTY.BAS", "");
    put(image, "readme.txt", bytesOf(7, 2));
    put(image, "A Long Program Name.bas", bytesOf(clusterBytes, 3));
    put(image, "Ünïcødé 名前.bas", bytesOf(clusterBytes + 1, 4));
    put(image, "SUB/ONE.BAS", bytesOf(clusterBytes - 1, 5));
    put(image, "SUB/Deeper Folder/big file.dat", bytesOf(200000, 6));
    // Names such as "file number 0.txt" need two long-name records and a short one, 96 bytes; 40
    // of them take 3840 bytes, more than a cluster of 2048. File 0 is empty.
    for (int i = 0; i < 40; ++i) {  // a folder longer than one cluster
      put(image, "SUB/file number " + std::to_string(i) + ".txt", bytesOf(i * 37, 7 + i));
    }
  }

  void expectSame(const Volume& volume, const std::string& image) {
    const Walked walked = walk(volume);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(walked.problems.empty()) << walked.problems.front();
    // Equal counts, together with finding each expected path below, rule out extra files. The
    // image string must be the one given to fill(); another one would look up an empty set.
    EXPECT_EQ(walked.files.size(), expected_[image].size());
    for (const auto& [path, bytes] : expected_[image]) {
      const auto found = walked.files.find(path);
      ASSERT_NE(found, walked.files.end()) << path;
      // Compares as a plain condition, so a mismatch prints the two sizes and not up to 200000
      // binary bytes.
      EXPECT_TRUE(found->second == bytes) << path << ": " << found->second.size() << " bytes read, "
                                          << bytes.size() << " copied in";
    }
    EXPECT_EQ(walked.directories, (std::vector<std::string>{"EMPTY", "SUB", "SUB/Deeper Folder"}));
  }

  std::unique_ptr<Image> open(MemoryImage& source) {
    int error = -1;
    std::unique_ptr<Image> image = Image::open(source, error);
    EXPECT_EQ(error, 0);
    return image;
  }

  // Empty until SetUp() has made the folder.
  fs::path dir_;
  // Image string as passed to put() -> path -> bytes. Volumes on one disk differ in their
  // "@@offset" and so have sets of their own.
  std::map<std::string, std::map<std::string, std::string>> expected_;
};

TEST_F(FatToolsTest, ReadsBackEveryKindOfVolume) {
  struct Case {
    const char* format;
    FatKind kind;
    std::uint32_t clusterBytes;
  };
  // mkfs.fat counts the size in blocks of 1024 bytes. 40000 of them at 512 bytes a cluster give
  // nearly 80000 clusters, above the 65524 that FAT16 can have; 20000 at 2048 give nearly 10000,
  // in the range of FAT16.
  const Case cases[] = {
      {"mkfs.fat -C fat12.img 1440", FatKind::Fat12, 512},                     // a 1.44 MB floppy
      {"mkfs.fat -F 16 -s 4 -C fat16.img 20000", FatKind::Fat16, 2048},        // 20 MB
      {"mkfs.fat -F 32 -s 1 -S 512 -C fat32.img 40000", FatKind::Fat32, 512},  // 40 MB
  };
  for (const Case& c : cases) {
    const std::string command = c.format;
    // Takes the nine characters after "-C ", so a new case needs an image name as long as
    // fat12.img.
    const std::string image = command.substr(command.find("-C ") + 3, 9);
    SCOPED_TRACE(image);
    run(command);
    fill(image, c.clusterBytes);
    std::vector<std::uint8_t> bytes = load(image);
    MemoryImage source(bytes.data(), bytes.size());
    const std::unique_ptr<Image> opened = open(source);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->volumes().size(), 1u);
    const Volume& volume = opened->volumes()[0];
    EXPECT_EQ(volume.name(), "");
    EXPECT_EQ(volume.kind(), c.kind);
    EXPECT_EQ(volume.geometry().clusterBytes, c.clusterBytes);
    expectSame(volume, image);

    // The walk's order: byte order of the names in each folder, a folder before what it holds.
    Walker walker(volume);
    WalkItem item;
    std::vector<std::string> paths;
    while (walker.next(item)) paths.push_back(item.path);
    // Capitals sort before small letters, and EMPTY before EMPTY.BAS because it is its beginning.
    // Inside SUB, "Deeper Folder" and ONE.BAS therefore come before the "file number" files.
    const std::vector<std::string> head(paths.begin(), paths.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::string>{"A Long Program Name.bas", "EMPTY", "EMPTY.BAS",
                                              "SUB", "SUB/Deeper Folder",
                                              "SUB/Deeper Folder/big file.dat", "SUB/ONE.BAS"}));
  }
}

// A hard disk: its partition table laid out here, the volumes made in place by mkfs.fat.
TEST_F(FatToolsTest, ReadsTheFatPartitionsOfADisk) {
  constexpr std::uint64_t kSector = 512;
  struct Part {
    std::uint8_t type;
    std::uint32_t first;
    std::uint32_t count;
  };
  // A FAT16 partition, a Linux one (not offered), then an extended entry holding a FAT12 and a
  // FAT32 one: the FAT volumes are p1, p2 and p3 in the table's order.
  const Part p1{0x06, 2048, 40960};
  const Part p2{0x83, 43008, 2048};
  const Part extended{0x05, 45056, 110592};
  const Part p5{0x01, 45056 + 63, 8192};          // relative to its link sector: 63
  const std::uint32_t link2 = 45056 + 63 + 8192;  // the second link sector
  // The sectors left after both link sectors, their gaps and p5: 102274, which ends exactly at the
  // end of the disk.
  const Part p6{0x0C, link2 + 63, 110592 - 63 - 8192 - 63};
  const std::uint64_t total = 45056 + 110592;

  std::vector<std::uint8_t> disk(total * kSector, 0);
  auto entry = [&](std::uint64_t sector, int index, std::uint8_t type, std::uint32_t first,
                   std::uint32_t count) {
    std::uint8_t* e = disk.data() + sector * kSector + 446 + 16 * index;
    e[4] = type;
    for (int i = 0; i < 4; ++i) {
      e[8 + i] = static_cast<std::uint8_t>(first >> (8 * i));
      e[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    disk[sector * kSector + 510] = 0x55;
    disk[sector * kSector + 511] = 0xAA;
  };
  entry(0, 0, p1.type, p1.first, p1.count);
  entry(0, 1, p2.type, p2.first, p2.count);
  entry(0, 2, extended.type, extended.first, extended.count);
  entry(extended.first, 0, p5.type, 63, p5.count);
  // A link counts from the start of the extended partition, 53311 - 45056 = 8255, while the
  // partitions beside it count from their own link sector.
  entry(extended.first, 1, 0x05, link2 - extended.first, total - link2);
  entry(link2, 0, p6.type, 63, p6.count);
  {
    // The block closes the file, so the table is written out before mkfs.fat opens the same file.
    std::ofstream out(dir_ / "disk.img", std::ios::binary);
    out.write(reinterpret_cast<const char*>(disk.data()),
              static_cast<std::streamsize>(disk.size()));
  }
  // Three units meet here: --offset takes sectors, the size is in blocks of 1024 bytes and hence
  // count / 2, and mtools wants bytes after "@@". For p1 these are 2048, 20480 and 1048576.
  auto format = [&](const Part& p, const std::string& options) {
    run("mkfs.fat " + options + " --offset " + std::to_string(p.first) + " disk.img " +
        std::to_string(p.count / 2));
    return "disk.img@@" + std::to_string(p.first * kSector);
  };
  const std::string v1 = format(p1, "-F 16");
  const std::string v5 = format(p5, "-F 12");
  const std::string v6 = format(p6, "-F 32 -s 1");
  // 2048 only sets the file sizes here. It is also a multiple of the 512-byte clusters of v6, so
  // the sizes around it still fall at a cluster boundary there.
  for (const std::string& image : {v1, v5, v6}) fill(image, 2048);

  std::vector<std::uint8_t> bytes = load("disk.img");
  // The tools must have written in place; a changed size would mean that the layout above no
  // longer holds.
  ASSERT_EQ(bytes.size(), disk.size());
  MemoryImage source(bytes.data(), bytes.size());
  const std::unique_ptr<Image> opened = open(source);
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(opened->problem());
  ASSERT_EQ(opened->volumes().size(), 3u);
  // These names number the FAT volumes found and are not the variables above: the Linux partition
  // gets no number, so "p2" is p5 and "p3" is p6.
  const std::pair<const char*, FatKind> expected[] = {
      {"p1", FatKind::Fat16}, {"p2", FatKind::Fat12}, {"p3", FatKind::Fat32}};
  const std::string images[] = {v1, v5, v6};
  for (int i = 0; i < 3; ++i) {
    const Volume& volume = opened->volumes()[i];
    EXPECT_EQ(volume.name(), expected[i].first);
    EXPECT_EQ(volume.kind(), expected[i].second);
    SCOPED_TRACE(volume.name());
    expectSame(volume, images[i]);
  }
}

}  // namespace
}  // namespace dtk::fat
