// A DOS 1.x floppy through the built dtk: no parameter block in its boot sector, only the media
// byte of its FATs and its size tell what it is; it is walked as any other disk image.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/program_builder.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;

class EarlyFloppy : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dtk-early-floppy-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  testing::ProcessResult dtk(std::vector<std::string> args) {
    testing::ProcessSetup setup;
    setup.argv = {DTK_BINARY};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    setup.cwd = dir_;
    for (char** e = environ; *e != nullptr; ++e) setup.env.emplace_back(*e);
    return testing::runProcess(setup);
  }

  std::string dir_;
};

// A 360 KB disk (media byte 0xFD: two sides, 9 sectors a track, two sectors a cluster, FATs of two
// sectors at sectors 1 and 3, the root at 5 to 11, cluster 2 at sector 12) holding GAME.BAS.
std::string earlyDisk(const std::string& program, std::size_t size) {
  std::string disk(size, '\0');
  for (std::size_t fat : {512u, 1536u}) {
    std::memcpy(&disk[fat], "\xFD\xFF\xFF\x03\xF0\xFF", 6);  // cluster 2 -> 3 -> end
  }
  std::memcpy(&disk[5 * 512], "GAME    BAS", 11);
  disk[5 * 512 + 26] = 2;
  disk[5 * 512 + 28] = static_cast<char>(program.size() & 0xFF);
  disk[5 * 512 + 29] = static_cast<char>(program.size() >> 8);
  disk.replace(12 * 512, program.size(), program);
  return disk;
}

TEST_F(EarlyFloppy, ListsAsTheLooseProgram) {
  const std::string program = testing::numberedProgram(120);  // more than one cluster
  ASSERT_GT(program.size(), 1024u);
  ASSERT_LE(program.size(), 2048u);
  write("GAME.BAS", program);
  write("DOS1.IMG", earlyDisk(program, 368640));
  const std::string loose = dtk({"-t", "GAME.BAS"}).output;
  ASSERT_FALSE(loose.empty());
  const testing::ProcessResult walked = dtk({"-t", "DOS1.IMG"});
  EXPECT_EQ(walked.exitStatus, 0) << walked.errors;
  EXPECT_EQ(walked.output, loose);
  EXPECT_EQ(dtk({"-t", "DOS1.IMG/game.bas"}).output, loose);
  EXPECT_EQ(dtk({"-i", "DOS1.IMG"}).output,
            "DOS1.IMG: FAT12 disk image, 1 file\n"
            "DOS1.IMG/GAME.BAS: tokenized BASIC program, 120 lines\n");
  // At another size the same bytes are no disk of that kind.
  write("ODD.IMG", earlyDisk(program, 368640 - 512));
  EXPECT_NE(dtk({"-t", "ODD.IMG"}).exitStatus, 0);
}

}  // namespace
}  // namespace dtk
