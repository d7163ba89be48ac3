// The built dtk binary run as a user runs it without a terminal: standard output a pipe, keys
// from a --keys file or standard input, the printer a stand-in `lp` on PATH, every run in a fresh
// directory and under a time limit. What is checked is what the user gets: the plain frames or
// the text, the output files' bytes, the printed bytes, the files left in the directory, standard
// error and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "base/startup_data.h"
#include "console/glyph_table.h"
#include "support/process.h"
#include "support/program_builder.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using testing::InputKind;
using testing::numberedProgram;
using testing::ProcessResult;
using testing::ProcessSetup;
using testing::programBytes;
using testing::ProgramLine;

constexpr int kRows = 25;
constexpr std::string_view kPrompt = "1-CONTINUE  2-QUIT";
constexpr std::string_view kNotBinary = "NOT A BASIC PROGRAM SAVED IN BINARY";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string utf8Of(std::string_view codes) {
  std::string text;
  for (const char c : codes) text += glyphUtf8(static_cast<std::uint8_t>(c));
  return text;
}

std::string rightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string report(std::string_view message, FailurePlace place) {
  return std::string(message) + " at address " + placeText(place);
}

// What a completed output file holds: the lines with CR LF, the byte 26 and 26s up to a whole
// record of 128 bytes.
std::string completedFile(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  file += '\x1A';
  while (file.size() % 128 != 0) file += '\x1A';
  return file;
}

// The listed texts of numberedProgram(count).
std::vector<std::string> numberedLines(int count) {
  std::vector<std::string> lines;
  for (int k = 1; k <= count; ++k)
    lines.push_back(std::to_string(10 * k) + " PRINT " + std::to_string(k));
  return lines;
}

// A well-formed UTF-8 text holding no control code but the line feed (and the form feed that
// starts a frame), no DEL and no C1 control: nothing that a terminal would act on.
::testing::AssertionResult isInertText(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\n' && byte != '\f') || byte == 0x7F) {
        return ::testing::AssertionFailure() << "control byte " << int(byte) << " at " << i;
      }
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || byte > 0xF4 || i + length > text.size()) {
      return ::testing::AssertionFailure() << "bad UTF-8 lead byte at " << i;
    }
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return ::testing::AssertionFailure() << "bad UTF-8 at " << i;
      code = (code << 6) | (next & 0x3F);
    }
    if (code >= 0x80 && code <= 0x9F) return ::testing::AssertionFailure() << "C1 code at " << i;
    i += length;
  }
  return ::testing::AssertionSuccess();
}

using Frame = std::vector<std::string>;  // the 25 rows, trailing blanks already removed

// Splits the output into frames and checks the form of each: 25 rows each ended by a line feed,
// no trailing blank, every frame after the first begun by a form feed.
std::vector<Frame> framesOf(const std::string& output) {
  std::vector<Frame> frames;
  EXPECT_TRUE(isInertText(output));
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = output.find('\f', start);
    const std::string text =
        output.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
    Frame rows;
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      if (end == std::string::npos) {
        ADD_FAILURE() << "frame " << frames.size() << " ends inside a row";
        break;
      }
      rows.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRows)) << "frame " << frames.size();
    for (const std::string& row : rows) {
      EXPECT_TRUE(row.empty() || row.back() != ' ') << "trailing blank in [" << row << "]";
    }
    frames.push_back(rows);
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return frames;
}

bool frameHas(const Frame& frame, std::string_view row) {
  return std::find(frame.begin(), frame.end(), row) != frame.end();
}

std::string promptRow() { return std::string(28, ' ') + std::string(kPrompt); }

// The names in a directory.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dtk-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    work_ = base_ / "work";
    bin_ = base_ / "bin";
    fs::create_directory(work_);
    fs::create_directory(bin_);
    path_ = bin_.string();
  }

  void TearDown() override {
    std::error_code ignored;
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(base_, ignored);
  }

  // dtk run in the work directory with the arguments; keys given are read with --keys, through
  // standard input as a pipe ("--keys -") or from a file (with keysFromFile_); standard input is
  // /dev/null when there are none, or input_ when set.
  ProcessResult dtk(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& keys = std::nullopt,
                    std::size_t outputLimit = std::numeric_limits<std::size_t>::max()) {
    ProcessSetup setup;
    setup.argv.push_back(DTK_BINARY);
    if (keys) {
      setup.argv.push_back("--keys");
      setup.argv.push_back(keysFromFile_ ? (base_ / "keys.bin").string() : "-");
    }
    setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
    setup.cwd = work_.string();
    setup.env.push_back("PATH=" + path_);
    setup.env.insert(setup.env.end(), extraEnv_.begin(), extraEnv_.end());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        setup.env.push_back(std::string(name) + "=" + value);
    }
    if (keys && keysFromFile_) {
      writeFile(base_ / "keys.bin", *keys);
    } else if (keys) {
      setup.input = InputKind::Bytes;
      setup.inputBytes = *keys;
    } else if (input_) {
      setup.input = InputKind::Bytes;
      setup.inputBytes = *input_;
    }
    setup.outputLimit = outputLimit;
    return testing::runProcess(setup);
  }

  // A bash command run in the work directory, "$DTK" naming dtk: for redirections the test
  // process cannot make itself (> /dev/full, <(...)).
  ProcessResult shell(const std::string& command) {
    ProcessSetup setup;
    setup.argv = {"/bin/bash", "-c", command};
    setup.cwd = work_.string();
    setup.env = {"PATH=" + path_ + ":/usr/bin:/bin", std::string("DTK=") + DTK_BINARY};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        setup.env.push_back(std::string(name) + "=" + value);
    }
    return testing::runProcess(setup);
  }

  // dtk as above, checked to end by itself with status 0 and nothing on standard error; gives
  // its frames.
  std::vector<Frame> dtkFrames(const std::vector<std::string>& arguments,
                               const std::optional<std::string>& keys = std::nullopt) {
    const ProcessResult result = dtk(arguments, keys);
    expectCleanEnd(result);
    return framesOf(result.output);
  }

  // dtk as above, checked to end by itself with a failure: status 1 and the one line
  // "dtk: NAME: message" on standard error; gives its frames.
  std::vector<Frame> dtkFailing(const std::vector<std::string>& arguments,
                                const std::string& name, const std::string& message) {
    const ProcessResult result = dtk(arguments);
    expectEnd(result, 1, "dtk: " + name + ": " + message + "\n");
    return framesOf(result.output);
  }

  static void expectEnd(const ProcessResult& result, int status, const std::string& errors) {
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << "killed after " << result.elapsed.count() << " ms";
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, status);
    EXPECT_EQ(result.errors, errors);
  }
  static void expectCleanEnd(const ProcessResult& result) { expectEnd(result, 0, ""); }

  // A stand-in lp: copies its input to printed.bin (or reads nothing) and exits with the status.
  void installLp(int status, bool readsInput = true) {
    const fs::path lp = bin_ / "lp";
    writeFile(lp, "#!/bin/sh\n" +
                      (readsInput ? "/bin/cat > '" + printed().string() + "'\n" : std::string()) +
                      "exit " + std::to_string(status) + "\n");
    fs::permissions(lp, fs::perms::owner_all);
  }
  fs::path printed() const { return base_ / "printed.bin"; }

  fs::path base_;
  fs::path work_;
  fs::path bin_;
  std::string path_;
  bool keysFromFile_ = false;  // keys from a regular file instead of a pipe
  std::optional<std::string> input_;  // standard input when no keys are given
  std::vector<std::string> extraEnv_;  // more of dtk's environment, "NAME=value" each
};

// --- Endings ----------------------------------------------------------------------------------

TEST_F(Cli, NoArgumentsShowsTheUsageText) {
  const std::vector<Frame> frames = dtkFrames({});
  ASSERT_EQ(frames.size(), 1u);
  Frame expected;
  for (const std::string_view line : bannerLines())
    expected.push_back(rightTrimmed(std::string(line)));
  for (const char* line :
       {"SOURCE CODE AVAILABLE ON REQUEST", "",
        "THIS PROGRAM WILL READ A BASIC PROGRAM FROM DOS THAT WAS NOT SAVED IN ASCII.",
        "THIS SAVES YOU FROM HAVING TO LOAD BASIC TO SEE WHAT A PROGRAM IS.",
        "FROM DOS ENTER:  DTK filename.ext",
        "ADD:  /F:filename  to direct output to another file",
        "ADD:  /P           to direct output to printer"}) {
    expected.push_back(line);
  }
  expected.resize(kRows);
  EXPECT_EQ(frames[0], expected);
  EXPECT_TRUE(namesIn(work_).empty());
}

TEST_F(Cli, ListsASmallProgramAsOneExactFrame) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  const ProcessResult result = dtk({"prog.bas"});
  expectCleanEnd(result);
  std::string expected;
  for (const std::string_view line : bannerLines())
    expected += rightTrimmed(std::string(line)) + "\n";
  expected += "PRINTING prog.bas\n" + std::string(79, '=') + "\n";
  expected += "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n";
  for (int row = 9; row <= kRows; ++row) expected += "\n";
  EXPECT_EQ(result.output, expected);
}

// A typo is reported and nothing is created; an earlier output file stays as it was.
TEST_F(Cli, MissingProgramIsFileNotFound) {
  writeFile(work_ / "OUT.TXT", "earlier");
  const std::vector<Frame> frames =
      dtkFailing({"TREK98.BAS", "/F:OUT.TXT"}, "TREK98.BAS", "No such file or directory");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], "PRINTING TREK98.BAS");
  EXPECT_EQ(frames[0][6], report("File not found", places::kProgramFind));
  EXPECT_EQ(namesIn(work_), std::set<std::string>{"OUT.TXT"});
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), "earlier");
}

TEST_F(Cli, ProtectedProgramIsNotBinaryAndNothingIsWritten) {
  const std::string protectedBytes = "\xFE\x12\x34\x56\x00\x00";
  writeFile(work_ / "SECRET.BAS", protectedBytes);
  installLp(0);
  const std::vector<Frame> frames =
      dtkFailing({"SECRET.BAS", "/P", "/F:OUT.TXT"}, "SECRET.BAS",
                 "protected program; list it with --unprotect");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][5], kNotBinary);
  EXPECT_EQ(readFile(work_ / "SECRET.BAS"), protectedBytes);
  EXPECT_FALSE(fs::exists(work_ / "OUT.TXT"));
  EXPECT_FALSE(fs::exists(printed())) << "a print job without a printed line";
}

// With -u (or --unprotect, anywhere among the arguments) a protected program lists as its plain
// form would, over its pages; the file is left as it was.
TEST_F(Cli, UnprotectListsAProtectedProgramAsItsPlainForm) {
  const std::string plain = numberedProgram(30);
  const std::string file = testing::enciphered(plain);
  writeFile(work_ / "SECRET.BAS", plain);
  const std::vector<Frame> expected = dtkFrames({"SECRET.BAS", "/F:PLAIN.TXT"});
  writeFile(work_ / "SECRET.BAS", file);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-u", "SECRET.BAS", "/F:OUT.TXT"},
        std::vector<std::string>{"SECRET.BAS", "--unprotect", "/F:OUT.TXT"}}) {
    SCOPED_TRACE(arguments[0]);
    EXPECT_EQ(dtkFrames(arguments), expected);
    EXPECT_EQ(readFile(work_ / "OUT.TXT"), readFile(work_ / "PLAIN.TXT"));
    EXPECT_EQ(readFile(work_ / "SECRET.BAS"), file);
  }
}

// The text mode likewise, from a file or from standard input; a protected file cut inside a
// line ends as the plain program cut there would.
TEST_F(Cli, UnprotectInTextMode) {
  const std::string plain = programBytes({{10, "\x91 \"A\""}, {20, "\xFE\xA4 \x16"}, {30, "\x91 \x05"}});
  writeFile(work_ / "SECRET.BAS", testing::enciphered(plain));
  const std::string listed = "10 PRINT \"A\"\n20 NOISE 5\n";
  const std::string error = "dtk: SECRET.BAS: error in file after line 20\n";
  ProcessResult result = dtk({"-tu", "SECRET.BAS"});
  expectEnd(result, 1, error);
  EXPECT_EQ(result.output, listed);
  input_ = testing::enciphered(plain);
  result = dtk({"--unprotect", "--text"});
  expectEnd(result, 1, "dtk: -: error in file after line 20\n");
  EXPECT_EQ(result.output, listed);

  const std::string cut = testing::enciphered(plain).substr(0, 9);  // inside the first line
  writeFile(work_ / "SECRET.BAS", cut);
  writeFile(work_ / "PLAIN.BAS", plain.substr(0, 9));
  result = dtk({"-u", "-t", "SECRET.BAS"});
  expectEnd(result, 1, "dtk: SECRET.BAS: cut short after line 10\n");
  EXPECT_EQ(result.output, dtk({"-t", "PLAIN.BAS"}).output);
  EXPECT_EQ(result.output, "10 PRINT \"A\n");
}

// --- Pages ------------------------------------------------------------------------------------

// 40 lines: 17 on the first page, 22 on the second, the last on the third.
TEST_F(Cli, PagesAnswerTheirPromptsFromStandardInput) {
  struct Case {
    std::optional<std::string> keys;
    bool fromFile;
    std::size_t frames;
    bool endsAtPrompt;
    int linesInFile;
  };
  const Case cases[] = {
      {std::nullopt, false, 3, false, 40},  // /dev/null: every prompt answered as Enter
      {"", false, 3, false, 40},            // a pipe closed at once
      {"12", false, 2, true, 39},           // keys through a pipe; no frame after the quit
      {"12", true, 2, true, 39},            // keys from a file
      {"2", false, 1, true, 17},            // quit at the first prompt
      {"2", true, 1, true, 17},
      {"x\r", false, 3, false, 40},  // any key but "2" goes on
      {"\x03\x03", false, 3, false, 40},  // Ctrl-C from a keys file is a key there
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(40));
  for (const Case& c : cases) {
    SCOPED_TRACE("keys " + (c.keys ? "\"" + *c.keys + "\"" : std::string("/dev/null")) +
                 (c.fromFile ? " from a file" : ""));
    keysFromFile_ = c.fromFile;
    fs::remove(work_ / "OUT.TXT");
    const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/F:OUT.TXT"}, c.keys);
    ASSERT_EQ(frames.size(), c.frames);
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i][24], promptRow());
    EXPECT_EQ(frames[0][5], "10 PRINT 1");
    EXPECT_EQ(frames[0][21], "170 PRINT 17");
    if (frames.size() > 1) {
      EXPECT_EQ(frames[1][0], "180 PRINT 18");
    }
    const Frame& last = frames.back();
    EXPECT_EQ(last[24] == promptRow(), c.endsAtPrompt);
    EXPECT_EQ(frameHas(last, "400 PRINT 40"), !c.endsAtPrompt);
    std::vector<std::string> lines = numberedLines(c.linesInFile);
    EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile(lines));
  }
}

// --- The output file --------------------------------------------------------------------------

TEST_F(Cli, OutputFileHoldsTheLinesThenEndByteAndPadding) {
  for (const int count : {0, 3, 40}) {
    SCOPED_TRACE(count);
    writeFile(work_ / "PROG.BAS", numberedProgram(count));
    dtkFrames({"PROG.BAS", "/F:out.txt"});
    EXPECT_EQ(readFile(work_ / "out.txt"), completedFile(numberedLines(count)));
  }
}

// One line of 125 characters is 127 bytes with its line end: the 26 is the last byte of the
// first record. One character more fills the record, and the 26 starts a second one.
TEST_F(Cli, OutputFileLengthAtTheRecordBoundary) {
  for (const std::size_t fill : {114u, 115u}) {
    SCOPED_TRACE(fill);
    const std::string text(fill, 'X');
    writeFile(work_ / "PROG.BAS", programBytes({{10, "\x91 \"" + text + "\""}}));
    dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
    const std::string file = readFile(work_ / "OUT.TXT");
    EXPECT_EQ(file, completedFile({"10 PRINT \"" + text + "\""}));
    ASSERT_EQ(file.size(), fill == 114 ? 128u : 256u);
    EXPECT_EQ(file[fill + 13], '\x1A');
  }
}

TEST_F(Cli, ClosedStandardDescriptorsDoNotMixFramesIntoTheOutputFile) {
  writeFile(work_ / "PROG.BAS", numberedProgram(30));
  ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "exec \"$0\" PROG.BAS /F:OUT.TXT </dev/null >&-", DTK_BINARY};
  setup.cwd = work_.string();
  setup.env.push_back("PATH=" + path_);
  const ProcessResult result = testing::runProcess(setup);
  expectCleanEnd(result);
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile(numberedLines(30)));
}

// With standard output the null device no frame is made; the run is the same: the same output
// file, messages, status and keys taken (a quit at the second page here).
TEST_F(Cli, StandardOutputOnTheNullDeviceRunsAlike) {
  writeFile(work_ / "PROG.BAS", numberedProgram(60));
  writeFile(base_ / "keys.bin", " 2");
  const std::vector<std::string> arguments = {"--keys", (base_ / "keys.bin").string(), "PROG.BAS",
                                              "/F:OUT.TXT"};
  const ProcessResult piped = dtk(arguments);
  const std::string listed = readFile(work_ / "OUT.TXT");
  EXPECT_FALSE(piped.output.empty());
  fs::remove(work_ / "OUT.TXT");

  ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null", DTK_BINARY};
  setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
  setup.cwd = work_.string();
  setup.env.push_back("PATH=" + path_);
  const ProcessResult unseen = testing::runProcess(setup);
  expectEnd(unseen, piped.exitStatus, piped.errors);
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), listed);
  const std::vector<std::string> lines = numberedLines(60);
  EXPECT_EQ(listed, completedFile({lines.begin(), lines.begin() + 39}));
}

TEST_F(Cli, ExistingOutputFileIsReplaced) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  writeFile(work_ / "OUT.TXT", std::string(5000, 'X'));
  dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile(numberedLines(3)));
}

TEST_F(Cli, ExistingOutputIsKeptWhenNothingCanBeListed) {
  writeFile(work_ / "PROG.BAS", "\xFE");
  writeFile(work_ / "OUT.TXT", "old content");
  dtkFailing({"PROG.BAS", "/F:OUT.TXT"}, "PROG.BAS",
             "protected program; list it with --unprotect");
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), "old content");
}

// Standard input holds data that would quit at once if it were read as keys; without --keys it
// is not, and every page lists.
TEST_F(Cli, StandardInputIsNotReadForKeys) {
  writeFile(work_ / "PROG.BAS", numberedProgram(40));
  input_ = "2222";
  const std::vector<Frame> frames = dtkFrames({"PROG.BAS"});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_TRUE(frameHas(frames.back(), "400 PRINT 40"));
}

// The loop of a script: dtk must not eat the loop's input (a "2" in a name would quit).
TEST_F(Cli, WhileReadLoopListsEveryProgram) {
  fs::create_directory(work_ / "GAMES 2");
  std::string list;
  for (const char* name : {"A2.BAS", "GAMES 2/B 22.BAS", "C.BAS"}) {
    writeFile(work_ / name, numberedProgram(30));
    list += std::string(name) + "\n";
  }
  writeFile(work_ / "list", list);
  ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "while read -r f; do \"$0\" \"$f\" > \"$f.pages\"; done < list",
                DTK_BINARY};
  setup.cwd = work_.string();
  setup.env.push_back("PATH=" + path_);
  expectCleanEnd(testing::runProcess(setup));
  for (const char* name : {"A2.BAS", "GAMES 2/B 22.BAS", "C.BAS"}) {
    SCOPED_TRACE(name);
    const std::vector<Frame> frames = framesOf(readFile(work_ / (std::string(name) + ".pages")));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frameHas(frames.back(), "300 PRINT 30"));
  }
}

TEST_F(Cli, SymlinkAsOutputNameIsRemovedNotFollowed) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  writeFile(base_ / "target.txt", "KEEP");
  fs::create_symlink(base_ / "target.txt", work_ / "OUT.TXT");
  fs::create_symlink(base_ / "nowhere.txt", work_ / "DANGLE.TXT");
  for (const char* name : {"OUT.TXT", "DANGLE.TXT"}) {
    SCOPED_TRACE(name);
    dtkFrames({"PROG.BAS", std::string("/F:") + name});
    EXPECT_FALSE(fs::is_symlink(work_ / name));
    EXPECT_EQ(readFile(work_ / name), completedFile(numberedLines(3)));
  }
  EXPECT_EQ(readFile(base_ / "target.txt"), "KEEP");
  EXPECT_FALSE(fs::exists(base_ / "nowhere.txt"));
}

TEST_F(Cli, OutputNamingTheProgramIsRefusedAndTheProgramKept) {
  const std::string program = numberedProgram(3);
  writeFile(work_ / "PROG.BAS", program);
  fs::create_hard_link(work_ / "PROG.BAS", work_ / "HARD.BAS");
  const std::set<std::string> before = namesIn(work_);
  const std::vector<std::vector<std::string>> commands = {
      {"PROG.BAS", "/F:prog.bas"},     {"prog.bas", "/F:PROG.BAS"},
      {"./PROG.BAS", "/F:PROG.BAS"},   {"A:PROG.BAS", "/F:B:PROG.BAS"},
      {"PROG.BAS", "/F:PROG.BASIC"},  // the name stops after "BAS"
      {"PROG.BAS", "/F:HARD.BAS"},     // same device and inode
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const std::vector<Frame> frames = dtkFailing(command, command[0], "File already open");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], report("File already open", places::kSameFile)));
    EXPECT_EQ(readFile(work_ / "PROG.BAS"), program);
    EXPECT_EQ(namesIn(work_), before);
  }
}

// A link to the program as the output name is removed, not followed: the program stays.
TEST_F(Cli, OutputNameThatLinksToTheProgramReplacesTheLink) {
  const std::string program = numberedProgram(3);
  writeFile(work_ / "PROG.BAS", program);
  fs::create_symlink("PROG.BAS", work_ / "SOFT.BAS");
  dtkFrames({"PROG.BAS", "/F:SOFT.BAS"});
  EXPECT_EQ(readFile(work_ / "PROG.BAS"), program);
  EXPECT_FALSE(fs::is_symlink(work_ / "SOFT.BAS"));
  EXPECT_EQ(readFile(work_ / "SOFT.BAS"), completedFile(numberedLines(3)));
}

TEST_F(Cli, OutputIntoAReadOnlyDirectoryIsWriteProtect) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<Frame> frames =
      dtkFailing({"PROG.BAS", "/F:OUT.TXT"}, "PROG.BAS", "Disk Write Protect");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frameHas(frames[0], report("Disk Write Protect", places::kOutputCreate)));
  EXPECT_FALSE(fs::exists(work_ / "OUT.TXT"));
}

TEST_F(Cli, OutputNameThatIsADirectoryIsAFailureAndTheDirectoryKept) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::create_directory(work_ / "SUB");
  writeFile(work_ / "SUB" / "inner.txt", "inner");
  const std::vector<Frame> frames = dtkFailing({"PROG.BAS", "/F:SUB"}, "PROG.BAS", "Disk Media Error");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frameHas(frames[0], report("Disk Media Error", places::kOutputCreate)));
  EXPECT_EQ(readFile(work_ / "SUB" / "inner.txt"), "inner");
}

// --- The printer ------------------------------------------------------------------------------

// A printed line breaks after every 80 characters of code 32 or above; a 13 in the text is
// followed by 10 and starts the count again; the other control codes are sent and not counted.
// With --dos the printer gets the stored bytes by the PC lister's rule: a printed line breaks
// after every 80 characters of code 32 or above; a 13 in the text is followed by 10 and starts
// the count again; the other control codes are sent and not counted.
TEST_F(Cli, PrinterReceivesTheStoredBytesWithItsOwnBreaks) {
  installLp(0);
  const std::string x69(69, 'X'), x89(89, 'X'), x149(149, 'X');
  writeFile(
      work_ / "PROG.BAS",
      programBytes({{10, "\x91 1"},
                    {20, "\x91 \"" + x69 + "\""},
                    {30, "\x91 \"" + x89 + "\""},
                    {40, "\x91 \"" + x149 + "\""},
                    {50, "\x91 \"" + std::string(60, 'A') + "\r" + std::string(75, 'B') + "\""},
                    {60, "\x91 \"\t\t\t\t\t" + x69 + "\""}}));
  const std::string line20 = "20 PRINT \"" + x69 + "\"";            // 80 characters
  const std::string line30 = "30 PRINT \"" + x89 + "\"";            // 100
  const std::string line40 = "40 PRINT \"" + x149 + "\"";           // 160
  const std::string line60 = "60 PRINT \"\t\t\t\t\t" + x69 + "\"";  // 80 counted
  std::string expected = "10 PRINT 1\r\n";
  expected += line20 + "\r\n\r\n";
  expected += line30.substr(0, 80) + "\r\n" + line30.substr(80) + "\r\n";
  expected += line40.substr(0, 80) + "\r\n" + line40.substr(80, 80) + "\r\n\r\n";
  expected += "50 PRINT \"" + std::string(60, 'A') + "\r\n" + std::string(75, 'B') + "\"\r\n";
  expected += line60 + "\r\n\r\n";

  const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "--dos", "/P", "/F:OUT.TXT"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(readFile(printed()), expected);
  // The file copy keeps every line whole and every byte unchanged.
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile({"10 PRINT 1", line20, line30, line40,
                                                        "50 PRINT \"" + std::string(60, 'A') +
                                                            "\r" + std::string(75, 'B') + "\"",
                                                        line60}));
}

// Otherwise the printer gets each line as the screen shows it, in UTF-8 through the glyph table
// of the code page (the control codes as their symbols, one character each), CR LF after every
// 80th character and after the line.
TEST_F(Cli, PrinterReceivesTheLinesInUtf8) {
  installLp(0);
  const std::string box69(69, '\xB3'), tail(72, 'Y');
  writeFile(work_ / "PROG.BAS",
            programBytes({{10, "\x91 \"" + box69 + "\""},
                          {20, "\x91 \"\x1B[2J\r\n\x07\x0C\x9B\x82" + tail + "\""}}));
  const std::string line10 = "10 PRINT \"" + box69 + "\"";  // 80 characters
  const std::string line20 = "20 PRINT \"\x1B[2J\r\n\x07\x0C\x9B\x82" + tail + "\"";  // 92
  const auto printedOf = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"PROG.BAS", "/P"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    dtkFrames(arguments);
    return readFile(printed());
  };
  const std::string expected = utf8Of(line10) + "\r\n\r\n" + utf8Of(line20.substr(0, 80)) +
                               "\r\n" + utf8Of(line20.substr(80)) + "\r\n";
  EXPECT_EQ(printedOf({}), expected);
  EXPECT_EQ(expected.find_first_of("\x1B\x07\x0C"), std::string::npos);
  // 0x9B is the o with a stroke in code page 850 and the cent sign in 437.
  const std::string in850 = printedOf({"--codepage=850"});
  EXPECT_NE(in850.find("\u00f8\u00e9YYY"), std::string::npos);
  EXPECT_EQ(in850.find("\u00a2"), std::string::npos);
}

// A printer failure says what failed: no lp at all, or lp's own last line of standard error.
TEST_F(Cli, PrinterFailures) {
  struct Case {
    const char* what;
    std::optional<std::string> lp;  // the stand-in's script after "#!/bin/sh"; none: no lp
    std::string expected;   // the start of the report row
    std::string words;      // what standard error says after "dtk: printer: "
    std::string fileAfter;  // OUT.TXT after the run
  };
  const std::vector<std::string> lines = numberedLines(3);
  const std::string copy = "/bin/cat > '" + printed().string() + "'\n";
  const Case cases[] = {
      {"lp exits 1 after taking the job", copy + "exit 1\n",
       report("Device Fault", places::kPrinterClose), "Device Fault", completedFile(lines)},
      {"lp exits 1 without reading", "exit 1\n", "Device Fault at address ", "Device Fault", ""},
      {"lp says why", copy + "echo 'lp: warming up' >&2\n"
                             "printf 'lp: Error - no default destination available.\\n\\n' >&2\n"
                             "exit 1\n",
       report("Device Fault", places::kPrinterClose),
       "lp: Error - no default destination available.", completedFile(lines)},
      {"no lp on PATH", std::nullopt, report("Device Unavailable", places::kPrinterLine),
       "no lp command on PATH (Debian: cups-client)",
       completedFile({})},  // the failed line goes to the screen only
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(bin_ / "lp");
    fs::remove(work_ / "OUT.TXT");
    if (c.lp) {
      writeFile(bin_ / "lp", "#!/bin/sh\n" + *c.lp);
      fs::permissions(bin_ / "lp", fs::perms::owner_all);
    }
    const ProcessResult result = dtk({"PROG.BAS", "/P", "/F:OUT.TXT"});
    expectEnd(result, 1, "dtk: printer: " + c.words + "\n");
    const std::vector<Frame> frames = framesOf(result.output);
    ASSERT_EQ(frames.size(), 1u);
    const bool reported =
        std::any_of(frames[0].begin(), frames[0].end(),
                    [&](const std::string& row) { return row.rfind(c.expected, 0) == 0; });
    EXPECT_TRUE(reported) << "no row starts with \"" << c.expected << "\"";
    if (!c.fileAfter.empty()) {
      EXPECT_EQ(readFile(work_ / "OUT.TXT"), c.fileAfter);
    }
    EXPECT_EQ(fs::file_size(work_ / "OUT.TXT") % 128, 0u);
  }
}

// After "Device Timeout" lp is ended, so the job reported as failed never prints later.
TEST_F(Cli, PrinterTimeoutEndsLp) {
  writeFile(bin_ / "lp", "#!/bin/sh\n/bin/sleep 2\n/bin/cat > '" + printed().string() + "'\n");
  fs::permissions(bin_ / "lp", fs::perms::owner_all);
  writeFile(work_ / "PROG.BAS", numberedProgram(8000));  // more than a pipe holds
  extraEnv_ = {"DTK_LP_LIMITS_MS=300,300"};
  const ProcessResult result = dtk({"PROG.BAS", "/P"});
  expectEnd(result, 1, "dtk: printer: Device Timeout\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(fs::exists(printed()));
}

// --- Names ------------------------------------------------------------------------------------

// Program names are paths: found exactly, through a drive prefix, or ignoring the letter case of
// their last part. An argument with a "/" after its first character is never an option.
TEST_F(Cli, ProgramNamesArePaths) {
  struct Case {
    std::vector<std::string> arguments;
    std::string header;  // row 4
    std::string listed;  // row 6
  };
  const std::string sub = (work_ / "mnt/f").string();
  const Case cases[] = {
      {{"mnt/f/TREK.BAS"}, "PRINTING mnt/f/TREK.BAS", "10 PRINT 1"},
      {{sub + "/TREK.BAS"}, "", "10 PRINT 1"},
      {{"./mnt/f/trek.bas"}, "PRINTING ./mnt/f/trek.bas", "10 PRINT 1"},
      {{"mnt/f/../f/TREK.BAS"}, "", "10 PRINT 1"},
      {{"/p/x"}, "PRINTING /p/x", std::string(kNotBinary)},  // a path, not "/p": not found
      {{"My Game.bas"}, "PRINTING My Game.bas", "10 PRINT 1"},
      {{"game.bas.bak"}, "PRINTING game.bas.bak", "10 PRINT 2"},  // no 8.3 cut
      {{"C:MY GAME.BAS"}, "PRINTING C:MY GAME.BAS", "10 PRINT 1"},
      {{"--", "-dash.bas"}, "PRINTING -dash.bas", "10 PRINT 1"},
      {{"\xC3\xA9t\xC3\xA9.bas"}, "PRINTING \xC3\xA9t\xC3\xA9.bas", "10 PRINT 1"},
  };
  fs::create_directories(work_ / "mnt" / "f");
  writeFile(work_ / "mnt/f/TREK.BAS", numberedProgram(1));
  writeFile(work_ / "My Game.bas", numberedProgram(1));
  writeFile(work_ / "game.bas", numberedProgram(1));
  writeFile(work_ / "game.bas.bak", programBytes({{10, "\x91 2"}}));
  writeFile(work_ / "-dash.bas", numberedProgram(1));
  writeFile(work_ / "\xC3\xA9t\xC3\xA9.bas", numberedProgram(1));
  const std::set<std::string> before = namesIn(work_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ProcessResult result = dtk(c.arguments);
    ASSERT_TRUE(result.exited);
    const std::vector<Frame> frames = framesOf(result.output);
    ASSERT_EQ(frames.size(), 1u);
    if (!c.header.empty()) {
      EXPECT_EQ(frames[0][3], c.header);
    }
    if (c.listed == kNotBinary) {
      // "/p/x" names a path that is not there.
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.errors, "dtk: /p/x: No such file or directory\n");
      continue;
    }
    EXPECT_EQ(frames[0][5], c.listed);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(namesIn(work_), before);
  }
}

TEST_F(Cli, BadOutputNamesAreRefusedAndReachNoOtherDirectory) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;  // a row of the frame
  };
  const std::string badOutput = report("Bad file number", places::kOutputName);
  const Case cases[] = {
      {{"PROG.BAS", "/F:SUB\\X"}, badOutput},
      {{"PROG.BAS", "/F:.X"}, badOutput},
      {{"PROG.BAS", "/F"}, badOutput},
      {{"PROG.BAS", "/F:"}, badOutput},
      {{"PROG.BAS", "/F:A:"}, badOutput},
      {{"PROG.BAS", "/F:\x1B[31m"}, badOutput},
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::create_directory(work_ / "SUB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const std::set<std::string> before = namesIn(work_);
    const std::vector<Frame> frames = dtkFailing(c.arguments, "PROG.BAS", "Bad file number");
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], c.shown));
    EXPECT_EQ(frames[0][3], "");  // only the banner before the report
    EXPECT_EQ(namesIn(work_), before);
    EXPECT_TRUE(fs::is_empty(work_ / "SUB"));
    EXPECT_EQ(namesIn(base_), (std::set<std::string>{"bin", "work"}));
  }
}

// --- The command line -------------------------------------------------------------------------

// Help, version and usage errors: what goes where, the status, and nothing touched.
TEST_F(Cli, CommandLineTable) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string outputStart;  // the start of standard output
    std::string errors;       // standard error, whole
  };
  const std::string tryHelp = "Try 'dtk --help'.\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: dtk ", ""},
      {{"-h", "PROG.BAS"}, 0, "Usage: dtk ", ""},
      {{"PROG.BAS", "/?"}, 0, "Usage: dtk ", ""},
      {{"--he", "-x"}, 0, "Usage: dtk ", ""},
      {{"--version"}, 0, "dtk 1.", ""},
      {{"-V"}, 0, "dtk 1.", ""},
      {{"-x", "--help"}, 2, "", "dtk: unknown option '-x'\n" + tryHelp},
      {{"PROG.BAS", "--frobnicate"}, 2, "", "dtk: unknown option '--frobnicate'\n" + tryHelp},
      {{"-tz"}, 2, "", "dtk: unknown option '-z'\n" + tryHelp},
      // "-/PATH" reads as a path inside standard input: said so, and the letters after the "/"
      // are no options (no help for "-/hello").
      {{"-t", "-/PROG.BAS"}, 2, "",
       "dtk: '-/PROG.BAS': a path inside standard input is not looked up (name the container's "
       "own file instead: 'FILE/PROG.BAS'; after --, it is a path in a folder named '-')\n" +
           tryHelp},
      {{"-/hello", "--help"}, 2, "",
       "dtk: '-/hello': a path inside standard input is not looked up (name the container's "
       "own file instead: 'FILE/hello'; after --, it is a path in a folder named '-')\n" +
           tryHelp},
      {{"-t/x"}, 2, "", "dtk: unknown option '-/'\n" + tryHelp},
      {{"--help=yes"}, 2, "", "dtk: option '--help' takes no value\n" + tryHelp},
      {{"-o"}, 2, "", "dtk: option '-o' needs a value\n" + tryHelp},
      {{"--output="}, 2, "", "dtk: option '--output' needs a value\n" + tryHelp},
      {{"--keys", "NOKEYS", "PROG.BAS"}, 2, "",
       "dtk: NOKEYS: No such file or directory\n" + tryHelp},
      {{"--keys", ".", "PROG.BAS"}, 2, "", "dtk: .: Is a directory\n" + tryHelp},
      {{"-t", "PROG.BAS", "/P"}, 2, "", "dtk: /F and /P cannot be used with --text\n" + tryHelp},
      {{"PROG.BAS", "PROG.BAS", "/F:OUT.TXT"}, 2, "",
       "dtk: /F takes one program, not 2\n" + tryHelp},
      {{"--codepage=1252", "PROG.BAS"}, 2, "", "dtk: unknown code page '1252' (see --help)\n" + tryHelp},
      {{"-t", "--codepage", "850x", "PROG.BAS"}, 2, "",
       "dtk: unknown code page '850x' (see --help)\n" + tryHelp},
      {{"--codepage=", "PROG.BAS"}, 2, "", "dtk: option '--codepage' needs a value\n" + tryHelp},
      {{"--dos=1", "PROG.BAS"}, 2, "", "dtk: option '--dos' takes no value\n" + tryHelp},
      {{"--c", "PROG.BAS"}, 2, "", "dtk: option '--c' is ambiguous\n" + tryHelp},
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  const std::set<std::string> before = namesIn(work_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const ProcessResult result = dtk(c.arguments);
    expectEnd(result, c.status, c.errors);
    EXPECT_EQ(result.output.rfind(c.outputStart, 0), 0u) << result.output.substr(0, 80);
    if (c.outputStart.empty()) {
      EXPECT_EQ(result.output, "");
    }
    EXPECT_EQ(namesIn(work_), before);
  }
}

TEST_F(Cli, HelpListsEveryOptionAndQuitKeyIn79Columns) {
  const ProcessResult result = dtk({"--help"});
  for (const char* option :
       {"/P", "/F:", "/?", "-t, --text", "-o, --output", "-H, --with-filename", "-u, --unprotect",
        "--keys", "--codepage=N", "--crlf", "--dos", "--color", "-h, --help", "-V, --version",
        "--", "-i, --identify", "-r, --recursive", "-j, --jobs", "2, q, Q or Escape"}) {
    EXPECT_NE(result.output.find(option), std::string::npos) << option;
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

// The Unix ways in and out, each with the command that showed it wrong: no DOS option hiding in
// a path, programs through pipes, FIFOs and process substitution, a full disk and a reader that
// went away, ambiguous letter case, -H.
TEST_F(Cli, UnixCommandLines) {
  struct Case {
    const char* command;  // run by bash in the work directory; $DTK is dtk
    int status;
    std::string errors;
    std::string outputStart;  // the start of standard output
  };
  const std::string listed = "10 PRINT 1\n20 PRINT 2\n";
  const std::string frameStart = rightTrimmed(std::string(bannerLines()[0]));
  const Case cases[] = {
      // A program at the root named like /F, or longer than a one-letter option: paths.
      {"$DTK /Fred.bas GUY.BAS", 1, "dtk: /Fred.bas: No such file or directory\n", frameStart},
      {"$DTK /GAME.BAS", 1, "dtk: /GAME.BAS: No such file or directory\n", frameStart},
      {"$DTK GUY.BAS /F:my-long-listing-name.txt && cat my-long-.lis | head -c 10", 0,
       "dtk: /F:my-long-listing-name.txt: written as my-long-.lis\n", frameStart},
      {"$DTK GUY.BAS /F:A:OUT.TXT && $DTK GUY.BAS /F-OUT.TXT", 0,
       "dtk: /F:A:OUT.TXT: written as OUT.TXT\n", frameStart},
      // Pipes: a program piped in is listed, an empty input is the usage screen.
      {"cat GUY.BAS | $DTK | sed -n 4p", 0, "", "PRINTING -\n"},
      {"$DTK < /dev/null | sed -n 4p", 0, "", "SOURCE CODE AVAILABLE ON REQUEST\n"},
      {"$DTK -t <(cat GUY.BAS)", 0, "", listed},
      {"cat GUY.BAS | $DTK -t /dev/stdin", 0, "", listed},
      {"rm -f F; mkfifo F; (sleep 0.2; cat GUY.BAS > F) & $DTK -t F", 0, "", listed},
      // A full disk is reported; a reader that went away ends the text mode as it ends cat.
      {"$DTK GUY.BAS > /dev/full", 1, "dtk: standard output: No space left on device\n", ""},
      {"$DTK --help > /dev/full", 1, "dtk: standard output: No space left on device\n", ""},
      {"$DTK --version > /dev/full", 1, "dtk: standard output: No space left on device\n", ""},
      {"$DTK -t BIG.BAS BIG.BAS | head -c 1 > /dev/null", 0, "", ""},
      // Two names that differ only in case, neither typed exactly.
      {"$DTK -t Guy.Bas", 1, "dtk: Guy.Bas: ambiguous: GUY.BAS, guy.bas\n", ""},
      {"$DTK Guy.Bas > /dev/null", 1, "dtk: Guy.Bas: ambiguous: GUY.BAS, guy.bas\n", ""},
      {"$DTK -tH GUY.BAS - < GUY.BAS", 0, "",
       "GUY.BAS:10 PRINT 1\nGUY.BAS:20 PRINT 2\n-:10 PRINT 1\n-:20 PRINT 2\n"},
      // The name before each line as messages show it: no control code reaches the output.
      {"cp GUY.BAS $'E\\e]0;X\\a.BAS' && $DTK -tH $'E\\e]0;X\\a.BAS'", 0, "",
       "$'E\\033]0;X\\a.BAS':10 PRINT 1\n"},
      {"$DTK --color=sometimes GUY.BAS", 2,
       "dtk: invalid argument 'sometimes' for '--color' (auto, always or never)\n"
       "Try 'dtk --help'.\n",
       ""},
  };
  writeFile(work_ / "GUY.BAS", numberedProgram(2));
  writeFile(work_ / "guy.bas", numberedProgram(2));
  writeFile(work_ / "ed.bas", "precious");
  writeFile(work_ / "BIG.BAS", numberedProgram(20000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProcessResult result = shell(c.command);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output.substr(0, c.outputStart.size()), c.outputStart);
    EXPECT_EQ(readFile(work_ / "ed.bas"), "precious");
  }
}

// Standard output going away ends the text mode by SIGPIPE, silently, as cat ends (head reads
// once and leaves; the text is far more than a pipe holds), with one worker and with several.
TEST_F(Cli, TextModeEndsBySigpipeWhenTheReaderGoes) {
  writeFile(work_ / "BIG.BAS", numberedProgram(20000));
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult result = shell(std::string("\"$DTK\" ") + jobs +
                                       " -t BIG.BAS BIG.BAS BIG.BAS | head -c 10 > /dev/null; "
                                       "echo ${PIPESTATUS[0]}");
    EXPECT_EQ(result.output, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(result.errors, "");
  }
}

// What only writes and exits (--help, --version, a usage error) tells a write into a pipe that
// has no reader by its exit status, not by dying of SIGPIPE (the reader is gone before it
// writes).
TEST_F(Cli, InformationIntoAPipeWithNoReaderFailsWithoutSigpipe) {
  struct Case {
    const char* arguments;
    const char* status;
  };
  for (const Case c : {Case{"--help", "1"}, Case{"--version", "1"}, Case{"--bogus 2>&1", "2"}}) {
    SCOPED_TRACE(c.arguments);
    const ProcessResult result = shell(std::string("exec 3>&1; { sleep 0.3; \"$DTK\" ") +
                                       c.arguments + "; echo $? >&3; } | true");
    EXPECT_EQ(result.output, std::string(c.status) + "\n");
  }
}

// A program on standard input ("-"), keys from the keys file only.
TEST_F(Cli, ProgramFromStandardInput) {
  input_ = numberedProgram(2);
  const std::vector<Frame> frames = dtkFrames({"-"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], "PRINTING -");
  EXPECT_EQ(frames[0][6], "20 PRINT 2");
  input_ = "not a program";
  dtkFailing({"-"}, "-", "not a BASIC program saved in binary");
}

// Several programs: each its own run, the prompt between; a quit key there ends it all.
TEST_F(Cli, SeveralProgramsInTurn) {
  writeFile(work_ / "A.BAS", numberedProgram(1));
  writeFile(work_ / "B.BAS", numberedProgram(30));
  {
    const ProcessResult result = dtk({"A.BAS", "MISSING.BAS", "B.BAS"});
    expectEnd(result, 1, "dtk: MISSING.BAS: No such file or directory\n");
    const std::vector<Frame> frames = framesOf(result.output);
    ASSERT_EQ(frames.size(), 4u);  // A's end and prompt, MISSING's, B's two pages
    EXPECT_EQ(frames[0][3], "PRINTING A.BAS");
    EXPECT_EQ(frames[0][24], promptRow());
    EXPECT_EQ(frames[1][3], "PRINTING MISSING.BAS");
    EXPECT_EQ(frames[1][24], promptRow());
    EXPECT_EQ(frames[2][3], "PRINTING B.BAS");
    EXPECT_TRUE(frameHas(frames[3], "300 PRINT 30"));
  }
  for (const std::string quit : {"2", "12"}) {
    SCOPED_TRACE(quit);
    const ProcessResult result = dtk({"B.BAS", "A.BAS"}, quit);
    expectCleanEnd(result);
    // "2" at the page prompt: that page; "12": both pages of B, the second with the prompt
    // before A. No frame after a quit.
    const std::vector<Frame> frames = framesOf(result.output);
    ASSERT_EQ(frames.size(), quit == "2" ? 1u : 2u);
    EXPECT_TRUE(frameHas(frames.back(), quit == "2" ? "170 PRINT 17" : "300 PRINT 30"));
    EXPECT_EQ(frames.back()[24], promptRow());
  }
}

// --- Text mode --------------------------------------------------------------------------------

TEST_F(Cli, TextModeWritesTheLinesWhole) {
  const std::string longText(150, 'X');
  writeFile(work_ / "PROG.BAS",
            programBytes({{10, "\x91 \"" + longText + "\""}, {20, "\x91 \"\x1B[2J\x7F\xB3\xFF\x01"}}));
  const std::string expected = "10 PRINT \"" + longText + "\"\n20 PRINT \"" +
                               utf8Of("\x1B[2J\x7F\xB3\xFF\x01") + "\n";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-t", "PROG.BAS"}, {"PROG.BAS", "--text"},
                                             {"-o", "-", "PROG.BAS"}, {"--te", "prog.bas"}}) {
    SCOPED_TRACE(arguments[0]);
    const ProcessResult result = dtk(arguments);
    expectCleanEnd(result);
    EXPECT_EQ(result.output, expected);
  }
  input_ = numberedProgram(2);
  const ProcessResult piped = dtk({"-t"});
  expectCleanEnd(piped);
  EXPECT_EQ(piped.output, "10 PRINT 1\n20 PRINT 2\n");
  EXPECT_EQ(namesIn(work_), std::set<std::string>{"PROG.BAS"});
}

// --crlf ends the lines with CR LF; --dos writes DOS text: the stored bytes, CR LF, one 26 at the
// end (of each file; of standard output once), also for a program saved as text.
TEST_F(Cli, TextModeLineEndsAndDosText) {
  const std::string stored = "\x91 \"\x1B[2J\r\x82\xB3\x01";
  writeFile(work_ / "PROG.BAS", programBytes({{10, stored}, {20, "\x81"}}));
  writeFile(work_ / "SAVED.BAS", "10 PRINT \"\x82\"\r\n20 END\r\n\x1A");
  const std::string line10 = "10 PRINT \"\x1B[2J\r\x82\xB3\x01";
  const struct {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"-t", "--crlf", "PROG.BAS"}, utf8Of(line10) + "\r\n20 END\r\n"},
      {{"--dos", "-t", "PROG.BAS"}, line10 + "\r\n20 END\r\n\x1A"},
      {{"-t", "--dos", "--crlf", "PROG.BAS", "SAVED.BAS"},
       line10 + "\r\n20 END\r\n10 PRINT \"\x82\"\r\n20 END\r\n\x1A"},
      {{"-t", "--crlf", "SAVED.BAS"}, "10 PRINT \"\u00e9\"\r\n20 END\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    const ProcessResult result = dtk(c.arguments);
    expectCleanEnd(result);
    EXPECT_EQ(result.output, c.output);
  }
  expectCleanEnd(dtk({"--dos", "-o", "OUT/", "PROG.BAS", "SAVED.BAS"}));
  EXPECT_EQ(readFile(work_ / "OUT" / "PROG.txt"), line10 + "\r\n20 END\r\n\x1A");
  EXPECT_EQ(readFile(work_ / "OUT" / "SAVED.txt"), "10 PRINT \"\x82\"\r\n20 END\r\n\x1A");
  // A program that cannot be listed whole keeps the lines before, and its file its end.
  writeFile(work_ / "BAD.BAS", programBytes({{10, "\x81"}, {20, "\x05"}}));
  const ProcessResult bad = dtk({"--dos", "-o", "BAD.TXT", "BAD.BAS"});
  expectEnd(bad, 1, "dtk: BAD.BAS: error in file after line 10\n");
  EXPECT_EQ(readFile(work_ / "BAD.TXT"), "10 END\r\n\x1A");
}

// Every code 0..255 of a string shows its code page's glyph: the codes 0..127 as in code page 437,
// the upper half as iconv converts it, a code the page leaves undefined as in code page 437.
TEST_F(Cli, CodePagesInTextAndFrames) {
  std::string all;
  for (int code = 1; code < 256; ++code) {
    if (code != '"') all += static_cast<char>(code);
  }
  writeFile(work_ / "PROG.BAS", programBytes({{10, "\x91 \"" + all + "\""}}));
  // Landmarks that tell the pages apart, and one undefined code each.
  const struct {
    const char* page;
    std::vector<std::pair<std::uint8_t, std::string>> glyphs;
  } pages[] = {
      {"437", {{0x82, "\u00e9"}, {0x9B, "\u00a2"}, {0xE0, "\u03b1"}}},
      {"850", {{0x82, "\u00e9"}, {0x9B, "\u00f8"}, {0xD5, "\u0131"}}},
      {"866", {{0x80, "\u0410"}, {0xE0, "\u0440"}, {0xFF, "\u00a0"}}},
      {"857", {{0x98, "\u0130"}, {0xD5, "\u2552"}}},  // 0xD5 undefined: 437's
      {"869", {{0x86, "\u0386"}, {0x80, "\u00c7"}}},  // 0x80 undefined: 437's
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.page);
    const ProcessResult text = dtk({"-t", std::string("--codepage=") + page.page, "PROG.BAS"});
    expectCleanEnd(text);
    EXPECT_TRUE(isInertText(text.output));
    const std::string start = "10 PRINT \"";
    ASSERT_EQ(text.output.rfind(start, 0), 0u);
    // One glyph per code: split the text into its characters.
    std::vector<std::string> glyphs;
    for (std::size_t at = start.size(); at + 2 < text.output.size();) {  // up to the quote and LF
      const auto lead = static_cast<unsigned char>(text.output[at]);
      const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      glyphs.push_back(text.output.substr(at, length));
      at += length;
    }
    ASSERT_EQ(glyphs.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(all[i]);
      if (code < 0x80) {
        EXPECT_EQ(glyphs[i], utf8Of(all.substr(i, 1))) << int{code};
      }
    }
    for (const auto& [code, glyph] : page.glyphs) {
      const std::size_t i = all.find(static_cast<char>(code));
      EXPECT_EQ(glyphs[i], glyph) << int{code};
    }
    // The frames show the same glyphs; the /F file keeps the stored bytes.
    const std::vector<Frame> frames =
        dtkFrames({std::string("--codepage=") + page.page, "PROG.BAS", "/F:OUT.TXT"});
    ASSERT_FALSE(frames.empty());
    std::string shown;
    for (const std::string& row : frames[0]) shown += row;
    const std::size_t upper = all.find('\x80');
    std::string upperGlyphs;
    for (std::size_t i = upper; i < upper + 40; ++i) upperGlyphs += glyphs[i];
    EXPECT_NE(shown.find(upperGlyphs), std::string::npos);
    EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile({"10 PRINT \"" + all + "\""}));
  }
}

TEST_F(Cli, TextModeMessagesAndStatus) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string output;
    std::string message;  // empty: listed whole
  };
  std::vector<ProgramLine> lines = {{10, "\x91 1"}, {20, "\x91 \x05"}};
  const Case cases[] = {
      {"BAD.BAS", programBytes(lines), "10 PRINT 1\n", "error in file after line 10"},
      {"BAD1.BAS", programBytes({{5, "\x02"}}), "", "error in file at its start"},
      {"LONG.BAS", programBytes({{10, "\x91 1"}, {7, std::string(6600, '\x91')}}), "10 PRINT 1\n",
       "line 7 is longer than 32767 characters"},
      {"SECRET.BAS", "\xFE\x01\x02", "", "protected program; list it with --unprotect"},
      {"EMPTY.BAS", "", "", "not a BASIC program saved in binary"},
      {"ZERO.TXT", std::string("10 PRINT\0\r\n", 11), "", "not a BASIC program saved in binary"},
      {"ASCII.BAS", std::string("10 PRINT \"\x82\"\r\n20 END\n30 \x0EX\x1A\0garbage", 35), "10 PRINT \"\xC3\xA9\"\n20 END\n30 \xE2\x99\xABX\n", ""},
      {"NOEND.BAS", "10 A\n20 B", "10 A\n20 B\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(work_ / c.name, c.bytes);
    const ProcessResult result = dtk({"-t", c.name});
    if (c.message.empty()) {
      expectCleanEnd(result);
    } else {
      expectEnd(result, 1, std::string("dtk: ") + c.name + ": " + c.message + "\n");
    }
    EXPECT_EQ(result.output, c.output);
  }
  // One that fails does not stop the others; the status tells.
  const ProcessResult batch = dtk({"-t", "SECRET.BAS", "MISSING.BAS", "NOEND.BAS"});
  expectEnd(batch, 1,
            "dtk: SECRET.BAS: protected program; list it with --unprotect\n"
            "dtk: MISSING.BAS: No such file or directory\n");
  EXPECT_EQ(batch.output, "10 A\n20 B\n");
  // A name that would act on the terminal is shown in the shell's $'...' form.
  expectEnd(dtk({"-t", "\x1b]0;X\a"}), 1, "dtk: $'\\033]0;X\\a': No such file or directory\n");
}

// A program cut short lists as before, then says so with status 1, in both modes; the frames
// show no word of it.
TEST_F(Cli, CutShortProgramIsReportedInBothModes) {
  const std::string whole = numberedProgram(30);
  writeFile(work_ / "CUT.BAS", whole.substr(0, whole.size() - 5));
  const std::string message = "dtk: CUT.BAS: cut short after line 300\n";
  const ProcessResult text = dtk({"-t", "CUT.BAS"});
  expectEnd(text, 1, message);
  EXPECT_TRUE(text.output.ends_with("290 PRINT 29\n300 PRINT \n"));
  const ProcessResult screen = dtk({"CUT.BAS"});
  expectEnd(screen, 1, message);
  EXPECT_NE(screen.output.find("300 PRINT"), std::string::npos);
  EXPECT_EQ(screen.output.find("cut"), std::string::npos);
  writeFile(work_ / "WHOLE.BAS", whole);
  expectCleanEnd(dtk({"-t", "WHOLE.BAS"}));
}

// --identify: a line per file, nothing written; a file that cannot be read fails the status.
TEST_F(Cli, IdentifyTellsEachFile) {
  const std::string whole = numberedProgram(3);
  writeFile(work_ / "A.BAS", whole);
  writeFile(work_ / "CUT.BAS", whole.substr(0, 9));
  writeFile(work_ / "A.TXT", "10 PRINT\r\n20 END\r\n\x1a");
  fs::create_directory(work_ / "DIR");
  input_ = std::string("\xfd\x00\xb8\x00\x00\x00\x40", 7);
  ProcessResult result = dtk({"-i", "A.BAS", "cut.bas", "A.TXT", "DIR", "-"});
  expectCleanEnd(result);
  EXPECT_EQ(result.output,
            "A.BAS: tokenized BASIC program, 3 lines\n"
            "cut.bas: tokenized BASIC program, 1 line, cut short after line 10\n"
            "A.TXT: BASIC program saved as text, 2 lines, CR LF\n"
            "DIR: directory\n"
            "-: BSAVE memory image, 16384 bytes\n");
  result = dtk({"--identify", "MISSING", "A.BAS"});
  expectEnd(result, 1, "dtk: MISSING: No such file or directory\n");
  EXPECT_EQ(result.output, "A.BAS: tokenized BASIC program, 3 lines\n");
  EXPECT_EQ(namesIn(work_), (std::set<std::string>{"A.BAS", "A.TXT", "CUT.BAS", "DIR"}));
}

// A text save is checked before it is written, in bounded memory: a 4 GiB file of zeros is
// refused at its first byte, a long pipe of numbered lines after 4 MiB, and the batch goes on.
TEST_F(Cli, TextSaveCheckIsBounded) {
  {
    std::ofstream(work_ / "ZERO.BAS").put('\0');
  }
  fs::resize_file(work_ / "ZERO.BAS", std::uintmax_t{4} << 30);  // sparse: no disk taken
  expectEnd(dtk({"-t", "ZERO.BAS"}), 1, "dtk: ZERO.BAS: not a BASIC program saved in binary\n");
  std::string numbered;
  while (numbered.size() < (std::size_t{5} << 20)) numbered += "10\n";
  input_ = numbered;
  writeFile(work_ / "P.BAS", numberedProgram(1));
  const ProcessResult batch = dtk({"-o", "out/", "-", "P.BAS"});
  expectEnd(batch, 1, "dtk: -: text too long to check from a pipe (over 4 MiB)\n");
  EXPECT_EQ(readFile(work_ / "out/P.txt"), "10 PRINT 1\n");
  EXPECT_FALSE(fs::exists(work_ / "out/stdin.txt"));
}

TEST_F(Cli, TextModeIntoFilesAndDirectories) {
  writeFile(work_ / "A.BAS", numberedProgram(1));
  writeFile(work_ / "B.bas", numberedProgram(2));
  fs::create_directory(work_ / "SUB");
  writeFile(work_ / "SUB/C.BAS", numberedProgram(3));
  const std::string a = "10 PRINT 1\n";
  const std::string b = a + "20 PRINT 2\n";
  const std::string c = b + "30 PRINT 3\n";

  expectCleanEnd(dtk({"-o", "one.txt", "A.BAS"}));
  EXPECT_EQ(readFile(work_ / "one.txt"), a);

  expectCleanEnd(dtk({"A.BAS", "b.bas", "SUB/C.BAS", "--output", "out"}));
  EXPECT_EQ(namesIn(work_ / "out"), (std::set<std::string>{"A.txt", "B.txt", "C.txt"}));
  EXPECT_EQ(readFile(work_ / "out/B.txt"), b);
  EXPECT_EQ(readFile(work_ / "out/C.txt"), c);

  expectCleanEnd(dtk({"-o", "single/", "SUB/C.BAS"}));  // a trailing "/": a directory
  EXPECT_EQ(readFile(work_ / "single/C.txt"), c);
  expectCleanEnd(dtk({"-oSUB", "A.BAS"}));  // an existing directory
  EXPECT_EQ(readFile(work_ / "SUB/A.txt"), a);

  input_ = numberedProgram(2);
  expectCleanEnd(dtk({"-o", "in", "-", "A.BAS"}));
  EXPECT_EQ(readFile(work_ / "in/stdin.txt"), b);
}

// Refused before anything is written: the outputs collide or would replace a program; several
// programs into a file.
TEST_F(Cli, TextModeOutputsThatCannotBe) {
  writeFile(work_ / "A.BAS", numberedProgram(1));
  fs::create_directory(work_ / "SUB");
  writeFile(work_ / "SUB/A.BAS", numberedProgram(2));
  writeFile(work_ / "SUB/A.txt", "old");
  writeFile(work_ / "FILE", "old");
  const std::string tryHelp = "Try 'dtk --help'.\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {{"-o", "out", "A.BAS", "SUB/A.BAS"},
       "dtk: 'A.BAS' and 'SUB/A.BAS' would both be written to 'out/A.txt'\n" + tryHelp},
      {{"-o", "A.BAS", "A.BAS"}, "dtk: 'A.BAS' is a program being listed\n" + tryHelp},
      {{"-o", ".", "SUB/A.txt", "A.BAS"}, "dtk: 'SUB/A.txt' and 'A.BAS' would both be written to './A.txt'\n" + tryHelp},
      {{"-o", "FILE", "A.BAS", "SUB/A.BAS"}, "dtk: 'FILE' is not a directory\n" + tryHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    const std::set<std::string> before = namesIn(work_);
    expectEnd(dtk(c.arguments), 2, c.errors);
    EXPECT_EQ(namesIn(work_), before);
    EXPECT_EQ(readFile(work_ / "SUB/A.txt"), "old");
    EXPECT_EQ(readFile(work_ / "FILE"), "old");
  }
  // The output is the program itself (a .txt program in the output directory).
  writeFile(work_ / "SUB/P.txt", numberedProgram(1));
  expectEnd(dtk({"-o", "SUB", "SUB/P.txt"}), 2,
            "dtk: 'SUB/P.txt' is a program being listed\n" + tryHelp);
}

// An argument that was not there when the outputs were placed is reported as not found in its
// turn, also when the run has made a file of that name since (an earlier program's output): it
// has no output of its own to be written to.
TEST_F(Cli, TextModeArgumentMadeByTheRunIsNotFound) {
  writeFile(work_ / "P.BAS", numberedProgram(3));
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(work_ / "OUT");
    expectEnd(dtk({"-j", jobs, "-o", "OUT/", "P.BAS", "OUT/P.txt"}), 1,
              "dtk: OUT/P.txt: No such file or directory\n");
    EXPECT_EQ(namesIn(work_ / "OUT"), std::set<std::string>{"P.txt"});
  }
}

// A run that fails leaves the earlier output as it was, and no temporary file behind.
// Workers write each program's file as one does, and the messages in the programs' order: also
// over more programs than the workers keep at once (their slots hold only messages here, and
// there are more of them than when texts wait in them).
TEST_F(Cli, TextModeWorkersWriteTheSameFiles) {
  std::vector<std::string> arguments = {"-o", "OUT/"};
  std::size_t written = 0;
  for (int k = 0; k < 300; ++k) {
    const std::string name = "P" + std::to_string(k) + ".BAS";
    writeFile(work_ / name,
              k % 7 == 3 ? std::string("\xFE\x01\x02") : numberedProgram(1 + k % 40 * 37));
    arguments.push_back(k % 11 == 5 ? "GONE" + std::to_string(k) + ".BAS" : name);
    written += k % 11 != 5 && k % 7 != 3;
  }
  const ProcessResult one = dtk(arguments);
  ASSERT_EQ(one.exitStatus, 1);
  ASSERT_NE(one.errors.find("dtk: GONE291.BAS: No such file or directory\n"), std::string::npos);
  fs::rename(work_ / "OUT", work_ / "ONE");
  EXPECT_EQ(namesIn(work_ / "ONE").size(), written);
  for (const char* jobs : {"2", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> many = arguments;
    many.insert(many.begin(), {"-j", jobs});
    expectEnd(dtk(many), 1, one.errors);
    EXPECT_EQ(namesIn(work_ / "OUT"), namesIn(work_ / "ONE"));
    for (const std::string& name : namesIn(work_ / "ONE")) {
      EXPECT_EQ(readFile(work_ / "OUT" / name), readFile(work_ / "ONE" / name)) << name;
    }
    fs::remove_all(work_ / "OUT");
  }
}

// With workers the arguments and outputs are looked at side by side before anything is written;
// an output that is one of the programs is still refused, and the first such one named.
TEST_F(Cli, TextModeWorkersRefuseAnOutputThatIsAProgram) {
  std::vector<std::string> arguments = {"-j", "4", "-o", "OUT/"};
  for (int k = 0; k < 300; ++k) {
    const std::string name = "P" + std::to_string(k) + ".BAS";
    writeFile(work_ / name, numberedProgram(2));
    arguments.push_back(name);
  }
  fs::create_directory(work_ / "OUT");
  fs::create_hard_link(work_ / "P250.BAS", work_ / "OUT" / "P200.txt");
  fs::create_hard_link(work_ / "P7.BAS", work_ / "OUT" / "P290.txt");
  expectEnd(dtk(arguments), 2,
            "dtk: 'OUT/P200.txt' is a program being listed\nTry 'dtk --help'.\n");
  EXPECT_EQ(namesIn(work_ / "OUT"), (std::set<std::string>{"P200.txt", "P290.txt"}));
}

// The same over a collection: its members read by one reader and listed by the workers.
TEST_F(Cli, TextModeWorkersOverACollection) {
  for (int k = 0; k < 60; ++k) {
    const fs::path folder = work_ / "COLL" / ("D" + std::to_string(k % 4));
    fs::create_directories(folder);
    const std::string name = "P" + std::to_string(k);
    if (k % 9 == 4) {
      writeFile(folder / (name + ".BAS"), "\xFE\x01\x02");  // protected
    } else if (k % 9 == 7) {
      writeFile(folder / (name + ".BAK"), numberedProgram(5 + k));  // found by its content
    } else if (k % 9 == 8) {
      writeFile(folder / (name + ".TXT"), "not a program\n");  // passed over
    } else {
      writeFile(folder / (name + ".BAS"), numberedProgram(1 + k * 23));
    }
  }
  // P1.BAS, a lone program after the collection, is missing.
  const ProcessResult one = dtk({"-j", "1", "-r", "-t", "COLL", "P1.BAS"});
  ASSERT_EQ(one.exitStatus, 1);
  ASSERT_NE(one.errors.find("P4.BAS: protected program"), std::string::npos);
  ASSERT_NE(one.output.find("70 PRINT 7\n"), std::string::npos);  // P7.BAK, a program
  for (const char* jobs : {"2", "5"}) {
    SCOPED_TRACE(jobs);
    const ProcessResult many = dtk({"-j", jobs, "-r", "-t", "COLL", "P1.BAS"});
    expectEnd(many, 1, one.errors);
    EXPECT_EQ(many.output, one.output);
  }
  const std::string missing = "dtk: P1.BAS: No such file or directory\n";
  ASSERT_TRUE(one.errors.ends_with(missing));
  const std::string errors = one.errors.substr(0, one.errors.size() - missing.size());
  expectEnd(dtk({"-j", "1", "-r", "-o", "ONE/", "COLL"}), 1, errors);
  expectEnd(dtk({"-j", "4", "-r", "-o", "MANY/", "COLL"}), 1, errors);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(work_ / "ONE")) {
    if (!entry.is_regular_file()) continue;
    const fs::path inside = fs::relative(entry.path(), work_ / "ONE");
    files.push_back(inside.string());
    EXPECT_EQ(readFile(work_ / "MANY" / inside), readFile(entry.path())) << inside;
  }
  EXPECT_EQ(files.size(), 47u);  // of 60: 7 protected, 6 no programs
}

TEST_F(Cli, TextModeFailureLeavesTheOldOutput) {
  writeFile(work_ / "OUT.txt", "earlier");
  writeFile(work_ / "SECRET.BAS", "\xFE\x01");
  expectEnd(dtk({"-o", "OUT.txt", "SECRET.BAS"}), 1,
            "dtk: SECRET.BAS: protected program; list it with --unprotect\n");
  expectEnd(dtk({"-o", "OUT.txt", "GONE.BAS"}), 1, "dtk: GONE.BAS: No such file or directory\n");
  EXPECT_EQ(readFile(work_ / "OUT.txt"), "earlier");
  EXPECT_EQ(namesIn(work_), (std::set<std::string>{"OUT.txt", "SECRET.BAS"}));

  writeFile(work_ / "A.BAS", numberedProgram(1));
  expectEnd(dtk({"-o", "missing/x.txt", "A.BAS"}), 1,
            "dtk: missing/x.txt: No such file or directory\n");
  if (geteuid() != 0) {
    fs::create_directory(work_ / "RO");
    writeFile(work_ / "RO/A.txt", "earlier");
    fs::permissions(work_ / "RO", fs::perms::owner_read | fs::perms::owner_exec);
    expectEnd(dtk({"-o", "RO", "A.BAS"}), 1, "dtk: RO/A.txt: Permission denied\n");
    EXPECT_EQ(readFile(work_ / "RO/A.txt"), "earlier");
    fs::permissions(work_ / "RO", fs::perms::owner_all);
  }
}

// A full disk: /dev/full takes nothing.
TEST_F(Cli, TextModeFullOutputIsReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  writeFile(work_ / "A.BAS", numberedProgram(3));
  ProcessSetup setup;
  setup.argv = {"/bin/sh", "-c", "exec \"$0\" -t A.BAS A.BAS > /dev/full", DTK_BINARY};
  setup.cwd = work_.string();
  setup.env.push_back("PATH=" + path_);
  expectEnd(testing::runProcess(setup), 1, "dtk: standard output: No space left on device\n");
}

// A PATH that is standard output, however it is spelled, is written as standard output: the
// text reaches the redirect, and no link (the system's /dev/stdout least of all) is replaced.
TEST_F(Cli, TextModeOutputThatIsStandardOutputIsWrittenThere) {
  writeFile(work_ / "A.BAS", numberedProgram(2));
  fs::create_symlink("/proc/self/fd/1", work_ / "LINK");
  const bool haveProc = fs::exists("/proc/self/fd");
  for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "LINK", "out.txt"}) {
    if (!haveProc && std::string_view(path) != "out.txt") continue;
    SCOPED_TRACE(path);
    writeFile(work_ / "out.txt", "");
    ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" -o \"$1\" A.BAS > out.txt", DTK_BINARY, path};
    setup.cwd = work_.string();
    setup.env.push_back("PATH=" + path_);
    expectCleanEnd(testing::runProcess(setup));
    EXPECT_EQ(readFile(work_ / "out.txt"), "10 PRINT 1\n20 PRINT 2\n");
    EXPECT_TRUE(fs::is_symlink(work_ / "LINK"));
    EXPECT_EQ(namesIn(work_), (std::set<std::string>{"A.BAS", "LINK", "out.txt"}));
    if (!fs::is_symlink("/dev/stdout")) {
      // A dtk that replaced it (as root it can) has broken the machine for every later test.
      ADD_FAILURE() << "/dev/stdout was replaced";
      std::error_code ignored;
      fs::remove("/dev/stdout", ignored);
      fs::create_symlink("/proc/self/fd/1", "/dev/stdout", ignored);
    }
  }
}

// --- Hostile command lines --------------------------------------------------------------------

TEST_F(Cli, HostileCommandLinesEndCleanly) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string shown;  // text that some row holds
    int status;
  };
  std::vector<std::string> manyWords(1024, std::string(100, 'A'));  // 100 KiB of arguments
  manyWords.insert(manyWords.begin(), "--keys=/dev/null");
  const std::string notFound = report("File not found", places::kProgramFind);
  const Case cases[] = {
      {"100 KiB of names", manyWords, notFound, 1},
      {"100 KiB output name", {"PROG.BAS", "/F:" + std::string(100 * 1024, 'B')}, "10 PRINT 1", 0},
      {"100 KiB of slashes", {std::string(100 * 1024, '/')}, "Disk Media Error", 1},
      {"a 100 KiB name", {std::string(100 * 1024, 'N')}, "PRINTING ..." + std::string(67, 'N'), 1},
      {"escape sequences", {"\x1B[2J\x1B]0;title\x07"}, "PRINTING ?[2J?]0;title?", 1},
      {"control characters", {"\x01\x02\x03\t\r\n\x7F"}, notFound, 1},
      {"bytes that are not UTF-8", {"\xFF\xFE\x80.BAS"}, "PRINTING ???.BAS", 1},
      {"only blanks", {"   "}, notFound, 1},
      {"an empty argument", {""}, notFound, 1},
      {"one slash: the root directory", {"/"}, "Disk Media Error", 1},
      {"options alone", {"/P", "/F:X.TXT", "/x"}, "SOURCE CODE AVAILABLE ON REQUEST", 0},
      {"dashes anywhere", {"--", "--", "-t"}, notFound, 1},
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = dtk(c.arguments);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_TRUE(isInertText(result.errors)) << result.errors;  // the names, quoted
    const std::vector<Frame> frames = framesOf(result.output);
    const bool shown = std::any_of(frames.back().begin(), frames.back().end(),
                                   [&](const std::string& row) {
                                     return row.find(c.shown) != std::string::npos;
                                   });
    EXPECT_TRUE(shown) << "no row holds \"" << c.shown << "\"";
    EXPECT_EQ(namesIn(base_), (std::set<std::string>{"bin", "work"}));
  }
  EXPECT_EQ(readFile(work_ / "BBBBBBBB.BBB"), completedFile(numberedLines(3)));
  EXPECT_EQ(namesIn(work_), (std::set<std::string>{"PROG.BAS", "BBBBBBBB.BBB"}));
}

// --- Standard output and odd program files ----------------------------------------------------

TEST_F(Cli, StandardOutputClosedEarlyStillWritesTheWholeFile) {
  // Far more frames than a pipe holds (about 110 KiB, written 64 KiB at a time), so that the run
  // is still writing them when the reader goes away.
  writeFile(work_ / "PROG.BAS", numberedProgram(6000));
  const ProcessResult result = dtk({"PROG.BAS", "/F:OUT.TXT"}, std::nullopt, 100);
  expectCleanEnd(result);
  EXPECT_EQ(result.output.size(), 100u);
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile(numberedLines(6000)));
}

// What cannot be listed in screen mode: the screen's failure report, and on standard error the
// words the text mode uses for it.
TEST_F(Cli, ProgramThatCannotBeOpenedOrIsNoProgram) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    std::string words;
    std::string shown;  // a row of the frame
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, "Is a directory",
       report("Disk Media Error", places::kProgramOpen)},
      {"symlink to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "not a BASIC program saved in binary", std::string(kNotBinary)},
      {"a text save", [](const fs::path& p) { writeFile(p, "10 PRINT 1\r\n20 END\r\n\x1A"); },
       "saved as text; list it with --text", std::string(kNotBinary)},
      {"a README", [](const fs::path& p) { writeFile(p, "10 things to know\nabout it\n"); },
       "not a BASIC program saved in binary", std::string(kNotBinary)},
      {"a malformed byte",
       [](const fs::path& p) { writeFile(p, programBytes({{10, "\x91 1"}, {20, "\x05"}})); },
       "error in file after line 10", "ERROR IN FILE"},
      {"a malformed first line", [](const fs::path& p) { writeFile(p, programBytes({{10, "\x05"}})); },
       "error in file at its start", "ERROR IN FILE"},
  };
  if (geteuid() != 0) {
    writeFile(work_ / "LOCKED.BAS", numberedProgram(1));
    fs::permissions(work_ / "LOCKED.BAS", fs::perms::none);
    dtkFailing({"LOCKED.BAS"}, "LOCKED.BAS", "Permission denied");
    fs::remove(work_ / "LOCKED.BAS");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ / "PROG.BAS");
    c.make(work_ / "PROG.BAS");
    const std::vector<Frame> frames = dtkFailing({"PROG.BAS", "/F:OUT.TXT"}, "PROG.BAS", c.words);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], c.shown));
    // The output file is made once the program is known to be one.
    EXPECT_EQ(fs::exists(work_ / "OUT.TXT"), c.shown == "ERROR IN FILE");
  }
}

// --- Real programs ----------------------------------------------------------------------------

// The number of line records: the links are the memory addresses of the next records, so the
// chain is followed from the first record once the load address is known. That address is the
// one that makes the longest chain of records, each ending in a zero byte, that reaches the end
// link inside the file.
int recordCount(const std::string& bytes) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto link = [&](std::size_t i) { return at(i) | (at(i + 1) << 8); };
  if (bytes.size() < 3 || link(1) == 0) return 0;
  int best = -1;
  for (std::size_t next = 6; next <= bytes.size(); ++next) {
    if (at(next - 1) != 0) continue;
    const long base = static_cast<long>(link(1)) - static_cast<long>(next);
    std::size_t offset = 1;
    int count = 0;
    for (;;) {
      if (offset + 2 > bytes.size()) {
        count = -1;
        break;
      }
      if (link(offset) == 0) break;
      ++count;
      const long following = link(offset) - base;
      if (following <= static_cast<long>(offset) + 4 ||
          following > static_cast<long>(bytes.size()) ||
          at(static_cast<std::size_t>(following) - 1) != 0) {
        count = -1;
        break;
      }
      offset = static_cast<std::size_t>(following);
    }
    best = std::max(best, count);
  }
  return best;
}

// The lines of a completed output file, checked for its form: a whole number of records, the
// byte 26 right after the last line end, 26s after it.
std::vector<std::string> outputLines(const std::string& file) {
  EXPECT_EQ(file.size() % 128, 0u);
  EXPECT_FALSE(file.empty());
  std::size_t end = file.size();
  while (end > 0 && file[end - 1] == '\x1A') --end;
  // end is now just past the last line end (or 0), and everything after it is 26.
  EXPECT_TRUE(end == 0 || file.compare(end - 2, 2, "\r\n") == 0) << "no line end before the 26";
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < end;) {
    const std::size_t crlf = file.find("\r\n", from);
    if (crlf == std::string::npos || crlf >= end) break;
    lines.push_back(file.substr(from, crlf - from));
    from = crlf + 2;
  }
  return lines;
}

std::vector<std::string> lineNumbers(const std::vector<std::string>& lines) {
  std::vector<std::string> numbers;
  for (const std::string& line : lines) {
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    numbers.push_back(line.substr(0, digits));
  }
  return numbers;
}

// The line numbers of an ascii twin: lines split at LF (a CR before it dropped), empty lines and
// the end-of-file byte skipped.
std::vector<std::string> twinLineNumbers(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '\x1A') continue;
    lines.push_back(line);
  }
  return lineNumbers(lines);
}

TEST_F(Cli, RealProgramsListWhole) {
  const fs::path shared = DTK_SHARED_PROGRAMS;
  int listed = 0;
  for (const char* folder : {"tokenized", "protected"}) {
    const fs::path dir = shared / folder;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> programs;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) programs.push_back(entry.path());
    }
    std::sort(programs.begin(), programs.end());
    for (const fs::path& source : programs) {
      const std::string name = source.filename().string();
      SCOPED_TRACE(std::string(folder) + "/" + name);
      const std::string bytes = readFile(source);
      fs::remove_all(work_);
      fs::create_directory(work_);
      writeFile(work_ / name, bytes);

      const ProcessResult result = dtk({name, "/F:OUT.TXT"});
      const std::vector<Frame> frames = framesOf(result.output);
      EXPECT_EQ(readFile(work_ / name), bytes);
      ++listed;
      if (std::string_view(folder) == "protected") {
        expectEnd(result, 1, "dtk: " + name + ": protected program; list it with --unprotect\n");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0][5], kNotBinary);
        EXPECT_FALSE(fs::exists(work_ / "OUT.TXT"));
        continue;
      }
      expectCleanEnd(result);
      const std::string out = readFile(work_ / "OUT.TXT");
      // DOS text is the /F file without its record padding.
      const ProcessResult dos = dtk({"-t", "--dos", name});
      expectCleanEnd(dos);
      EXPECT_EQ(dos.output, out.substr(0, out.find_last_not_of('\x1A') + 1) + "\x1A");
      EXPECT_FALSE(frames.back()[24] == promptRow()) << "the run ended at a prompt";
      const std::vector<std::string> lines = outputLines(out);
      EXPECT_EQ(static_cast<int>(lines.size()), recordCount(bytes));
      const fs::path twin = shared / "ascii" / name;
      if (fs::exists(twin)) {
        EXPECT_EQ(lineNumbers(lines), twinLineNumbers(readFile(twin))) << "twin " << twin;
      }
    }
  }
  if (listed == 0) GTEST_SKIP() << "no real programs at " << shared;
}

// With -u the real protected programs list whole, and CODED.BAS exactly as its plain form.
TEST_F(Cli, RealProtectedProgramsListWholeUnprotected) {
  const fs::path shared = DTK_SHARED_PROGRAMS;
  const fs::path dir = shared / "protected";
  if (!fs::is_directory(dir)) GTEST_SKIP() << dir << " is absent";
  auto listed = [&](const fs::path& source, bool unprotect) {
    fs::remove_all(work_);
    fs::create_directory(work_);
    const std::string name = source.filename().string();
    writeFile(work_ / name, readFile(source));
    std::vector<std::string> arguments = {name, "/F:OUT.TXT"};
    if (unprotect) arguments.insert(arguments.begin(), "-u");
    const std::vector<Frame> frames = dtkFrames(arguments);
    EXPECT_FALSE(frameHas(frames.back(), "ERROR IN FILE"));
    EXPECT_NE(frames.back()[24], promptRow()) << "the run ended at a prompt";
    return outputLines(readFile(work_ / "OUT.TXT"));
  };
  for (const char* name : {"AMERICA.BAS", "CODED.BAS", "DOMINOES.BAS"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(listed(dir / name, true).size(), 10u);
  }
  const fs::path uncoded = shared / "tokenized" / "UNCODED.BAS";
  if (fs::exists(uncoded)) {
    EXPECT_EQ(listed(dir / "CODED.BAS", true), listed(uncoded, false));
    const ProcessResult text = dtk({"-tu", (dir / "CODED.BAS").string()});
    expectCleanEnd(text);
    EXPECT_EQ(text.output, dtk({"-t", uncoded.string()}).output);
  }
}

// Text mode on every real program: each tokenized one whole, its line numbers those of its text
// twin, which is passed through to the same numbers; the whole folder in one batch gives the same
// texts. Protected ones are refused with their message.
TEST_F(Cli, RealProgramsInTextMode) {
  const fs::path shared = DTK_SHARED_PROGRAMS;
  if (!fs::is_directory(shared / "tokenized")) GTEST_SKIP() << "no real programs at " << shared;
  auto numbersOf = [](const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) lines.push_back(line);
    }
    return lineNumbers(lines);
  };
  std::vector<std::string> batch = {"-o", (base_ / "batch").string()};
  std::map<std::string, std::string> texts;
  for (const fs::directory_entry& entry : fs::directory_iterator(shared / "tokenized")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const ProcessResult result = dtk({"-t", entry.path().string()});
    expectCleanEnd(result);
    EXPECT_TRUE(isInertText(result.output));
    const std::vector<std::string> numbers = numbersOf(result.output);
    EXPECT_EQ(static_cast<int>(numbers.size()), recordCount(readFile(entry.path())));
    const fs::path twin = shared / "ascii" / name;
    if (fs::exists(twin)) {
      const ProcessResult passed = dtk({"--text", twin.string()});
      expectCleanEnd(passed);
      EXPECT_EQ(numbersOf(passed.output), numbers);
    }
    batch.push_back(entry.path().string());
    texts[entry.path().stem().string() + ".txt"] = result.output;
  }
  expectCleanEnd(dtk(batch));
  for (const auto& [name, text] : texts) EXPECT_EQ(readFile(base_ / "batch" / name), text) << name;
  if (fs::is_directory(shared / "protected")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(shared / "protected")) {
      expectEnd(dtk({"-t", entry.path().string()}), 1,
                "dtk: " + entry.path().string() + ": protected program; list it with --unprotect\n");
    }
  }
}

}  // namespace
}  // namespace dtk
