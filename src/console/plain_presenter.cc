#include "console/plain_presenter.h"

#include "console/glyph_table.h"

namespace dtk {

std::string plainFrame(const Screen& screen) {
  std::string frame;
  frame.reserve(kScreenRows * (kScreenColumns + 1));
  for (int row = 1; row <= kScreenRows; ++row) {
    // Only U+0020 is a trailing blank; 0xFF shows as U+00A0 and stays.
    int last = kScreenColumns;
    while (last >= 1 && glyphCodePoint(screen.at(row, last).ch) == U' ') --last;
    for (int column = 1; column <= last; ++column) frame += glyphUtf8(screen.at(row, column).ch);
    frame += '\n';
  }
  return frame;
}

void PlainPresenter::showFrame(const Screen& screen) {
  if (gone_) return;
  std::string bytes = first_ ? std::string() : std::string("\f");
  bytes += plainFrame(screen);
  first_ = false;
  if (!sink_.write(bytes)) gone_ = true;
}

}  // namespace dtk
