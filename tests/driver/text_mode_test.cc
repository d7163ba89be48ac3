// The text mode over the fake file system: where the text goes, what is refused before anything
// is written, and the progress line of a long batch.
#include "driver/text_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "support/fakes.h"
#include "support/program_builder.h"

namespace dtk {
namespace {

using testing::FakeFileSystem;
using testing::programBytes;
using testing::numberedProgram;
using testing::StringSink;

struct TextRig {
  FakeFileSystem files;
  StringSink out;
  StringSink errors;
  std::chrono::steady_clock::time_point clock{};
  TextHost host{files, out, errors, false, [this] { return clock; }};

  int run(std::vector<std::string> programs, std::optional<std::string> output = std::nullopt,
          std::optional<int> jobs = std::nullopt) {
    CommandLine line;
    line.text = true;
    line.programs = std::move(programs);
    line.output = std::move(output);
    line.jobs = jobs;
    return runTextMode(line, host);
  }
};

// A batch of every kind of program, repeated: listed whole (short, and long enough to be written
// in several pieces), missing, protected, no program, saved as text, cut short, an error in the
// file after a line, a directory.
std::vector<std::string> mixedBatch(FakeFileSystem& files, int rounds) {
  std::vector<std::string> programs;
  for (int round = 0; round < rounds; ++round) {
    const std::string r = std::to_string(round);
    files.files["S" + r + ".BAS"] = numberedProgram(1 + round % 5);
    files.files["L" + r + ".BAS"] = numberedProgram(round % 3 == 0 ? 6000 : 40);
    files.files["P" + r + ".BAS"] = "\xFE\x01\x02\x03";
    files.files["N" + r + ".BAS"] = std::string("A\0B", 3);
    files.files["T" + r + ".BAS"] = "10 REM " + r + "\r\n20 END\r\n";
    files.files["C" + r + ".BAS"] = numberedProgram(3).substr(0, 20);
    files.files["E" + r + ".BAS"] = programBytes({{10, "\x91 \"A\""}, {30, "\x91 \x05"}});
    files.directories.insert("D" + r);
    for (const char* kind : {"S", "L", "P", "MISSING", "N", "T", "C", "E", "D"}) {
      programs.push_back(kind + r + (kind[0] == 'D' ? "" : ".BAS"));
    }
  }
  return programs;
}

// Several workers write what one does, byte for byte, and in the same order on both streams
// (here one sink takes both, as a terminal or "2>&1" does): also over more programs than the
// workers keep at once, and with more workers than programs.
TEST(TextMode, WorkersKeepTheProgramsOrder) {
  FakeFileSystem files;
  const std::vector<std::string> programs = mixedBatch(files, 12);
  auto listed = [&](int jobs, const std::vector<std::string>& batch) {
    StringSink both;
    TextHost host{files, both, both};
    CommandLine line;
    line.text = true;
    line.programs = batch;
    line.jobs = jobs;
    const int status = runTextMode(line, host);
    return std::to_string(status) + "\n" + both.text;
  };
  const std::string one = listed(1, programs);
  ASSERT_NE(one.find("dtk: MISSING11.BAS: No such file or directory\n"), std::string::npos);
  ASSERT_NE(one.find("10 PRINT \"A\"\ndtk: E3.BAS: error in file after line 10\n"),
            std::string::npos);
  for (int jobs : {2, 3, 8, 200}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(listed(jobs, programs), one);
  }
  const std::vector<std::string> two(programs.begin(), programs.begin() + 2);
  EXPECT_EQ(listed(8, two), listed(1, two));
}

// Standard output failing part way: reported once, as by one worker, and nothing follows.
TEST(TextMode, WorkersStopWhenStandardOutputFails) {
  FakeFileSystem files;
  const std::vector<std::string> programs = mixedBatch(files, 6);
  auto listed = [&](int jobs) {
    StringSink out;
    out.awayAfterWrites = 1;  // the first program's text, in one write either way
    StringSink errors;
    TextHost host{files, out, errors};
    CommandLine line;
    line.text = true;
    line.programs = programs;
    line.jobs = jobs;
    const int status = runTextMode(line, host);
    return std::to_string(status) + "\n" + out.text + "\n" + errors.text;
  };
  const std::string one = listed(1);
  ASSERT_NE(one.find("dtk: standard output: "), std::string::npos);
  for (int jobs : {2, 5}) EXPECT_EQ(listed(jobs), one) << jobs;
}

// A signal from outside ends the batch by that signal, from the workers as from one.
TEST(TextMode, WorkersEndOnASignal) {
  for (int jobs : {1, 4}) {
    TextRig rig;
    const std::vector<std::string> programs = mixedBatch(rig.files, 3);
    gPendingSignal.store(SIGTERM);
    EXPECT_THROW(rig.run(programs, std::nullopt, jobs), SignalRaised) << jobs;
    gPendingSignal.store(0);
    EXPECT_EQ(rig.out.text, "") << jobs;
  }
}

TEST(TextMode, FileNamesFollowTheProgramsFound) {
  TextRig rig;
  rig.files.directories = {"GAMES"};
  rig.files.files["GAMES/Trek.Bas"] = numberedProgram(1);
  rig.files.files["a.b.c"] = numberedProgram(2);
  rig.files.files[".profile"] = "10 REM\r\n";
  EXPECT_EQ(rig.run({"GAMES/TREK.BAS", "a.b.c", ".profile"}, "OUT"), 0);
  EXPECT_EQ(rig.files.content("OUT/Trek.txt"), "10 PRINT 1\n");
  EXPECT_EQ(rig.files.content("OUT/a.b.txt"), "10 PRINT 1\n20 PRINT 2\n");
  EXPECT_EQ(rig.files.content("OUT/.profile.txt"), "10 REM\n");
  // Each directory is listed once, however often it is searched.
  EXPECT_EQ(rig.files.listed, std::vector<std::string>{"GAMES/"});
}

TEST(TextMode, FailedWriteLeavesTheOldFile) {
  TextRig rig;
  rig.files.files["P.BAS"] = numberedProgram(3000);
  rig.files.files["OUT.txt"] = "earlier";
  rig.files.failWriteAfter(1000, ENOSPC);
  EXPECT_EQ(rig.run({"P.BAS"}, "OUT.txt"), 1);
  EXPECT_EQ(rig.errors.text, "dtk: OUT.txt: No space left on device\n");
  EXPECT_EQ(rig.files.content("OUT.txt"), "earlier");
  EXPECT_FALSE(rig.files.exists("OUT.txt~"));
}

TEST(TextMode, ReadFailureIsReportedAndNothingPutInPlace) {
  TextRig rig;
  rig.files.files["P.BAS"] = numberedProgram(50);
  rig.files.failRead(EIO, 100);
  rig.files.maxReadSize = 10;
  EXPECT_EQ(rig.run({"P.BAS"}, "OUT.txt"), 1);
  EXPECT_EQ(rig.errors.text, "dtk: P.BAS: Input/output error\n");
  EXPECT_FALSE(rig.files.exists("OUT.txt"));
}

// One progress line, redrawn at most ten times a second and erased at the end; a message first
// erases it.
TEST(TextMode, ProgressOfABatch) {
  TextRig rig;
  rig.host.showProgress = true;
  std::vector<std::string> programs;
  for (int i = 0; i < 4; ++i) {
    programs.push_back("P" + std::to_string(i) + ".BAS");
    rig.files.files[programs.back()] = numberedProgram(1);
  }
  programs[2] = "MISSING.BAS";
  // The programs come 60 ms apart: every second one is drawn.
  int step = 0;
  rig.host.now = [&] { return rig.clock + std::chrono::milliseconds(60 * step++); };
  EXPECT_EQ(rig.run(programs, "OUT"), 1);
  const std::string line0 = "dtk: 0/4 programs, 0 failed";
  const std::string line2 = "dtk: 2/4 programs, 0 failed";
  EXPECT_EQ(rig.errors.text, "\r" + line0 +      // at 0 ms
                                 "\r" + line2 +  // at 120 ms
                                 "\r" + std::string(line2.size(), ' ') + "\r" +
                                 "dtk: MISSING.BAS: No such file or directory\n");
  // 110 ms apart: each is drawn.
  rig.errors.text.clear();
  step = 0;
  rig.host.now = [&] { return rig.clock + std::chrono::milliseconds(1000 + 110 * step++); };
  EXPECT_EQ(rig.run(programs, "OUT"), 1);
  const std::string line3 = "dtk: 3/4 programs, 1 failed";
  EXPECT_EQ(rig.errors.text.substr(rig.errors.text.size() - 2 * line3.size() - 2),
            line3 + "\r" + std::string(line3.size(), ' ') + "\r");
  // Not for standard output, nor for one program.
  TextRig plain;
  plain.host.showProgress = true;
  plain.files.files["P.BAS"] = numberedProgram(1);
  EXPECT_EQ(plain.run({"P.BAS", "P.BAS"}), 0);
  EXPECT_EQ(plain.errors.text, "");
}

}  // namespace
}  // namespace dtk
