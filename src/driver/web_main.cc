// The web page's module: the functions its script calls, in C linkage so that the script finds
// them by name. The page hands over a file's name and bytes in the module's memory, lists it once
// (dtkList), then reads the text, the messages and the frames from the buffers these return. Each
// result stays valid until the next dtkList.
//
// A frame is 4000 bytes: the 25 rows of 80 cells, each cell its character code then its
// attribute (colours in bits 0..3 and 4..6, blink in bit 7).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/glyph_table.h"
#include "console/screen.h"
#include "driver/web_listing.h"

namespace {

dtk::WebListing gListing;

}  // namespace

extern "C" {

// Room for an input of size bytes (the name or the file), freed with dtkFree.
std::uint8_t* dtkAlloc(std::size_t size) { return new std::uint8_t[size == 0 ? 1 : size]; }
void dtkFree(std::uint8_t* buffer) { delete[] buffer; }

// Lists the file in a DOS code page (437, 737, ...); flags bit 0: unprotect. Returns the text
// mode's exit status. The glyphs (dtkGlyph) are that code page's from then on.
int dtkList(const char* name, std::size_t nameSize, const std::uint8_t* bytes, std::size_t size,
            int flags, int codePage) {
  dtk::WebRequest request;
  request.name.assign(name, nameSize);
  request.bytes.assign(bytes, bytes + size);
  request.unprotect = (flags & 1) != 0;
  request.codePage = codePage;
  gListing = dtk::listForWeb(std::move(request));
  return gListing.textStatus;
}

// The identification alone, "NAME: description", without listing; valid until the next call.
const char* dtkIdentify(const char* name, std::size_t nameSize, const std::uint8_t* bytes,
                        std::size_t size) {
  static std::string line;
  line = dtk::identifyForWeb(std::string(name, nameSize),
                             std::vector<std::uint8_t>(bytes, bytes + size));
  return line.c_str();
}
const char* dtkText() { return gListing.text.data(); }
std::size_t dtkTextSize() { return gListing.text.size(); }
const char* dtkDosText() { return gListing.dosText.data(); }
std::size_t dtkDosTextSize() { return gListing.dosText.size(); }
const char* dtkTextErrors() { return gListing.textErrors.c_str(); }
const char* dtkScreenErrors() { return gListing.screenErrors.c_str(); }
int dtkScreenStatus() { return gListing.screenStatus; }
int dtkFrameCount() { return static_cast<int>(gListing.frames.size()); }
// Whether the listing showed more frames than were kept.
int dtkFramesCut() { return gListing.framesCut ? 1 : 0; }

// The cells of frame index, or nullptr past the last one.
const std::uint8_t* dtkFrame(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= gListing.frames.size()) return nullptr;
  static_assert(sizeof(dtk::Cell) == 2 && offsetof(dtk::Cell, ch) == 0);
  const dtk::Screen& screen = gListing.frames[static_cast<std::size_t>(index)];
  return reinterpret_cast<const std::uint8_t*>(screen.cells.data());
}

// The glyph of a character code, NUL-terminated UTF-8.
const char* dtkGlyph(int code) {
  static std::string glyph;
  glyph = dtk::glyphUtf8(static_cast<std::uint8_t>(code));
  return glyph.c_str();
}

}  // extern "C"
