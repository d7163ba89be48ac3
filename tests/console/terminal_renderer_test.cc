/*
 * Checks the escape sequences that bring a terminal from one Screen to the next, mostly by playing
 * them back. renderFrame's string goes through tokenize into a FakeTerminal, which keeps a glyph
 * and a colour string for each cell, and expectShows then compares that grid and the cursor with
 * the model. A diff frame makes sense only on a terminal that already shows the previous screen,
 * so tests first apply a full draw (null previous screen) and then the diff. Where the exact bytes
 * matter, the frame is compared as a string instead. The later tests cover the notice about hidden
 * text and the closing sequence of renderEnd.
 */
#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "console/glyph_table.h"

namespace dtk {
namespace {

// One piece of a frame: a CSI sequence (parameters and final byte) or one UTF-8 character.
struct Token {
  bool csi;
  std::string params;  // CSI: parameter bytes; text: the character's bytes
  // Stays 0 for text, as codePoint stays 0 for a CSI, so csi has to be looked at before either is
  // used.
  char final = 0;
  char32_t codePoint = 0;
};

// Splits a frame into tokens. Fails the test on an ESC that does not start a well-formed CSI
// sequence, and on malformed UTF-8.
std::vector<Token> tokenize(const std::string& frame) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < frame.size()) {
    unsigned char byte = static_cast<unsigned char>(frame[at]);
    if (byte == 0x1B) {
      EXPECT_LT(at + 1, frame.size());
      EXPECT_EQ(frame[at + 1], '[') << "ESC not starting a CSI at " << at;
      std::size_t end = at + 2;
      std::string params;
      while (end < frame.size() && frame[end] >= 0x30 && frame[end] <= 0x3F) params += frame[end++];
      EXPECT_LT(end, frame.size());
      // EXPECT_LT does not leave the function, so the loop has to end here before frame[end] is
      // read.
      if (end >= frame.size()) break;
      EXPECT_TRUE(frame[end] >= 0x40 && frame[end] <= 0x7E);
      tokens.push_back({true, params, frame[end]});
      at = end + 1;
      continue;
    }
    // The lead byte gives the length. Bytes 0x80 to 0xC1 cannot lead a character; they fall into
    // the length 2 branch and are reported by the next check.
    int length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    EXPECT_FALSE(byte >= 0x80 && byte < 0xC2) << "bad UTF-8 lead at " << at;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For é (C3 A9) that leaves 3, and the loop below makes (3 << 6) | 0x29 = 0xE9.
    char32_t codePoint = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
      codePoint = (codePoint << 6) | (static_cast<unsigned char>(frame[at + k]) & 0x3F);
    }
    tokens.push_back({false, frame.substr(at, length), 0, codePoint});
    at += length;
  }
  return tokens;
}

// A terminal with auto-wrap off, as far as the renderer's sequences go. Records any attempt to
// move or draw outside its size.
class FakeTerminal {
 public:
  // The colour string "?" equals no colours a frame can set, nor the empty string of a frame
  // without colour. A cell that was neither drawn nor erased therefore fails expectShows even if
  // its glyph should be a question mark.
  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), glyph_(rows * columns, U'?'), sgr_(rows * columns, "?") {}

  // The grid, cursor, colours and modes carry over from one call to the next, so a diff frame is
  // judged on top of what the frame before it left.
  void apply(const std::string& frame) {
    for (const Token& token : tokenize(frame)) {
      if (!token.csi) {
        if (row_ < 1 || row_ > rows_ || column_ < 1 || column_ > columns_) {
          ADD_FAILURE() << "glyph drawn outside the terminal at " << row_ << ";" << column_;
        } else {
          glyph_[index(row_, column_)] = token.codePoint;
          sgr_[index(row_, column_)] = currentSgr_;
        }
        // There is no wrap: after a glyph in the last column the cursor stands at columns_ + 1.
        // That is accepted as long as a move comes before the next glyph; otherwise the check
        // above reports it.
        ++column_;
        continue;
      }
      switch (token.final) {
        case 'H': {
          // Parameters left out count as 1: "" is 1;1, "24" is 24;1 and "25;47" is row 25, column
          // 47. Without a semicolon, semi is npos and substr takes the whole string as the row.
          int row = 1, column = 1;
          std::size_t semi = token.params.find(';');
          if (!token.params.empty()) row = std::stoi(token.params.substr(0, semi));
          if (semi != std::string::npos) column = std::stoi(token.params.substr(semi + 1));
          EXPECT_TRUE(row >= 1 && row <= rows_ && column >= 1 && column <= columns_)
              << "move outside the terminal: " << token.params;
          row_ = row;
          column_ = column;
          ++moves;
          break;
        }
        case 'K':  // erase to the end of the row, in the current colours
          EXPECT_EQ(token.params, "");
          // The erase starts with the cursor's own cell and leaves the cursor where it is. It runs
          // to the terminal's width, not to the model's 80 columns, which matters in wide windows.
          for (int column = column_; column <= columns_; ++column) {
            glyph_[index(row_, column)] = U' ';
            sgr_[index(row_, column)] = currentSgr_;
          }
          ++erases;
          break;
        case 'J': {
          // 2: the whole screen; none: from the cursor to the end.
          EXPECT_TRUE(token.params == "2" || token.params.empty()) << token.params;
          int from = token.params == "2" ? 0 : index(row_, column_);
          std::fill(glyph_.begin() + from, glyph_.end(), U' ');
          // Cleared cells take the current colours, so a frame that clears before it sets its
          // colours leaves cells that expectShows rejects.
          std::fill(sgr_.begin() + from, sgr_.end(), currentSgr_);
          break;
        }
        case 'm':
          // Keeping just the latest string is enough because the renderer's colour sequences begin
          // with 0, which drops what was set before. A plain reset is stored as "", the same as a
          // terminal that never got a colour.
          currentSgr_ = token.params == "0" ? "" : token.params;
          ++sgrs;
          break;
        case 'h':
        case 'l':
          EXPECT_TRUE(token.params == "?7" || token.params == "?25") << token.params;
          if (token.params == "?7") wrapOff = token.final == 'l';
          if (token.params == "?25") cursorHidden = token.final == 'l';
          break;
        default:
          ADD_FAILURE() << "unexpected CSI final " << token.final;
      }
    }
  }

  char32_t glyph(int row, int column) const { return glyph_[index(row, column)]; }
  const std::string& sgr(int row, int column) const { return sgr_[index(row, column)]; }
  int row() const { return row_; }
  int column() const { return column_; }

  // The counters add up over all frames applied. A test that wants the count for one frame sets
  // its counter to 0 just before applying it.
  int moves = 0;
  int sgrs = 0;
  int erases = 0;
  bool wrapOff = false;
  bool cursorHidden = false;

 private:
  // Turns a 1-based place into an offset, row by row: in 80 columns, 24;1 becomes 23 * 80 = 1840.
  int index(int row, int column) const { return (row - 1) * columns_ + (column - 1); }
  int rows_, columns_;
  std::vector<char32_t> glyph_;
  std::vector<std::string> sgr_;
  std::string currentSgr_;
  int row_ = 1, column_ = 1;
};

// The generator is passed by reference, so calls in a row give different screens, while the fixed
// seeds in the tests repeat the same screens on every run.
Screen randomScreen(std::mt19937& random) {
  Screen screen;
  for (Cell& cell : screen.cells) {
    cell.ch = static_cast<std::uint8_t>(random() % 256);
    // About two thirds of the cells get attribute 7, so a row holds stretches of one colour as
    // well as changes of colour.
    cell.attr = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 256 : 7);
  }
  screen.cursorRow = 1 + static_cast<int>(random() % 25);
  screen.cursorColumn = 1 + static_cast<int>(random() % 80);
  return screen;
}

// Whether the terminal shows the model: each visible cell's glyph and colours, and the cursor.
void expectShows(const FakeTerminal& term, const Screen& screen, TermSize size, bool color) {
  for (int modelRow = 1; modelRow <= kScreenRows; ++modelRow) {
    int row = terminalRowOf(modelRow, size);
    // terminalRowOf gives 0 for a model row that the window has no room for, and such a row has
    // nothing to compare.
    if (row == 0) continue;
    // Columns past 80 have no model cell, so tests with wider windows check them on their own.
    for (int column = 1; column <= std::min(size.columns, kScreenColumns); ++column) {
      const Cell& cell = screen.at(modelRow, column);
      ASSERT_EQ(term.glyph(row, column), glyphCodePoint(cell.ch))
          << "model " << modelRow << ";" << column;
      // Without colour a frame holds no SGR at all, so the fake terminal's colour string must
      // still be empty.
      ASSERT_EQ(term.sgr(row, column), color ? sgrParameters(cell.attr) : "")
          << "model " << modelRow << ";" << column;
    }
  }
  TermPosition cursor = terminalCursorOf(screen, size);
  EXPECT_EQ(term.row(), cursor.row);
  EXPECT_EQ(term.column(), cursor.column);
  // A frame turns wrapping off and hides the cursor while it draws; both must be back to normal by
  // its end.
  EXPECT_FALSE(term.wrapOff);
  EXPECT_FALSE(term.cursorHidden);
}

TEST(TerminalRenderer, SgrOfPcAttributes) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  // Bit 7 adds 5 (blink), bits 4 to 6 choose the background and bits 0 to 3 the text colour. PC
  // attributes have blue as 1 and red as 4, the reverse of SGR, so 0x01 gives 34 and 0x04 gives
  // 31. Text colours from 8 up use the 90s: 0xCE is blink, background 4 and text 14, hence
  // "0;5;93;41".
  const Case cases[] = {
      {0x07, "0;37;40"},   {0x00, "0;30;40"}, {0x01, "0;34;40"},   {0x02, "0;32;40"},
      {0x03, "0;36;40"},   {0x04, "0;31;40"}, {0x05, "0;35;40"},   {0x06, "0;33;40"},
      {0x08, "0;90;40"},   {0x09, "0;94;40"}, {0x0C, "0;91;40"},   {0x0E, "0;93;40"},
      {0x0F, "0;97;40"},   {0x1E, "0;93;44"}, {0x70, "0;30;47"},   {0x4F, "0;97;41"},
      {0x60, "0;30;43"},   {0x30, "0;30;46"}, {0x87, "0;5;37;40"}, {0xCE, "0;5;93;41"},
      {0xF0, "0;5;30;47"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    EXPECT_EQ(sgrParameters(c.attribute), c.sgr);
  }
  Screen screen;
  screen.at(3, 4) = {'A', 0x9E};
  std::string frame = renderFrame(nullptr, screen, {25, 80}, true);
  EXPECT_NE(frame.find("\x1b[0;5;93;44mA"), std::string::npos);
}

TEST(TerminalRenderer, FullDrawShowsEveryCell) {
  std::mt19937 random(1);
  for (bool color : {true, false}) {
    Screen screen = randomScreen(random);
    FakeTerminal term(25, 80);
    std::string frame = renderFrame(nullptr, screen, {25, 80}, color);
    // rfind with position 0 can match only at the start, so this asks for a prefix. Wrapping has
    // to be off before the first glyph, or drawing the last column could move the terminal on to
    // another row.
    EXPECT_EQ(frame.rfind("\x1b[?25l\x1b[?7l", 0), 0u);
    term.apply(frame);
    expectShows(term, screen, {25, 80}, color);
    if (!color) {
      EXPECT_EQ(term.sgrs, 0);
    }
  }
}

TEST(TerminalRenderer, DiffFramesBringTheTerminalToTheModel) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    // Colour is off in rounds 3, 7, 11 and so on, and the window is one row short in rounds 4, 9,
    // 14 and 19, so round 19 has both.
    bool color = round % 4 != 3;
    TermSize size = round % 5 == 4 ? TermSize{24, 80} : TermSize{25, 80};
    Screen last = randomScreen(random);
    Screen now = last;
    int changes = static_cast<int>(random() % 200);
    for (int k = 0; k < changes; ++k) {
      // The same cell may be picked twice, or get the value it had, so the number of cells that
      // really differ can be smaller than changes.
      Cell& cell = now.cells[random() % now.cells.size()];
      if (random() % 2) cell.ch = static_cast<std::uint8_t>(random() % 256);
      if (random() % 4 == 0) cell.attr = static_cast<std::uint8_t>(random() % 256);
    }
    now.cursorRow = 1 + static_cast<int>(random() % 25);
    FakeTerminal term(size.rows, size.columns);
    term.apply(renderFrame(nullptr, last, size, color));
    term.apply(renderFrame(&last, now, size, color));
    expectShows(term, now, size, color);
  }
}

// A screen whose rows hold text of the given lengths in attribute 7, the rest of each row blank
// in the attribute given for the row.
Screen rowsOfText(const std::vector<int>& lengths, const std::vector<std::uint8_t>& blanks) {
  // The letter depends on the column and row but not on the length. Two screens built with
  // different lengths thus agree where both have text and differ only from the end of the shorter
  // text on. Both vectors are read at the same index, so blanks needs at least as many entries as
  // lengths.
  Screen screen;
  for (std::size_t r = 0; r < lengths.size(); ++r) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const bool text = column <= lengths[r];
      screen.at(static_cast<int>(r) + 1, column) = {
          static_cast<std::uint8_t>(text ? 'A' + (column + static_cast<int>(r)) % 26 : ' '),
          text ? std::uint8_t{7} : blanks[r]};
    }
  }
  return screen;
}

TEST(TerminalRenderer, RowEndsLeftByLongerRowsAreErasedWhereThatIsShorter) {
  struct Case {
    const char* name;
    TermSize size;
    bool color;
    int before;  // length of row 1's text before, and after
    int after;
    std::uint8_t blank;  // attribute of the blanks after the text, after
    int erases;
  };
  // When the text goes from 70 to 5 characters, 65 cells turn blank and the three bytes of ESC [ K
  // beat drawing them. From 6 to 5 only one cell turns blank, and one space is shorter than the
  // erase.
  const Case cases[] = {
      {"long row shrinks", {25, 80}, true, 70, 5, 7, 1},
      {"into blanks of another colour", {25, 80}, true, 70, 5, 0x17, 1},
      {"without colour", {25, 80}, false, 70, 5, 0x17, 1},
      {"one cell fewer: a blank is shorter", {25, 80}, true, 6, 5, 7, 0},
      {"the text goes altogether", {25, 80}, true, 80, 0, 7, 1},
      {"narrow terminal", {25, 40}, true, 70, 5, 7, 1},
      {"wide terminal, black blanks", {25, 100}, true, 70, 5, 7, 1},
      // An erase would paint the columns past the model blue: blanks are drawn instead.
      {"wide terminal, blue blanks", {25, 100}, true, 70, 5, 0x17, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Screen last = rowsOfText({c.before, 3}, {7, 7});
    const Screen now = rowsOfText({c.after, 3}, {c.blank, 7});
    FakeTerminal term(c.size.rows, c.size.columns);
    term.apply(renderFrame(nullptr, last, c.size, c.color));
    // The full draw is not under test here, so its erases are taken out of the count.
    term.erases = 0;
    term.apply(renderFrame(&last, now, c.size, c.color));
    EXPECT_EQ(term.erases, c.erases);
    expectShows(term, now, c.size, c.color);
    // These columns keep the colours that the full draw's clear gave them, unless an erase in
    // another colour reaches them. The loop does nothing for windows of up to 80 columns.
    for (int column = kScreenColumns + 1; column <= c.size.columns; ++column) {
      EXPECT_EQ(term.sgr(1, column), "0;37;40") << column;
    }
  }
}

TEST(TerminalRenderer, ShrinkingRowsOfAnyKindBringTheTerminalToTheModel) {
  std::mt19937 random(5);
  // 0x07 stands twice so that neighbouring rows, and a row before and after, often have blanks of
  // the same colour.
  const std::uint8_t attributes[] = {0x07, 0x07, 0x0F, 0x17, 0x87};
  for (int round = 0; round < 60; ++round) {
    const TermSize size = std::vector<TermSize>{{25, 80}, {30, 100}, {20, 60}}[round % 3];
    const bool color = round % 4 != 3;
    auto randomRows = [&] {
      std::vector<int> lengths;
      std::vector<std::uint8_t> blanks;
      for (int row = 0; row < kScreenRows; ++row) {
        // The remainder of 81 gives 0 to 80, so empty rows and completely filled ones both occur.
        lengths.push_back(static_cast<int>(random() % 81));
        blanks.push_back(attributes[random() % 5]);
      }
      return rowsOfText(lengths, blanks);
    };
    const Screen last = randomRows();
    const Screen now = randomRows();
    FakeTerminal term(size.rows, size.columns);
    term.apply(renderFrame(nullptr, last, size, color));
    term.apply(renderFrame(&last, now, size, color));
    expectShows(term, now, size, color);
    for (int row = 1; row <= size.rows; ++row) {
      for (int column = kScreenColumns + 1; column <= size.columns; ++column) {
        // Only the 30x100 window gets here. Its rows 26 to 30 lie below the model and must keep
        // the cleared colours too.
        ASSERT_EQ(term.sgr(row, column), color ? "0;37;40" : "") << row << ";" << column;
      }
    }
  }
}

TEST(TerminalRenderer, UnchangedScreenDrawsNoCell) {
  std::mt19937 random(3);
  Screen screen = randomScreen(random);
  std::string frame = renderFrame(&screen, screen, {25, 80}, true);
  int moves = 0;
  for (const Token& token : tokenize(frame)) {
    EXPECT_TRUE(token.csi) << "glyph drawn: " << token.params;
    if (token.csi && token.final == 'H') ++moves;
    if (token.csi) {
      // As no colour was set, the reset at the end of the frame is left out as well.
      EXPECT_NE(token.final, 'm');
    }
  }
  EXPECT_EQ(moves, 1);  // the cursor's place
}

TEST(TerminalRenderer, OneChangedCellIsOneMoveAndOneGlyph) {
  Screen last;
  Screen now;
  now.at(10, 33) = {0x82, 0x07};  // é
  now.cursorRow = 25;
  now.cursorColumn = 47;
  std::string frame = renderFrame(&last, now, {25, 80}, true);
  // The order is fixed: hide the cursor, wrap off, move, colours, glyph, reset, cursor to its
  // place, wrap on, show the cursor. Code 0x82 comes out as the two UTF-8 bytes of é. Without
  // colour both SGR sequences drop out and the rest stays the same.
  EXPECT_EQ(frame,
            "\x1b[?25l\x1b[?7l\x1b[10;33H\x1b[0;37;40m\xC3\xA9\x1b[0m\x1b[25;47H\x1b[?7h\x1b[?25h");
  EXPECT_EQ(renderFrame(&last, now, {25, 80}, false),
            "\x1b[?25l\x1b[?7l\x1b[10;33H\xC3\xA9\x1b[25;47H\x1b[?7h\x1b[?25h");
}

TEST(TerminalRenderer, ChangedWordsOnOneRowShareOneMove) {
  Screen last;
  Screen now;
  const std::string line = "10 PRINT A B";
  for (std::size_t k = 0; k < line.size(); ++k) {
    // The blanks in columns 3, 9 and 11 equal what is already on the screen. Drawing such a blank
    // again takes one byte, while a move like ESC [ 6 ; 4 H takes six, so the whole text is drawn
    // in one go.
    now.at(6, 1 + static_cast<int>(k)) = {static_cast<std::uint8_t>(line[k]), 0x07};
  }
  now.at(6, 60) = {'Z', 0x07};  // far away: a move of its own
  FakeTerminal term(25, 80);
  term.apply(renderFrame(nullptr, last, {25, 80}, true));
  term.moves = 0;
  term.apply(renderFrame(&last, now, {25, 80}, true));
  EXPECT_EQ(term.moves, 3);  // "10 PRINT A B", "Z", the cursor
  expectShows(term, now, {25, 80}, true);
}

TEST(TerminalRenderer, SgrOnlyWhereTheAttributeChanges) {
  Screen last;
  Screen now;
  for (int column = 1; column <= 10; ++column) now.at(1, column) = {'A', 0x0F};
  for (int column = 11; column <= 20; ++column) now.at(1, column) = {'B', 0x07};
  // These cells have the attribute that row 1 ended with, so the move to row 2 needs no new colour
  // sequence.
  for (int column = 1; column <= 5; ++column) now.at(2, column) = {'C', 0x07};
  FakeTerminal term(25, 80);
  term.apply(renderFrame(nullptr, last, {25, 80}, true));
  term.sgrs = 0;
  term.apply(renderFrame(&last, now, {25, 80}, true));
  EXPECT_EQ(term.sgrs, 3);  // 15, 7, and the reset at the end of the frame
  expectShows(term, now, {25, 80}, true);
}

TEST(TerminalRenderer, FullDrawOfABlankScreenOnlyClears) {
  Screen blank;
  // The colours come before the clear because erased cells take the current colours. After that
  // the blank cells already look right and none is drawn. The cursor's move leaves out a column of
  // 1, so 1;1 is written as ESC [ 1 H.
  EXPECT_EQ(renderFrame(nullptr, blank, {25, 80}, true),
            "\x1b[?25l\x1b[?7l\x1b[0;37;40m\x1b[H\x1b[2J\x1b[0m\x1b[1H\x1b[?7h\x1b[?25h");
  EXPECT_EQ(renderFrame(nullptr, blank, {25, 80}, false),
            "\x1b[?25l\x1b[?7l\x1b[H\x1b[2J\x1b[1H\x1b[?7h\x1b[?25h");
}

TEST(TerminalRenderer, SmallTerminalKeepsThePromptRow) {
  std::mt19937 random(11);
  Screen screen = randomScreen(random);
  // With 24 rows, model rows 1 to 23 keep their places, row 25 goes to the last row and row 24 is
  // hidden. With one row, only model row 25 is left. The 30x100 window shows the whole model and
  // leaves space around it.
  for (TermSize size : {TermSize{24, 80}, TermSize{10, 40}, TermSize{1, 80}, TermSize{30, 100}}) {
    SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
    FakeTerminal term(size.rows, size.columns);  // fails on anything drawn outside it
    term.apply(renderFrame(nullptr, screen, size, true));
    expectShows(term, screen, size, true);
    int shownRows = std::min(size.rows, 25);
    EXPECT_EQ(term.glyph(shownRows, 1), glyphCodePoint(screen.at(25, 1).ch));
  }
  EXPECT_EQ(terminalRowOf(24, {24, 80}), 0);
  EXPECT_EQ(terminalRowOf(25, {24, 80}), 24);
  EXPECT_EQ(terminalRowOf(23, {24, 80}), 23);
}

TEST(TerminalRenderer, CursorOnAHiddenRowIsClamped) {
  Screen screen;
  screen.cursorRow = 22;
  screen.cursorColumn = 80;
  TermPosition cursor = terminalCursorOf(screen, {20, 60});
  // In 20 rows, model rows 1 to 19 are shown and 20 to 24 are hidden, so a cursor on row 22 goes
  // to the nearest shown row above it. Row 25 is shown on the last row, which is why it gives 20
  // below.
  EXPECT_EQ(cursor.row, 19);
  EXPECT_EQ(cursor.column, 60);
  screen.cursorRow = 25;
  EXPECT_EQ(terminalCursorOf(screen, {20, 60}).row, 20);
}

TEST(TerminalRenderer, CellContentNeverBecomesAControlCode) {
  Screen blank;
  Screen screen;
  // Cells 0 to 255 hold each code once, and the next 256 all hold 0x1B, the code that would do the
  // most harm if it went out as it is.
  for (int code = 0; code < 256; ++code) {
    screen.cells[code].ch = static_cast<std::uint8_t>(code);
    screen.cells[256 + code].ch = 0x1B;
  }
  for (const std::string& frame : {renderFrame(nullptr, screen, {25, 80}, true),
                                   renderFrame(&blank, screen, {25, 80}, true)}) {
    bool arrow = false;
    for (const Token& token : tokenize(frame)) {  // fails on any ESC not starting a CSI
      if (token.csi) continue;
      EXPECT_FALSE(token.codePoint < 0x20 || (token.codePoint >= 0x7F && token.codePoint < 0xA0))
          << "control code " << static_cast<int>(token.codePoint);
      // U+2190 is the glyph for code 0x1B. Seeing it proves that the ESC cells were drawn as a
      // character and not merely skipped.
      if (token.codePoint == U'\u2190') arrow = true;
    }
    EXPECT_TRUE(arrow);
    // Every ESC in the frame is one of the renderer's own sequences: count them.
    std::size_t escapes = 0;
    for (char ch : frame) escapes += ch == 0x1B;
    std::size_t csis = 0;
    for (const Token& token : tokenize(frame)) csis += token.csi;
    EXPECT_EQ(escapes, csis);
  }
}

// A page as the pager leaves it: lines on rows 6..22 of the given width, the prompt on row 25.
Screen promptPage(int width) {
  Screen screen;
  for (int row = 6; row <= 22; ++row) {
    for (int column = 1; column <= width; ++column) screen.at(row, column).ch = 'x';
  }
  const std::string prompt = "1-CONTINUE  2-QUIT";
  for (std::size_t k = 0; k < prompt.size(); ++k) {
    // The prompt has 18 characters, so it fills columns 29 to 46 and the cursor at 47 stands right
    // after it. The tests below count the room for a notice from there.
    screen.at(25, 29 + static_cast<int>(k)).ch = static_cast<std::uint8_t>(prompt[k]);
  }
  screen.cursorRow = 25;
  screen.cursorColumn = 47;
  return screen;
}

TEST(TerminalRenderer, HiddenNoticeNamesWhatTheWindowHides) {
  struct Case {
    const char* name;
    int width;       // of the lines on rows 6..22
    int textRow;     // a further row that holds text (0: none)
    int textColumn;  // a further column of row 6 that holds text (0: none)
    TermSize size;
    const char* notice;
  };
  // The wording depends on the room beside the prompt. In 80 columns, 47 to 80 leave 34: the 32
  // characters of "[row 24 hidden: resize to 80x25]" fit, but "make the window" would need 38, and
  // rows 20-23 with the resize hint 36, so that hint is dropped. In 60 columns 14 are left, enough
  // just for "[hidden]". The 30-row window has a last row below the model, so the full width is
  // free there.
  const Case cases[] = {
      {"all shown", 80, 24, 0, {25, 80}, ""},
      {"row 24 blank", 70, 0, 0, {24, 80}, ""},
      {"row 24", 70, 24, 0, {24, 80}, "[row 24 hidden: resize to 80x25]"},
      {"wide window", 70, 24, 0, {24, 120}, "[row 24 hidden: make the window 80x25]"},
      {"rows", 70, 23, 0, {20, 80}, "[rows 20-23 hidden]"},
      {"columns", 70, 0, 0, {30, 60}, "[columns 61-70 hidden: make the window 80x25]"},
      {"rows and a column", 40, 22, 80, {22, 79}, "[row 22, column 80 hidden]"},
      {"no room beside the prompt", 70, 0, 0, {20, 60}, "[hidden]"},
      {"blank cells past the edge", 60, 0, 0, {25, 60}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen = promptPage(c.width);
    if (c.textRow != 0) screen.at(c.textRow, 5).ch = 'y';
    if (c.textColumn != 0) screen.at(6, c.textColumn).ch = 'z';
    EXPECT_EQ(hiddenNotice(screen, c.size), c.notice);
  }
  // A code 0 shows as a blank and hides nothing; 0xFF shows as U+00A0, which is text here.
  Screen screen = promptPage(10);
  screen.at(24, 1).ch = 0x00;
  EXPECT_EQ(hiddenNotice(screen, {24, 80}), "");
  screen.at(24, 1).ch = 0xFF;
  EXPECT_NE(hiddenNotice(screen, {24, 80}), "");
  // The prompt is never covered: in a window narrower than it (40 columns show "1-CONTINUE",
  // 30 columns "1-"), and beside a last row full of text, the notice is left out. A last row
  // that shows no text at all (a window narrower than the prompt's column) still gets it.
  EXPECT_EQ(hiddenNotice(promptPage(70), {20, 40}), "");
  EXPECT_EQ(hiddenNotice(promptPage(70), {20, 30}), "");
  Screen full = promptPage(80);
  for (int column = 1; column <= 80; ++column) full.at(25, column).ch = 'w';
  EXPECT_EQ(hiddenNotice(full, {10, 80}), "");
  EXPECT_EQ(hiddenNotice(promptPage(70), {10, 20}), "[hidden]");
  // On a last row without text the notice shrinks with the width: "[hidden]" needs 8 columns, 7
  // columns get the word without its brackets, and a single column gets its first letter.
  EXPECT_EQ(hiddenNotice(promptPage(70), {1, 1}), "h");
  EXPECT_EQ(hiddenNotice(promptPage(70), {3, 7}), "hidden");
}

TEST(TerminalRenderer, NoticeIsDrawnOverTheLastRowAndGoesAway) {
  const TermSize size{24, 80};
  Screen page = promptPage(70);
  page.at(24, 5).ch = 'y';
  const std::string notice = hiddenNotice(page, size);
  // The column arithmetic below rests on this length: right-aligned in 80 columns, the notice
  // covers 49 to 80 and leaves the prompt at 29 to 46 alone.
  ASSERT_EQ(notice.size(), 32u);
  for (bool color : {true, false}) {
    SCOPED_TRACE(color);
    FakeTerminal term(size.rows, size.columns);
    // The last argument pairs the notice already on the terminal with the one to show now. A full
    // draw starts from nothing, so the first of the two is empty.
    term.apply(renderFrame(nullptr, page, size, color, {"", notice}));
    for (int column = 1; column <= 80; ++column) {
      const bool inNotice = column > 80 - 32;
      // Terminal row 24 shows model row 25, as model row 24 is the hidden one.
      const char32_t expected = inNotice ? static_cast<char32_t>(notice[column - 49])
                                         : glyphCodePoint(page.at(25, column).ch);
      ASSERT_EQ(term.glyph(24, column), expected) << column;
      if (inNotice) {
        ASSERT_EQ(term.sgr(24, column), color ? "0;30;47" : "");
      }
    }
    EXPECT_EQ(term.row(), 24);  // the cursor stays at the model's
    EXPECT_EQ(term.column(), 47);
    // The same notice over the same model: nothing is drawn.
    term.moves = 0;
    term.apply(renderFrame(&page, page, size, color, {notice, notice}));
    // The one move is the one that puts the cursor in its place.
    EXPECT_EQ(term.moves, 1);
    // Without it, the model's cells come back.
    term.apply(renderFrame(&page, page, size, color, {notice, ""}));
    expectShows(term, page, size, color);
  }
}

TEST(TerminalRenderer, NoticeStaysOverChangedCellsAndLeavesNothingBehind) {
  std::mt19937 random(5);
  const TermSize sizes[] = {{24, 80}, {20, 60}, {30, 60}, {1, 1}, {5, 120}, {25, 30}};
  // The notice of 130 characters is wider than the widest window here and has to be cut. The last
  // one holds an ESC, which must come out as a glyph just as it does in a cell.
  const std::string notices[] = {"", "[hidden]", "[row 24 hidden: resize to 80x25]",
                                 std::string(130, 'n'), "a\x1b[2J\x07b"};
  for (int round = 0; round < 60; ++round) {
    const TermSize size = sizes[random() % std::size(sizes)];
    const bool color = round % 3 != 0;
    SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(size.rows) + "x" +
                 std::to_string(size.columns));
    Screen last = randomScreen(random);
    // In even rounds the model stays as it was, so only the change of notice can cause drawing; in
    // odd rounds both change at once.
    Screen now = round % 2 == 0 ? last : randomScreen(random);
    const std::string& before = notices[random() % std::size(notices)];
    // Starting at index 1 passes over the empty notice, so there is something to look for below,
    // whereas before may be empty.
    const std::string& after = notices[1 + random() % (std::size(notices) - 1)];
    FakeTerminal term(size.rows, size.columns);  // fails on anything drawn outside it
    term.apply(renderFrame(nullptr, last, size, color, {"", before}));
    term.apply(renderFrame(&last, now, size, color, {before, after}));
    const std::string shown = after.substr(0, static_cast<std::size_t>(size.columns));
    // The notice is cut at its right end and then set against the right edge: "[hidden]" in 60
    // columns starts at 60 - 8 + 1 = 53.
    const int start = size.columns - static_cast<int>(shown.size()) + 1;
    for (std::size_t k = 0; k < shown.size(); ++k) {
      ASSERT_EQ(term.glyph(size.rows, start + static_cast<int>(k)),
                glyphCodePoint(static_cast<std::uint8_t>(shown[k])));
    }
    // Taken away: the model everywhere, and blanks on a last row below the model.
    term.apply(renderFrame(&now, now, size, color, {after, ""}));
    expectShows(term, now, size, color);
    // expectShows looks at model rows only, so a last row below them, as in the 30-row window,
    // needs this check of its own.
    if (size.rows > kScreenRows) {
      for (int column = 1; column <= size.columns; ++column) {
        ASSERT_EQ(term.glyph(size.rows, column), U' ') << column;
      }
    }
  }
}

TEST(TerminalRenderer, NoticeSurvivesTheEraseOfItsRowsEnd) {
  // A window wider than the model: the notice stands past column 80, where an erase to the end of
  // the row under it reaches too.
  const TermSize size{24, 120};
  Screen last = promptPage(70);
  last.at(24, 1).ch = 'y';
  // Model row 25 is full up to column 80 before and blank from column 47 after, which makes an
  // erase the shorter way to draw the change on terminal row 24.
  for (int column = 47; column <= 80; ++column) last.at(25, column).ch = 'w';
  Screen now = last;
  for (int column = 47; column <= 80; ++column) now.at(25, column).ch = ' ';
  const std::string notice = hiddenNotice(now, size);
  ASSERT_EQ(notice, "[row 24 hidden: make the window 80x25]");
  FakeTerminal term(size.rows, size.columns);
  term.apply(renderFrame(nullptr, last, size, true, {"", notice}));
  term.erases = 0;
  // The notice is the same before and after, so comparing the two texts alone would find nothing
  // to draw. The erase from column 47 still wipes it, and the frame has to put it back afterwards.
  term.apply(renderFrame(&last, now, size, true, {notice, notice}));
  EXPECT_EQ(term.erases, 1);
  // The notice has 38 characters, so it starts at 120 - 38 + 1 = 83, wholly past the model's 80
  // columns.
  const int start = 120 - static_cast<int>(notice.size()) + 1;
  for (std::size_t k = 0; k < notice.size(); ++k) {
    ASSERT_EQ(term.glyph(24, start + static_cast<int>(k)), static_cast<char32_t>(notice[k])) << k;
  }
  EXPECT_EQ(term.glyph(24, 60), U' ');
}

TEST(TerminalRenderer, EndClearsBelowTheCursor) {
  Screen page = promptPage(70);
  page.cursorRow = 24;  // after the line end that follows a quit
  page.cursorColumn = 1;
  // The colours are reset before the clear, so the cleared rows get the terminal's own colours.
  // The clear starts at the cursor, here 24;1, and so takes rows 24 and 25 and keeps the listing
  // above.
  EXPECT_EQ(renderEnd(page, {25, 80}), "\x1b[0m\x1b[24H\x1b[J\x1b[?7h\x1b[?25h");
  FakeTerminal term(25, 80);
  term.apply(renderFrame(nullptr, page, {25, 80}, true));
  term.apply(renderEnd(page, {25, 80}));
  EXPECT_EQ(term.glyph(22, 1), U'x');
  EXPECT_EQ(term.glyph(25, 29), U' ');  // no stale prompt under the shell's
  EXPECT_EQ(term.row(), 24);
  EXPECT_EQ(term.column(), 1);
  // In a small window a cursor on a hidden row ends on the last row, in place of the prompt;
  // the rows above keep the listing.
  for (int column : {1, 12}) {
    page.cursorColumn = column;
    FakeTerminal small(20, 60);
    small.apply(renderFrame(nullptr, page, {20, 60}, true));
    small.apply(renderEnd(page, {20, 60}));
    // Model row 24 is hidden in 20 rows. The end goes to the last row, not to the nearest shown
    // row above as terminalCursorOf does for a hidden row, so no line of the listing is lost.
    EXPECT_EQ(small.row(), 20);
    EXPECT_EQ(small.column(), column);
    // The whole row has to be blank even with the cursor at column 12. A clear from the cursor
    // alone would leave columns 1 to 11 as they were.
    for (int c = 1; c <= 60; ++c) ASSERT_EQ(small.glyph(20, c), U' ') << c;
    EXPECT_EQ(small.glyph(19, 1), U'x');
  }
}

}  // namespace
}  // namespace dtk
