// The built dtk binary run as a user runs it without a terminal: standard output a pipe, keys
// from standard input, the printer a stand-in `lp` on PATH, every run in a fresh directory and
// under a time limit. What is checked is what the user gets: the plain frames, the output file's
// bytes, the printed bytes, the files left in the directory and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "base/startup_data.h"
#include "support/process.h"
#include "support/program_builder.h"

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

  // dtk run in the work directory with the arguments; keys through a pipe (or a file, with
  // keysFromFile_), or standard input /dev/null when there are none.
  ProcessResult dtk(const std::vector<std::string>& arguments,
                    const std::optional<std::string>& keys = std::nullopt,
                    std::size_t outputLimit = std::numeric_limits<std::size_t>::max()) {
    ProcessSetup setup;
    setup.argv.push_back(DTK_BINARY);
    setup.argv.insert(setup.argv.end(), arguments.begin(), arguments.end());
    setup.cwd = work_.string();
    setup.env.push_back("PATH=" + path_);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name))
        setup.env.push_back(std::string(name) + "=" + value);
    }
    if (keys && keysFromFile_) {
      writeFile(base_ / "keys.bin", *keys);
      setup.input = InputKind::File;
      setup.inputFile = (base_ / "keys.bin").string();
    } else if (keys) {
      setup.input = InputKind::Bytes;
      setup.inputBytes = *keys;
    }
    setup.outputLimit = outputLimit;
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

  static void expectCleanEnd(const ProcessResult& result) {
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut) << "killed after " << result.elapsed.count() << " ms";
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.errors, "");
  }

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
};

// --- Endings ----------------------------------------------------------------------------------

TEST_F(Cli, NoArgumentsShowsTheUsageText) {
  const std::vector<Frame> frames = dtkFrames({});
  ASSERT_EQ(frames.size(), 1u);
  Frame expected;
  for (const std::string& line : bannerLines()) expected.push_back(rightTrimmed(line));
  for (const char* line :
       {"SOURCE CODE AVAILABLE ON REQUEST", "",
        "THIS PROGRAM WILL READ A BASIC PROGRAM FROM DOS THAT WAS NOT SAVED IN ASCII.",
        "THIS SAVES YOU FROM HAVING TO LOAD BASIC TO SEE WHAT A PROGRAM IS.",
        "FROM DOS ENTER:  DTK filename.ext   (paths not allowed)",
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
  for (const std::string& line : bannerLines()) expected += rightTrimmed(line) + "\n";
  expected += "PRINTING prog.bas\n" + std::string(79, '=') + "\n";
  expected += "10 PRINT 1\n20 PRINT 2\n30 PRINT 3\n";
  for (int row = 9; row <= kRows; ++row) expected += "\n";
  EXPECT_EQ(result.output, expected);
}

TEST_F(Cli, MissingProgramIsCreatedEmptyAndIsNotBinary) {
  const std::vector<Frame> frames = dtkFrames({"NEW.BAS"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][5], kNotBinary);
  ASSERT_TRUE(fs::is_regular_file(work_ / "NEW.BAS"));
  EXPECT_EQ(fs::file_size(work_ / "NEW.BAS"), 0u);
}

TEST_F(Cli, ProtectedProgramIsNotBinaryAndLeftUnchanged) {
  const std::string protectedBytes = "\xFE\x12\x34\x56\x00\x00";
  writeFile(work_ / "SECRET.BAS", protectedBytes);
  installLp(0);
  const std::vector<Frame> frames = dtkFrames({"SECRET.BAS", "/P", "/F:OUT.TXT"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][5], kNotBinary);
  EXPECT_EQ(readFile(work_ / "SECRET.BAS"), protectedBytes);
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), std::string(128, '\x1A'));
  EXPECT_FALSE(fs::exists(printed())) << "a print job without a printed line";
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
      {"12", false, 3, true, 39},           // keys through a pipe
      {"12", true, 3, true, 39},            // keys from a file
      {"2", false, 2, true, 17},            // quit at the first prompt
      {"2", true, 2, true, 17},
      {"x\r", false, 3, false, 40},  // any key but "2" goes on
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
    if (frames.size() == 3) {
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

TEST_F(Cli, ExistingOutputFileIsReplaced) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  writeFile(work_ / "OUT.TXT", std::string(5000, 'X'));
  dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile(numberedLines(3)));
}

TEST_F(Cli, ExistingOutputIsReplacedWhenNothingIsListed) {
  writeFile(work_ / "PROG.BAS", "\xFE");
  writeFile(work_ / "OUT.TXT", "old content");
  dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), std::string(128, '\x1A'));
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
  fs::create_symlink("PROG.BAS", work_ / "SOFT.BAS");
  const std::set<std::string> before = namesIn(work_);
  const std::vector<std::vector<std::string>> commands = {
      {"PROG.BAS", "/F:prog.bas"},       {"prog.bas", "/F:PROG.BAS"},
      {"PROG.BAS", "/F:PROG.BAS", "/P"},  // the name stops after "BAS"
      {"PROG.BAS", "/F:HARD.BAS"},        // same device and inode
      {"PROG.BAS", "/F:SOFT.BAS"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0] + " " + command[1]);
    const std::vector<Frame> frames = dtkFrames(command);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], report("File already open", places::kSameFile)));
    EXPECT_EQ(readFile(work_ / "PROG.BAS"), program);
    EXPECT_EQ(namesIn(work_), before);
  }
}

TEST_F(Cli, OutputIntoAReadOnlyDirectoryIsWriteProtect) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frameHas(frames[0], report("Disk Write Protect", places::kOutputCreate)));
  EXPECT_FALSE(fs::exists(work_ / "OUT.TXT"));
}

TEST_F(Cli, OutputNameThatIsADirectoryIsAFailureAndTheDirectoryKept) {
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::create_directory(work_ / "SUB");
  writeFile(work_ / "SUB" / "inner.txt", "inner");
  const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/F:SUB"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(frameHas(frames[0], report("Disk Media Error", places::kOutputCreate)));
  EXPECT_EQ(readFile(work_ / "SUB" / "inner.txt"), "inner");
}

// --- The printer ------------------------------------------------------------------------------

// A printed line breaks after every 80 characters of code 32 or above; a 13 in the text is
// followed by 10 and starts the count again; the other control codes are sent and not counted.
TEST_F(Cli, PrinterReceivesTheLinesWithItsOwnBreaks) {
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

  const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/P", "/F:OUT.TXT"});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(readFile(printed()), expected);
  // The file copy keeps every line whole and every byte unchanged.
  EXPECT_EQ(readFile(work_ / "OUT.TXT"), completedFile({"10 PRINT 1", line20, line30, line40,
                                                        "50 PRINT \"" + std::string(60, 'A') +
                                                            "\r" + std::string(75, 'B') + "\"",
                                                        line60}));
}

TEST_F(Cli, PrinterFailures) {
  struct Case {
    const char* what;
    std::optional<int> lpStatus;  // none: no lp on PATH
    bool lpReads;
    std::string expected;   // the start of the report row
    std::string fileAfter;  // OUT.TXT after the run
  };
  const std::vector<std::string> lines = numberedLines(3);
  const Case cases[] = {
      {"lp exits 1 after taking the job", 1, true, report("Device Fault", places::kPrinterClose),
       completedFile(lines)},
      {"lp exits 1 without reading", 1, false, "Device Fault at address ", ""},
      {"no lp on PATH", std::nullopt, true, report("Device Unavailable", places::kPrinterLine),
       completedFile({})},  // the failed line goes to the screen only
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(bin_ / "lp");
    fs::remove(work_ / "OUT.TXT");
    if (c.lpStatus) installLp(*c.lpStatus, c.lpReads);
    const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/P", "/F:OUT.TXT"});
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

// --- Names ------------------------------------------------------------------------------------

TEST_F(Cli, BadNamesAreRefusedAndReachNoOtherDirectory) {
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;    // a row of the frame
    std::string created;  // a name the run leaves in the work directory, if any
  };
  const std::string badProgram = report("Bad file number", places::kProgramName);
  const std::string badOutput = report("Bad file number", places::kOutputName);
  const Case cases[] = {
      {{"../X"}, badProgram, ""},
      {{"..\\X"}, badProgram, ""},
      {{"A\\B"}, badProgram, ""},
      {{"SUB\\X.BAS"}, badProgram, ""},
      {{".BAS"}, badProgram, ""},
      {{".hidden"}, badProgram, ""},
      {{"PROG.B.S"}, badProgram, ""},
      {{"/P"}, badProgram, ""},  // an empty name
      {{"/etc/passwd"}, badProgram, ""},
      {{"C:/etc/passwd"}, badProgram, ""},      // the drive alone names nothing
      {{"A/B"}, std::string(kNotBinary), "A"},  // "/" ends the name: "A" is the program
      {{"PROG.BAS", "/F:../X"}, badOutput, ""},
      {{"PROG.BAS", "/F:A/B"}, badOutput, ""},
      {{"PROG.BAS", "/F:/tmp/X"}, badOutput, ""},
      {{"PROG.BAS", "/F:SUB\\X"}, badOutput, ""},
      {{"PROG.BAS", "/F:.X"}, badOutput, ""},
      {{"PROG.BAS", "/F"}, badOutput, ""},
      {{"PROG.BAS", "/F:"}, badOutput, ""},
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  fs::create_directory(work_ / "SUB");
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& argument : c.arguments) command += argument + " ";
    SCOPED_TRACE(command);
    std::set<std::string> expectedNames = namesIn(work_);
    if (!c.created.empty()) expectedNames.insert(c.created);
    const std::vector<Frame> frames = dtkFrames(c.arguments);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], c.shown));
    EXPECT_EQ(namesIn(work_), expectedNames);
    EXPECT_TRUE(fs::is_empty(work_ / "SUB"));
    EXPECT_EQ(namesIn(base_), (std::set<std::string>{"bin", "work"}));
    if (!c.created.empty()) {
      fs::remove(work_ / c.created);
    }
  }
}

// --- Hostile command texts --------------------------------------------------------------------

TEST_F(Cli, HostileCommandTextsEndCleanly) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string shown;  // text that some row holds
  };
  std::vector<std::string> manyWords(1024, std::string(100, 'A'));  // 100 KiB of arguments
  const std::string badProgram = report("Bad file number", places::kProgramName);
  const Case cases[] = {
      {"100 KiB of words", manyWords, std::string(kNotBinary)},
      {"100 KiB output name", {"PROG.BAS", "/F:" + std::string(100 * 1024, 'B')}, "10 PRINT 1"},
      {"100 KiB of slashes", {std::string(100 * 1024, '/')}, badProgram},
      {"escape sequences", {"\x1B[2J\x1B]0;title\x07"}, badProgram},
      {"control characters", {"\x01\x02\x03\t\r\n\x7F"}, badProgram},
      {"controls in the output name", {"PROG.BAS", "/F:\x1B[31m"}, "Bad file number"},
      {"bytes that are not UTF-8", {"\xFF\xFE\x80.BAS"}, std::string(kNotBinary)},
      {"only blanks", {"   "}, badProgram},
      {"blank words", {" ", " ", " "}, badProgram},
      {"one slash", {"/"}, badProgram},
      {"slashes", {"//", "/"}, badProgram},
      {"an empty argument", {""}, "SOURCE CODE AVAILABLE ON REQUEST"},
      {"many options", {"PROG.BAS", "/P/P/F/f/x/F:"}, "Bad file number"},
  };
  writeFile(work_ / "PROG.BAS", numberedProgram(3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult result = dtk(c.arguments);
    expectCleanEnd(result);
    const std::vector<Frame> frames = framesOf(result.output);
    ASSERT_EQ(frames.size(), 1u);
    const bool shown = std::any_of(frames[0].begin(), frames[0].end(), [&](const std::string& row) {
      return row.find(c.shown) != std::string::npos;
    });
    EXPECT_TRUE(shown) << "no row holds \"" << c.shown << "\"";
    EXPECT_EQ(namesIn(base_), (std::set<std::string>{"bin", "work"}));
  }
  EXPECT_TRUE(fs::exists(work_ / "AAAAAAAA.AAA"));  // the long name cut to a short one
  EXPECT_EQ(readFile(work_ / "BBBBBBBB.BBB"), completedFile(numberedLines(3)));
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

TEST_F(Cli, ProgramThatIsNotARegularFileIsAFailureWithoutAHang) {
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"directory", [](const fs::path& p) { fs::create_directory(p); }},
      {"fifo with no writer", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"symlink to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ / "PROG.BAS");
    c.make(work_ / "PROG.BAS");
    const std::vector<Frame> frames = dtkFrames({"PROG.BAS", "/F:OUT.TXT"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frameHas(frames[0], report("Disk Media Error", places::kProgramOpen)));
    EXPECT_EQ(readFile(work_ / "OUT.TXT"), std::string(128, '\x1A'));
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
      expectCleanEnd(result);
      const std::vector<Frame> frames = framesOf(result.output);
      EXPECT_EQ(readFile(work_ / name), bytes);
      const std::string out = readFile(work_ / "OUT.TXT");
      ++listed;
      if (std::string_view(folder) == "protected") {
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0][5], kNotBinary);
        EXPECT_EQ(out, std::string(128, '\x1A'));
        continue;
      }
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

}  // namespace
}  // namespace dtk
