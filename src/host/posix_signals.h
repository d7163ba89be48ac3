// The lister's signal handling on a POSIX host.
//
// TERM, HUP, INT and QUIT from outside do not end the run where it stands: the handler only stores
// the number in gPendingSignal, and the run stops at its next checkSignal(), completes the output
// file and restores the terminal, and then dies by the same signal (dieBySignal). The handlers are
// installed without SA_RESTART, so a blocking call returns EINTR and its loop looks at the number.
// SIGPIPE is ignored: a reader that went away shows up as EPIPE, which stops the presenting only.
//
// SIGWINCH, SIGTSTP and SIGCONT are noted as flags for the terminal session, which redraws,
// suspends or comes back at its next chance (a key wait, a frame, a listed line). Every handled
// signal also writes a byte to a wake pipe, so that a poll(2) on it returns at once.
#pragma once

namespace dtk {

// Installs the handlers for TERM, HUP, INT, QUIT and WINCH, and ignores SIGPIPE. Call once, early.
void installSignalHandlers();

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

// Stops the process as SIGTSTP's default action would, and returns once it has been continued.
// The caller restores the terminal before and takes its mode back after.
void stopProcess();

// Dies by the signal: its default action, unblocked, raised; exit status 128 + signo should the
// process somehow survive that.
[[noreturn]] void dieBySignal(int signo);

}  // namespace dtk
