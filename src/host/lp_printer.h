// The printer as the system's default print queue: the "lp" command found on PATH, fed through a
// pipe to its standard input. The job starts with the first bytes sent and is submitted when the
// pipe is closed.
//
// lp exiting with a non-zero status, dying by a signal or closing its input before the end:
// Fault. The pipe taking no byte for the take limit (10 seconds) while bytes wait in it: Timeout.
// Once every byte is taken, closing waits for lp to exit up to the longer exit limit (60
// seconds; a queue on another machine can be slow to accept a job); past that, Timeout too.
// After a Timeout lp is ended (TERM, then KILL a second later), so that a job reported as failed
// never prints later. lp's standard error is read through a pipe of its own: its last line is
// what failureDetail() gives ("lp: Error - no default destination available."). A signal from
// outside ends every wait. A queue cannot report an empty paper tray, so OutOfPaper
// never comes. SIGPIPE must be ignored by the process (the lister's main does so): a reader that
// went away is then seen as EPIPE.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/printer.h"

namespace dtk {

struct LpLimits {
  std::chrono::milliseconds take{10000};
  std::chrono::milliseconds exit{60000};
};

// The limits, or the ones that the environment variable DTK_LP_LIMITS_MS gives as "TAKE,EXIT" in
// milliseconds: end-to-end tests use it to keep their waits short. A value that does not read as
// two whole numbers from 1 to kLongestLpLimit (a day) is not used: a deadline that far off
// could not be added to the clock.
inline constexpr std::chrono::milliseconds kLongestLpLimit{24LL * 60 * 60 * 1000};
LpLimits lpLimitsFromEnvironment();

// One limit's text, when it is a whole number of milliseconds within the range.
std::optional<std::chrono::milliseconds> limitFromText(std::string_view text);

class LpPrinter : public Printer {
 public:
  explicit LpPrinter(LpLimits limits = {}) : limits_(limits) {}
  explicit LpPrinter(std::chrono::milliseconds take) : limits_{take, LpLimits{}.exit} {}
  ~LpPrinter() override;
  LpPrinter(const LpPrinter&) = delete;
  LpPrinter& operator=(const LpPrinter&) = delete;

  // Looks for lp on PATH on the first call; later calls give the same answer.
  bool present() override;
  PrinterStatus send(std::string_view bytes) override;
  // Waits while lp takes the bytes still in the pipe (the take limit), closes the pipe and waits
  // for lp to end (the exit limit). After a failed send, answers that failure again.
  PrinterStatus close() override;
  // "no lp command on PATH (Debian: cups-client)" when there is none; else lp's last line of
  // standard error, when it wrote one.
  std::string failureDetail() const override;

 private:
  PrinterStatus start();
  // Ok once the pipe is empty (or its content cannot be known), Timeout when lp took nothing for
  // the take limit; returns early on a pending signal or when lp's end is closed.
  PrinterStatus waitUntilTaken();
  void closePipe();
  // Takes what lp wrote to its standard error so far (to its end once lp has ended), keeping its
  // last line that is not blank.
  void readErrors();
  // Ends lp: TERM, then KILL after a second; reaps it.
  void endChild();

  LpLimits limits_;
  bool lookedUp_ = false;
  std::string lpPath_;
  int pipe_ = -1;
  pid_t child_ = -1;
  int errors_ = -1;         // the read end of lp's standard error
  std::string errorLine_;   // the line being read
  std::string lastError_;   // the last whole line that is not blank
  PrinterStatus failure_ = PrinterStatus::Ok;
};

}  // namespace dtk
