// The six ways a run ends, and the one mechanism that ends it.
//
// Every part of the lister that has to stop the run (a malformed byte in a line, key "2" at the
// page prompt, a failing disk or printer) calls endRun() or failRun(). Neither returns: they throw
// a RunEnded value that only the driver's top level catches, where the ending's own output and the
// common end (end the console line, close the files) are made. Decoders and the console never see
// the exception; they are written as if the call simply did not come back.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtk {

enum class RunEnd { Finished, Quit, FileError, NotBinary, Usage, Failure };

// The words of a failure report. FileAlreadyOpen is ours: it refuses an output name that would
// replace the program being listed. FileNotFound is ours too: a missing program is reported, not
// created.
enum class FailureMessage {
  BadFileNumber,
  TooManyFiles,
  DiskFull,
  DiskWriteProtect,
  DiskNotReady,
  DiskMediaError,
  DeviceUnavailable,
  DeviceTimeout,
  DeviceFault,
  OutOfPaper,
  IllegalFunctionCall,
  OutOfStringSpace,
  FileAlreadyOpen,
  FileNotFound,
};

std::string_view failureText(FailureMessage message);

// The place of the failing step, shown as "SSSS:OOOO" in the report. Each step that can fail has
// its own fixed place (see failure_places.h).
struct FailurePlace {
  std::uint16_t segment;
  std::uint16_t offset;
  friend bool operator==(const FailurePlace&, const FailurePlace&) = default;
};

// "SSSS:OOOO", upper-case hexadecimal.
std::string placeText(FailurePlace place);

// The value thrown by endRun() and failRun(). message and place mean something only for Failure.
struct RunEnded {
  RunEnd end;
  FailureMessage message = FailureMessage::DiskMediaError;
  FailurePlace place{0, 0};
};

// REQUIRES: end != RunEnd::Failure (use failRun for that).
[[noreturn]] void endRun(RunEnd end);
[[noreturn]] void failRun(FailureMessage message, FailurePlace place);

// A signal from outside (TERM, HUP, INT by kill, QUIT) is not an ending: the run unwinds, the
// terminal is restored and the output file completed, then the process dies by that signal.
// The host's signal handler only stores the number; checkSignal() turns it into this exception at
// the places where the run can safely stop (between lines, while waiting for a key or a printer).
struct SignalRaised {
  int signalNumber;
};

// The number of a signal that arrived and has not been acted on yet; 0 for none. A lock-free
// atomic is safe to store from a signal handler.
extern std::atomic<int> gPendingSignal;
static_assert(std::atomic<int>::is_always_lock_free);

inline void checkSignal() {
  if (gPendingSignal.load() != 0) throw SignalRaised{gPendingSignal.load()};
}

}  // namespace dtk
