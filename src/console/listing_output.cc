#include "console/listing_output.h"

#include <string>

#include "console/screen_writer.h"
#include "base/run_end.h"

namespace dtk {
namespace {

constexpr std::string_view::size_type kRowWidth = 80;
constexpr std::uint8_t kListingAttribute = 7;

}  // namespace

bool isQuitKey(std::string_view key) { return key == "2"; }

std::string awaitKey(Console& console) {
  console.showFrame();
  std::string key = console.pollKey();
  while (key.empty()) {
    console.waitForKey();
    key = console.pollKey();
  }
  return key;
}

void ListingOutput::emitLine(std::string_view line) {
  // The screen copy first; the printer and the file get the line whole and make their own line
  // ends.
  writeAt(console_.screen(), line, row_, 1, kListingAttribute);
  ++row_;
  if (toPrinter_) console_.printerLine(line);
  if (toFile_) console_.fileLine(line);
  // One more row for each further 80 characters: the rows the whole line fills, also when the
  // screen writer had to cut it at the last cell.
  if (line.size() > kRowWidth) row_ += static_cast<int>((line.size() - 1) / kRowWidth);

  console_.presenter().progress(console_.screen());
  checkSignal();
  if (row_ < kFullRow) return;

  console_.locate(kPromptRow, kPromptColumn);
  console_.printText(kPrompt);
  if (isQuitKey(awaitKey(console_))) endRun(RunEnd::Quit);
  console_.clearScreen();
  row_ = 1;
}

}  // namespace dtk
