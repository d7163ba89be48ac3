#include "console/listing_output.h"

#include <string>

#include "base/run_end.h"

namespace dtk {
namespace {

constexpr std::string_view::size_type kRowWidth = 80;
constexpr std::uint8_t kListingAttribute = 7;

}  // namespace

bool isQuitKey(std::string_view key) {
  return key == "2" || key == "q" || key == "Q" || key == "\x1b";
}

std::string awaitKey(Console& console, std::string key) {
  // Every prompt is shown, also when a key typed earlier answers it at once: without a terminal
  // that frame is the page.
  console.showFrame();
  while (key.empty()) {
    console.waitForKey();
    key = console.pollKey();
  }
  return key;
}

void ListingOutput::emitLine(std::string_view line) {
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
  if (row_ < kFullRow) return;

  // A key typed while the page was listed answers the prompt at once. With none waiting the
  // lister is about to sleep: first the file gets the records gathered since it last did, in one
  // write, and a failure is reported here, in place of the prompt.
  std::string key = console_.pollKey();
  if (key.empty()) console_.flushOutput();
  console_.locate(kPromptRow, kPromptColumn);
  console_.printText(kPrompt);
  if (isQuitKey(awaitKey(console_, std::move(key)))) endRun(RunEnd::Quit);
  console_.clearScreen();
  row_ = 1;
}

}  // namespace dtk
