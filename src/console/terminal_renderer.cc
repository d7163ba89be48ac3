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

std::string renderFrame(const Screen* last, const Screen& now, TermSize size, bool color) {
  size = clamped(size);
  std::string out;
  out.reserve(last == nullptr ? 3 * kScreenRows * kScreenColumns : 64);
  out += kFrameStart;
  CellWriter writer(out, color);
  // A full draw clears the terminal in the colours of a blank cell (terminals clear with the
  // current background), and then draws only the cells that differ from that blank.
  static const Screen blank{};
  if (last == nullptr) {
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
  writer.finish();
  TermPosition cursor = terminalCursorOf(now, size);
  out += cursorMove(cursor.row, cursor.column);
  out += kFrameEnd;
  return out;
}

}  // namespace dtk
