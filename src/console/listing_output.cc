#include "console/listing_output.h"

#include <string>

#include "base/run_end.h"

namespace dtk {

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

void ListingOutput::endPage() {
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
