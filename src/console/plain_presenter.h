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
#include "console/held_rows.h"
#include "console/presenter.h"
#include "console/text_sink.h"

namespace dtk {

// The 25 lines of a frame, without the form feed; a row held (see HeldRows) is made from its
// text, the others from the cells.
void writePlainFrame(const Screen& screen, GlyphWriter& out, const HeldRows* held = nullptr);
std::string plainFrame(const Screen& screen, const HeldRows* held = nullptr);

// On a terminal that takes no escape sequence (TERM=dumb), the frames go to the terminal: there
// a form feed or a line end after row 25 would scroll row 1 away, so the last row of a frame has
// no line end after it and the next frame starts with one instead; endLine() gives the shell's
// prompt a fresh line at the end.
class PlainPresenter : public Presenter {
 public:
  enum class Form { Pages, Terminal };
  explicit PlainPresenter(TextSink& sink, Form form = Form::Pages) : out_(sink), form_(form) {}
  void showFrame(const Screen& screen) override;
  bool takesHeldRows() const override { return true; }
  void showHeldFrame(const Screen& screen, const HeldRows& held) override;
  void flush() override { out_.flush(); }
  bool showsFrameAfterQuit() const override { return false; }
  // Ends the last frame's row (Form::Terminal), so that what follows starts on a line of its own.
  void endLine();

 private:
  void show(const Screen& screen, const HeldRows* held);

  GlyphWriter out_;
  Form form_;
  bool first_ = true;
};

}  // namespace dtk
