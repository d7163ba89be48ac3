/*
 * Drives a console through text output, colours, keys, printing and the output file, and checks
 * what the fake devices behind it recorded. Text goes into screen cells and moves a cursor;
 * printer lines and file lines become byte streams whose breaks, records and fill bytes are
 * compared exactly. Failures and signals leave a console call by unwinding, so tests catch the end
 * of a run and look at its message and place. File lines are gathered first, and reach the fake
 * disk at a flush, when the gathered bytes pass a limit, or at the close. Tables that need a clean
 * start build a local console per case.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/failure_places.h"
#include "console/glyph_table.h"
#include "support/fakes.h"

namespace dtk {
namespace {

using testing::FakeConsole;
using testing::runEndOf;

// GoogleTest builds a new fixture for each test, so the cursor, colours, keys and device counters
// start fresh. Loops inside one test don't get that, which is why many of them declare their own
// FakeConsole.
class ConsoleTest : public ::testing::Test {
 protected:
  // Marks every cell of a row with one character so moves of rows show.
  void fillRow(int row, char ch) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      rig.screen.at(row, column) = Cell{static_cast<std::uint8_t>(ch), 7};
    }
  }
  void expectCursor(int row, int column) {
    EXPECT_EQ(rig.screen.cursorRow, row);
    EXPECT_EQ(rig.screen.cursorColumn, column);
  }
  // The ASSERT here leaves only this helper, not the test that called it, so a missing failure is
  // reported and the test goes on. Message and place are compared by their texts, which makes a
  // mismatch readable in the output.
  void expectFailure(const std::optional<RunEnded>& end, FailureMessage message,
                     FailurePlace place) {
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->end, RunEnd::Failure);
    EXPECT_EQ(failureText(end->message), failureText(message));
    EXPECT_EQ(placeText(end->place), placeText(place));
  }

  FakeConsole rig;
  // Must stay below rig: members are initialised in the order of declaration, and this reference
  // binds to a part of rig.
  Console& console = rig.console;
};

// ---- Writing at the cursor ----

TEST_F(ConsoleTest, TextThatDoesNotFitStartsOnANewLine) {
  // Columns 70 to 80 are 11 cells, too few for 20 characters. The line end comes before the first
  // character, so row 3 stays blank and the text takes columns 1 to 20 of row 4.
  console.locate(3, 70);
  console.printText(std::string(20, 'A'));
  EXPECT_EQ(rig.rowText(3, 70, 80), std::string(11, ' '));
  EXPECT_EQ(rig.rowText(4, 1, 21), std::string(20, 'A') + " ");
  expectCursor(4, 21);
}

TEST_F(ConsoleTest, TextThatJustFitsStaysOnItsRowAndMovesTheCursorOn) {
  console.locate(3, 70);
  // 11 characters fill columns 70 to 80 exactly. Writing column 80 moves the cursor on at once, so
  // it already stands at the start of row 4 without a line end.
  console.printText(std::string(11, 'B'));
  EXPECT_EQ(rig.rowText(3, 70, 80), std::string(11, 'B'));
  expectCursor(4, 1);
}

TEST_F(ConsoleTest, LongTextFromColumnOneRunsOnRowAfterRow) {
  console.locate(2, 1);
  // A text longer than a row can't gain from a new line when it already starts in column 1, so no
  // line end comes first: 80 characters fill row 2 and the other 20 go to row 3.
  console.printText(std::string(100, 'C'));
  EXPECT_EQ(rig.rowText(2), std::string(80, 'C'));
  EXPECT_EQ(rig.rowText(3, 1, 21), std::string(20, 'C') + " ");
  expectCursor(3, 21);
}

TEST_F(ConsoleTest, PrintLineEndsTheLine) {
  console.locate(12, 1);
  console.printLine("");
  expectCursor(13, 1);

  console.printLine(std::string(80, 'D'));  // 80 characters leave an empty row under them
  EXPECT_EQ(rig.rowText(13), std::string(80, 'D'));
  // Column 80 of row 13 moved the cursor to row 14, and the line end of printLine then moves it to
  // row 15.
  expectCursor(15, 1);
}

TEST_F(ConsoleTest, LineEndFromRow25ScrollsRowsOneTo24AndKeepsRow25) {
  // Gives row 1 the letter a and row 25 the letter y, so a row's letter tells where it came from.
  for (int row = 1; row <= kScreenRows; ++row) fillRow(row, static_cast<char>('a' + row - 1));
  console.setColor(2, 1);  // the new row 24 is blanked with the fill attribute
  console.locate(25, 47);
  console.printLine("");
  for (int row = 1; row <= 23; ++row) {
    // After the scroll a row holds the letter of the row below it: row 1 shows b, and row 23 shows
    // x, which was in row 24.
    EXPECT_EQ(rig.rowText(row), std::string(80, static_cast<char>('a' + row))) << row;
  }
  EXPECT_EQ(rig.rowText(24), std::string(80, ' '));
  // The attribute is background times 16 plus foreground: 1 * 16 + 2 = 0x12.
  EXPECT_EQ(rig.screen.at(24, 1).attr, 0x12);
  EXPECT_EQ(rig.rowText(25), std::string(80, 'y'));
  expectCursor(24, 1);
}

TEST_F(ConsoleTest, LineEndFromRow24ScrollsAndStaysOnRow24) {
  fillRow(1, 'a');
  fillRow(2, 'b');
  fillRow(25, 'z');
  console.locate(24, 5);
  console.printText("\n");
  EXPECT_EQ(rig.rowText(1), std::string(80, 'b'));
  EXPECT_EQ(rig.rowText(25), std::string(80, 'z'));
  expectCursor(24, 1);
  // A second line end from row 24 scrolls again and leaves the cursor where it was; it must not
  // step into row 25.
  console.printText("\n");
  expectCursor(24, 1);
}

TEST_F(ConsoleTest, WritingRow25ColumnEightyScrollsTheArea) {
  fillRow(2, 'b');
  console.locate(25, 80);
  console.printText("Q");
  // Row 25 lies outside the scrolled area, so the Q stays in its cell although writing it caused a
  // scroll. The cursor comes back to row 24, not to row 25.
  EXPECT_EQ(rig.screen.at(25, 80).ch, 'Q');
  EXPECT_EQ(rig.rowText(1), std::string(80, 'b'));
  expectCursor(24, 1);
}

TEST_F(ConsoleTest, ControlCodes) {
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    int wantRow, wantColumn;
  };
  // Tab stops are 8 columns apart: 1, 9, 17 and so on up to 73. From column 73 the next would be
  // 81, past the row, so the cursor goes to column 1 of the next row. Code 29 goes back over a
  // row's start to column 80 of the row above, except at the top left, where it stays.
  const Case cases[] = {
      {"13 ends the line", 5, 10, "\r", 6, 1},
      {"10 ends the line", 5, 10, "\n", 6, 1},
      {"7 stays", 5, 10, "\a", 5, 10},
      {"9 from column 1", 5, 1, "\t", 5, 9},
      {"9 from column 8", 5, 8, "\t", 5, 9},
      {"9 from column 9", 5, 9, "\t", 5, 17},
      {"9 from column 72", 5, 72, "\t", 5, 73},
      {"9 from column 73", 5, 73, "\t", 6, 1},
      {"9 from column 80", 5, 80, "\t", 6, 1},
      {"28 moves right", 5, 10, "\x1c", 5, 11},
      {"28 from column 80", 5, 80, "\x1c", 6, 1},
      {"29 moves left", 5, 10, "\x1d", 5, 9},
      {"29 from column 1", 5, 1, "\x1d", 4, 80},
      {"29 at the top left", 1, 1, "\x1d", 1, 1},
      {"29 from row 25", 25, 1, "\x1d", 24, 80},
      {"12 clears", 5, 10, "\f", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole local;
    // The marked cell under the cursor shows whether a code writes or merely moves. Tab and clear
    // turn it into a blank with attribute 7; after the other codes it must still be the X with
    // 0x4E.
    local.screen.at(c.row, c.column) = Cell{'X', 0x4E};
    local.console.locate(c.row, c.column);
    local.console.printText(c.text);
    EXPECT_EQ(local.screen.cursorRow, c.wantRow);
    EXPECT_EQ(local.screen.cursorColumn, c.wantColumn);
    const bool clears = c.text == "\f";
    const bool blanks = c.text == "\t";
    const Cell want = clears || blanks ? Cell{' ', 7} : Cell{'X', 0x4E};
    EXPECT_EQ(local.screen.at(c.row, c.column), want);
    EXPECT_EQ(local.presenter.beeps, c.text == "\a" ? 1 : 0);
  }
}

TEST_F(ConsoleTest, TabWritesBlanksWithTheTextAttribute) {
  console.locate(7, 1);
  console.printText("ABC");
  // Marks columns 4 to 10 so that the tab's reach is visible: it blanks 4 to 8, Z lands on the
  // stop at 9, and the mark in column 10 must survive.
  for (int column = 4; column <= 10; ++column) rig.screen.at(7, column) = Cell{'#', 7};
  console.setColor(14, 1);
  console.printText("\tZ");
  EXPECT_EQ(rig.rowText(7, 1, 10), "ABC     Z#");
  EXPECT_EQ(rig.screen.at(7, 4).attr, 0x1E);
  EXPECT_EQ(rig.screen.at(7, 9).attr, 0x1E);
}

TEST_F(ConsoleTest, OtherControlCodesAreWrittenAsCharacters) {
  // Built from a list of characters because a string made from a plain literal would end at the
  // zero byte. Seven codes give seven cells, so the cursor ends in column 8.
  const std::string text{'\0', '\x01', '\x08', '\x1b', '\x1f', '\x7f', '\xff'};
  console.locate(2, 1);
  console.printText(text);
  EXPECT_EQ(rig.rowText(2, 1, 7), text);
  expectCursor(2, 8);
  EXPECT_EQ(rig.presenter.beeps, 0);
}

TEST_F(ConsoleTest, BeepInsideATextWritesNothing) {
  console.locate(2, 1);
  console.printText("A\aB");
  EXPECT_EQ(rig.rowText(2, 1, 3), "AB ");
  EXPECT_EQ(rig.presenter.beeps, 1);
}

TEST_F(ConsoleTest, ControlCodesCountForTheFitRule) {
  // Two characters from column 80: the text does not fit and the line end comes first, even though
  // the beep writes nothing.
  console.locate(3, 80);
  console.printText("\aA");
  EXPECT_EQ(rig.screen.at(4, 1).ch, 'A');
  expectCursor(4, 2);
}

// ---- Colours and clearing ----

TEST_F(ConsoleTest, SetColorAttributeRule) {
  struct Case {
    int foreground;
    std::optional<int> background;
    int want;
  };
  // The cases share one console and depend on their order, since a missing background keeps the
  // one before. Foreground 18 is 16 for blink plus 2, and background 9 becomes 1: 0x80 + 0x10 + 2
  // = 0x92. Later, 16 without a background keeps 7 and gives 0x80 + 0x70 = 0xF0.
  const Case cases[] = {
      {15, 0, 0x0F},  {7, std::nullopt, 0x07},
      {2, 3, 0x32},   {7, std::nullopt, 0x37},   // keeps the previous background 3
      {18, 9, 0x92},                             // blink, foreground 2, background 9 mod 8
      {31, 15, 0xFF}, {16, std::nullopt, 0xF0},  // background 7 kept, blink
      {0, 8, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground);
    console.setColor(c.foreground, c.background);
    EXPECT_EQ(console.textAttribute(), c.want);
    EXPECT_EQ(console.fillAttribute(), c.want);
  }
}

TEST_F(ConsoleTest, CellsKeepTheirAttributeAndClearUsesTheFillAttribute) {
  console.setColor(15, 0);
  console.printText("HI");
  console.setColor(7);
  console.printText("!");
  EXPECT_EQ(rig.screen.at(1, 1).attr, 0x0F);
  EXPECT_EQ(rig.screen.at(1, 3).attr, 0x07);

  // A cell in the last row proves that clearing covers row 25 too, which scrolling leaves alone.
  rig.screen.at(25, 80) = Cell{'Z', 0x0F};
  console.setColor(1, 2);
  console.locate(25, 5);
  console.clearScreen();
  // ASSERT stops at the first wrong cell; an EXPECT could report all 2000 of them.
  for (const Cell& cell : rig.screen.cells) ASSERT_EQ(cell, (Cell{' ', 0x21}));
  expectCursor(1, 1);
}

TEST_F(ConsoleTest, OutOfRangeValuesAreAnIllegalFunctionCall) {
  const std::pair<int, int> badPlaces[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const auto& place : badPlaces) {
    const int row = place.first, column = place.second;
    SCOPED_TRACE(row * 100 + column);
    auto end = runEndOf([&] { console.locate(row, column); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->end, RunEnd::Failure);
    EXPECT_EQ(end->message, FailureMessage::IllegalFunctionCall);
  }
  // The refused calls must leave the cursor untouched, so the range check has to come before any
  // change.
  expectCursor(1, 1);
  console.locate(25, 80);
  expectCursor(25, 80);

  // The ranges are 0 to 31 for the foreground and 0 to 15 for the background. Each pair breaks
  // just one of them, and the attribute checked below shows that the valid half wasn't applied
  // either.
  const std::pair<int, std::optional<int>> badColors[] = {{32, 0}, {-1, 0}, {7, 16}, {7, -1}};
  for (const auto& color : badColors) {
    const int foreground = color.first;
    const std::optional<int> background = color.second;
    auto end = runEndOf([&] { console.setColor(foreground, background); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->message, FailureMessage::IllegalFunctionCall);
  }
  EXPECT_EQ(console.textAttribute(), 7);
}

// ---- Keys ----

TEST_F(ConsoleTest, PollKeyReturnsTheWaitingKeysOldestFirst) {
  rig.keyboard.endOfInput = false;
  rig.keyboard.keys = {"1", testing::scanKey(0x3B), "\x03"};
  EXPECT_EQ(console.pollKey(), "1");
  // A key without a character comes back as two bytes, a zero and the scan code; 0x3B is the
  // semicolon. The explicit length keeps the leading zero from ending the string.
  EXPECT_EQ(console.pollKey(), std::string("\0;", 2));
  EXPECT_EQ(console.pollKey(), "\x03");
  EXPECT_EQ(console.pollKey(), "");
}

TEST_F(ConsoleTest, PollKeyAndWaitForKeyTurnAPendingSignalIntoAnUnwinding) {
  gPendingSignal = SIGTERM;
  EXPECT_THROW(console.pollKey(), SignalRaised);
  // The signal is looked at before the keyboard, so a waiting key isn't taken and lost when the
  // run unwinds.
  EXPECT_EQ(rig.keyboard.polls, 0);
  EXPECT_THROW(console.waitForKey(), SignalRaised);
  // The pending signal is global and is still set after both throws. Left in place, it would make
  // key calls in later tests throw.
  gPendingSignal = 0;
}

TEST_F(ConsoleTest, ShowFrameShowsTheScreenAndWaitForKeyOnlyWaits) {
  console.printText("PAGE");
  console.showFrame();
  ASSERT_EQ(rig.presenter.frameCount(), 1);
  EXPECT_EQ(rig.presenter.frames[0], rig.screen);
  console.waitForKey();
  console.waitForKey();
  // Both waits reached the keyboard and neither presented a frame, so a caller that wants the
  // latest text visible has to call showFrame first.
  EXPECT_EQ(rig.keyboard.waits, 2);
  EXPECT_EQ(rig.presenter.frameCount(), 1);
}

// ---- Printer ----

// The stored bytes, as the PC lister sent them (--dos).
TEST_F(ConsoleTest, PrinterLineBreaksAfterEightyPrintableCharacters) {
  const std::string a80(80, 'a'), b20(20, 'b'), c80(80, 'c');
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The break follows the 80th counted character at once, so a line of exactly 80 ends with two
  // line ends: the break and its own. In the low codes case the tab and the 7 don't count, which
  // makes b the 80th character and puts the break before c.
  const Case cases[] = {
      {"empty", "", "\r\n"},
      {"short", "10 PRINT", "10 PRINT\r\n"},
      {"79", std::string(79, 'a'), std::string(79, 'a') + "\r\n"},
      {"80", a80, a80 + "\r\n\r\n"},
      {"100", a80 + b20, a80 + "\r\n" + b20 + "\r\n"},
      {"160", a80 + c80, a80 + "\r\n" + c80 + "\r\n\r\n"},
      {"13 gets a 10", "AB\rCD", "AB\r\nCD\r\n"},
      {"13 restarts the count", std::string(50, 'x') + "\r" + a80,
       std::string(50, 'x') + "\r\n" + a80 + "\r\n\r\n"},
      {"10 is sent and not counted", "A\nB", "A\nB\r\n"},
      {"low codes are not counted", std::string(79, 'a') + "\t\x07" + "b" + "c",
       std::string(79, 'a') + "\t\x07" + "b\r\nc\r\n"},
      {"high codes are counted", std::string(80, '\xb0'), std::string(80, '\xb0') + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole local;
    // Has to be set before the line is sent, because a console otherwise prints glyphs in UTF-8,
    // as the next test shows.
    local.console.setPrinterForm(Console::PrinterForm::StoredBytes);
    local.console.printerLine(c.text);
    EXPECT_EQ(local.printer.bytes, c.want);
  }
}

// The lines as the screen shows them, in UTF-8: every code one glyph (the control codes too,
// which count like any other), CR LF after every 80th character and after the line.
TEST_F(ConsoleTest, PrinterGetsGlyphsInUtf8) {
  // The count is of codes, not of bytes: the box glyph takes three bytes in UTF-8, so 80 of them
  // are 240 bytes and still one printer line. Code 13 is a glyph here and counts too, so after 79
  // letters it is the 80th and the break comes before b.
  const std::string a80(80, 'a'), b20(20, 'b');
  std::string box80;
  for (int i = 0; i < 80; ++i) box80 += "\u2591";  // 0xB0
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"empty", "", "\r\n"},
      {"80", a80, a80 + "\r\n\r\n"},
      {"100", a80 + b20, a80 + "\r\n" + b20 + "\r\n"},
      {"high codes", std::string(80, '\xb0') + "\x82", box80 + "\r\n\u00e9\r\n"},
      {"control codes are glyphs", std::string("A\rB\nC\x1b[2J\x07\t\x0c") + '\0',
       "A\u266aB\u25d9C\u2190[2J\u2022\u25cb\u2640 \r\n"},
      {"control codes count", std::string(79, 'a') + "\r" + "b", std::string(79, 'a') + "\u266a\r\nb\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole local;
    local.console.printerLine(c.text);
    EXPECT_EQ(local.printer.bytes, c.want);
  }
}

// The printer shows the run's code page as the screen does.
TEST_F(ConsoleTest, PrinterGlyphsFollowTheCodePage) {
  std::array<char32_t, 128> high{};
  // The table holds the upper half alone, so code 0x9B sits at index 0x9B - 0x80 = 27. Entries
  // left at zero fall back to code page 437.
  high[0x9B - 0x80] = U'\u00f8';
  useGlyphTable(glyphTableOf(high));
  FakeConsole local;
  local.console.printerLine("\x9b\x9c");
  // The chosen table outlives this console, so it is put back for the tests that follow.
  useGlyphTable(codePage437());
  EXPECT_EQ(local.printer.bytes, "\u00f8\u00a3\r\n");  // 0x9C is undefined there: its 437 glyph
}

TEST_F(ConsoleTest, PrinterLinesFollowOneAnother) {
  // 70 and 20 characters would pass 80 if the count ran on, and a break would then fall inside the
  // second line.
  console.printerLine(std::string(70, 'a'));
  console.printerLine(std::string(20, 'b'));  // the count starts again after a line end
  EXPECT_EQ(rig.printer.bytes, std::string(70, 'a') + "\r\n" + std::string(20, 'b') + "\r\n");
}

TEST_F(ConsoleTest, AbsentPrinterSendsNothing) {
  rig.printer.isPresent = false;
  auto end = runEndOf([&] { console.printerLine("10 END"); });
  expectFailure(end, FailureMessage::DeviceUnavailable, places::kPrinterLine);
  EXPECT_EQ(rig.printer.sends, 0);
  console.closeFiles();  // nothing was sent: no print job to submit
  EXPECT_EQ(rig.printer.closes, 0);
}

TEST_F(ConsoleTest, PrinterFailuresWhileSending) {
  const std::pair<PrinterStatus, FailureMessage> cases[] = {
      {PrinterStatus::Timeout, FailureMessage::DeviceTimeout},
      {PrinterStatus::Fault, FailureMessage::DeviceFault},
      {PrinterStatus::OutOfPaper, FailureMessage::OutOfPaper},
  };
  for (auto [status, message] : cases) {
    SCOPED_TRACE(static_cast<int>(status));
    FakeConsole local;
    local.console.printerLine("10 REM");
    // The limit counts all bytes sent so far: the first line took 8 with its line end, which
    // leaves 4 for the second, "20 R".
    local.printer.failAfter(12, status);
    auto end = runEndOf([&] { local.console.printerLine("20 REM"); });
    expectFailure(end, message, places::kPrinterLine);
    EXPECT_EQ(local.printer.bytes, "10 REM\r\n20 R");  // what was sent stays printed
    // The common end still submits the job, and reports nothing more.
    EXPECT_FALSE(runEndOf([&] { local.console.closeFiles(); }).has_value());
    EXPECT_EQ(local.printer.closes, 1);
  }
}

TEST_F(ConsoleTest, PrinterIsClosedOnceWhenItWasUsed) {
  // With nothing printed there is no job to submit, so this close must not reach the printer.
  // After a line was printed, the first close submits the job and the second finds nothing left to
  // do.
  console.closeFiles();
  EXPECT_EQ(rig.printer.closes, 0);
  console.printerLine("10 END");
  console.closeFiles();
  console.closeFiles();
  EXPECT_EQ(rig.printer.closes, 1);
}

TEST_F(ConsoleTest, PrinterFailuresWhileClosing) {
  const std::pair<PrinterStatus, FailureMessage> cases[] = {
      {PrinterStatus::Fault, FailureMessage::DeviceFault},
      {PrinterStatus::Timeout, FailureMessage::DeviceTimeout},
  };
  for (auto [status, message] : cases) {
    FakeConsole local;
    local.console.printerLine("10 END");
    local.printer.closeStatus = status;
    expectFailure(runEndOf([&] { local.console.closeFiles(); }), message, places::kPrinterClose);
    // A close that failed isn't tried again: the second call reports nothing and the count stays
    // at 1.
    EXPECT_FALSE(runEndOf([&] { local.console.closeFiles(); }).has_value());
    EXPECT_EQ(local.printer.closes, 1);
  }
}

// ---- Output file ----

TEST_F(ConsoleTest, CreateOutputReplacesAnOldFile) {
  rig.files.files["OUT.TXT"] = "old content";
  console.createOutput("OUT.TXT");
  EXPECT_TRUE(console.outputOpen());
  EXPECT_EQ(rig.files.content("OUT.TXT"), "");
  console.closeFiles();
  EXPECT_FALSE(console.outputOpen());
  // Even a file without lines gets one record when it is closed, filled with byte 26.
  EXPECT_EQ(rig.files.content("OUT.TXT"), std::string(128, '\x1a'));
}

TEST_F(ConsoleTest, CreateOutputFailures) {
  // The meaning of an error number depends on the step: ENOSPC gives TooManyFiles here, but
  // DiskFull when a write meets it.
  const std::pair<int, FailureMessage> cases[] = {
      {EROFS, FailureMessage::DiskWriteProtect},
      {EACCES, FailureMessage::DiskWriteProtect},
      {EMFILE, FailureMessage::TooManyFiles},
      {ENOSPC, FailureMessage::TooManyFiles},  // a full directory while creating
      {EIO, FailureMessage::DiskMediaError},
  };
  for (auto [error, message] : cases) {
    SCOPED_TRACE(error);
    FakeConsole local;
    local.files.failCreate(error);
    expectFailure(runEndOf([&] { local.console.createOutput("OUT.TXT"); }), message,
                  places::kOutputCreate);
    EXPECT_FALSE(local.console.outputOpen());
  }
}

TEST_F(ConsoleTest, FileLineKeepsALongTextOnOneLine) {
  std::string text(300, 'x');
  text[10] = '\r';  // no code has a meaning in the file
  text[20] = '\x1a';
  console.createOutput("OUT.TXT");
  console.fileLine(text);
  console.flushOutput();
  EXPECT_EQ(rig.files.content("OUT.TXT"), text.substr(0, 256));  // two whole records so far
  console.closeFiles();
  // The text and its line end are 302 bytes. The flush wrote 256 of them and held back 46; closing
  // fills the third record up to 384 with 82 bytes of 26.
  const std::string want = text + "\r\n" + std::string(384 - 302, '\x1a');
  EXPECT_EQ(rig.files.content("OUT.TXT"), want);
}

TEST_F(ConsoleTest, OutputFileLengthIsAWholeNumberOfRecords) {
  struct Case {
    std::size_t written;
    std::size_t length;
  };
  // The length is (written / 128 + 1) * 128, since at least one byte 26 must follow the lines. So
  // 128 bytes need a second record, and 1000 give (7 + 1) * 128 = 1024.
  const Case cases[] = {{0, 128}, {2, 128}, {127, 128}, {128, 256}, {129, 256}, {1000, 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    FakeConsole local;
    local.console.createOutput("OUT.TXT");
    std::string expected;
    // Lines of 8 characters plus the line end, then one shorter line for the rest.
    std::size_t left = c.written;
    while (left >= 10) {
      local.console.fileLine("ABCDEFGH");
      expected += "ABCDEFGH\r\n";
      left -= 10;
    }
    // A remainder of 2 to 9 bytes becomes one line, its line end included: for 129, twelve lines
    // make 120 and the last has 7 characters. A remainder of 1 can't be made, because a line end
    // alone takes two bytes.
    if (left >= 2) {
      local.console.fileLine(std::string(left - 2, 'z'));
      expected += std::string(left - 2, 'z') + "\r\n";
    } else if (left == 1) {
      FAIL() << "choose lengths that lines can make";
    }
    local.console.closeFiles();
    const std::string content = local.files.content("OUT.TXT");
    ASSERT_EQ(content.size(), c.length);
    EXPECT_EQ(content.substr(0, c.written), expected);
    EXPECT_EQ(content[c.written], '\x1a');
    EXPECT_EQ(content.substr(c.written), std::string(c.length - c.written, '\x1a'));
    EXPECT_EQ(local.files.outputCloses, 1);
  }
}

TEST_F(ConsoleTest, RecordsGoOutInLargePieces) {
  console.createOutput("OUT.TXT");
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    const std::string line(98, static_cast<char>('0' + i % 10));
    console.fileLine(line);
    lines += line + "\r\n";
  }
  // 100 lines of 100 bytes are 10000 bytes, still below the gather size, so nothing has gone out
  // yet.
  EXPECT_EQ(rig.files.outputWrites, 0);
  console.flushOutput();  // the 78 whole records, in one write
  EXPECT_EQ(rig.files.outputWrites, 1);
  // 10000 / 128 gives 78 whole records, 9984 bytes. The last 16 bytes wait for more lines or for
  // the close, which fills them up to the 79th record.
  EXPECT_EQ(rig.files.content("OUT.TXT"), lines.substr(0, 78 * 128));
  console.flushOutput();  // only the start of a record is left: nothing to write
  EXPECT_EQ(rig.files.outputWrites, 1);
  console.closeFiles();  // the rest and the end-of-file byte, in one write
  EXPECT_EQ(rig.files.outputWrites, 2);
  EXPECT_EQ(rig.files.content("OUT.TXT"), lines + std::string(79 * 128 - lines.size(), '\x1a'));
}

TEST_F(ConsoleTest, AtMostTheGatherSizeGathers) {
  console.createOutput("OUT.TXT");
  const std::string line(32765, 'w');  // 32767 bytes with the line end
  // The smallest number of such lines whose total passes the gather size. Passing it forces one
  // write of exactly that size, and the rest stays in memory until the close.
  const std::size_t count = Console::kGatherSize / 32767 + 1;
  for (std::size_t i = 0; i < count; ++i) console.fileLine(line);
  EXPECT_EQ(rig.files.outputWrites, 1);
  EXPECT_EQ(rig.files.content("OUT.TXT").size(), Console::kGatherSize);
  console.closeFiles();
  EXPECT_EQ(rig.files.outputWrites, 2);
  // The lines and the byte 26, in whole records.
  EXPECT_EQ(rig.files.content("OUT.TXT").size(), (count * 32767 / 128 + 1) * 128);
}

TEST_F(ConsoleTest, AfterOneHundredTwentySevenBytesTheEndOfFileByteIsLast) {
  console.createOutput("OUT.TXT");
  console.fileLine(std::string(125, 'q'));  // 127 bytes with the line end
  console.closeFiles();
  const std::string content = rig.files.content("OUT.TXT");
  ASSERT_EQ(content.size(), 128u);
  EXPECT_EQ(content.back(), '\x1a');
  // The line end takes bytes 125 and 126, so the single byte 26 at 127 completes the record and no
  // second one is needed.
  EXPECT_EQ(content.substr(125, 2), "\r\n");
}

TEST_F(ConsoleTest, DiskFullClosesTheFileWithTheRecordsThatFitted) {
  // The disk has room for 256 bytes, or for 300: either way two whole records stay, the part of
  // the third that got in is cut off again.
  for (auto [error, room] : {std::pair{ENOSPC, 256}, std::pair{EDQUOT, 300}}) {
    SCOPED_TRACE(error);
    FakeConsole local;
    local.files.failWriteAfter(room, error);
    local.console.createOutput("OUT.TXT");
    std::string lines;
    for (int i = 0; i < 10; ++i) {
      // Ten lines of 50 bytes make 500, so the flush has three whole records to write, 384 bytes,
      // and the room runs out at or inside the third.
      local.console.fileLine(std::string(48, 'a' + i));
      lines += std::string(48, 'a' + i) + "\r\n";
    }
    expectFailure(runEndOf([&] { local.console.flushOutput(); }), FailureMessage::DiskFull,
                  places::kFileWrite);
    EXPECT_FALSE(local.console.outputOpen());
    EXPECT_EQ(local.files.outputCloses, 1);
    // The common end's closeFiles finds nothing to complete: no byte 26 is added.
    EXPECT_FALSE(runEndOf([&] { local.console.closeFiles(); }).has_value());
    EXPECT_EQ(local.files.content("OUT.TXT"), lines.substr(0, 256));
    EXPECT_EQ(local.files.outputCloses, 1);
  }
}

TEST_F(ConsoleTest, OtherWriteFailuresAlsoCloseTheFileUncompleted) {
  rig.files.failWriteAfter(128, EIO);
  console.createOutput("OUT.TXT");
  // The lines take 202 and 102 bytes, 304 together, so the flush has two whole records to write.
  // Just the first fits, and the close afterwards must add nothing to it.
  console.fileLine(std::string(200, 'a'));
  console.fileLine(std::string(100, 'b'));
  expectFailure(runEndOf([&] { console.flushOutput(); }), FailureMessage::DiskMediaError,
                places::kFileWrite);
  EXPECT_FALSE(console.outputOpen());
  console.closeFiles();
  EXPECT_EQ(rig.files.content("OUT.TXT"), std::string(128, 'a'));
}

TEST_F(ConsoleTest, DiskFullWhileCompletingTheFile) {
  rig.files.failWriteAfter(128, ENOSPC);
  console.createOutput("OUT.TXT");
  // 126 characters and the line end fill the first record, which is all the disk takes. The second
  // holds the rest of the lines and the byte 26, so its failure is reported at the place of the
  // close.
  console.fileLine(std::string(126, 'a'));  // exactly one record
  console.fileLine("b");
  expectFailure(runEndOf([&] { console.closeFiles(); }), FailureMessage::DiskFull,
                places::kFileClose);
  EXPECT_EQ(rig.files.outputCloses, 1);
  EXPECT_FALSE(runEndOf([&] { console.closeFiles(); }).has_value());
  EXPECT_EQ(rig.files.content("OUT.TXT"), std::string(126, 'a') + "\r\n");
}

TEST_F(ConsoleTest, DiskFullAtTheEndingInARecordOfTheLines) {
  rig.files.failWriteAfter(200, ENOSPC);
  console.createOutput("OUT.TXT");
  // The lines are 300 bytes and the room ends at 200, inside the second record. That record holds
  // line bytes only, so the place is the file write although closeFiles was called; the file is
  // cut back to 128 bytes.
  console.fileLine(std::string(298, 'a'));  // two whole records, and a third with the 26
  expectFailure(runEndOf([&] { console.closeFiles(); }), FailureMessage::DiskFull,
                places::kFileWrite);
  EXPECT_EQ(rig.files.content("OUT.TXT"), std::string(128, 'a'));
}

TEST_F(ConsoleTest, CloseFailureIsReportedOnceAndThePrinterIsStillClosed) {
  console.createOutput("OUT.TXT");
  console.printerLine("10 END");
  console.fileLine("10 END");
  rig.files.failClose(EIO);
  // Both devices fail in the same closeFiles. The file's failure is the one thrown, but the
  // printer must be closed before that happens, or its job would never be submitted.
  rig.printer.closeStatus = PrinterStatus::Fault;  // the first failure is the one reported
  expectFailure(runEndOf([&] { console.closeFiles(); }), FailureMessage::DiskMediaError,
                places::kFileClose);
  EXPECT_EQ(rig.printer.closes, 1);
  // Neither device is closed a second time, so cleanup after a failed close can call closeFiles
  // again without a new failure.
  EXPECT_FALSE(runEndOf([&] { console.closeFiles(); }).has_value());
  EXPECT_EQ(rig.files.outputCloses, 1);
  EXPECT_EQ(rig.printer.closes, 1);
}

TEST_F(ConsoleTest, FileLineWithoutAnOutputFile) {
  auto end = runEndOf([&] { console.fileLine("10 END"); });
  // Writing with no file open ends the run as a bad file number at the place of a file write; the
  // line isn't dropped silently.
  expectFailure(end, FailureMessage::BadFileNumber, places::kFileWrite);
}

}  // namespace
}  // namespace dtk
