// Two random screens drawn on a terminal of random size, from 1x1 to 132x60, with colour on or
// off: first the whole of screen A on a terminal whose content is unknown, then the difference
// from A to B (with the hidden-text notice when the input asks), then B again (which must draw
// nothing, or only take the notice away). Each frame is applied to a small terminal
// of this file's own that knows only what the renderer may send, and a frame that sends anything
// else traps:
// - every ESC starts one of the renderer's own sequences: cursor moves inside the window, SGR of
//   the PC colours (none at all with colour off), erase, erase in line, auto-wrap and cursor
//   visibility; no other C0 or C1 control appears (a beep is written apart from frames, so not
//   even BEL), and every glyph is valid UTF-8;
// - glyphs are drawn only with auto-wrap off and never past the window's right edge;
// - after a frame the terminal shows exactly the cells the window shows of the model (rows 1..R-1
//   and row 25 on the last row when R < 25; columns past 80 or the window cut), in the model's
//   colours; outside the model's 80x25 a full draw leaves blanks in its clearing colours, and a
//   difference leaves them so;
// - a frame ends with auto-wrap on, the cursor shown at the model's cursor (on the last upper row
//   when the cursor's row is hidden), and the attributes reset.
//
// Input layout (missing bytes read as 0):
//   rows (1 + b % 60), columns (1 + b % 132), flags (bit 0: colour, bit 1: the difference carries
//   the hidden-text notice, and the frame after it takes it away), the terminal's pen before
//   the first frame, A's cursor row and column, B's cursor row and column;
//   a count of runs for A, then each run as count (bit 7: the code rises along the run), code,
//   attribute, filling A's cells in order (the rest stay blanks);
//   the rest: B as changes to A, each as skip, count (bit 7 as above), code, attribute.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/glyph_table.h"
#include "console/screen.h"
#include "console/terminal_renderer.h"

// The checking code stays out of the coverage that steers the fuzzer: it is most of the work per
// input, and only the renderer's paths should make an input interesting.
#define DTK_UNWATCHED __attribute__((no_sanitize("coverage")))

namespace {

using dtk::kScreenColumns;
using dtk::kScreenRows;
using dtk::Screen;
using dtk::TermSize;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  bool atEnd() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// What a terminal cell shows: a glyph in colours. Colours are SGR codes, -1 the terminal's
// default.
struct Pen {
  int foreground = -1;
  int background = -1;
  bool blink = false;
};

DTK_UNWATCHED bool operator==(const Pen& a, const Pen& b) {
  return a.foreground == b.foreground && a.background == b.background && a.blink == b.blink;
}

struct TermCell {
  char32_t glyph = U'?';
  Pen pen;
};

// The PC's colour numbers 0..7 in ANSI's order: black, blue, green, cyan, red, magenta, brown,
// light grey are ANSI 0, 4, 2, 6, 1, 5, 3, 7.
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

DTK_UNWATCHED Pen penOf(std::uint8_t attribute) {
  const int foreground = attribute & 15;
  return {(foreground >= 8 ? 90 : 30) + kAnsi[foreground & 7], 40 + kAnsi[(attribute >> 4) & 7],
          (attribute & 0x80) != 0};
}

// A terminal that understands exactly the renderer's sequences.
class Terminal {
 public:
  // The cells are kept from one input to the next: allocating them anew is much of the time.
  Terminal(TermSize size, bool color) : size_(size), color_(color), cells_(storage()) {
    cells_.resize(static_cast<std::size_t>(size.rows * size.columns));
  }

  DTK_UNWATCHED TermCell& at(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * size_.columns + (column - 1))];
  }

  Pen pen;
  bool autoWrap = true;
  bool cursorShown = true;
  int cursorRow = 1;
  int cursorColumn = 1;
  int glyphsDrawn = 0;

  DTK_UNWATCHED void apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = sequence(bytes, i);
      } else {
        check(b >= 0x20 && b != 0x7F);  // no C0 control but ESC, no DEL
        i = glyph(bytes, i);
      }
    }
  }

 private:
  DTK_UNWATCHED std::size_t sequence(std::string_view bytes, std::size_t i) {
    check(i + 1 < bytes.size() && bytes[i + 1] == '[');
    std::size_t j = i + 2;
    std::string params;
    while (j < bytes.size() && bytes[j] >= 0x30 && bytes[j] <= 0x3F) params += bytes[j++];
    check(j < bytes.size());
    const char final = bytes[j];
    if (final == 'h' || final == 'l') {
      check(params == "?25" || params == "?7");
      (params == "?7" ? autoWrap : cursorShown) = final == 'h';
    } else if (final == 'H') {
      const std::vector<int> numbers = numbersOf(params);
      check(numbers.size() <= 2);
      const int row = numbers.empty() ? 1 : numbers[0];
      const int column = numbers.size() < 2 ? 1 : numbers[1];
      check(row >= 1 && row <= size_.rows && column >= 1 && column <= size_.columns);
      cursorRow = row;
      cursorColumn = column;
      atEdge_ = false;
    } else if (final == 'J') {
      check(params == "2");
      for (int row = 1; row <= size_.rows; ++row) erase(row, 1, size_.columns);
    } else if (final == 'K') {
      check(params.empty() || params == "0" || params == "1" || params == "2");
      const int from = params == "1" || params == "2" ? 1 : cursorColumn;
      const int to = params == "1" ? cursorColumn : size_.columns;
      erase(cursorRow, from, to);
    } else if (final == 'm') {
      check(color_);
      for (const int code : numbersOf(params)) {
        if (code == 0) {
          pen = Pen{};
        } else if (code == 5) {
          pen.blink = true;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
          pen.foreground = code;
        } else if (code >= 40 && code <= 47) {
          pen.background = code;
        } else {
          check(false);
        }
      }
    } else {
      check(false);
    }
    return j + 1;
  }

  // Decimal numbers separated by ";"; an empty one is 0. Nothing else may appear.
  DTK_UNWATCHED static std::vector<int> numbersOf(const std::string& params) {
    std::vector<int> numbers;
    if (params.empty()) return numbers;
    int value = 0;
    for (const char c : params) {
      if (c == ';') {
        numbers.push_back(value);
        value = 0;
      } else {
        check(c >= '0' && c <= '9' && value < 10000);
        value = value * 10 + (c - '0');
      }
    }
    numbers.push_back(value);
    return numbers;
  }

  DTK_UNWATCHED void erase(int row, int from, int to) {
    for (int column = from; column <= to; ++column) {
      at(row, column) = TermCell{U' ', Pen{pen.foreground, pen.background, false}};
    }
  }

  // One UTF-8 character, in its shortest form, no surrogate and no C1 control; drawn at the
  // cursor.
  DTK_UNWATCHED std::size_t glyph(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    char32_t codePoint = lead;
    if (lead >= 0x80) {
      check(lead >= 0xC2 && lead <= 0xF4);
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      codePoint = lead & (length == 4 ? 0x07 : length == 3 ? 0x0F : 0x1F);
      check(i + length <= bytes.size());
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        check((next & 0xC0) == 0x80);
        codePoint = (codePoint << 6) | (next & 0x3F);
      }
      const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      check(codePoint >= least && codePoint <= 0x10FFFF);
      check(codePoint < 0xD800 || codePoint > 0xDFFF);
      check(codePoint >= 0xA0);  // C1 controls are U+0080..U+009F
    }
    check(!autoWrap);
    check(!atEdge_);
    at(cursorRow, cursorColumn) = TermCell{codePoint, pen};
    ++glyphsDrawn;
    if (cursorColumn == size_.columns) {
      atEdge_ = true;
    } else {
      ++cursorColumn;
    }
    return i + length;
  }

  TermSize size_;
  bool color_;
  static std::vector<TermCell>& storage() {
    static std::vector<TermCell> cells;
    return cells;
  }

  bool atEdge_ = false;  // a glyph was drawn in the last column: the next would pass the edge
  std::vector<TermCell>& cells_;
};

// The model row a terminal row shows, 0 for none: rows 1..25 on a tall enough window; on one of
// R < 25 rows, rows 1..R-1 and then row 25 on the last row.
DTK_UNWATCHED int modelRowShown(int terminalRow, TermSize size) {
  if (size.rows >= kScreenRows) return terminalRow <= kScreenRows ? terminalRow : 0;
  return terminalRow == size.rows ? kScreenRows : terminalRow;
}

// Whether the terminal cell shows what the model cell holds.
DTK_UNWATCHED bool shows(const TermCell& cell, const dtk::Cell& model, bool color) {
  static const std::array<char32_t, 256> glyphs = [] {
    std::array<char32_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
      table[static_cast<std::size_t>(code)] = dtk::glyphCodePoint(static_cast<std::uint8_t>(code));
    }
    return table;
  }();
  if (cell.glyph != glyphs[model.ch]) return false;
  if (!color) return true;
  const Pen want = penOf(model.attr);
  if (cell.pen.background != want.background) return false;
  // A blank shows only its background.
  return cell.glyph == U' ' || cell.pen == want;
}

// Checks the window against the model; cells outside the model's 80x25 must satisfy `outside`.
// A notice stands over the right end of the last row, cut to the window's width, black on light
// grey.
template <typename Outside>
DTK_UNWATCHED void checkWindow(Terminal& terminal, const Screen& now, TermSize size, bool color,
                 Outside outside, std::string_view notice = {}) {
  const std::string_view shownNotice = notice.substr(0, static_cast<std::size_t>(size.columns));
  const int noticeStart = size.columns - static_cast<int>(shownNotice.size()) + 1;
  for (int row = 1; row <= size.rows; ++row) {
    const int modelRow = modelRowShown(row, size);
    for (int column = 1; column <= size.columns; ++column) {
      const TermCell& cell = terminal.at(row, column);
      if (row == size.rows && column >= noticeStart) {
        const char ch = shownNotice[static_cast<std::size_t>(column - noticeStart)];
        check(shows(cell, dtk::Cell{static_cast<std::uint8_t>(ch), 0x70}, color));
      } else if (modelRow == 0 || column > kScreenColumns) {
        check(outside(cell));
      } else {
        check(shows(cell, now.cells[static_cast<std::size_t>((modelRow - 1) * kScreenColumns + column - 1)], color));
      }
    }
  }
  // The cursor at the model's cursor, its column cut to the window; on a hidden row it stands on
  // the last of the upper rows.
  int cursorRow = 0;
  for (int row = 1; row <= size.rows; ++row) {
    if (modelRowShown(row, size) == now.cursorRow) cursorRow = row;
  }
  if (cursorRow == 0) cursorRow = std::max(size.rows - 1, 1);
  check(terminal.cursorRow == cursorRow);
  check(terminal.cursorColumn == std::min({now.cursorColumn, size.columns, kScreenColumns}));
  check(terminal.autoWrap && terminal.cursorShown);
  if (color) check(terminal.pen == Pen{});
}

void fillRun(Screen& screen, std::size_t& cell, Input& in) {
  const std::uint8_t count = in.byte();
  std::uint8_t code = in.byte();
  const std::uint8_t attribute = in.byte();
  for (int k = 0; k < (count & 0x7F) && cell < screen.cells.size(); ++k) {
    screen.cells[cell++] = dtk::Cell{code, attribute};
    if (count & 0x80) ++code;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const TermSize window{1 + in.byte() % 60, 1 + in.byte() % 132};
  const std::uint8_t flags = in.byte();
  const bool color = (flags & 1) != 0;
  const bool withNotice = (flags & 2) != 0;  // the difference is shown while a prompt waits
  const std::uint8_t pen = in.byte();
  Screen a;
  Screen b;
  a.cursorRow = 1 + in.byte() % kScreenRows;
  a.cursorColumn = 1 + in.byte() % kScreenColumns;
  const int bRow = 1 + in.byte() % kScreenRows;
  const int bColumn = 1 + in.byte() % kScreenColumns;
  std::size_t cell = 0;
  for (int runs = in.byte(); runs > 0; --runs) fillRun(a, cell, in);
  b = a;
  b.cursorRow = bRow;
  b.cursorColumn = bColumn;
  cell = 0;
  while (!in.atEnd() && cell < b.cells.size()) {
    cell += in.byte();
    fillRun(b, cell, in);
  }

  // A terminal showing something unknown, drawn with a pen the renderer did not choose.
  Terminal terminal(window, color);
  for (int row = 1; row <= window.rows; ++row) {
    for (int column = 1; column <= window.columns; ++column) {
      terminal.at(row, column) = TermCell{U'#', Pen{31, 41, true}};
    }
  }
  terminal.pen = color ? penOf(pen) : Pen{};

  // Outside the model's 80x25 the full draw leaves blanks in the colours it cleared with, and a
  // difference leaves them so (an erase to the end of a row may pass over them, in those colours).
  auto clearedBlank = [&](const TermCell& c) DTK_UNWATCHED {
    return c.glyph == U' ' && (!color || c.pen.background == penOf(0x07).background);
  };
  terminal.apply(dtk::renderFrame(nullptr, a, window, color));
  checkWindow(terminal, a, window, color, clearedBlank);

  const std::string notice = withNotice ? dtk::hiddenNotice(b, window) : std::string();
  terminal.apply(dtk::renderFrame(&a, b, window, color, {{}, notice}));
  checkWindow(terminal, b, window, color, clearedBlank, notice);
  if (!notice.empty()) {
    // The next frame without it gives the model back.
    terminal.apply(dtk::renderFrame(&b, b, window, color, {notice, {}}));
    checkWindow(terminal, b, window, color, clearedBlank);
    return 0;
  }

  // Nothing changed: nothing is drawn, and the cursor stays.
  const int drawn = terminal.glyphsDrawn;
  const int row = terminal.cursorRow;
  const int column = terminal.cursorColumn;
  terminal.apply(dtk::renderFrame(&b, b, window, color));
  check(terminal.glyphsDrawn == drawn && terminal.cursorRow == row &&
        terminal.cursorColumn == column);
  return 0;
}
