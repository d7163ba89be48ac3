#include "driver/web_listing.h"

#include <utility>

#include "driver/command_line.h"
#include "driver/run.h"
#include "driver/text_mode.h"
#include "web/memory_file_system.h"
#include "web/recorded_screen.h"

namespace dtk {

WebListing listForWeb(WebRequest request) {
  MemoryFileSystem files;
  files.addFile(request.name, std::move(request.bytes));
  CommandLine line;
  line.programs = {request.name};
  line.unprotect = request.unprotect;

  WebListing listing;
  {
    StringSink out;
    StringSink errors;
    TextHost host{files, out, errors};
    line.text = true;
    listing.textStatus = runTextMode(line, host);
    listing.text = out.take();
    listing.textErrors = errors.take();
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

}  // namespace dtk
