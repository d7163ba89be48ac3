#include "console/terminal_renderer.h"

#include <algorithm>
#include <string_view>

#include "console/glyph_table.h"

namespace dtk {
namespace {

// The ANSI colour number of each PC colour number 0..7.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view kFrameStart = "\x1b[?25l\x1b[?7l";
constexpr std::string_view kFrameEnd = "\x1b[?7h\x1b[?25h";
constexpr std::string_view kClear = "\x1b[H\x1b[2J";
constexpr std::string_view kSgrReset = "\x1b[0m";
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr std::string_view kClearBelow = "\x1b[J";
constexpr std::uint8_t kNoticeAttribute = 0x70;  // black on light grey
constexpr Cell kBlankCell{' ', 7};

TermSize clamped(TermSize size) { return {std::max(size.rows, 1), std::max(size.columns, 1)}; }

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// Draws cells, keeping track of the attribute the terminal is set to (-1: not known).
class CellWriter {
 public:
  CellWriter(std::string& out, bool color) : out_(out), color_(color) {}
  // The same state, writing into another text: for trying two ways of drawing a row.
  CellWriter(const CellWriter& state, std::string& out)
      : out_(out), color_(state.color_), current_(state.current_) {}
  // Takes the state that another writer left the terminal in.
  void takeState(const CellWriter& other) { current_ = other.current_; }

  void cell(const Cell& cell) {
    if (color_ && cell.attr != current_) set(cell.attr);
    out_ += glyphUtf8(cell.ch);
  }

  // Erases from the cursor to the end of the terminal's row, in the colours of attribute.
  void eraseToEnd(std::uint8_t attribute) {
    if (color_ && attribute != current_) set(attribute);
    out_ += kEraseToEnd;
  }

  bool color() const { return color_; }

  void set(std::uint8_t attribute) {
    out_ += "\x1b[";
    out_ += sgrParameters(attribute);
    out_ += 'm';
    current_ = attribute;
  }

  // Leaves the terminal's attributes at their defaults, so that whatever the terminal does
  // between frames (clearing on a resize, the shell's output after a suspend) uses them.
  void finish() {
    if (color_ && current_ >= 0) out_ += kSgrReset;
    current_ = -1;
  }

 private:
  std::string& out_;
  bool color_;
  int current_ = -1;
};

// The model row shown on each terminal row, in order.
int modelRowOf(int terminalRow, TermSize size) {
  if (size.rows >= kScreenRows) return terminalRow <= kScreenRows ? terminalRow : 0;
  return terminalRow == size.rows ? kScreenRows : terminalRow;
}

int visibleRows(TermSize size) { return std::min(size.rows, kScreenRows); }
int visibleColumns(TermSize size) { return std::min(size.columns, kScreenColumns); }

// Draws the changed cells of one row. Two runs separated by a short stretch of unchanged cells
// become one run when redrawing the stretch costs no more bytes than the cursor move it saves
// (and needs no colour change). Returns the column after the last cell drawn (0: none drawn).
int drawChangedRow(const Screen& last, const Screen& now, int terminalRow, int modelRow,
                   int columns, CellWriter& writer, std::string& out) {
  int after = 0;
  auto changed = [&](int column) {
    return !(last.at(modelRow, column) == now.at(modelRow, column));
  };
  int column = 1;
  while (column <= columns) {
    if (!changed(column)) {
      ++column;
      continue;
    }
    int first = column;
    int end = column;  // last cell of the run, inclusive
    for (;;) {
      int next = end + 1;
      while (next <= columns && changed(next)) end = next++;
      if (next > columns) break;
      int gapEnd = next;
      while (gapEnd <= columns && !changed(gapEnd)) ++gapEnd;
      if (gapEnd > columns) break;
      std::size_t gapCost = 0;
      bool sameAttribute = true;
      std::uint8_t runAttribute = now.at(modelRow, end).attr;
      for (int c = next; c < gapEnd; ++c) {
        gapCost += glyphUtf8(now.at(modelRow, c).ch).size();
        if (now.at(modelRow, c).attr != runAttribute) sameAttribute = false;
      }
      if (!sameAttribute || gapCost > cursorMove(terminalRow, gapEnd).size()) break;
      end = gapEnd;
    }
    out += cursorMove(terminalRow, first);
    for (int c = first; c <= end; ++c) writer.cell(now.at(modelRow, c));
    column = end + 1;
    after = column;
  }
  return after;
}

bool showsAsBlank(std::uint8_t code) { return glyphCodePoint(code) == U' '; }

// Draws the changed cells of one row, as drawChangedRow does, or, where that is shorter, erases
// the changed end of the row with one EL in the colours of its cells: a row left by a longer one
// then costs a cursor move and three bytes instead of blanks. The end that may be erased is the
// stretch of blank cells of one attribute (with colour; any blanks without) at the row's end.
// An EL erases to the terminal's right edge: in a terminal wider than the model, only blanks in
// the colours that the terminal was cleared with are erased so, which leaves the columns past the
// model as they were.
void drawRowErasingItsEnd(const Screen& last, const Screen& now, int terminalRow, int modelRow,
                          int columns, bool widerThanModel, CellWriter& writer,
                          std::string& out) {
  const Cell& end = now.at(modelRow, columns);
  static const Cell blank{};
  int blanksFrom = columns + 1;
  if (showsAsBlank(end.ch) &&
      !(writer.color() && widerThanModel && end.attr != blank.attr)) {
    blanksFrom = columns;
    while (blanksFrom > 1) {
      const Cell& before = now.at(modelRow, blanksFrom - 1);
      if (!showsAsBlank(before.ch) || (writer.color() && before.attr != end.attr)) break;
      --blanksFrom;
    }
  }
  int erasedFrom = blanksFrom;
  while (erasedFrom <= columns && last.at(modelRow, erasedFrom) == now.at(modelRow, erasedFrom)) {
    ++erasedFrom;
  }
  if (erasedFrom > columns) {
    drawChangedRow(last, now, terminalRow, modelRow, columns, writer, out);
    return;
  }
  std::string drawn;
  CellWriter drawing(writer, drawn);
  drawChangedRow(last, now, terminalRow, modelRow, columns, drawing, drawn);
  std::string erased;
  CellWriter erasing(writer, erased);
  // The cells before erasedFrom that changed all lie before the blanks.
  if (drawChangedRow(last, now, terminalRow, modelRow, erasedFrom - 1, erasing, erased) !=
      erasedFrom) {
    erased += cursorMove(terminalRow, erasedFrom);
  }
  erasing.eraseToEnd(end.attr);
  const bool erase = erased.size() < drawn.size();
  out += erase ? erased : drawn;
  writer.takeState(erase ? erasing : drawing);
}

bool holdsText(const Cell& cell) { return cell.ch != 0x00 && cell.ch != ' '; }

// "row 24" or "rows 20-24".
std::string span(std::string_view one, std::string_view many, int first, int last) {
  std::string text(first == last ? one : many);
  text += ' ';
  appendNumber(text, first);
  if (first != last) {
    text += '-';
    appendNumber(text, last);
  }
  return text;
}

// The columns of the terminal's last row free for a notice: right of the text of the model row
// shown there, one blank left between.
int freeEndOfLastRow(const Screen& screen, TermSize size) {
  int modelRow = modelRowOf(size.rows, size);
  int lastText = 0;
  for (int column = 1; modelRow != 0 && column <= visibleColumns(size); ++column) {
    if (holdsText(screen.at(modelRow, column))) lastText = column;
  }
  return lastText == 0 ? size.columns : size.columns - lastText - 1;
}

std::string_view fitted(std::string_view notice, TermSize size) {
  return notice.substr(0, static_cast<std::size_t>(size.columns));
}

// Draws the notice over the last row, and gives the model back where the last frame's notice
// stood and this one does not. full: the terminal was cleared by this frame.
void drawNotice(const Screen& last, const Screen& now, TermSize size, FrameNotice notice, bool full,
                CellWriter& writer, std::string& out) {
  std::string_view before = full ? std::string_view{} : fitted(notice.last, size);
  std::string_view after = fitted(notice.now, size);
  int row = size.rows;
  int modelRow = modelRowOf(row, size);
  auto underneath = [&](int column) {
    return modelRow != 0 && column <= kScreenColumns ? now.at(modelRow, column) : kBlankCell;
  };
  int beforeStart = size.columns - static_cast<int>(before.size()) + 1;
  int afterStart = size.columns - static_cast<int>(after.size()) + 1;
  if (beforeStart < afterStart) {
    out += cursorMove(row, beforeStart);
    for (int column = beforeStart; column < afterStart; ++column) writer.cell(underneath(column));
  }
  if (after.empty()) return;
  // Redrawn when it is new, or when the row under it changed: its cells were drawn, or its end
  // erased up to the terminal's right edge.
  bool redraw = full || before != after;
  for (int column = 1; !redraw && modelRow != 0 && column <= visibleColumns(size); ++column) {
    redraw = !(last.at(modelRow, column) == now.at(modelRow, column));
  }
  if (!redraw) return;
  out += cursorMove(row, afterStart);
  for (char ch : after) writer.cell(Cell{static_cast<std::uint8_t>(ch), kNoticeAttribute});
}

}  // namespace

std::string sgrParameters(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  std::string text = "0;";
  if (attribute & 0x80) text += "5;";
  appendNumber(text, (foreground >= 8 ? 90 : 30) + kAnsiOfPc[foreground & 7]);
  text += ';';
  appendNumber(text, 40 + kAnsiOfPc[background]);
  return text;
}

std::string cursorMove(int row, int column) {
  std::string text = "\x1b[";
  appendNumber(text, row);
  if (column != 1) {
    text += ';';
    appendNumber(text, column);
  }
  text += 'H';
  return text;
}

int terminalRowOf(int modelRow, TermSize size) {
  size = clamped(size);
  if (modelRow < 1 || modelRow > kScreenRows) return 0;
  if (size.rows >= kScreenRows) return modelRow;
  if (modelRow == kScreenRows) return size.rows;
  return modelRow <= size.rows - 1 ? modelRow : 0;
}

TermPosition terminalCursorOf(const Screen& screen, TermSize size) {
  size = clamped(size);
  int row = terminalRowOf(std::clamp(screen.cursorRow, 1, kScreenRows), size);
  if (row == 0) row = std::max(size.rows - 1, 1);
  int column = std::clamp(screen.cursorColumn, 1, std::min(size.columns, kScreenColumns));
  return {row, column};
}

std::string renderFrame(const Screen* last, const Screen& now, TermSize size, bool color,
                        FrameNotice notice) {
  size = clamped(size);
  std::string out;
  out.reserve(last == nullptr ? 3 * kScreenRows * kScreenColumns : 64);
  out += kFrameStart;
  CellWriter writer(out, color);
  // A full draw clears the terminal in the colours of a blank cell (terminals clear with the
  // current background), and then draws only the cells that differ from that blank.
  static const Screen blank{};
  const bool full = last == nullptr;
  if (full) {
    if (color) writer.set(blank.cells[0].attr);
    out += kClear;
    last = &blank;
  }
  int rows = visibleRows(size);
  int columns = visibleColumns(size);
  for (int terminalRow = 1; terminalRow <= rows; ++terminalRow) {
    int modelRow = modelRowOf(terminalRow, size);
    if (modelRow != 0) {
      drawRowErasingItsEnd(*last, now, terminalRow, modelRow, columns,
                           size.columns > kScreenColumns, writer, out);
    }
  }
  drawNotice(*last, now, size, notice, full, writer, out);
  writer.finish();
  TermPosition cursor = terminalCursorOf(now, size);
  out += cursorMove(cursor.row, cursor.column);
  out += kFrameEnd;
  return out;
}

std::string hiddenNotice(const Screen& screen, TermSize size) {
  size = clamped(size);
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    const bool shown = terminalRowOf(row, size) != 0;
    for (int column = shown ? visibleColumns(size) + 1 : 1; column <= kScreenColumns; ++column) {
      if (!holdsText(screen.at(row, column))) continue;
      if (!shown) {
        if (firstRow == 0) firstRow = row;
        lastRow = row;
      } else {
        if (firstColumn == 0 || column < firstColumn) firstColumn = column;
        lastColumn = std::max(lastColumn, column);
      }
    }
  }
  if (firstRow == 0 && firstColumn == 0) return {};
  std::string what;
  if (firstRow != 0) what = span("row", "rows", firstRow, lastRow);
  if (firstColumn != 0) {
    if (!what.empty()) what += ", ";
    what += span("column", "columns", firstColumn, lastColumn);
  }
  const std::string forms[] = {
      "[" + what + " hidden: make the window 80x25]",
      "[" + what + " hidden: resize to 80x25]",
      "[" + what + " hidden]",
      "[hidden]",
  };
  const int free = freeEndOfLastRow(screen, size);
  const std::size_t room = static_cast<std::size_t>(std::max(free, 0));
  for (const std::string& form : forms) {
    if (form.size() <= room) return form;
  }
  // The text of the last row (the prompt) is never covered: beside it there is no room.
  if (free != size.columns) return {};
  // A last row that shows no text: the notice over it, as short as it goes.
  return size.columns >= 8
             ? forms[3]
             : std::string("hidden").substr(0, static_cast<std::size_t>(size.columns));
}

std::string renderEnd(const Screen& shown, TermSize size) {
  size = clamped(size);
  std::string text(kSgrReset);
  if (terminalRowOf(std::clamp(shown.cursorRow, 1, kScreenRows), size) != 0) {
    TermPosition cursor = terminalCursorOf(shown, size);
    text += cursorMove(cursor.row, cursor.column);
    text += kClearBelow;
  } else {
    // A cursor on a row the window hides: of the rows below it only the last one is shown, and
    // the shell's prompt goes there, so that the rows above keep their text.
    text += cursorMove(size.rows, 1);
    text += kClearBelow;
    const int column = std::clamp(shown.cursorColumn, 1, std::min(size.columns, kScreenColumns));
    if (column != 1) text += cursorMove(size.rows, column);
  }
  text += kFrameEnd;
  return text;
}

}  // namespace dtk
