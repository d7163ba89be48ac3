#include "host/posix_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "base/run_end.h"

namespace dtk {
namespace {

int gWakeRead = -1;
int gWakeWrite = -1;
volatile std::sig_atomic_t gResize = 0;
volatile std::sig_atomic_t gSuspend = 0;
volatile std::sig_atomic_t gContinue = 0;
sigset_t gIgnoredAtStart;
bool gIgnoredKnown = false;

// The nudge: a real-time signal every kNudgeInterval once an ending signal is pending. Not
// SIGALRM, which stays the caller's (an alarm set before the exec still ends the run, as TERM).
constexpr long kNudgeIntervalNs = 20L * 1000 * 1000;
timer_t gNudgeTimer{};
bool gHaveNudgeTimer = false;

void wake() {
  if (gWakeWrite < 0) return;
  char byte = 0;
  // Non-blocking: a full pipe already wakes the poll.
  ssize_t written = write(gWakeWrite, &byte, 1);
  (void)written;
}

// timer_settime is async-signal-safe.
void startNudging() {
  if (!gHaveNudgeTimer) return;
  struct itimerspec every {};
  every.it_value.tv_nsec = kNudgeIntervalNs;
  every.it_interval.tv_nsec = kNudgeIntervalNs;
  timer_settime(gNudgeTimer, 0, &every, nullptr);
}

extern "C" void onEndingSignal(int signo) {
  int savedErrno = errno;
  // The first signal decides how the process dies.
  if (gPendingSignal == 0) {
    gPendingSignal = signo;
    startNudging();
  }
  wake();
  errno = savedErrno;
}

// The nudge's signal: its only work is to interrupt the call that is blocking.
extern "C" void onNudge(int) {
  int savedErrno = errno;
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

// Sets signo's handler; with previous, what it was before comes back in the same call.
void setHandler(int signo, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return EINTR
  sigaction(signo, &action, previous);
}

bool isIgnored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

void makeWakePipe() {
  if (gWakeRead >= 0) return;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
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

// The signals whose default action ends the process and that come from outside the program's own
// doing: each one, unless the caller set it to be ignored, ends the run the way TERM does. (The
// faults a program causes itself, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS and SIGABRT,
// keep their default: a run cannot wind up after one.) SIGRTMIN is the nudge's own.
std::vector<int> endingSignals() {
  std::vector<int> signals = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int signo = SIGRTMIN + 1; signo <= SIGRTMAX; ++signo) signals.push_back(signo);
  return signals;
}

int nudgeSignal() { return SIGRTMIN; }

void makeNudgeTimer() {
  if (gHaveNudgeTimer) return;
  setHandler(nudgeSignal(), onNudge);
  unblock(nudgeSignal());
  struct sigevent event {};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = nudgeSignal();
  gHaveNudgeTimer = timer_create(CLOCK_MONOTONIC, &event, &gNudgeTimer) == 0;
}

}  // namespace

void installSignalHandlers() {
  makeWakePipe();
  makeNudgeTimer();
  const std::vector<int> ending = endingSignals();
  const bool first = !gIgnoredKnown;
  // The first time, each handler is set and the disposition it replaces comes back in the same
  // call; one the caller ignored is put back at once. The signals are held meanwhile, so none can
  // reach a handler the caller did not want: a held one the caller ignores is dropped as its
  // disposition is put back, any other comes to its handler when they are let through.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (int signo : ending) sigaddset(&held, signo);
  for (int signo : {SIGTSTP, SIGPIPE, SIGXFSZ}) sigaddset(&held, signo);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  if (first) sigemptyset(&gIgnoredAtStart);
  for (int signo : ending) {
    if (!first) {
      if (!ignoredAtStart(signo)) setHandler(signo, onEndingSignal);
      continue;
    }
    struct sigaction previous {};
    setHandler(signo, onEndingSignal, &previous);
    if (isIgnored(previous)) {
      sigaction(signo, &previous, nullptr);
      sigaddset(&gIgnoredAtStart, signo);
    }
  }
  if (first) {
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && isIgnored(current)) {
      sigaddset(&gIgnoredAtStart, SIGTSTP);
    }
  }
  // A caller that ignores SIGCHLD would make every child reap itself, and the wait for lp's
  // exit status fail: the default again.
  setHandler(SIGCHLD, SIG_DFL);
  setHandler(SIGWINCH, onFlagSignal);
  for (int signo : {SIGPIPE, SIGXFSZ}) {
    struct sigaction previous {};
    setHandler(signo, SIG_IGN, &previous);
    if (first && isIgnored(previous)) sigaddset(&gIgnoredAtStart, signo);
  }
  gIgnoredKnown = true;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ignoreOutputSignals() {
  for (int signo : {SIGPIPE, SIGXFSZ}) setHandler(signo, SIG_IGN);
}

bool ignoredAtStart(int signo) {
  return gIgnoredKnown && sigismember(&gIgnoredAtStart, signo) == 1;
}

void setSuspendHandling(bool on) {
  if (!ignoredAtStart(SIGTSTP)) setHandler(SIGTSTP, on ? onFlagSignal : SIG_DFL);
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
  if (ignoredAtStart(SIGTSTP)) {
    gSuspend = 0;
    return;
  }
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

InterruptAfter::InterruptAfter(std::chrono::milliseconds limit) {
  makeNudgeTimer();
  if (!gHaveNudgeTimer || gPendingSignal != 0) return;  // the nudge already interrupts
  struct itimerspec once {};
  const long long ns = std::max<long long>(limit.count(), 1) * 1000 * 1000;
  once.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  once.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  timer_settime(gNudgeTimer, 0, &once, nullptr);
}

InterruptAfter::~InterruptAfter() {
  if (!gHaveNudgeTimer) return;
  struct itimerspec off {};
  timer_settime(gNudgeTimer, 0, &off, nullptr);
  // A signal that came before the line above had its nudge stopped there: it starts again.
  if (gPendingSignal != 0) startNudging();
}

void interruptThread(std::thread& thread) {
  if (thread.joinable()) pthread_kill(thread.native_handle(), nudgeSignal());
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
