#include "driver/web_listing.h"

#include <memory>
#include <utility>

#include "console/glyph_table.h"
#include "decode/identify.h"
#include "decode/keyword_tables.h"
#include "decode/line_decoder.h"
#include "driver/command_line.h"
#include "driver/program_file.h"
#include "driver/run.h"
#include "driver/text_mode.h"
#include "web/dos_code_pages.h"
#include "web/memory_file_system.h"
#include "web/recorded_screen.h"

namespace dtk {
namespace {

std::string identification(const std::string& name, MemoryFileSystem& files) {
  std::unique_ptr<InputFile> file;
  files.openProgram(name, file);  // in memory: it is there
  ProgramSource source(std::move(file));
  const LineTexts texts(loadKeywordTables());
  return name + ": " + describe(identify(source, texts));
}

}  // namespace

WebListing listForWeb(WebRequest request) {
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
    runTextMode(line, host);
    listing.dosText = out.take();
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
  return identification(name, files);
}

}  // namespace dtk
