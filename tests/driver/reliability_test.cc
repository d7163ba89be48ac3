// The built binary where the host works against it: signals while its output is stalled (a pipe
// that nobody reads, a terminal stopped by XOFF or whose reader stalled), a terminal that goes
// away while a prompt waits, signals that the caller set to be ignored, a file size limit, a slow
// print queue and a program that may not be read. Each case runs dtk as a child in a new session,
// in a fresh directory, on descriptors the test makes (pipes, a pseudo-terminal), and checks what
// the user is left with: how the process ended and how soon, the CPU it used, the output file and
// the terminal's settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/failure_places.h"
#include "base/run_end.h"
#include "support/process.h"
#include "support/program_builder.h"

namespace dtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::programBytes;
using testing::ProgramLine;
using testing::detail::setNonBlocking;

// What the descriptor holds now, read without blocking.
void drain(int fd, std::string& into) { testing::detail::drain(fd, into); }

constexpr std::string_view kPrompt = "1-CONTINUE  2-QUIT";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The listed text of line k of longProgram: long enough that a few hundred lines fill any pipe.
std::string longLine(int k) {
  return std::to_string(10 * k) + " PRINT \"LINE " + std::to_string(k) + " " +
         std::string(50, 'x') + "\"";
}

std::string longProgram(int count) {
  std::vector<ProgramLine> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back({static_cast<std::uint16_t>(10 * k),
                     "\x91 \"LINE " + std::to_string(k) + " " + std::string(50, 'x') + "\""});
  }
  return programBytes(lines);
}

// Checks that a file is a completed output file of longProgram: its first lines, each whole, then
// the byte 26 and more 26s to the end of a 128-byte record. Gives the number of lines in it.
::testing::AssertionResult isCompletedListing(const std::string& file, int count, int& lines) {
  const std::size_t end = file.find('\x1A');
  if (end == std::string::npos) return ::testing::AssertionFailure() << "no byte 26";
  if (file.size() % 128 != 0) return ::testing::AssertionFailure() << "size " << file.size();
  if (file.find_first_not_of('\x1A', end) != std::string::npos) {
    return ::testing::AssertionFailure() << "bytes after the end byte";
  }
  std::string expected;
  lines = 0;
  while (expected.size() < end && lines < count) expected += longLine(++lines) + "\r\n";
  if (file.compare(0, end, expected) != 0) {
    return ::testing::AssertionFailure() << "not the listing's lines: " << file.substr(0, end);
  }
  return ::testing::AssertionSuccess();
}

// Whether the process sleeps (in a blocking call) at every look for a while.
bool staysAsleep(pid_t pid) {
  int asleep = 0;
  for (int look = 0; look < 400 && asleep < 10; ++look) {
    std::this_thread::sleep_for(5ms);
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    const char state =
        close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    asleep = state == 'S' || state == 'D' ? asleep + 1 : 0;
  }
  return asleep >= 10;
}

struct Pty {
  int master = -1;
  int slave = -1;
};

Pty openPty() {
  Pty pty;
  pty.master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0) return pty;
  const char* name = ::ptsname(pty.master);
  if (name != nullptr) pty.slave = ::open(name, O_RDWR | O_NOCTTY);
  return pty;
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

struct Ending {
  bool ended = false;  // within the time limit
  bool exited = false;
  int status = -1;
  int signal = 0;
  double cpuSeconds = 0;
};

class Reliability : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    char pattern[] = "/tmp/dtk-rel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    work_ = base_ / "work";
    bin_ = base_ / "bin";
    fs::create_directory(work_);
    fs::create_directory(bin_);
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }

  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    for (int fd : opened_) ::close(fd);
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  int keep(int fd) {
    opened_.push_back(fd);
    return fd;
  }

  // A stand-in lp first on PATH, running the shell commands; "$D" is the work directory.
  void writeLp(const std::string& body) {
    const fs::path script = bin_ / "lp";
    writeFile(script, "#!/bin/sh\nD='" + work_.string() + "'\n" + body + "\n");
    fs::permissions(script, fs::perms::owner_all);
  }

  // Starts dtk in a new session of its own with the descriptors given (-1: /dev/null) as its
  // standard input, output and error; `inChild` runs last before the exec.
  void spawn(const std::vector<std::string>& arguments, int in, int out, int err,
             const std::function<void()>& inChild = {},
             const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"PATH=" + bin_.string() + ":/usr/bin:/bin", "TERM=xterm"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv = {DTK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      ::setsid();
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      const int null = ::open("/dev/null", O_RDWR);
      if (::dup2(in >= 0 ? in : null, 0) < 0 || ::dup2(out >= 0 ? out : null, 1) < 0 ||
          ::dup2(err >= 0 ? err : null, 2) < 0 || ::chdir(work_.c_str()) != 0) {
        ::_exit(126);
      }
      for (int fd = 3; fd < 256; ++fd) ::close(fd);
      if (inChild) inChild();
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }

  // Waits for the child to end, calling `meanwhile` between looks; kills it at the limit.
  Ending awaitEnd(std::chrono::milliseconds limit, const std::function<void()>& meanwhile = {}) {
    Ending ending;
    const Clock::time_point giveUp = Clock::now() + limit;
    int status = 0;
    rusage usage{};
    for (;;) {
      const pid_t done = ::wait4(child_, &status, WNOHANG, &usage);
      if (done == child_) {
        ending.ended = true;
        ::kill(-child_, SIGKILL);  // what it left behind in its group (a stand-in lp)
        break;
      }
      if (Clock::now() > giveUp) {
        ::kill(-child_, SIGKILL);
        ::wait4(child_, &status, 0, &usage);
        break;
      }
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(5ms);
    }
    child_ = -1;
    ending.exited = ending.ended && WIFEXITED(status);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    ending.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return ending;
  }

  // Reads the pseudo-terminal's output until it holds the text.
  bool waitForOutput(int master, std::string& output, std::string_view text) {
    const Clock::time_point giveUp = Clock::now() + 5s;
    while (output.find(text) == std::string::npos) {
      if (Clock::now() > giveUp) return false;
      pollfd p{master, POLLIN, 0};
      ::poll(&p, 1, 20);
      drain(master, output);
    }
    return true;
  }

  void expectCompletedListing(int count, int* linesOut = nullptr) {
    int lines = 0;
    EXPECT_TRUE(isCompletedListing(readFile(work_ / "OUT.TXT"), count, lines));
    EXPECT_GT(lines, 0);
    if (linesOut != nullptr) *linesOut = lines;
  }

  fs::path base_;
  fs::path work_;
  fs::path bin_;
  pid_t child_ = -1;
  std::vector<int> opened_;
};

// Standard output a pipe that nobody reads: dtk blocks in a write. Each signal from outside ends it
// at once, by that signal, with the output file completed.
TEST_F(Reliability, SignalWhileStandardOutputIsStalledEndsTheRunAtOnce) {
  writeFile(work_ / "P.BAS", longProgram(3000));
  // Every signal whose default action ends the process ends the run the way TERM does.
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                    SIGPROF, SIGXCPU, SIGIO, SIGRTMIN + 1, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signo));
    fs::remove(work_ / "OUT.TXT");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    spawn({"P.BAS", "/F:OUT.TXT"}, -1, out[1], -1);
    ::close(out[1]);
    keep(out[0]);
    ASSERT_TRUE(staysAsleep(child_));
    const Clock::time_point sent = Clock::now();
    ::kill(child_, signo);
    const Ending ending = awaitEnd(3s);
    EXPECT_LT(Clock::now() - sent, 1s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, signo);
    int lines = 0;
    expectCompletedListing(3000, &lines);
    EXPECT_LT(lines, 3000);
  }
}

// A batch into a folder, stopped while it reads a program from a pipe that stalled: the outputs
// completed before are there, and nothing else, neither the one being written nor a temporary
// name. The output being written has no name at all where the file system makes unnamed files,
// so even SIGKILL leaves nothing.
TEST_F(Reliability, SignalDuringABatchLeavesOnlyTheCompletedOutputs) {
  writeFile(work_ / "A.BAS", longProgram(3));
  const int probe = ::open(work_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = probe >= 0;
  if (probe >= 0) ::close(probe);
  for (int signo : {SIGTERM, SIGUSR1, SIGALRM, SIGXCPU, SIGKILL}) {
    if (signo == SIGKILL && !unnamed) continue;  // a temporary name cannot outlive SIGKILL
    SCOPED_TRACE(strsignal(signo));
    fs::remove_all(work_ / "OUT");
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    spawn({"-o", "OUT/", "A.BAS", "-"}, in[0], -1, -1);
    ::close(in[0]);
    const int feed = keep(in[1]);
    const std::string head = longProgram(2000).substr(0, 70000);  // a whole buffer's worth
    ASSERT_EQ(::write(feed, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_TRUE(staysAsleep(child_));
    ::kill(child_, signo);
    const Ending ending = awaitEnd(3s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, signo);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_ / "OUT")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"A.txt"});
  }
}

// Signals that the caller set to be ignored stay ignored: the run goes on through them to its end
// (once the output is read); the others still end it.
TEST_F(Reliability, SignalsIgnoredByTheCallerStayIgnored) {
  writeFile(work_ / "P.BAS", longProgram(2000));
  struct Case {
    const char* name;
    std::vector<int> ignored;
    int thenSent;  // 0: the output is read and the run ends by itself
  };
  const Case cases[] = {
      {"nohup", {SIGHUP}, SIGINT},
      {"background job", {SIGINT, SIGQUIT}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(work_ / "OUT.TXT");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const std::vector<int> ignored = c.ignored;
    spawn({"P.BAS", "/F:OUT.TXT"}, -1, out[1], -1, [ignored] {
      for (int signo : ignored) ::signal(signo, SIG_IGN);
    });
    ::close(out[1]);
    const int output = keep(out[0]);
    ASSERT_TRUE(staysAsleep(child_));
    for (int signo : c.ignored) ::kill(child_, signo);
    EXPECT_TRUE(staysAsleep(child_));  // still there, still blocked in its write

    if (c.thenSent != 0) {
      ::kill(child_, c.thenSent);
      const Ending ending = awaitEnd(3s);
      EXPECT_EQ(ending.signal, c.thenSent);
      expectCompletedListing(2000);
      continue;
    }
    setNonBlocking(output);
    std::string frames;
    const Ending ending = awaitEnd(10s, [&] { drain(output, frames); });
    EXPECT_TRUE(ending.exited);
    EXPECT_EQ(ending.signal, 0);
    int lines = 0;
    expectCompletedListing(2000, &lines);
    EXPECT_EQ(lines, 2000);
  }
}

// The terminal's other side closes while a prompt waits, and that terminal is not dtk's
// controlling terminal (HUP blocked besides): the keys have ended, and the run lists on to its
// end as without a keyboard, using no CPU to speak of. As the controlling terminal, the hangup
// comes as SIGHUP, which ends the run by that signal with the file completed.
TEST_F(Reliability, TerminalHangupAtThePromptEndsTheKeysWithoutSpinning) {
  writeFile(work_ / "P.BAS", longProgram(60));
  for (bool controlling : {false, true}) {
    SCOPED_TRACE(controlling ? "controlling terminal" : "not the controlling terminal");
    fs::remove(work_ / "OUT.TXT");
    Pty pty = openPty();
    ASSERT_GE(pty.slave, 0);
    spawn({"P.BAS", "/F:OUT.TXT"}, pty.slave, pty.slave, -1, [controlling] {
      if (controlling) {
        ::ioctl(0, TIOCSCTTY, 0);
      } else {
        sigset_t hup;
        sigemptyset(&hup);
        sigaddset(&hup, SIGHUP);
        ::sigprocmask(SIG_BLOCK, &hup, nullptr);
      }
    });
    ::close(pty.slave);
    setNonBlocking(pty.master);
    std::string output;
    ASSERT_TRUE(waitForOutput(pty.master, output, kPrompt));
    ASSERT_TRUE(staysAsleep(child_));
    ::close(pty.master);
    const Ending ending = awaitEnd(4s);
    ASSERT_TRUE(ending.ended);
    EXPECT_LT(ending.cpuSeconds, 0.5);
    int lines = 0;
    expectCompletedListing(60, &lines);
    if (controlling) {
      EXPECT_EQ(ending.signal, SIGHUP);
    } else {
      EXPECT_TRUE(ending.exited);
      EXPECT_EQ(lines, 60);
    }
  }
}

// Standard output a terminal that takes nothing (stopped by XOFF, or its reader stalled), while
// the screen is drawn: TERM ends the process at once, the file completed and the terminal's
// settings back, although the bytes that restore it can no longer be written.
TEST_F(Reliability, TermWhileTheTerminalTakesNothingEndsAtOnce) {
  writeFile(work_ / "P.BAS", longProgram(3000));
  for (bool xoff : {true, false}) {
    SCOPED_TRACE(xoff ? "XOFF" : "stalled reader");
    fs::remove(work_ / "OUT.TXT");
    Pty pty = openPty();
    ASSERT_GE(pty.slave, 0);
    keep(pty.master);
    keep(pty.slave);
    termios before{};
    if (xoff) {
      // The pty hands what the master writes to its line discipline later, in a worker of its
      // own, so a ^S written just before dtk starts may take effect only after dtk's first frame
      // has passed. A byte written after the ^S and read at the slave shows that the ^S has been
      // taken. (The slave reads it at once, without echo or line editing.)
      termios taking{};
      ASSERT_EQ(tcgetattr(pty.slave, &taking), 0);
      taking.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      taking.c_cc[VMIN] = 1;
      taking.c_cc[VTIME] = 0;
      ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &taking), 0);
      ASSERT_EQ(::write(pty.master, "\x13x", 2), 2);
      pollfd slaveIn{pty.slave, POLLIN, 0};
      ASSERT_EQ(::poll(&slaveIn, 1, 5000), 1);
      char marker = 0;
      ASSERT_EQ(::read(pty.slave, &marker, 1), 1);
      ASSERT_EQ(marker, 'x');
    }
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_NE(before.c_iflag & IXON, 0u);
    // The keys from /dev/null: the screen is drawn on the terminal, page after page.
    spawn({"--keys", "/dev/null", "P.BAS", "/F:OUT.TXT"}, -1, pty.slave, -1,
          [] { ::ioctl(1, TIOCSCTTY, 0); });
    setNonBlocking(pty.master);
    std::string output;
    ASSERT_TRUE(staysAsleep(child_));
    if (xoff) {
      drain(pty.master, output);
      EXPECT_EQ(output, "");
    }
    const Clock::time_point sent = Clock::now();
    ::kill(child_, SIGTERM);
    const Ending ending = awaitEnd(3s, [&] {
      if (xoff) drain(pty.master, output);
    });
    EXPECT_LT(Clock::now() - sent, 1s);
    ASSERT_TRUE(ending.ended);
    EXPECT_EQ(ending.signal, SIGTERM);
    expectCompletedListing(3000);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(sameSettings(before, after));
  }
}

// The process's state letter in /proc ('T' stopped, 'S' asleep, ...), '?' when it is gone.
char stateOf(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

// Started in the background of its terminal (as `timeout 2 dtk BIG.BAS` in a script is), dtk is
// stopped by SIGTTOU when it sets the terminal up. TERM then CONT, which is what `timeout` sends,
// ends it by TERM, with the terminal's settings as they were: it is not stopped again, neither
// by the retried call nor by giving the settings back.
TEST_F(Reliability, TermEndsARunStoppedBySigttou) {
  writeFile(work_ / "P.BAS", longProgram(60));
  Pty pty = openPty();
  ASSERT_GE(pty.slave, 0);
  keep(pty.master);
  keep(pty.slave);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const fs::path pidFile = work_ / "dtk.pid";
  // The session's leader keeps the terminal's foreground and starts dtk in a group of its own
  // (one that is not orphaned, so that SIGTTOU stops it), then ends as dtk ended.
  spawn({"P.BAS"}, pty.slave, pty.slave, -1, [pidFile] {
    if (::ioctl(0, TIOCSCTTY, 0) != 0) ::_exit(125);
    const pid_t dtk = ::fork();
    if (dtk == 0) {
      ::setpgid(0, 0);
      return;  // on to the exec
    }
    ::setpgid(dtk, dtk);
    writeFile(pidFile, std::to_string(dtk));
    int status = 0;
    while (::waitpid(dtk, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
  });
  setNonBlocking(pty.master);
  pid_t dtk = 0;
  const Clock::time_point giveUp = Clock::now() + 5s;
  while (Clock::now() < giveUp && (dtk == 0 || stateOf(dtk) != 'T')) {
    std::this_thread::sleep_for(5ms);
    if (dtk == 0 && fs::exists(pidFile)) dtk = std::atoi(readFile(pidFile).c_str());
  }
  ASSERT_GT(dtk, 0);
  ASSERT_EQ(stateOf(dtk), 'T');
  ::kill(dtk, SIGTERM);
  ::kill(dtk, SIGCONT);
  std::string output;
  const Ending ending = awaitEnd(3s, [&] { drain(pty.master, output); });
  if (!ending.ended) ::kill(dtk, SIGKILL);
  ASSERT_TRUE(ending.ended) << "still stopped";
  EXPECT_EQ(ending.signal, SIGTERM);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
}

// A file size limit (ulimit -f) met while the output file is written: the write error it stands
// for, reported as "Disk Media Error" on the screen, and the terminal given back.
TEST_F(Reliability, FileSizeLimitIsAWriteErrorWithTheTerminalRestored) {
  writeFile(work_ / "P.BAS", longProgram(300));
  Pty pty = openPty();
  ASSERT_GE(pty.slave, 0);
  keep(pty.master);
  keep(pty.slave);
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  constexpr rlim_t kLimit = 4096;
  spawn({"P.BAS", "/F:OUT.TXT"}, pty.slave, pty.slave, -1, [] {
    const rlimit small{kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  setNonBlocking(pty.master);
  std::string output;
  ASSERT_TRUE(waitForOutput(pty.master, output, kPrompt));
  ASSERT_EQ(::write(pty.master, std::string(40, '1').data(), 40), 40);  // typed ahead
  const Ending ending = awaitEnd(5s, [&] { drain(pty.master, output); });
  drain(pty.master, output);
  ASSERT_TRUE(ending.ended);
  EXPECT_TRUE(ending.exited) << "signal " << ending.signal;
  const std::string report = "Disk Media Error at address " + placeText(places::kFileWrite);
  EXPECT_NE(output.find(report), std::string::npos) << output;
  EXPECT_LE(fs::file_size(work_ / "OUT.TXT"), kLimit);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(sameSettings(before, after));
}

// "Device Timeout" is for a pipe that takes nothing; an lp that took every byte is waited for
// until it exits, up to the longer exit limit. The limits are shortened through the environment.
TEST_F(Reliability, SlowExitingLpIsWaitedForUpToTheExitLimit) {
  writeFile(work_ / "P.BAS", longProgram(3));
  struct Case {
    const char* lp;
    const char* report;  // nullptr: none
    std::chrono::milliseconds atLeast;
  };
  const std::string timeout = "Device Timeout at address " + placeText(places::kPrinterClose);
  const Case cases[] = {
      {"cat > \"$D/job\"; sleep 1; exit 0", nullptr, 1000ms},
      {"cat > \"$D/job\"; exec sleep 30", timeout.c_str(), 1000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lp);
    writeLp(c.lp);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const Clock::time_point started = Clock::now();
    spawn({"P.BAS", "/P"}, -1, out[1], -1, {}, {"DTK_LP_LIMITS_MS=300,1500"});
    ::close(out[1]);
    const int output = keep(out[0]);
    setNonBlocking(output);
    std::string frames;
    const Ending ending = awaitEnd(8s, [&] { drain(output, frames); });
    drain(output, frames);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(ending.exited);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, 5s);
    EXPECT_NE(readFile(work_ / "job").find(longLine(3)), std::string::npos);
    if (c.report != nullptr) {
      EXPECT_NE(frames.find(c.report), std::string::npos) << frames;
    } else {
      EXPECT_EQ(frames.find("Device"), std::string::npos) << frames;
    }
  }
}

// A caller that ignores SIGCHLD (its children then reap themselves) would leave no exit status
// of lp to wait for: every job would be a "Device Fault". dtk sets SIGCHLD back to its default.
TEST_F(Reliability, PrintJobSucceedsWithSigchldIgnoredByTheCaller) {
  writeFile(work_ / "P.BAS", longProgram(3));
  writeLp("cat > \"$D/job\"; exit 0");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  spawn({"P.BAS", "/P"}, -1, out[1], -1, [] { ::signal(SIGCHLD, SIG_IGN); });
  ::close(out[1]);
  const int output = keep(out[0]);
  setNonBlocking(output);
  std::string frames;
  const Ending ending = awaitEnd(8s, [&] { drain(output, frames); });
  drain(output, frames);
  ASSERT_TRUE(ending.exited);
  EXPECT_EQ(ending.status, 0);
  EXPECT_EQ(frames.find("Device"), std::string::npos) << frames;
  EXPECT_NE(readFile(work_ / "job").find(longLine(3)), std::string::npos);
}

// Memory running out while the terminal is raw: at every limit of the address space below the
// smallest one that lists the program, down to 1 MiB below it, the terminal gets its settings
// back (the run fails at a different allocation at each of them).
TEST_F(Reliability, RunningOutOfMemoryGivesTheTerminalBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
#endif
  writeFile(work_ / "P.BAS", longProgram(300));
  struct Outcome {
    Ending ending;
    bool settingsBack = false;
  };
  auto runWithin = [&](rlim_t bytes) {
    Outcome outcome;
    Pty pty = openPty();
    EXPECT_GE(pty.slave, 0);
    termios before{};
    EXPECT_EQ(tcgetattr(pty.slave, &before), 0);
    spawn({"P.BAS"}, pty.slave, pty.slave, -1, [bytes] {
      ::ioctl(0, TIOCSCTTY, 0);
      const rlimit limit{bytes, bytes};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    setNonBlocking(pty.master);
    std::string output;
    int looks = 0;  // keys typed all along answer the prompts
    outcome.ending = awaitEnd(5s, [&] {
      drain(pty.master, output);
      if (++looks % 10 == 0) (void)!::write(pty.master, "1", 1);
    });
    termios after{};
    EXPECT_EQ(tcgetattr(pty.slave, &after), 0);
    outcome.settingsBack = sameSettings(before, after);
    ::close(pty.master);
    ::close(pty.slave);
    return outcome;
  };
  auto lists = [](const Outcome& o) { return o.ending.exited && o.ending.status == 0; };
  // The smallest limit that lists the program, to 32 KiB.
  constexpr rlim_t kStep = 32 << 10;
  rlim_t low = 1 << 20;
  rlim_t high = 256 << 20;
  ASSERT_TRUE(lists(runWithin(high)));
  while (high - low > kStep) {
    const rlim_t middle = (low + high) / 2;
    (lists(runWithin(middle)) ? high : low) = middle;
  }
  int failed = 0;
  for (rlim_t bytes = high > (1 << 20) + kStep ? high - (1 << 20) : kStep; bytes < high;
       bytes += kStep) {
    SCOPED_TRACE(std::to_string(bytes >> 10) + " KiB");
    const Outcome outcome = runWithin(bytes);
    ASSERT_TRUE(outcome.ending.ended);
    EXPECT_TRUE(outcome.settingsBack)
        << "status " << outcome.ending.status << ", signal " << outcome.ending.signal;
    if (!lists(outcome)) ++failed;
  }
  EXPECT_GT(failed, 0);
}

// A program that may not be read is no write that was refused: "Disk Media Error".
TEST_F(Reliability, UnreadableProgramIsAMediaError) {
  writeFile(work_ / "P.BAS", longProgram(3));
  fs::permissions(work_ / "P.BAS", fs::perms::none);
  fs::permissions(work_, fs::perms::all);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // As root every file can be read: the child gives that up first. The build tree may then be
  // out of its reach (a private folder above it): nothing to learn, so the test is skipped.
  spawn({"P.BAS"}, -1, out[1], -1, [] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
    if (::access(DTK_BINARY, X_OK) != 0 || ::access(".", X_OK) != 0) ::_exit(125);
  });
  ::close(out[1]);
  const int output = keep(out[0]);
  setNonBlocking(output);
  std::string frames;
  const Ending ending = awaitEnd(5s, [&] { drain(output, frames); });
  drain(output, frames);
  if (ending.exited && ending.status == 125) GTEST_SKIP() << "cannot leave root, or not reach dtk then";
  ASSERT_TRUE(ending.exited);
  EXPECT_NE(frames.find("Disk Media Error at address " + placeText(places::kProgramOpen)),
            std::string::npos)
      << frames;
}

}  // namespace
}  // namespace dtk
