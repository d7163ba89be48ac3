// Presenting without a terminal: each frame is the whole screen as 25 lines of UTF-8 glyphs,
// trailing U+0020 blanks removed, each ended by a line feed; every frame after the first begins
// with a form feed. No colour, no escape sequence; a beep writes nothing. A frame is built in the
// presenter's one buffer, kept from frame to frame, and goes out in one write.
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

 private:
  GlyphWriter out_;
  bool first_ = true;
};

}  // namespace dtk
