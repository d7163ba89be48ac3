// Runs a program as a child process for end-to-end tests: a chosen working directory, standard
// input (nothing, given bytes through a pipe, or a file), the whole environment, standard output
// and standard error captured, and a time limit after which the child's process group is killed.
//
// Standard output can be closed after a number of bytes, as `| head -c N` does, to see how the
// child takes a reader that went away.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace dtk::testing {

enum class InputKind { Null, Bytes, File };

struct ProcessSetup {
  std::vector<std::string> argv;  // argv[0] is the path of the program
  std::string cwd;
  std::vector<std::string> env;  // the whole environment, "NAME=value" each
  InputKind input = InputKind::Null;
  std::string inputBytes;  // InputKind::Bytes: written to a pipe, which is then closed
  std::string inputFile;   // InputKind::File: opened for reading
  std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
  std::chrono::milliseconds timeout{10000};
};

struct ProcessResult {
  bool started = false;
  bool timedOut = false;
  bool exited = false;  // ended by exit(); exitStatus holds the status
  int exitStatus = -1;
  int signal = 0;  // the signal that ended it, if any
  std::string output;
  std::string errors;
  std::chrono::milliseconds elapsed{0};
};

namespace detail {

inline void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there now, up to limit bytes in all; false at the end of the stream or on an
// error. Reading stops at the limit: a reader that takes only the start of a stream (as `head`
// does) must not take the rest from a child that writes faster than it is read.
inline bool drain(int fd, std::string& into,
                  std::size_t limit = std::numeric_limits<std::size_t>::max()) {
  char buffer[65536];
  for (;;) {
    if (into.size() >= limit) return true;
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - into.size()));
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && (errno == EINTR)) continue;
    return got < 0 && errno == EAGAIN;
  }
}

inline void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace detail

inline ProcessResult runProcess(const ProcessSetup& setup) {
  // A child that ends before taking all its input must not take the test down with it.
  ::signal(SIGPIPE, SIG_IGN);
  ProcessResult result;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + setup.timeout;

  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  for (const std::string& argument : setup.argv)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : setup.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if ((setup.input == InputKind::Bytes && ::pipe2(in, O_CLOEXEC) != 0) ||
      ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }

  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int input = -1;
    if (setup.input == InputKind::Bytes) {
      input = in[0];
    } else {
      input =
          ::open(setup.input == InputKind::File ? setup.inputFile.c_str() : "/dev/null", O_RDONLY);
    }
    if (input < 0 || ::dup2(input, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) {
      ::_exit(126);
    }
    if (::chdir(setup.cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  result.started = true;
  ::setpgid(child, child);  // also here, so that a kill cannot come before the child's own call

  detail::closeFd(in[0]);
  detail::closeFd(out[1]);
  detail::closeFd(err[1]);
  int keys = in[1];
  std::size_t keysSent = 0;
  if (keys >= 0) {
    detail::setNonBlocking(keys);
    if (setup.inputBytes.empty()) detail::closeFd(keys);
  }
  int output = out[0];
  int errors = err[0];
  detail::setNonBlocking(output);
  detail::setNonBlocking(errors);

  int status = 0;
  bool ended = false;
  while (!ended) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      result.timedOut = true;
      break;
    }
    std::vector<pollfd> fds;
    if (output >= 0) fds.push_back({output, POLLIN, 0});
    if (errors >= 0) fds.push_back({errors, POLLIN, 0});
    if (keys >= 0) fds.push_back({keys, POLLOUT, 0});
    ::poll(fds.data(), fds.size(), 10);

    if (keys >= 0) {
      const ssize_t wrote =
          ::write(keys, setup.inputBytes.data() + keysSent, setup.inputBytes.size() - keysSent);
      if (wrote > 0) keysSent += static_cast<std::size_t>(wrote);
      if (keysSent == setup.inputBytes.size() || (wrote < 0 && errno != EAGAIN && errno != EINTR)) {
        detail::closeFd(keys);
      }
    }
    if (output >= 0 && !detail::drain(output, result.output, setup.outputLimit)) {
      detail::closeFd(output);
    }
    // Also when that read met the end: the child may have written more than the limit at once.
    if (result.output.size() >= setup.outputLimit) {
      result.output.resize(setup.outputLimit);
      detail::closeFd(output);
    }
    if (errors >= 0 && !detail::drain(errors, result.errors)) detail::closeFd(errors);

    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child) {
      ended = true;
      // Anything the child started and left behind in its group goes too; the group still has
      // the child's id while the child is not yet reaped.
      ::kill(-child, SIGKILL);
      ::waitpid(child, &status, 0);
      // What the child wrote before it ended is still in the pipes.
      if (output >= 0) detail::drain(output, result.output, setup.outputLimit);
      if (output >= 0 && result.output.size() > setup.outputLimit) {
        result.output.resize(setup.outputLimit);
      }
      if (errors >= 0) detail::drain(errors, result.errors);
    }
  }
  detail::closeFd(keys);
  detail::closeFd(output);
  detail::closeFd(errors);

  if (WIFEXITED(status)) {
    result.exited = !result.timedOut;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace dtk::testing
