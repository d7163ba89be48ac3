// The printer as the console sees it: a byte stream that can report a fault, a time-out or that it
// is absent.
#pragma once

#include <string>
#include <string_view>

namespace dtk {

enum class PrinterStatus { Ok, Unavailable, Timeout, Fault, OutOfPaper };

class Printer {
 public:
  virtual ~Printer() = default;
  // Whether a printer was found when the run started.
  virtual bool present() = 0;
  // Sends bytes unchanged. What was sent before a failure stays printed.
  virtual PrinterStatus send(std::string_view bytes) = 0;
  // Ends the job (closing the files closes the printer). Ok when nothing was ever sent.
  virtual PrinterStatus close() = 0;
  // After a failure: what failed, in the print system's own words where it gave some ("no
  // default destination"); empty when there is nothing to add to the failure's message.
  virtual std::string failureDetail() const { return {}; }
};

}  // namespace dtk
