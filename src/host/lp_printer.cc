#include "host/lp_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <csignal>
#include <cstdlib>

#include "base/run_end.h"
#include "host/posix_signals.h"

extern char** environ;

namespace dtk {

namespace {

using Clock = std::chrono::steady_clock;

// Waits are cut into slices so that a signal from outside is seen soon even when it arrives just
// before a wait begins.
constexpr std::chrono::milliseconds kSlice{100};

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable "lp" in PATH's directories; empty when there is none. Empty entries of
// PATH (the current directory by old convention) are skipped: a program's own folder should not
// decide what prints.
std::string findLp() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate(dir);
    if (candidate.back() != '/') candidate += '/';
    candidate += "lp";
    if (isExecutableFile(candidate)) return candidate;
  }
  return {};
}

void sleepFor(std::chrono::milliseconds wait) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(wait.count() / 1000);
  ts.tv_nsec = static_cast<long>(wait.count() % 1000) * 1000000L;
  ::nanosleep(&ts, nullptr);  // an early return by a signal is fine: the caller looks again
}

int remainingSlice(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min(left, kSlice).count());
}

// Moves an fd to 3 or above so that the child's standard descriptors never collide with it.
int aboveStandard(int fd) {
  if (fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

}  // namespace

std::optional<std::chrono::milliseconds> limitFromText(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > kLongestLpLimit.count()) return std::nullopt;
  return std::chrono::milliseconds(value);
}

LpLimits lpLimitsFromEnvironment() {
  LpLimits limits;
  const char* value = std::getenv("DTK_LP_LIMITS_MS");
  if (value == nullptr) return limits;
  const std::string_view text(value);
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return limits;
  const auto take = limitFromText(text.substr(0, comma));
  const auto exit = limitFromText(text.substr(comma + 1));
  if (!take || !exit) return limits;
  return {*take, *exit};
}

LpPrinter::~LpPrinter() {
  closePipe();
  if (errors_ >= 0) ::close(errors_);
  if (child_ > 0) {
    // Reap lp if it is already done; one still running is left to finish its job on its own.
    int status;
    ::waitpid(child_, &status, WNOHANG);
  }
}

bool LpPrinter::present() {
  if (!lookedUp_) {
    lpPath_ = findLp();
    lookedUp_ = true;
  }
  return !lpPath_.empty();
}

void LpPrinter::closePipe() {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

std::string LpPrinter::failureDetail() const {
  if (lookedUp_ && lpPath_.empty()) return "no lp command on PATH (Debian: cups-client)";
  return lastError_;
}

void LpPrinter::readErrors() {
  // A line is kept to this length: lp's messages are short, and nothing lp writes can grow
  // memory.
  constexpr std::size_t kLongestLine = 200;
  if (errors_ < 0) return;
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(errors_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) {  // lp's end is closed: the line it left unended counts too
        ::close(errors_);
        errors_ = -1;
        if (errorLine_.find_first_not_of(' ') != std::string::npos) lastError_ = errorLine_;
        errorLine_.clear();
      }
      return;
    }
    for (ssize_t k = 0; k < got; ++k) {
      const unsigned char ch = static_cast<unsigned char>(buffer[k]);
      if (ch == '\n') {
        if (errorLine_.find_first_not_of(' ') != std::string::npos) lastError_ = errorLine_;
        errorLine_.clear();
      } else if (errorLine_.size() < kLongestLine) {
        // No control byte of lp's reaches the user's terminal.
        errorLine_ += ch < 0x20 || ch == 0x7F ? ' ' : static_cast<char>(ch);
      }
    }
  }
}

void LpPrinter::endChild() {
  if (child_ <= 0) return;
  ::kill(child_, SIGTERM);
  int status;
  const Clock::time_point killAt = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    const pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= killAt) {
      ::kill(child_, SIGKILL);
      while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    sleepFor(std::chrono::milliseconds(10));
  }
  child_ = -1;
  readErrors();
}

PrinterStatus LpPrinter::start() {
  int fds[2];
  if (::pipe(fds) != 0) return PrinterStatus::Fault;
  for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  int readEnd = aboveStandard(fds[0]);
  int writeEnd = fds[1];
  if (readEnd < 0) {
    ::close(writeEnd);
    return PrinterStatus::Fault;
  }

  // lp's standard error, read for its last line.
  int errorFds[2];
  if (::pipe(errorFds) != 0) {
    ::close(readEnd);
    ::close(writeEnd);
    return PrinterStatus::Fault;
  }
  for (int fd : errorFds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  const int errorWrite = aboveStandard(errorFds[1]);
  errors_ = errorFds[0];
  ::fcntl(errors_, F_SETFL, ::fcntl(errors_, F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&actions, readEnd, 0);
  // lp's messages ("request id is ...") must not write over the screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errorWrite >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorWrite, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // The lister ignores SIGPIPE and SIGXFSZ and may block signals; lp starts with the ordinary
  // settings, but for what the lister's caller ignored (HUP under nohup stays ignored).
  sigset_t none;
  sigemptyset(&none);
  sigset_t madeDefault;
  sigemptyset(&madeDefault);
  for (int signo : {SIGPIPE, SIGXFSZ}) {
    if (!ignoredAtStart(signo)) sigaddset(&madeDefault, signo);
  }
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &madeDefault);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {const_cast<char*>("lp"), nullptr};
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, lpPath_.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(readEnd);
  if (errorWrite >= 0) ::close(errorWrite);
  if (error != 0) {
    ::close(writeEnd);
    return PrinterStatus::Fault;
  }
  child_ = pid;
  pipe_ = writeEnd;
  int flags = ::fcntl(pipe_, F_GETFL);
  if (flags >= 0) ::fcntl(pipe_, F_SETFL, flags | O_NONBLOCK);
  return PrinterStatus::Ok;
}

PrinterStatus LpPrinter::send(std::string_view bytes) {
  if (failure_ != PrinterStatus::Ok) return failure_;
  if (!present()) return PrinterStatus::Unavailable;
  if (pipe_ < 0 && child_ < 0) {
    failure_ = start();
    if (failure_ != PrinterStatus::Ok) return failure_;
  }

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  Clock::time_point deadline = Clock::now() + limits_.take;
  while (left > 0) {
    ssize_t n = ::write(pipe_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      deadline = Clock::now() + limits_.take;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      checkSignal();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return failure_ = PrinterStatus::Fault;  // EPIPE: lp closed its input early
    }
    // The pipe is full: wait for lp to take some.
    for (;;) {
      checkSignal();
      readErrors();  // lp may be waiting to write its messages
      int slice = remainingSlice(deadline);
      if (slice == 0) return failure_ = PrinterStatus::Timeout;
      struct pollfd p {
        pipe_, POLLOUT, 0
      };
      int ready = ::poll(&p, 1, slice);
      if (ready > 0) break;  // writable, or an error that the next write reports
      if (ready < 0 && errno != EINTR) return failure_ = PrinterStatus::Fault;
    }
  }
  return PrinterStatus::Ok;
}

PrinterStatus LpPrinter::waitUntilTaken() {
  // The bytes still in the pipe (Linux answers this for the writing end too).
  int waiting = 0;
  if (::ioctl(pipe_, FIONREAD, &waiting) != 0) return PrinterStatus::Ok;
  Clock::time_point deadline = Clock::now() + limits_.take;
  std::chrono::milliseconds pause{1};
  while (waiting > 0) {
    // On a signal the pipe is closed all the same, and the wait for lp meets the signal.
    if (gPendingSignal != 0) return PrinterStatus::Ok;
    struct pollfd p {
      pipe_, POLLOUT, 0
    };
    // lp's end closed with bytes left: the caller finds it and calls it a fault.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) return PrinterStatus::Ok;
    int slice = remainingSlice(deadline);
    if (slice == 0) return PrinterStatus::Timeout;
    readErrors();
    sleepFor(std::min(pause, std::chrono::milliseconds(slice)));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
    int now = 0;
    if (::ioctl(pipe_, FIONREAD, &now) != 0) return PrinterStatus::Ok;
    if (now < waiting) deadline = Clock::now() + limits_.take;
    waiting = now;
  }
  return PrinterStatus::Ok;
}

PrinterStatus LpPrinter::close() {
  if (child_ < 0) {
    closePipe();
    return failure_;
  }
  PrinterStatus result = PrinterStatus::Ok;
  if (pipe_ >= 0) {
    if (failure_ == PrinterStatus::Ok) failure_ = waitUntilTaken();
    // lp cannot have seen the end of its input yet; if its end of the pipe is already gone, it
    // stopped reading early.
    struct pollfd p {
      pipe_, POLLOUT, 0
    };
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) {
      result = PrinterStatus::Fault;
    }
    closePipe();
  }
  // After a time-out lp is not taking its input: it is ended, so that the job reported as failed
  // never prints later.
  if (failure_ == PrinterStatus::Timeout) {
    endChild();
    return failure_;
  }
  Clock::time_point deadline = Clock::now() + limits_.exit;
  std::chrono::milliseconds pause{1};
  int status = 0;
  for (;;) {
    readErrors();
    pid_t done = ::waitpid(child_, &status, WNOHANG);
    if (done == child_) break;
    if (done < 0 && errno != EINTR) {
      status = -1;  // not our child any more: its end is unknown
      break;
    }
    checkSignal();
    int slice = remainingSlice(deadline);
    if (slice == 0) {
      endChild();
      return failure_ != PrinterStatus::Ok ? failure_ : PrinterStatus::Timeout;
    }
    sleepFor(std::min(pause, std::chrono::milliseconds(slice)));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  child_ = -1;
  readErrors();  // what lp wrote before it ended
  bool exitedCleanly = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exitedCleanly) result = PrinterStatus::Fault;
  if (failure_ != PrinterStatus::Ok) return failure_;
  return result;
}

}  // namespace dtk
