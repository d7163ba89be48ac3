#include "host/posix_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/run_end.h"

namespace dtk {
namespace {

int gWakeRead = -1;
int gWakeWrite = -1;
volatile std::sig_atomic_t gResize = 0;
volatile std::sig_atomic_t gSuspend = 0;
volatile std::sig_atomic_t gContinue = 0;

void wake() {
  if (gWakeWrite < 0) return;
  char byte = 0;
  // Non-blocking: a full pipe already wakes the poll.
  ssize_t written = write(gWakeWrite, &byte, 1);
  (void)written;
}

extern "C" void onEndingSignal(int signo) {
  int savedErrno = errno;
  // The first signal decides how the process dies.
  if (gPendingSignal == 0) gPendingSignal = signo;
  wake();
  errno = savedErrno;
}

extern "C" void onFlagSignal(int signo) {
  int savedErrno = errno;
  if (signo == SIGWINCH) gResize = 1;
  if (signo == SIGTSTP) gSuspend = 1;
  if (signo == SIGCONT) gContinue = 1;
  wake();
  errno = savedErrno;
}

void setHandler(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  sigaction(signo, &action, nullptr);
}

void makeWakePipe() {
  if (gWakeRead >= 0) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  for (int fd : fds) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  gWakeRead = fds[0];
  gWakeWrite = fds[1];
}

bool take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

void unblock(int signo) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void installSignalHandlers() {
  makeWakePipe();
  for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) setHandler(signo, onEndingSignal);
  setHandler(SIGWINCH, onFlagSignal);
  setHandler(SIGPIPE, SIG_IGN);
}

void setSuspendHandling(bool on) {
  setHandler(SIGTSTP, on ? onFlagSignal : SIG_DFL);
  setHandler(SIGCONT, on ? onFlagSignal : SIG_DFL);
  if (!on) {
    gSuspend = 0;
    gContinue = 0;
  }
}

int signalWakeFd() { return gWakeRead; }

void drainSignalWake() {
  if (gWakeRead < 0) return;
  char buffer[64];
  while (read(gWakeRead, buffer, sizeof buffer) > 0) {
  }
}

bool takeResize() { return take(gResize); }
bool takeSuspendRequest() { return take(gSuspend); }
bool takeContinue() { return take(gContinue); }

void stopProcess() {
  struct sigaction previous {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &previous);
  unblock(SIGTSTP);
  // Stops here until SIGCONT. In an orphaned process group the kernel drops the signal, and the
  // run simply goes on.
  raise(SIGTSTP);
  sigaction(SIGTSTP, &previous, nullptr);
  gSuspend = 0;
}

void dieBySignal(int signo) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signo, &standard, nullptr);
  unblock(signo);
  raise(signo);
  _exit(128 + signo);
}

}  // namespace dtk
