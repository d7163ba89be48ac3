// The printer as the system's default print queue: the "lp" command found on PATH, fed through a
// pipe to its standard input. The job starts with the first bytes sent and is submitted when the
// pipe is closed.
//
// lp exiting with a non-zero status, dying by a signal or closing its input before the end:
// Fault. The pipe not taking a byte within the time limit (10 seconds): Timeout. A queue cannot
// report an empty paper tray, so OutOfPaper never comes. SIGPIPE must be ignored by the process
// (the lister's main does so): a reader that went away is then seen as EPIPE.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "console/printer.h"

namespace dtk {

class LpPrinter : public Printer {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

  explicit LpPrinter(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}
  ~LpPrinter() override;
  LpPrinter(const LpPrinter&) = delete;
  LpPrinter& operator=(const LpPrinter&) = delete;

  // Looks for lp on PATH on the first call; later calls give the same answer.
  bool present() override;
  PrinterStatus send(std::string_view bytes) override;
  // Closes the pipe and waits (up to the time limit) for lp to end. After a failed send, answers
  // that failure again.
  PrinterStatus close() override;

 private:
  PrinterStatus start();
  void closePipe();

  std::chrono::milliseconds timeout_;
  bool lookedUp_ = false;
  std::string lpPath_;
  int pipe_ = -1;
  pid_t child_ = -1;
  PrinterStatus failure_ = PrinterStatus::Ok;
};

}  // namespace dtk
