// The listing output: every listed line goes into the screen's cells at the listing row, then to
// the printer and the output file as asked. When the row reaches 23 the pager shows
// "1-CONTINUE  2-QUIT" at row 25, column 29 and waits for a key: a quit key ends the run with
// Quit, any other key clears the screen and the listing goes on at row 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_end.h"
#include "console/console.h"

namespace dtk {

// Whether a key answering a prompt quits: "2" as on the PC, and "q", "Q" and a lone Escape as
// users of today's pagers expect. Every other key (Enter, a function key, ...) lists on.
bool isQuitKey(std::string_view key);

// Shows the frame and, unless key (polled before) already answers the prompt, waits for the
// next key.
std::string awaitKey(Console& console, std::string key);

class ListingOutput {
 public:
  static constexpr int kFirstRow = 6;
  static constexpr int kFullRow = 23;
  static constexpr int kPromptRow = 25;
  static constexpr int kPromptColumn = 29;
  static constexpr std::string_view kPrompt = "1-CONTINUE  2-QUIT";

  ListingOutput(Console& console, bool toPrinter, bool toFile)
      : console_(console), toPrinter_(toPrinter), toFile_(toFile) {}

  void emitLine(std::string_view line) {
    // The screen copy first; the printer and the file get the line whole and make their own line
    // ends.
    console_.writeListed(line, row_, kListingAttribute);
    ++row_;
    if (toPrinter_) console_.printerLine(line);
    if (toFile_) console_.fileLine(line);
    // One more row for each further 80 characters: the rows the whole line fills, also when the
    // screen writer had to cut it at the last cell.
    if (line.size() > kRowWidth) row_ += static_cast<int>((line.size() - 1) / kRowWidth);

    console_.progress();
    checkSignal();
    if (row_ >= kFullRow) endPage();
  }
  // The row on which the next line begins.
  int row() const { return row_; }

 private:
  static constexpr std::string_view::size_type kRowWidth = 80;
  static constexpr std::uint8_t kListingAttribute = 7;

  // The page is full: the prompt, and on a key that does not quit the next page.
  void endPage();

  Console& console_;
  bool toPrinter_;
  bool toFile_;
  int row_ = kFirstRow;
};

}  // namespace dtk
