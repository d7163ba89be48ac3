// Presenting without a terminal: each frame is the whole screen as 25 lines of UTF-8 glyphs,
// trailing U+0020 blanks removed, each ended by a line feed; every frame after the first begins
// with a form feed. No colour, no escape sequence; a beep writes nothing.
#pragma once

#include <string>
#include <string_view>

#include "console/presenter.h"
#include "console/text_sink.h"

namespace dtk {

std::string plainFrame(const Screen& screen);

class PlainPresenter : public Presenter {
 public:
  explicit PlainPresenter(TextSink& sink) : sink_(sink) {}
  void showFrame(const Screen& screen) override;

 private:
  TextSink& sink_;
  bool first_ = true;
  bool gone_ = false;
};

}  // namespace dtk
