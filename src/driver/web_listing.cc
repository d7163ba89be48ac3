/*
 * Runs one program through text mode, DOS text and screen mode in turn, over a file system in
 * memory, each pass with output sinks of its own. The passes share one CommandLine, so the flags
 * set for one must be put right before the next. Identification takes a separate, shorter path
 * with its own CommandLine.
 */
#include "driver/web_listing.h"

#include <utility>

#include "console/glyph_table.h"
#include "driver/command_line.h"
#include "driver/identify_mode.h"
#include "driver/run.h"
#include "driver/text_mode.h"
#include "web/dos_code_pages.h"
#include "web/memory_file_system.h"
#include "web/recorded_screen.h"

namespace dtk {

WebListing listForWeb(WebRequest request) {
  // Null means the code page is not in the table; the glyphs and line.codePage then both fall back
  // to 437, so they stay in step.
  const std::array<char32_t, 128>* high = dosCodePageHigh(request.codePage);
  useGlyphTable(high != nullptr ? glyphTableOf(*high) : codePage437());

  MemoryFileSystem files;
  files.addFile(request.name, std::move(request.bytes));
  CommandLine line;
  line.programs = {request.name};
  line.unprotect = request.unprotect;
  line.codePage = high != nullptr ? request.codePage : 437;

  WebListing listing;
  line.text = true;
  {
    StringSink out;
    StringSink errors;
    TextHost host{files, out, errors};
    listing.textStatus = runTextMode(line, host);
    listing.text = out.take();
    listing.textErrors = errors.take();
  }
  {
    StringSink out;
    StringSink errors;
    TextHost host{files, out, errors};
    line.dos = true;
    // Only the text of this pass is kept; its status and messages are dropped.
    runTextMode(line, host);
    listing.dosText = out.take();
    // Cleared because the screen pass reuses the same line.
    line.dos = false;
  }
  {
    FrameRecorder frames(request.maxFrames);
    ListingOnKeyboard keys;
    NoPrinter printer;
    StringSink errors;
    RunHost host{frames, keys, printer, files, &errors};
    line.text = false;
    Screen screen;
    listing.screenStatus = runScreenMode(line, screen, host);
    listing.framesCut = frames.cut();
    listing.frames = frames.takeFrames();
    listing.screenErrors = errors.take();
  }
  return listing;
}

std::string identifyForWeb(const std::string& name, std::vector<std::uint8_t> bytes) {
  MemoryFileSystem files;
  files.addFile(name, std::move(bytes));
  CommandLine line;
  line.identify = true;
  line.programs = {name};
  StringSink out;
  StringSink errors;
  IdentifyHost host{files, out, errors};
  runIdentify(line, host);
  // The error text is used only when standard output stayed empty.
  std::string text = out.text().empty() ? errors.take() : out.take();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace dtk
