/*
 * Puts failure messages and places into words and raises the exception that ends a run. endRun()
 * and failRun() both throw RunEnded, so the destructors between the call and the catch run on the
 * way out.
 */
#include "base/run_end.h"

#include <cstdio>

namespace dtk {

std::atomic<int> gPendingSignal{0};

std::string_view failureText(FailureMessage message) {
  switch (message) {
    case FailureMessage::BadFileNumber: return "Bad file number";
    case FailureMessage::TooManyFiles: return "Too many files";
    case FailureMessage::DiskFull: return "Disk full";
    case FailureMessage::DiskWriteProtect: return "Disk Write Protect";
    case FailureMessage::DiskNotReady: return "Disk not Ready";
    case FailureMessage::DiskMediaError: return "Disk Media Error";
    case FailureMessage::DeviceUnavailable: return "Device Unavailable";
    case FailureMessage::DeviceTimeout: return "Device Timeout";
    case FailureMessage::DeviceFault: return "Device Fault";
    case FailureMessage::OutOfPaper: return "Out of Paper";
    case FailureMessage::IllegalFunctionCall: return "Illegal function call";
    case FailureMessage::OutOfStringSpace: return "Out of string space";
    case FailureMessage::FileAlreadyOpen: return "File already open";
    case FailureMessage::FileNotFound: return "File not found";
  }
  // Reached only by a value that is none of the enumerators, since each of them returns above.
  return "Disk Media Error";
}

std::string placeText(FailurePlace place) {
  // Nine characters and the terminating zero: a 16-bit half never needs more than four digits, as
  // in 0E2F:0112.
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(place.segment),
                static_cast<unsigned>(place.offset));
  return text;
}

void endRun(RunEnd end) { throw RunEnded{end}; }

void failRun(FailureMessage message, FailurePlace place) {
  throw RunEnded{RunEnd::Failure, message, place};
}

}  // namespace dtk
