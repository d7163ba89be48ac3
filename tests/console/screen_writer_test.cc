/*
 * Checks writeAt, which puts a string's bytes into screen cells from a 1-based row and column in
 * one attribute. Each test starts from markedScreen, writes once and compares cells with what the
 * write should leave. A cell still holding '.' in attribute 0x01 was not touched, so a write that
 * runs too far shows up as clearly as one that stops short. The cursor is set to 4;33 beforehand
 * because writeAt must leave it alone.
 */
#include "console/screen_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace dtk {
namespace {

// Every cell starts as a marked cell, so a test sees exactly which ones were written.
Screen markedScreen() {
  Screen screen;
  for (Cell& cell : screen.cells) cell = Cell{'.', 0x01};
  screen.cursorRow = 4;
  screen.cursorColumn = 33;
  return screen;
}

// The text made of the n characters i % 26 + 'A'.
std::string letters(std::size_t n) {
  std::string text;
  // The period of 26 is no multiple of 8 or 16, so a block copied from the wrong offset of the
  // text shows as wrong letters.
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

TEST(ScreenWriter, WritesCellsInOrderAndStopsAtTheLastCell) {
  struct Case {
    const char* name;
    std::size_t length;
    int row, column;
    std::size_t firstCell;  // index of the first cell written
    std::size_t written;    // cells written
  };
  // firstCell is (row - 1) * 80 + column - 1, so row 2, column 3 gives 82. Writing ends with cell
  // 1999: row 22 starts at 1680, which leaves room for 320 of the 400 characters.
  const Case cases[] = {
      {"empty", 0, 6, 1, 400, 0},
      {"one row", 80, 6, 1, 400, 80},
      // Around the widths the writer takes at a time (8 and 16 cells, the last step overlapping).
      {"7", 7, 2, 3, 82, 7},
      {"8", 8, 2, 3, 82, 8},
      {"15", 15, 2, 3, 82, 15},
      {"17", 17, 2, 3, 82, 17},
      {"31", 31, 2, 3, 82, 31},
      {"81 at row 6", 81, 6, 1, 400, 81},
      {"256 at row 1", 256, 1, 1, 0, 256},
      {"300 at row 1", 300, 1, 1, 0, 300},
      {"from column 75", 10, 3, 75, 234, 10},
      {"400 at row 22", 400, 22, 1, 1680, 320},
      {"last cell", 5, 25, 80, 1999, 1},
      {"longest line", 32767, 1, 1, 0, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = markedScreen();
    const std::string text = letters(c.length);
    writeAt(screen, text, c.row, c.column, 0x07);
    for (std::size_t i = 0; i < screen.cells.size(); ++i) {
      const bool inside = i >= c.firstCell && i < c.firstCell + c.written;
      const Cell want =
          inside ? Cell{static_cast<std::uint8_t>(text[i - c.firstCell]), 0x07} : Cell{'.', 0x01};
      ASSERT_EQ(screen.cells[i], want) << "cell " << i;
    }
    EXPECT_EQ(screen.cursorRow, 4);
    EXPECT_EQ(screen.cursorColumn, 33);
  }
}

TEST(ScreenWriter, EveryCodeIsAGlyph) {
  Screen screen = markedScreen();
  std::string text;
  for (int code = 0; code < 256; ++code) text += static_cast<char>(code);
  writeAt(screen, text, 1, 1, 0x8F);
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(screen.cells[code], (Cell{static_cast<std::uint8_t>(code), 0x8F})) << code;
  }
  EXPECT_EQ(screen.cells[256], (Cell{'.', 0x01}));
}

TEST(ScreenWriter, BellLineFeedAndReturnDoNotActOnTheScreen) {
  Screen screen = markedScreen();
  // Starting at column 78 makes the five codes cross from row 10 into row 11.
  writeAt(screen, "A\a\n\rB", 10, 78, 0x07);
  EXPECT_EQ(screen.at(10, 78).ch, 'A');
  EXPECT_EQ(screen.at(10, 79).ch, 7);
  EXPECT_EQ(screen.at(10, 80).ch, 10);
  EXPECT_EQ(screen.at(11, 1).ch, 13);
  EXPECT_EQ(screen.at(11, 2).ch, 'B');
  EXPECT_EQ(screen.at(11, 3).ch, '.');
  EXPECT_EQ(screen.cursorRow, 4);
  EXPECT_EQ(screen.cursorColumn, 33);
}

}  // namespace
}  // namespace dtk
