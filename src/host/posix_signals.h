// The lister's signal handling on a POSIX host.
//
// TERM, HUP, INT and QUIT from outside, and every other signal whose default action ends the
// process (USR1, USR2, ALRM, VTALRM, PROF, XCPU, IO, PWR, the real-time ones), do not end the run
// where it stands: the handler only stores
// the number in gPendingSignal, and the run stops at its next checkSignal(), completes the output
// file and restores the terminal, and then dies by the same signal (dieBySignal). The handlers are
// installed without SA_RESTART, so a blocking call returns EINTR and its loop looks at the number.
// SIGPIPE is ignored: a reader that went away shows up as EPIPE, which stops the presenting only.
//
// SIGWINCH, SIGTSTP and SIGCONT are noted as flags for the terminal session, which redraws,
// suspends or comes back at its next chance (a key wait, a frame, a listed line). Every handled
// signal also writes a byte to a wake pipe, so that a poll(2) on it returns at once.
//
// A signal that the caller set to be ignored (HUP under nohup, INT and QUIT for a background job
// of a shell without job control, TSTP) stays ignored: it gets no handler.
//
// A pending signal must end every blocking wait, also one that began just after the handler ran
// (the signal then came before the call, which blocks on regardless). So from the first ending
// signal on, a timer sends a real-time signal every few milliseconds while the process winds up:
// each one makes a blocking call return EINTR, and every wait that can last for good (a write to
// a pipe or terminal, a poll, the wait for lp) looks at gPendingSignal before it goes on.
//
// SIGXFSZ is ignored, so that a write past the file size limit (ulimit -f) fails with EFBIG, a
// write error like any other, instead of killing the process with the terminal left raw.
#pragma once

#include <chrono>
#include <thread>

namespace dtk {

// Installs the handlers for the ending signals (each unless ignored at start) and WINCH, sets
// SIGCHLD to its default, and ignores SIGPIPE and SIGXFSZ. Call once, early.
void installSignalHandlers();

// For a process that only writes what it has to say and exits (--help, --version, a usage
// error): SIGPIPE and SIGXFSZ ignored, as installSignalHandlers() ignores them, so that a write
// that fails is told; every other signal keeps the disposition it came with, which ends such a
// process as it should. Instead of installSignalHandlers(), never before it.
void ignoreOutputSignals();

// Whether the signal was ignored when installSignalHandlers ran (false before it ran). A child
// process is given back these dispositions.
bool ignoredAtStart(int signo);

// Handling of SIGTSTP and SIGCONT, on only while a terminal session is open (its settings and
// screen have to be given back before the stop and taken again after); otherwise Ctrl-Z and
// SIGTSTP keep their default action and simply stop the process.
void setSuspendHandling(bool on);

// The read end of the wake pipe (-1 before installSignalHandlers), and emptying it.
int signalWakeFd();
void drainSignalWake();

// Each returns whether its signal came since the last call, and clears the note.
bool takeResize();
bool takeSuspendRequest();
bool takeContinue();

// Stops the process as SIGTSTP's default action would, and returns once it has been continued;
// returns at once when the caller set SIGTSTP to be ignored. The caller restores the terminal
// before and takes its mode back after.
void stopProcess();

// While it lives, a blocking call of this thread returns EINTR at `limit` at the latest: the bound
// of a write that must not keep the process alive (restoring the terminal). The nudge of a
// pending signal goes on after it.
class InterruptAfter {
 public:
  explicit InterruptAfter(std::chrono::milliseconds limit);
  ~InterruptAfter();
  InterruptAfter(const InterruptAfter&) = delete;
  InterruptAfter& operator=(const InterruptAfter&) = delete;
};

// Makes a blocking call of that thread return EINTR, by the nudge's signal sent to it alone, so
// that it looks at gPendingSignal: the timer's nudge goes to one thread of the process, and a
// worker of a batch waiting in a read might never be the one.
void interruptThread(std::thread& thread);

// Dies by the signal: its default action, unblocked, raised; exit status 128 + signo should the
// process somehow survive that.
[[noreturn]] void dieBySignal(int signo);

}  // namespace dtk
