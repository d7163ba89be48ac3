// The text mode over the fake file system: where the text goes, what is refused before anything
// is written, and the progress line of a long batch.
#include "driver/text_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/run_end.h"
#include "console/glyph_table.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "decode/program_reader.h"
#include "driver/record_loop.h"
#include "support/fake_walk.h"
#include "support/fakes.h"
#include "support/memory_source.h"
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

// Over a container: the members one reader takes, held for the workers, come out as from one,
// with the container's own messages (an unsafe name, a member whose data fails part way, the
// container failing after some members) in their places.
TEST(TextMode, WorkersOverAContainerKeepItsOrder) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  for (int k = 0; k < 30; ++k) zip.file("SUB/P" + std::to_string(k) + ".BAS", numberedProgram(k * 11));
  zip.file("../EVIL.BAS", numberedProgram(2));
  zip.file("CUT.BAS", numberedProgram(300));
  zip.members.back().failAt = 1000;
  zip.file("LAST.BAS", numberedProgram(3));
  zip.failAfter = 32;
  walk.files["GAMES.ZIP"] = zip.bytes();
  FakeFileSystem files;
  files.files["GAMES.ZIP"] = zip.bytes();
  files.files["A.BAS"] = numberedProgram(4);
  auto listed = [&](int jobs) {
    StringSink both;
    TextHost host{files, both, both};
    host.walk = &walk;
    CommandLine line;
    line.text = true;
    line.programs = {"A.BAS", "GAMES.ZIP", "A.BAS"};
    line.jobs = jobs;
    const int status = runTextMode(line, host);
    return std::to_string(status) + "\n" + both.text;
  };
  const std::string one = listed(1);
  ASSERT_NE(one.find("dtk: GAMES.ZIP/../EVIL.BAS: unsafe name"), std::string::npos) << one;
  ASSERT_NE(one.find("dtk: GAMES.ZIP/CUT.BAS: damaged"), std::string::npos) << one;
  for (int jobs : {2, 4}) EXPECT_EQ(listed(jobs), one) << jobs;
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

// Workers writing the texts into a folder leave the files, the messages and the status that one
// leaves, also when the disk fills up under the longer texts (those are not put in place). The
// workers create, write and close their files at the same time.
TEST(TextMode, WorkersIntoAFolderWriteWhatOneWrites) {
  auto listed = [](int jobs) {
    TextRig rig;
    const std::vector<std::string> programs = mixedBatch(rig.files, 8);
    rig.files.failWriteAfter(200, ENOSPC);
    const int status = rig.run(programs, "OUT/", jobs);
    return std::make_tuple(status, rig.out.text, rig.errors.text, rig.files.files,
                           rig.files.directories);
  };
  const auto one = listed(1);
  ASSERT_EQ(std::get<0>(one), 1);
  ASSERT_EQ(std::get<3>(one).count("OUT/S2.txt"), 1u);
  ASSERT_EQ(std::get<3>(one).count("OUT/L0.txt"), 0u);  // 6,000 lines: the disk is full
  ASSERT_NE(std::get<2>(one).find("dtk: OUT/L0.txt: No space left on device\n"),
            std::string::npos)
      << std::get<2>(one);
  for (int jobs : {2, 5}) EXPECT_EQ(listed(jobs), one) << jobs;
}

// One member's text is named as another member's folder: what comes first in the container is
// made first, with workers as with one (the folder waits for the text before it), whichever way.
TEST(TextMode, WorkersMakeAMembersFolderAfterTheTextsBeforeIt) {
  for (const bool textFirst : {true, false}) {
    SCOPED_TRACE(textFirst);
    testing::FakeWalk walk;
    testing::FakeContainer& zip = walk.container("ZIP archive");
    if (textFirst) zip.file("SUB.BAS", numberedProgram(3000));
    zip.file("SUB.txt/DEEP/A.BAS", numberedProgram(2));
    if (!textFirst) zip.file("SUB.BAS", numberedProgram(3000));
    zip.file("B.BAS", numberedProgram(2));
    auto listed = [&](int jobs) {
      TextRig rig;
      rig.files.files["Z.ZIP"] = zip.bytes();
      walk.files = rig.files.files;
      rig.host.walk = &walk;
      const int status = rig.run({"Z.ZIP"}, "OUT/", jobs);
      return std::make_tuple(status, rig.errors.text, rig.files.files, rig.files.directories);
    };
    const auto one = listed(1);
    if (textFirst) {
      ASSERT_NE(std::get<1>(one).find("dtk: OUT/Z.ZIP/SUB.txt/DEEP: File exists\n"),
                std::string::npos)
          << std::get<1>(one);
    }
    ASSERT_EQ(std::get<2>(one).count("OUT/Z.ZIP/B.txt"), 1u);
    for (int jobs : {2, 4}) EXPECT_EQ(listed(jobs), one) << jobs;
  }
}

// A batch into a folder looks at each regular file in its turn, through its first read, which
// the listing then goes on from: every kind of file (a container among them), also when reads
// come short or fail (at once, or after some bytes), leaves what looking at every file first
// leaves (as a progress line makes it do; the line itself taken out here).
TEST(TextMode, ABatchIntoAFolderTellsEachFileInItsTurnAsFirst) {
  testing::FakeWalk walk;
  testing::FakeContainer& zip = walk.container("ZIP archive");
  zip.file("IN.BAS", numberedProgram(2));
  auto listed = [&](bool first, int jobs, int failAfter) {
    TextRig rig;
    std::vector<std::string> programs = mixedBatch(rig.files, 2);
    rig.files.files["EMPTY.BAS"] = "";
    programs.insert(programs.begin() + 3, "EMPTY.BAS");
    // (The fake walk reads its own copy, which never fails.)
    if (failAfter < 0) {
      rig.files.files["ZIP.BAS"] = zip.bytes();
      programs.insert(programs.begin() + 4, "ZIP.BAS");
    }
    walk.files = rig.files.files;
    rig.files.tellsRegular = true;
    rig.host.walk = &walk;
    rig.host.showProgress = first;
    if (failAfter >= 0) {
      rig.files.failRead(EIO, static_cast<std::size_t>(failAfter));
      rig.files.maxReadSize = 7;
    }
    const int status = rig.run(programs, "OUT/", jobs);
    std::string errors;
    for (std::size_t at = 0; at < rig.errors.text.size();) {
      // Each drawing of the progress line, and its erasing, begins with CR and has no LF.
      const std::size_t cr = rig.errors.text.find('\r', at);
      errors += rig.errors.text.substr(at, cr - at);
      if (cr == std::string::npos) break;
      const std::size_t end = rig.errors.text.find_first_of("\r\n", cr + 1);
      at = end != std::string::npos && rig.errors.text[end] == '\r' &&
                   rig.errors.text.find_first_not_of(' ', cr + 1) == end
               ? end + 1
               : end;
    }
    std::map<std::string, std::string> texts;
    for (const auto& [name, bytes] : rig.files.files) {
      if (name.rfind("OUT/", 0) == 0) texts[name] = bytes;
    }
    return std::make_tuple(status, errors, texts);
  };
  for (const int failAfter : {-1, 0, 30}) {
    const auto expected = listed(true, 1, failAfter);
    if (failAfter < 0) {
      ASSERT_EQ(std::get<2>(expected).count("OUT/ZIP.BAS/IN.txt"), 1u);
      ASSERT_NE(std::get<1>(expected).find("dtk: EMPTY.BAS: not a BASIC program saved in binary"),
                std::string::npos);
    } else {
      ASSERT_NE(std::get<1>(expected).find("dtk: L0.BAS: Input/output error\n"),
                std::string::npos)
          << std::get<1>(expected);
    }
    for (const int jobs : {1, 3}) {
      SCOPED_TRACE(std::to_string(failAfter) + " " + std::to_string(jobs));
      EXPECT_EQ(listed(false, jobs, failAfter), expected);
    }
  }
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

// An output PATH that is standard output is written there; no file is made in its place.
TEST(TextMode, OutputThatIsStandardOutputIsWrittenThere) {
  TextRig rig;
  rig.files.files["P.BAS"] = numberedProgram(1);
  rig.files.files["Q.BAS"] = numberedProgram(1);
  EXPECT_EQ(rig.run({"P.BAS", "Q.BAS"}, "/dev/stdout"), 0);
  EXPECT_EQ(rig.out.text, "10 PRINT 1\n10 PRINT 1\n");
  EXPECT_EQ(rig.files.files.size(), 2u);
  EXPECT_TRUE(rig.files.directories.empty());
}

// Memory running out while one program of a batch is listed fails that program alone.
TEST(TextMode, ProgramThatRunsOutOfMemoryFailsAlone) {
  struct Hungry : FakeFileSystem {
    struct Input : InputFile {
      int read(std::uint8_t*, std::size_t, std::size_t&) override { throw std::bad_alloc(); }
      FileId id() const override { return FileId{9, 9}; }
    };
    int openProgram(const std::string& path, std::unique_ptr<InputFile>& file) override {
      if (path != "HUGE.BAS") return FakeFileSystem::openProgram(path, file);
      file = std::make_unique<Input>();
      return 0;
    }
  };
  TextRig rig;
  Hungry files;
  files.files["HUGE.BAS"] = "";
  files.files["P.BAS"] = numberedProgram(1);
  TextHost host{files, rig.out, rig.errors, false, [&rig] { return rig.clock; }};
  CommandLine line;
  line.text = true;
  line.programs = {"HUGE.BAS", "P.BAS"};
  line.output = "OUT";
  EXPECT_EQ(runTextMode(line, host), 1);
  EXPECT_EQ(rig.errors.text, "dtk: HUGE.BAS: Cannot allocate memory\n");
  EXPECT_EQ(files.content("OUT/P.txt"), "10 PRINT 1\n");
  EXPECT_FALSE(files.exists("OUT/HUGE.txt"));
}

// DOS text holds the program's bytes unchanged: it is never written to a terminal (a usage
// error, nothing written), but to a file beside one, and to a pipe.
TEST(TextMode, DosTextIsNotWrittenToATerminal) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal);
    TextRig rig;
    rig.host.outIsTerminal = terminal;
    rig.files.files["P.BAS"] = numberedProgram(1);
    CommandLine line;
    line.text = true;
    line.dos = true;
    line.programs = {"P.BAS"};
    EXPECT_EQ(runTextMode(line, rig.host), terminal ? 2 : 0);
    EXPECT_EQ(rig.out.text, terminal ? "" : "10 PRINT 1\r\n\x1A");
    EXPECT_EQ(rig.errors.text.find("dtk: --dos "), terminal ? 0 : std::string::npos);
    line.output = "OUT.TXT";
    EXPECT_EQ(runTextMode(line, rig.host), 0);
    EXPECT_EQ(rig.files.content("OUT.TXT"), "10 PRINT 1\r\n\x1A");
  }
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

// Text saves: CR LF, LF and a lone CR end lines; the byte-order mark is dropped and the UTF-8
// after it kept, but for control codes and stray bytes, which go through the glyph table.
TEST(TextMode, TextSavesPassThrough) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // empty: refused
  };
  const Case cases[] = {
      {"line ends", "10 A\r\n20 B\n30 C\r40 D\r\r50 E", "10 A\n20 B\n30 C\n40 D\n\n50 E\n"},
      {"code page 437", "10 \x82\x01\x7f\x1a\x00", "10 \xC3\xA9\xE2\x98\xBA\xE2\x8C\x82\n"},
      {"UTF-8", "\xEF\xBB\xBF" "10 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n",
       "10 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
      {"UTF-8, controls", "\xEF\xBB\xBF" "10 \x01\x1b[2J\xC2\x9B\n",
       "10 \xE2\x98\xBA\xE2\x86\x90[2J\xE2\x94\xAC\xC2\xA2\n"},
      {"UTF-8, stray bytes", "\xEF\xBB\xBF" "10 \x82\xC3\n20 \xE2\x82",
       "10 \xC3\xA9\xE2\x94\x9C\n20 \xCE\x93\xC3\xA9\n"},
      {"a README", "10 A\nREADME\n", ""},
      {"a numbered list", "1. Unpack.\n2. Run.\n\nThat is all.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextRig rig;
    rig.files.files["P.BAS"] = c.bytes;
    const int status = rig.run({"P.BAS"});
    if (c.text.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(rig.errors.text, "dtk: P.BAS: not a BASIC program saved in binary\n");
      EXPECT_EQ(rig.out.text, "");
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(rig.errors.text, "");
      EXPECT_EQ(rig.out.text, c.text);
    }
  }
}

// A text save too long to hold is checked as it is read, then read again from its start; the
// UTF-8 sequences cut by the ends of the reads are whole in the text.
TEST(TextMode, LongTextSaveIsReadTwiceInBoundedPieces) {
  std::string bytes = "\xEF\xBB\xBF";
  std::string text;
  for (int k = 0; bytes.size() < (std::size_t{5} << 20); ++k) {
    const std::string number = std::to_string(k % 65536);
    bytes += number + " PRINT \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x01\"" + (k % 2 ? "\r\n" : "\r");
    text += number + " PRINT \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x98\xBA\"\n";
  }
  TextRig rig;
  rig.files.files["BIG.BAS"] = bytes + "\x1a" + std::string(1000, '\0');
  rig.files.maxReadSize = 4099;
  EXPECT_EQ(rig.run({"BIG.BAS"}, "OUT.txt"), 0);
  EXPECT_EQ(rig.errors.text, "");
  EXPECT_EQ(rig.files.rewinds, 1);
  EXPECT_TRUE(rig.files.content("OUT.txt") == text);
}

// Nothing is held whole: a file that is no text save is refused at the byte that shows it, and a
// pipe is given up after a bounded amount; the next program of the batch is still converted.
TEST(TextMode, TextSaveCheckHoldsABoundedAmount) {
  std::string yes;
  while (yes.size() < (std::size_t{8} << 20)) yes += "y\n";
  struct Refused {
    std::string name;  // "-": standard input
    std::string bytes;
  };
  for (const Refused& c : {Refused{"ZERO.BAS", std::string(std::size_t{64} << 20, '\0')},
                           Refused{"-", yes}}) {
    SCOPED_TRACE(c.name);
    TextRig rig;
    if (c.name == "-") {
      rig.files.standardInput = c.bytes;
    } else {
      rig.files.files[c.name] = c.bytes;
    }
    EXPECT_EQ(rig.run({c.name}), 1);
    EXPECT_EQ(rig.errors.text, "dtk: " + c.name + ": not a BASIC program saved in binary\n");
    EXPECT_LE(rig.files.bytesRead.load(), std::size_t{1} << 20);
  }

  std::string numbered;
  while (numbered.size() < (std::size_t{8} << 20)) numbered += "10\n";
  TextRig pipe;
  pipe.files.standardInput = numbered;
  pipe.files.files["P.BAS"] = numberedProgram(1);
  EXPECT_EQ(pipe.run({"-", "P.BAS"}, "OUT/"), 1);
  EXPECT_EQ(pipe.errors.text, "dtk: -: text too long to check from a pipe (over 4 MiB)\n");
  EXPECT_LE(pipe.files.bytesRead.load(), (std::size_t{4} << 20) + (std::size_t{1} << 20));
  EXPECT_FALSE(pipe.files.exists("OUT/stdin.txt"));
  EXPECT_EQ(pipe.files.content("OUT/P.txt"), "10 PRINT 1\n");
}

// Each line as the 8-bit line and the glyph table give it (DOS text: its bytes as stored), after
// the prefix and before the line end; up to the line that fails, if one does.
std::string expectedText(const std::string& program, const std::string& prefix, bool dos,
                         bool crlf) {
  static const KeywordTables tables = loadKeywordTables();
  static const LineTexts texts(tables);
  testing::MemorySource source(program);
  ProgramReader reader(source);
  reader.readHeader();
  std::string text;
  std::uint16_t decoding = 0;
  try {
    listRecords(reader, texts, decoding, [&](std::uint16_t, std::string_view codes) {
      std::string glyphs(3 * codes.size(), '\0');
      glyphs.resize(static_cast<std::size_t>(copyGlyphs(glyphs.data(), codes) - glyphs.data()));
      text += prefix + (dos ? std::string(codes) : glyphs) + (crlf || dos ? "\r\n" : "\n");
    });
  } catch (const RunEnded&) {
  }
  return dos ? text + "\x1A" : text;
}

// Lines decoded straight into the text are what their 8-bit lines give through the glyph table,
// in every form, with and without -H: plain lines and lines with other codes in each place where
// bytes are copied as stored, 0x7F, lines longer than 96 bytes and the longest there can be, a
// program longer than the reader's buffer, and a line one character too long.
TEST(TextMode, LinesAreTheGlyphsOfTheirCodes) {
  std::vector<testing::ProgramLine> lines = {
      {10, "\x91 \"PLAIN\";A$:\x8F\xD9 and a remark"},
      {20, "\x91 \"\xC9\xCD\xBB\"\x81"},
      {30, "\x8F \x01\x02\x7F\xFF"},
      {40, ":\x8F\xB0\xB1\xB2"},
      {50, "\x84 1,\x82,\"\x9A:\":\x91 \x11"},
      {60, "A\x7F" "B"},
      {70, "\x91 \"" + std::string(150, 'w') + "\""},
      {80, "\x91 \"" + std::string(150, 'w') + "\xDB\""},
      // The longest lines: "90 PRINT \"" and the closing quote, "100 REM" and a box code.
      {90, "\x91 \"" + std::string(kMaxLineLength - 11, 'L') + "\""},
      {100, "\x8F" + std::string(kMaxLineLength - 8, 'L') + "\xDB"},
  };
  for (std::uint16_t k = 0; k < 600; ++k) {
    const std::string run(k % 140, static_cast<char>(k % 7 == 0 ? '\xB3' : 'r'));
    lines.push_back({static_cast<std::uint16_t>(1000 + k),
                     k % 2 == 0 ? "\x91 \"" + run + "\"\x0F\x80" : "\x84 " + run + ":\x8F" + run});
  }
  const std::string program = testing::programBytes(lines);
  // One character too long: "9000 PRINT \"" and the closing quote.
  lines.push_back({9000, "\x91 \"" + std::string(kMaxLineLength - 12, 'Z') + "\""});
  lines.push_back({9010, "\x81"});
  const std::string tooLong = testing::programBytes(lines);
  ASSERT_GT(program.size(), 3 * ProgramReader::kChunkSize);

  struct Form {
    bool withFilename;
    bool dos;
    bool crlf;
  };
  for (const Form form : {Form{false, false, false}, Form{false, false, true},
                          Form{true, false, false}, Form{false, true, false},
                          Form{true, true, false}}) {
    SCOPED_TRACE(::testing::Message() << form.withFilename << form.dos << form.crlf);
    TextRig rig;
    rig.files.files["P.BAS"] = program;
    rig.files.files["Q.BAS"] = tooLong;
    CommandLine line;
    line.text = true;
    line.withFilename = form.withFilename;
    line.dos = form.dos;
    line.crlf = form.crlf;
    for (const char* name : {"P", "Q"}) {
      line.programs = {std::string(name) + ".BAS"};
      rig.out.text.clear();
      EXPECT_EQ(runTextMode(line, rig.host), name[0] == 'P' ? 0 : 1);
      const std::string prefix = form.withFilename ? std::string(name) + ".BAS:" : "";
      const std::string expected =
          expectedText(name[0] == 'P' ? program : tooLong, prefix, form.dos, form.crlf);
      EXPECT_EQ(rig.out.text.size(), expected.size());
      EXPECT_TRUE(rig.out.text == expected) << name;
      // The longest lines are there.
      EXPECT_NE(expected.find(std::string(kMaxLineLength - 11, 'L') + "\""), std::string::npos);
    }
    EXPECT_EQ(rig.errors.text, "dtk: Q.BAS: line 9000 is longer than 32767 characters\n");
  }
}

}  // namespace
}  // namespace dtk
