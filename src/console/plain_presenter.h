// Presenting without a terminal: each frame is the whole screen as 25 lines of UTF-8 glyphs,
// trailing U+0020 blanks removed, each ended by a line feed; every frame after the first begins
// with a form feed. No colour, no escape sequence; a beep writes nothing. Frames are built in the
// presenter's one buffer, kept from frame to frame, and go out together in one write when 64 KiB
// have gathered or at flush(): before the lister sleeps waiting for a key and when the run ends
// (a signal from outside ends the run with what was held back unwritten).
// A long listing answered by keys that are already there thus costs a write per 30 pages or so,
// not one per page, and the reader gets every frame before the lister waits.
#pragma once

#include <string>

#include "console/glyph_writer.h"
#include "console/presenter.h"
#include "console/text_sink.h"

namespace dtk {

// The 25 lines of a frame, without the form feed.
void writePlainFrame(const Screen& screen, GlyphWriter& out);
std::string plainFrame(const Screen& screen);

class PlainPresenter : public Presenter {
 public:
  explicit PlainPresenter(TextSink& sink) : out_(sink) {}
  void showFrame(const Screen& screen) override;
  void flush() override { out_.flush(); }

 private:
  GlyphWriter out_;
  bool first_ = true;
};

}  // namespace dtk
