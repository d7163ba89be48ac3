// The lister on a real terminal: dtk runs in a detached tmux window, keys are sent with send-keys
// and the screen is read with capture-pane. What the window shows is compared with the plain
// frames of the same run, made with standard output to a pipe and keys fed one per frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_builder.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using testing::programBytes;
using testing::ProgramLine;

constexpr std::string_view kPrompt = "1-CONTINUE  2-QUIT";
constexpr auto kTimeout = std::chrono::seconds(5);

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

bool waitUntil(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + kTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Lines 10, 20, ... each PRINT "LINE k".
std::string linesProgram(int count) {
  std::vector<ProgramLine> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back(
        {static_cast<std::uint16_t>(10 * k), "\x91 \"LINE " + std::to_string(k) + "\""});
  }
  return programBytes(lines);
}

// The writing end of a FIFO, opened once the window's shell has opened it for reading (until then
// a non-blocking open fails with ENXIO); -1 when that does not happen in time.
int openFifoWriter(const fs::path& path) {
  int fd = -1;
  waitUntil([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; });
  return fd;
}

std::vector<std::string> splitFrames(const std::string& output) {
  std::vector<std::string> frames;
  std::size_t start = 0;
  for (;;) {
    std::size_t feed = output.find('\f', start);
    frames.push_back(output.substr(start, feed == std::string::npos ? feed : feed - start));
    if (feed == std::string::npos) break;
    start = feed + 1;
  }
  return frames;
}

std::vector<std::string> rowsOf(const std::string& frame) {
  std::vector<std::string> rows;
  std::stringstream in(frame);
  std::string row;
  while (std::getline(in, row)) rows.push_back(row);
  return rows;
}

// What a quit at a prompt leaves: the line end below the prompt scrolled rows 1 to 24 up by one,
// and the end cleared from the cursor (row 24) down, so the prompt row is gone too.
std::string quitScreen(const std::string& promptFrame) {
  std::vector<std::string> rows = rowsOf(promptFrame);
  std::string screen;
  for (int k = 0; k < 25; ++k) screen += (k < 23 ? rows.at(k + 1) : std::string()) + "\n";
  return screen;
}

// What a window of rows x columns shows of a frame: with fewer than 25 rows, rows 1 to rows-1 and
// row 25 on the last; each cut at the right edge; the notice at the right end of the last row.
std::string windowScreen(const std::string& frame, int rows, int columns,
                         const std::string& notice) {
  std::vector<std::string> model = rowsOf(frame);
  std::string screen;
  for (int row = 1; row <= rows; ++row) {
    const int modelRow = rows < 25 && row == rows ? 25 : row;
    std::string text = model.at(modelRow - 1).substr(0, static_cast<std::size_t>(columns));
    if (row == rows && !notice.empty()) {
      text.resize(static_cast<std::size_t>(columns) - notice.size(), ' ');
      text += notice;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen += text + "\n";
  }
  return screen;
}

// The file that /F writes, complete: records of 128 bytes, the last listed line, then the byte
// 26 and its padding.
void expectCompleteOutput(const std::string& file, const std::string& lastLine) {
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.size() % 128, 0u);
  std::size_t lastEnd = file.rfind("\r\n");
  ASSERT_NE(lastEnd, std::string::npos);
  EXPECT_EQ(file.find_first_not_of('\x1A', lastEnd + 2), std::string::npos);
  ASSERT_LT(lastEnd + 2, file.size());
  EXPECT_EQ(file.rfind(lastLine + "\r\n", lastEnd), lastEnd - lastLine.size());
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
    signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/dtk-tmux-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    newSocket();
  }

  // A server of its own for each window, so that one going away never meets the next.
  void newSocket() {
    static int counter = 0;
    socket_ = "dtk-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }

  void TearDown() override {
    stop();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Ends the window and forgets what its run left, for another run in the same test.
  void stop() {
    if (started_) run(tmux("kill-server") + " 2>/dev/null");
    started_ = false;
    newSocket();
    for (const char* name : {"before.txt", "after.txt", "status.txt"}) fs::remove(dir_ / name);
  }

  std::string tmux(const std::string& arguments) const {
    return "tmux -L " + socket_ + " " + arguments;
  }

  // Starts the window with a shell command run in the temp directory.
  void start(const std::string& command, int columns = 80, int rows = 25) {
    run(tmux("-f /dev/null new-session -d -s t -x " + std::to_string(columns) + " -y " +
             std::to_string(rows) + " -c " + quoted(dir_.string()) + " " +
             quoted("exec sh -c " + quoted(command))));
    started_ = true;
  }

  // dtk with the settings of the terminal saved before and after, its exit status kept, and the
  // window left as dtk left it. The shell catches INT and QUIT, so that it outlives a Ctrl-C
  // meant for dtk (which gets the default actions back when it starts).
  // setup: a shell command run before the settings are saved (dtk then starts from them).
  void startDtk(const std::string& arguments, bool noColor = false, int columns = 80,
                int rows = 25, const std::string& setup = ":") {
    start(std::string("trap : INT QUIT; ") + setup + "; stty -g > before.txt; env " +
              (noColor ? "NO_COLOR=1 " : "-u NO_COLOR ") + quoted(DTK_BINARY) + " " + arguments +
              "; echo $? > status.txt; stty -g > after.tmp; mv after.tmp after.txt; exec sleep 600",
          columns, rows);
  }

  std::string capture(bool escapes = false) const {
    return run(tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") + "-t t"));
  }

  void sendKeys(const std::string& keys) const { run(tmux("send-keys -t t " + keys)); }

  bool waitForScreen(const std::string& expected) const {
    return waitUntil([&] { return capture() == expected; });
  }
  bool waitForText(std::string_view text) const {
    return waitUntil([&] { return capture().find(text) != std::string::npos; });
  }
  std::string paneValue(const std::string& format) const {
    std::string value = run(tmux("display -p -t t " + quoted(format)));
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }
  // The settings of the window's terminal now, as stty -a shows them.
  std::string paneSettings() const { return run("stty -a < " + quoted(paneValue("#{pane_tty}"))); }
  // The process id of the only child of the window's shell.
  pid_t shellChild() const {
    int shell = std::stoi(paneValue("#{pane_pid}"));
    std::string children =
        readFile("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    return children.empty() ? -1 : static_cast<pid_t>(std::stoi(children));
  }

  bool waitForEnd() const {
    return waitUntil([&] { return fs::exists(dir_ / "after.txt"); });
  }

  // The terminal's cursor, 1-based.
  std::pair<int, int> cursor() const {
    return {std::stoi(paneValue("#{cursor_y}")) + 1, std::stoi(paneValue("#{cursor_x}")) + 1};
  }

  void expectSettingsRestored() const {
    std::string before = readFile(dir_ / "before.txt");
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(before, readFile(dir_ / "after.txt"));
  }

  // The plain frames of a run: standard output a pipe, the i-th key sent once the i-th frame is
  // complete (so every prompt shows its frame), end of input after the last key.
  std::vector<std::string> plainFrames(const std::vector<std::string>& arguments,
                                       const std::string& keys) const {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]), close(in[1]), close(out[0]), close(out[1]);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      // The keys come through standard input, which is only read for keys when asked.
      std::vector<char*> argv{const_cast<char*>(DTK_BINARY), const_cast<char*>("--keys"),
                              const_cast<char*>("-")};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      unsetenv("NO_COLOR");
      execv(DTK_BINARY, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string output;
    std::size_t sent = 0;
    int keyFd = in[1];
    if (keys.empty()) close(keyFd), keyFd = -1;
    char buffer[4096];
    for (;;) {
      pollfd reading{out[0], POLLIN, 0};
      if (poll(&reading, 1, 5000) <= 0) break;
      ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
      std::size_t lines = 0;
      for (char ch : output) lines += ch == '\n';
      while (keyFd >= 0 && lines / 25 > sent) {
        if (write(keyFd, &keys[sent], 1) != 1) break;
        if (++sent == keys.size()) close(keyFd), keyFd = -1;
      }
    }
    if (keyFd >= 0) close(keyFd);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return splitFrames(output);
  }

  fs::path dir_;
  std::string socket_;
  bool started_ = false;
};

TEST_F(TerminalTest, PagesMatchThePlainFramesAndTheSettingsComeBack) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "12");
  ASSERT_EQ(frames.size(), 2u);  // no frame after the quit
  startDtk("P.BAS");
  ASSERT_TRUE(waitForScreen(frames[0])) << capture() << "\nexpected\n" << frames[0];
  sendKeys("1");
  ASSERT_TRUE(waitForScreen(frames[1])) << capture() << "\nexpected\n" << frames[1];
  sendKeys("2");
  ASSERT_TRUE(waitForEnd());
  // The quit's line end left the cursor on row 24; the stale prompt below it is cleared.
  EXPECT_EQ(capture(), quitScreen(frames[1]));
  EXPECT_EQ(cursor(), std::make_pair(24, 1));
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectSettingsRestored();
}

TEST_F(TerminalTest, QuitKeysEndTheRunWithNoStalePrompt) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "2");
  ASSERT_EQ(frames.size(), 1u);  // no frame after the quit
  for (const char* key : {"2", "q", "Q", "Escape"}) {
    SCOPED_TRACE(key);
    stop();
    startDtk("P.BAS");
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    sendKeys(key);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(capture(), quitScreen(frames[0]));
    EXPECT_EQ(capture().find(kPrompt), std::string::npos);
    EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
    expectSettingsRestored();
  }
}

// The program on standard input: the keys come from the terminal (/dev/tty), not from the file.
TEST_F(TerminalTest, ProgramOnStandardInputPagesOnKeysTypedAtTheTerminal) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "12");
  ASSERT_EQ(frames.size(), 2u);  // no frame after the quit
  startDtk("- < P.BAS");
  // The header names standard input; the rest of the page is the same.
  std::string first = frames[0];
  first.replace(first.find("PRINTING P.BAS"), 14, "PRINTING -");
  ASSERT_TRUE(waitForScreen(first)) << capture() << "\nexpected\n" << first;
  sendKeys("1");
  ASSERT_TRUE(waitForScreen(frames[1])) << capture();
  sendKeys("2");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectSettingsRestored();
}

// A script's loop reads the names from its pipe, which is dtk's standard input too: the keys
// still come from the terminal, a quit ends that program only, and the settings come back.
TEST_F(TerminalTest, KeysComeFromTheTerminalInsideAWhileReadLoop) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "12");
  ASSERT_EQ(frames.size(), 2u);  // no frame after the quit
  start(
      "trap : INT QUIT; stty -g > before.txt; printf 'P.BAS\\nP.BAS\\n' | while read f; do "
      "env -u NO_COLOR " +
      quoted(DTK_BINARY) +
      " \"$f\"; echo $? >> status.txt; done; stty -g > after.tmp; mv after.tmp after.txt; "
      "exec sleep 600");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    sendKeys("1");
    ASSERT_TRUE(waitForScreen(frames[1])) << capture();
    sendKeys("q");
    if (run == 0) {
      ASSERT_TRUE(waitUntil([&] { return readFile(dir_ / "status.txt") == "0\n"; }));
    }
  }
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(capture(), quitScreen(frames[1]));
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n0\n");
  expectSettingsRestored();
}

// F1, Enter and Alt+x (Escape and "x" at once, never a lone Escape that quits) turn the page.
TEST_F(TerminalTest, FunctionKeyEnterAndAltKeyTurnThePage) {
  writeFile(dir_ / "P.BAS", linesProgram(80));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "111");
  ASSERT_EQ(frames.size(), 4u);
  startDtk("P.BAS");
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  sendKeys("F1");
  ASSERT_TRUE(waitForScreen(frames[1])) << capture();
  sendKeys("M-x");
  ASSERT_TRUE(waitForScreen(frames[2])) << capture();
  sendKeys("Enter");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(capture(), frames[3]);  // finished: nothing below the cursor to clear
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectSettingsRestored();
}

// Every way out at a prompt leaves the terminal alike: the listing as a quit leaves it (the
// prompt gone with its row) and the shell's prompt on a fresh row below, the settings back and
// the output file complete. Ctrl-C and Ctrl-\ act as INT and QUIT from outside do: the process
// dies by the signal.
TEST_F(TerminalTest, EveryEndingAtAPromptLeavesTheTerminalAlike) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "2");
  ASSERT_EQ(frames.size(), 1u);
  const struct {
    const char* key;  // sent at the prompt; none: TERM from outside
    int status;
  } cases[] = {{"q", 0},
               {"C-c", 128 + SIGINT},
               {"C-\\", 128 + SIGQUIT},
               {nullptr, 128 + SIGTERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key != nullptr ? c.key : "TERM");
    stop();
    fs::remove(dir_ / "OUT.TXT");
    startDtk("P.BAS /F:OUT.TXT");
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    if (c.key != nullptr) {
      sendKeys(quoted(c.key));
    } else {
      const pid_t dtk = shellChild();
      ASSERT_GT(dtk, 0);
      ASSERT_EQ(kill(dtk, SIGTERM), 0);
    }
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(readFile(dir_ / "status.txt"), std::to_string(c.status) + "\n");
    expectCompleteOutput(readFile(dir_ / "OUT.TXT"), "170 PRINT \"LINE 17\"");
    // Rows 1 to 23 as a quit leaves them; row 24 the fresh one, where the shell may say how
    // dtk ended ("Quit", "Terminated"), never after a listed row's text.
    std::vector<std::string> shown = rowsOf(capture());
    std::vector<std::string> expected = rowsOf(quitScreen(frames[0]));
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 23, shown.begin())) << capture();
    EXPECT_TRUE(shown[23] == "" || shown[23] == "Quit" || shown[23] == "Terminated") << shown[23];
    EXPECT_EQ(shown[24], "");
    expectSettingsRestored();
  }
  // The prompt between two programs ends alike.
  writeFile(dir_ / "S.BAS", linesProgram(2));
  frames = plainFrames({"S.BAS", "S.BAS"}, "2");
  ASSERT_EQ(frames.size(), 1u);
  for (const char* key : {"q", "C-c"}) {
    SCOPED_TRACE(std::string("between programs: ") + key);
    stop();
    startDtk("S.BAS S.BAS");
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    sendKeys(quoted(key));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(capture(), quitScreen(frames[0]));
    expectSettingsRestored();
  }
}

TEST_F(TerminalTest, CtrlCTypedAheadInterruptsTheListing) {
  // "2" and Ctrl-C wait before dtk starts (the terminal already raw, so that Ctrl-C is a byte).
  // The interrupt is taken as soon as dtk reads the terminal, while the first page is listed:
  // no key answers a prompt before it.
  writeFile(dir_ / "P.BAS", linesProgram(60));
  start(
      "stty raw -echo; stty -g > before.txt; touch ready; until [ -e go ]; do sleep 0.02; done; " +
      quoted(DTK_BINARY) +
      " P.BAS; echo $? > status.txt; stty -g > after.tmp; mv after.tmp after.txt; exec sleep 600");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir_ / "ready"); }));
  sendKeys("2");
  sendKeys("C-c");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the bytes reach the terminal
  writeFile(dir_ / "go", "");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(readFile(dir_ / "status.txt"), std::to_string(128 + SIGINT) + "\n");
  EXPECT_EQ(capture().find(kPrompt), std::string::npos) << capture();
  expectSettingsRestored();
}

TEST_F(TerminalTest, EscapeSequencesInTheProgramShowAsGlyphs) {
  const std::string hostile = "\x1b]0;pwned\x07\x1b[2J\x1b[31mRED\x1b[H";
  writeFile(dir_ / "P.BAS", programBytes({{10, "\x91 \"" + hostile + "\""},
                                          {20, ":\x8F\xD9" + hostile},
                                          {30, "\x91 \"LAST\""}}));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0].find("\u2190]0;pwned\u2022\u2190[2J"), std::string::npos);
  startDtk("P.BAS");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(capture(), frames[0]);
  std::string colours = capture(true);
  EXPECT_EQ(colours.find("\x1b[31m"), std::string::npos) << colours;
  EXPECT_EQ(colours.find("\x1b[91m"), std::string::npos);
  EXPECT_EQ(run(tmux("display -p -t t '#{pane_title}'")).find("pwned"), std::string::npos);
  expectSettingsRestored();
}

TEST_F(TerminalTest, ColoursFollowTheAttributes) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  startDtk("P.BAS");
  ASSERT_TRUE(waitForText(kPrompt));
  // tmux writes a colour where it changes: the banner in bright white on black, then light grey
  // from the header on.
  std::vector<std::string> rows = rowsOf(capture(true));
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(rows[0].rfind("\x1b[97m\x1b[40mDTK ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[3].rfind("\x1b[37mPRINTING P.BAS", 0), 0u) << rows[3];
  for (int row = 4; row < 6; ++row)
    EXPECT_EQ(rows[row].find('\x1b'), std::string::npos) << rows[row];
  sendKeys("2");
  ASSERT_TRUE(waitForEnd());
}

// NO_COLOR and --color=never send no colour; --color=always sends them even with NO_COLOR.
TEST_F(TerminalTest, NoColorAndColorWhen) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  const struct {
    const char* arguments;
    bool noColor;
    bool colours;
  } cases[] = {{"P.BAS", true, false},
               {"--color=never P.BAS", false, false},
               {"--color=always P.BAS", true, true},
               {"--color P.BAS", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    stop();
    startDtk(c.arguments, c.noColor);
    ASSERT_TRUE(waitForText(kPrompt));
    const std::string shown = capture(true);
    EXPECT_EQ(shown.find("\x1b[") != std::string::npos, c.colours) << shown;
    sendKeys("2");
    ASSERT_TRUE(waitForEnd());
  }
}

// dtk alone shows the usage screen; on a terminal standard error then points to --help.
TEST_F(TerminalTest, UsageScreenOnATerminalMentionsHelp) {
  startDtk("");
  ASSERT_TRUE(waitForEnd());
  const std::string shown = capture();
  EXPECT_NE(shown.find("SOURCE CODE AVAILABLE ON REQUEST"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Try 'dtk --help' for the Unix options."), std::string::npos) << shown;
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectSettingsRestored();
}

TEST_F(TerminalTest, CtrlZSuspendsWithTheSettingsBackAndResumeRedraws) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "2");
  ASSERT_EQ(frames.size(), 1u);  // no frame after the quit
  // An interactive shell, for job control.
  start("PS1='READY> ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(waitForText("READY>"));
  sendKeys(quoted("stty -g > before.txt; " + std::string(DTK_BINARY) + " P.BAS") + " Enter");
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  sendKeys("C-z");
  ASSERT_TRUE(waitForText("Stopped")) << capture();
  sendKeys(quoted("stty -g > mid.tmp; mv mid.tmp mid.txt; fg") + " Enter");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir_ / "mid.txt"); }));
  EXPECT_EQ(readFile(dir_ / "mid.txt"), readFile(dir_ / "before.txt"));
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();  // the whole frame is back
  sendKeys("2");
  ASSERT_TRUE(waitForText("READY>")) << capture();
  sendKeys(quoted("stty -g > after.tmp; mv after.tmp after.txt") + " Enter");
  ASSERT_TRUE(waitForEnd());
  expectSettingsRestored();
}

TEST_F(TerminalTest, SmallWindowKeepsThePromptOnItsLastRow) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "2");
  ASSERT_EQ(frames.size(), 1u);  // no frame after the quit
  std::vector<std::string> expected = rowsOf(frames[0]);
  ASSERT_EQ(expected.size(), 25u);
  std::string small;
  for (int row = 0; row < 23; ++row) small += expected[row] + "\n";
  small += expected[24] + "\n";
  startDtk("P.BAS", false, 80, 24);
  ASSERT_TRUE(waitForScreen(small)) << capture() << "\nexpected\n" << small;
  // Growing the window redraws the whole model.
  run(tmux("resize-window -t t -x 80 -y 25"));
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  sendKeys("2");
  ASSERT_TRUE(waitForEnd());
  expectSettingsRestored();
}

// A window too small for the page's text says so while the prompt waits, and stops saying so
// once it has grown.
TEST_F(TerminalTest, SmallWindowNamesTheHiddenTextUntilItGrows) {
  // Sixteen short lines, then one of 202 characters on rows 22 to 24.
  std::vector<ProgramLine> lines;
  for (int k = 1; k <= 16; ++k) {
    lines.push_back(
        {static_cast<std::uint16_t>(10 * k), "\x91 \"LINE " + std::to_string(k) + "\""});
  }
  lines.push_back({170, "\x91 \"" + std::string(190, 'A') + "\""});
  writeFile(dir_ / "LONG.BAS", programBytes(lines));
  writeFile(dir_ / "P.BAS", linesProgram(45));
  const struct {
    const char* program;
    int columns, rows;
    const char* notice;
  } cases[] = {
      {"LONG.BAS", 80, 24, "[row 24 hidden: resize to 80x25]"},
      {"P.BAS", 60, 20, "[hidden]"},  // no more room beside the prompt
      {"P.BAS", 40, 20, ""},          // narrower than the prompt: it shows, the notice not
      {"P.BAS", 30, 20, ""},          // "1-" of the prompt still shows
      {"P.BAS", 80, 24, ""},          // rows 24 and 25 hold no text there: nothing is hidden
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    std::vector<std::string> frames = plainFrames({c.program}, "2");
    ASSERT_EQ(frames.size(), 1u);
    stop();
    startDtk(c.program, false, c.columns, c.rows);
    const std::string small = windowScreen(frames[0], c.rows, c.columns, c.notice);
    ASSERT_TRUE(waitForScreen(small)) << capture() << "\nexpected\n" << small;
    run(tmux("resize-window -t t -x 80 -y 25"));
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    sendKeys("2");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(capture().find("hidden"), std::string::npos);
    expectSettingsRestored();
  }
}

// A window resized to 1x1 and back is drawn whole again; a paste of 10 KiB at a prompt is keys in
// order (each turns a page, so the listing ends); Ctrl-C amid resizes still interrupts. No hang,
// the output file complete, the settings given back.
TEST_F(TerminalTest, TinyWindowPasteAndCtrlCAmidResizes) {
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "11");
  ASSERT_EQ(frames.size(), 3u);
  // The listing ends at the paste's second key, and tmux may still be writing the rest of it
  // then: with the terminal's echo on (the settings dtk gives back), the terminal itself would
  // show those keys below the listing. Started without echo, what the window shows at the end is
  // what dtk left.
  startDtk("P.BAS /F:OUT.TXT", false, 80, 25, "stty -echo");
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  run(tmux("resize-window -t t -x 1 -y 1"));
  // The one cell: the notice, cut to "h" of "hidden".
  ASSERT_TRUE(waitUntil([&] { return capture() == "h\n"; })) << capture();
  run(tmux("resize-window -t t -x 80 -y 25"));
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  sendKeys("-l " + std::string(10 * 1024, 'x'));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(capture(), frames[2]);
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectCompleteOutput(readFile(dir_ / "OUT.TXT"), "450 PRINT \"LINE 45\"");
  expectSettingsRestored();

  stop();
  fs::remove(dir_ / "OUT.TXT");
  startDtk("P.BAS /F:OUT.TXT");
  ASSERT_TRUE(waitForText(kPrompt));
  for (int size = 1; size <= 5; ++size) {
    run(tmux("resize-window -t t -x " + std::to_string(size * 16) + " -y " +
             std::to_string(size * 5)));
  }
  sendKeys("C-c");
  run(tmux("resize-window -t t -x 80 -y 25"));
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(readFile(dir_ / "status.txt"), std::to_string(128 + SIGINT) + "\n");
  expectCompleteOutput(readFile(dir_ / "OUT.TXT"), "170 PRINT \"LINE 17\"");
  expectSettingsRestored();
}

// With TERM unset, empty or "dumb" the terminal gets the plain frames and no escape sequence at
// all; its keys are still read raw (no Enter needed). There a frame's last row has no line end
// and the next frame starts with one instead of a form feed, so a 25-row window shows each page
// whole at its prompt; the end gives the shell's prompt its own line. script(1) records what
// reaches the terminal.
TEST_F(TerminalTest, DumbTerminalGetsPlainFramesAndRawKeys) {
  if (run("command -v script").empty()) GTEST_SKIP() << "script is not installed";
  writeFile(dir_ / "P.BAS", linesProgram(45));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "12");
  ASSERT_EQ(frames.size(), 2u);  // no frame after the quit
  std::string plain;  // each frame's rows ended but its last, then a line end starts the next
  for (const std::string& frame : frames) plain += frame;
  for (const char* term : {"TERM=dumb", "TERM=", "-u TERM"}) {
    SCOPED_TRACE(term);
    stop();
    fs::remove(dir_ / "typescript");
    start(std::string("env ") + term + " script -q -e -c " +
          quoted(std::string(DTK_BINARY) + " P.BAS") +
          " typescript; echo $? > status.txt; touch after.txt; exec sleep 600");
    ASSERT_TRUE(waitForScreen(frames[0])) << capture();
    sendKeys("1");
    ASSERT_TRUE(waitForScreen(frames[1])) << capture();
    sendKeys("q");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
    std::string recorded = readFile(dir_ / "typescript");
    EXPECT_EQ(recorded.find('\x1b'), std::string::npos);
    std::string text;  // the line ends as the terminal was sent them, CR LF, made LF again
    for (std::size_t k = 0; k < recorded.size(); ++k) {
      if (!(recorded[k] == '\r' && k + 1 < recorded.size() && recorded[k + 1] == '\n')) {
        text += recorded[k];
      }
    }
    EXPECT_NE(text.find(plain), std::string::npos) << text;
  }
}

// Standard output a terminal, the keys from a pipe: the terminal shows the model as the plain
// frames do, and the shell's prompt comes back at the model's cursor below the last page.
TEST_F(TerminalTest, PipedKeysPresentOnTheTerminalAndThePromptComesBack) {
  writeFile(dir_ / "P.BAS", linesProgram(30));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "1");
  ASSERT_EQ(frames.size(), 2u);
  std::vector<std::string> expected = rowsOf(frames[1]);
  ASSERT_EQ(expected.size(), 25u);
  start("PS1='READY> ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(waitForText("READY>"));
  sendKeys(quoted("stty -g > before.txt; printf 1 | env -u NO_COLOR " + std::string(DTK_BINARY) +
                  " --keys - P.BAS; stty -g > after.tmp; mv after.tmp after.txt") +
           " Enter");
  ASSERT_TRUE(waitForEnd());
  // The last page, row for row, but for one blank row that now holds the prompt.
  auto promptBelowThePage = [&] {
    std::vector<std::string> rows = rowsOf(capture());
    if (rows.size() != expected.size()) return false;
    int prompts = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
      if (rows[row] == expected[row]) continue;
      if (!expected[row].empty() || rows[row] != "READY>") return false;
      ++prompts;
    }
    return prompts == 1;
  };
  ASSERT_TRUE(waitUntil(promptBelowThePage)) << capture() << "\nexpected\n" << frames[1];
  // Drawn by the terminal renderer (colours), not written as plain frames.
  EXPECT_EQ(capture(true).rfind("\x1b[37m\x1b[40m180 PRINT \"LINE 18\"", 0), 0u) << capture(true);
  EXPECT_EQ(paneValue("#{cursor_flag}#{wrap_flag}"), "11");
  expectSettingsRestored();
}

// Keys from a FIFO that the test feeds: while the lister waits, echo is off, so typing at the
// terminal does not reach the screen; a small window keeps the prompt row, and growing it redraws.
TEST_F(TerminalTest, WhilePipedKeysAreAwaitedTypingDoesNotShowAndResizeRedraws) {
  writeFile(dir_ / "P.BAS", linesProgram(30));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "1");
  ASSERT_EQ(frames.size(), 2u);
  std::vector<std::string> expected = rowsOf(frames[0]);
  ASSERT_EQ(expected.size(), 25u);
  std::string small;
  for (int row = 0; row < 23; ++row) small += expected[row] + "\n";
  small += expected[24] + "\n";
  ASSERT_EQ(mkfifo((dir_ / "keys.fifo").c_str(), 0600), 0);
  startDtk("--keys - P.BAS < keys.fifo", false, 80, 24);
  int keys = openFifoWriter(dir_ / "keys.fifo");
  ASSERT_GE(keys, 0);
  ASSERT_TRUE(waitForScreen(small)) << capture() << "\nexpected\n" << small;
  EXPECT_NE(paneSettings().find(" -echo "), std::string::npos) << paneSettings();
  sendKeys("x y z Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(capture(), small);
  run(tmux("resize-window -t t -x 80 -y 25"));
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  ASSERT_EQ(write(keys, "1", 1), 1);
  close(keys);
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(capture(), frames[1]);
  EXPECT_EQ(readFile(dir_ / "status.txt"), "0\n");
  expectSettingsRestored();
}

// Ctrl-Z at the terminal while piped keys are awaited: the settings are back while stopped and
// the page is redrawn on fg; TERM then gives the terminal back (cursor shown, auto-wrap on) and
// ends the process by that signal.
TEST_F(TerminalTest, PipedKeysCtrlZRedrawsOnResumeAndTermRestores) {
  writeFile(dir_ / "P.BAS", linesProgram(30));
  std::vector<std::string> frames = plainFrames({"P.BAS"}, "1");
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(mkfifo((dir_ / "keys.fifo").c_str(), 0600), 0);
  start("PS1='READY> ' exec bash --norc --noprofile -i");
  ASSERT_TRUE(waitForText("READY>"));
  sendKeys(quoted("stty -g > before.txt; env -u NO_COLOR " + std::string(DTK_BINARY) +
                  " --keys - P.BAS < keys.fifo") +
           " Enter");
  int keys = openFifoWriter(dir_ / "keys.fifo");
  ASSERT_GE(keys, 0);
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();
  sendKeys("C-z");
  ASSERT_TRUE(waitForText("Stopped")) << capture();
  sendKeys(quoted("stty -g > mid.tmp; mv mid.tmp mid.txt; fg") + " Enter");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir_ / "mid.txt"); }));
  EXPECT_EQ(readFile(dir_ / "mid.txt"), readFile(dir_ / "before.txt"));
  ASSERT_TRUE(waitForScreen(frames[0])) << capture();            // the whole frame is back
  EXPECT_NE(paneSettings().find(" -echo "), std::string::npos);  // and echo off again
  pid_t dtk = shellChild();
  ASSERT_GT(dtk, 0);
  ASSERT_EQ(kill(dtk, SIGTERM), 0);
  ASSERT_TRUE(waitUntil([&] { return kill(dtk, 0) != 0; }));
  close(keys);
  EXPECT_EQ(paneValue("#{cursor_flag}#{wrap_flag}"), "11");
  ASSERT_TRUE(waitForText("READY>")) << capture();
  sendKeys(quoted("echo $? > status.txt; stty -g > after.tmp; mv after.tmp after.txt") + " Enter");
  ASSERT_TRUE(waitForEnd());
  EXPECT_EQ(readFile(dir_ / "status.txt"), std::to_string(128 + SIGTERM) + "\n");
  expectSettingsRestored();
}

}  // namespace
}  // namespace dtk
