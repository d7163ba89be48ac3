/*
 * Drives a ListingOutput over fake console devices and checks the pager: which cells a line fills,
 * when the prompt comes, which keys end the run or turn the page, and when file bytes are written.
 * A line goes to the screen, then to the printer and the file if those are switched on, and the
 * row counter moves on. Once the counter reaches 23 the prompt is due: gathered file records go
 * out before a wait, and a key either ends the run by an exception, caught by runEndOf, or clears
 * the screen and restarts at row 1. The first page starts at row 6, so it is shorter than the
 * later ones.
 */
#include "console/listing_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "support/fakes.h"

namespace dtk {
namespace {

using testing::FakeConsole;
using testing::FakeFileSystem;
using testing::FakeKeyboard;
using testing::FakePrinter;
using testing::RecordingPresenter;
using testing::runEndOf;

// Eighteen characters, which is why the tests look for the prompt in columns 29 to 46 of row 25
// and for the cursor in column 47.
const std::string kPromptText = "1-CONTINUE  2-QUIT";

// Each test gets a fresh rig and a listing with printer and file switched off. Tests that need
// either one build a second ListingOutput on the same console, with its own row counter.
class ListingOutputTest : public ::testing::Test {
 protected:
  // Lists count lines of one row each: "1", "2", ...
  void emitShortLines(ListingOutput& out, int count) {
    for (int i = 1; i <= count; ++i) out.emitLine(std::to_string(i));
  }
  // The keyboard of a user who types key only once the prompt is waiting.
  void typeAtPrompt(const std::string& key) {
    // With endOfInput left as the rig sets it, the end of input would answer the prompt and no
    // wait would happen. Clearing it makes the pager wait, and the key arrives only after that.
    rig.keyboard.endOfInput = false;
    rig.keyboard.keysAfterWait = {key};
  }
  bool blankScreen() const {
    for (const Cell& cell : rig.screen.cells) {
      if (cell != Cell{' ', 7}) return false;
    }
    return true;
  }

  // Must stay declared before out, whose initializer takes the console from it.
  FakeConsole rig;
  ListingOutput out{rig.console, false, false};
};

// Sixteen lines from row 6 end on row 21 and leave the counter at 22, one short of the row that
// brings the prompt, so the keyboard has not been asked for anything.
TEST_F(ListingOutputTest, SixteenLinesFitTheFirstPage) {
  emitShortLines(out, 16);
  EXPECT_EQ(out.row(), 22);
  EXPECT_EQ(rig.rowText(21, 1, 3), "16 ");
  EXPECT_EQ(rig.keyboard.polls, 0);
  EXPECT_EQ(rig.presenter.progressCalls, 16);
  EXPECT_EQ(rig.screen.cursorRow, 1);  // the listing never moves the console's cursor
}

TEST_F(ListingOutputTest, SeventeenthLineFillsThePageAndThePromptWaitsForAKey) {
  typeAtPrompt("1");
  emitShortLines(out, 17);
  ASSERT_EQ(rig.presenter.frameCount(), 1);  // shown once, when the prompt waits
  const Screen& page = rig.presenter.frames[0];
  EXPECT_EQ(page.at(22, 1).ch, '1');
  EXPECT_EQ(page.at(22, 2).ch, '7');
  for (int i = 0; i < 18; ++i) EXPECT_EQ(page.at(25, 29 + i).ch, kPromptText[i]);
  // The cells on both sides of the prompt stay blank, so it covers columns 29 to 46 and nothing
  // more.
  EXPECT_EQ(page.at(25, 28).ch, ' ');
  EXPECT_EQ(page.at(25, 47).ch, ' ');
  EXPECT_EQ(page.cursorRow, 25);
  EXPECT_EQ(page.cursorColumn, 47);
  EXPECT_EQ(rig.keyboard.waits, 1);
  // "1": a cleared screen and the next page from row 1.
  EXPECT_TRUE(blankScreen());
  EXPECT_EQ(out.row(), 1);
  out.emitLine("NEXT");
  EXPECT_EQ(rig.rowText(1, 1, 5), "NEXT ");
}

// An empty text stands for a wait that returned without a key. The pager has to wait again without
// drawing the prompt a second time: three waits, one frame.
TEST_F(ListingOutputTest, PromptIsShownOnceHoweverOftenTheWaitReturns) {
  rig.keyboard.endOfInput = false;
  rig.keyboard.keysAfterWait = {"", "", "1"};  // two early returns before the key arrives
  emitShortLines(out, 17);
  EXPECT_EQ(rig.keyboard.waits, 3);
  EXPECT_EQ(rig.presenter.frameCount(), 1);
  EXPECT_EQ(out.row(), 1);
}

// The flush count is taken inside the wait itself. Looking at it afterwards could not tell a flush
// made before the wait from one made after it, when the user would have sat before a stale screen.
TEST_F(ListingOutputTest, FramesHeldBackAreHandedOverBeforeTheWait) {
  typeAtPrompt("1");
  int flushedAtWait = -1;
  rig.keyboard.onWait = [&] { flushedAtWait = rig.presenter.flushes; };
  emitShortLines(out, 17);
  EXPECT_EQ(flushedAtWait, 1);
}

// After a page turn the counter starts at 1, so 21 lines leave it at 22 and the 22nd brings the
// next prompt. The poll count rises by one per prompt.
TEST_F(ListingOutputTest, LaterPagesHoldTwentyTwoLines) {
  emitShortLines(out, 17);  // the keyboard's end of input answers the prompt
  EXPECT_EQ(out.row(), 1);
  emitShortLines(out, 21);
  EXPECT_EQ(out.row(), 22);
  EXPECT_EQ(rig.keyboard.polls, 1);
  out.emitLine("22");
  EXPECT_EQ(out.row(), 1);
  EXPECT_EQ(rig.keyboard.polls, 2);
}

TEST_F(ListingOutputTest, RowAdvancesByTheRowsTheLineFills) {
  // Pairs of line length and rows taken. An empty line still takes one row, and a line that
  // exactly fills its rows takes no extra one: 80 gives 1, 81 gives 2, 240 gives 3, 241 gives 4.
  const std::pair<std::size_t, int> cases[] = {{0, 1},   {1, 1},   {80, 1},  {81, 2},
                                               {160, 2}, {161, 3}, {240, 3}, {241, 4}};
  for (auto [length, rows] : cases) {
    SCOPED_TRACE(length);
    // A new console for each length, so that every line starts at row 6 and the rows do not add up
    // to a page.
    FakeConsole local;
    ListingOutput listing(local.console, false, false);
    listing.emitLine(std::string(length, 'x'));
    EXPECT_EQ(listing.row(), 6 + rows);
  }
}

// 32767 characters at 80 to a row make 409 full rows and a part of one, hence 410. The counter
// runs on past the screen while the cells stop at row 25. Quitting leaves the counter where it
// was, so it can be read here.
TEST_F(ListingOutputTest, LongestLineAdvancesFourHundredTenRows) {
  rig.keyboard.keys = {"2"};
  auto end = runEndOf([&] { out.emitLine(std::string(32767, 'x')); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->end, RunEnd::Quit);
  EXPECT_EQ(out.row(), 6 + 410);
  EXPECT_EQ(rig.rowText(24), std::string(80, 'x'));  // cut at the last cell, prompt over it
  EXPECT_EQ(rig.rowText(25, 29, 46), kPromptText);
  EXPECT_EQ(rig.rowText(25, 47, 80), std::string(34, 'x'));
}

// Fifteen lines leave the counter at 21. The 170 characters then fill rows 21 and 22 and ten cells
// of row 23, and the prompt waits until the whole line is in place.
TEST_F(ListingOutputTest, LineRunningIntoRow23FillsThePage) {
  typeAtPrompt("1");
  emitShortLines(out, 15);
  ASSERT_EQ(out.row(), 21);
  out.emitLine(std::string(170, 'L'));
  ASSERT_EQ(rig.presenter.frameCount(), 1);
  const Screen& page = rig.presenter.frames[0];
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(page.at(21, column).ch, 'L');
    ASSERT_EQ(page.at(22, column).ch, 'L');
  }
  EXPECT_EQ(page.at(23, 10).ch, 'L');
  EXPECT_EQ(page.at(23, 11).ch, ' ');
  EXPECT_EQ(out.row(), 1);
}

// From row 22 the 300 characters put 80 on each of rows 22 to 24 and the last 60 on row 25. The
// prompt replaces only columns 29 to 46, so the line's text remains to its left and right.
TEST_F(ListingOutputTest, PromptIsWrittenOverALineOnRow25) {
  rig.keyboard.keys = {"2"};
  emitShortLines(out, 16);
  std::string line;
  for (int i = 0; i < 300; ++i) line += static_cast<char>('a' + i % 26);
  auto end = runEndOf([&] { out.emitLine(line); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->end, RunEnd::Quit);
  EXPECT_EQ(rig.rowText(24), line.substr(160, 80));
  const std::string row25 = line.substr(240, 60) + std::string(20, ' ');
  EXPECT_EQ(rig.rowText(25, 1, 28), row25.substr(0, 28));
  EXPECT_EQ(rig.rowText(25, 29, 46), kPromptText);
  EXPECT_EQ(rig.rowText(25, 47, 80), row25.substr(46));
}

TEST_F(ListingOutputTest, KeyTwoQuitsWithThePromptLeftOnTheScreen) {
  rig.keyboard.keys = {"2", "1"};  // typed while the page was being listed
  auto end = runEndOf([&] { emitShortLines(out, 20); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->end, RunEnd::Quit);
  EXPECT_EQ(rig.keyboard.polls, 1);
  EXPECT_EQ(rig.keyboard.waits, 0);          // the waiting key answered at once
  ASSERT_EQ(rig.presenter.frameCount(), 1);  // and the prompt was still shown
  EXPECT_EQ(rig.presenter.frames[0], rig.screen);
  EXPECT_EQ(rig.rowText(25, 29, 46), kPromptText);
  EXPECT_EQ(rig.rowText(22, 1, 3), "17 ");
  EXPECT_EQ(rig.screen.cursorRow, 25);
  EXPECT_EQ(rig.screen.cursorColumn, 47);
}

TEST_F(ListingOutputTest, QuitKeysEndTheRunAtThePrompt) {
  for (const std::string key : {"2", "q", "Q", "\x1b"}) {
    SCOPED_TRACE(static_cast<int>(key.back()));
    FakeConsole local;
    ListingOutput listing(local.console, false, false);
    local.keyboard.endOfInput = false;
    // The "1" behind each quit key would turn the page if the key were passed over, so the test
    // would fail on a missing ending instead of running out of keys.
    local.keyboard.keysAfterWait = {key, "1"};
    auto end = runEndOf([&] { emitShortLines(listing, 17); });
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->end, RunEnd::Quit);
    EXPECT_EQ(local.rowText(25, 29, 46), kPromptText);
  }
}

// The whole key text decides, not its first character: "22" and two Escapes together turn the page
// although "2" and a single Escape quit.
TEST_F(ListingOutputTest, AnyOtherKeyTurnsThePage) {
  // Ctrl-C here is a byte of a keys file: at a terminal it never reaches the pager as a key.
  const std::string keys[] = {"1", "\r",      testing::scanKey(0x3B), "\x03", "w", " ", "22",
                              "3", "\x1b\x1b"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(static_cast<int>(key.back()));
    FakeConsole local;
    ListingOutput listing(local.console, false, false);
    local.keyboard.endOfInput = false;
    local.keyboard.keys = {key};
    emitShortLines(listing, 17);
    EXPECT_EQ(listing.row(), 1);
    EXPECT_EQ(local.keyboard.waits, 0);
    for (const Cell& cell : local.screen.cells) ASSERT_EQ(cell, (Cell{' ', 7}));
    EXPECT_EQ(local.screen.cursorRow, 1);
    EXPECT_EQ(local.screen.cursorColumn, 1);
  }
}

// The printer gets a line end after column 80, while the file gets the 100 characters unbroken:
// with CR, LF and the 0x1A end mark that makes the 103 bytes compared.
TEST_F(ListingOutputTest, PrinterAndFileGetTheWholeLine) {
  ListingOutput both(rig.console, true, true);
  rig.console.createOutput("OUT.TXT");
  const std::string line = std::string(80, 'p') + std::string(20, 'q');
  both.emitLine(line);
  EXPECT_EQ(both.row(), 8);
  EXPECT_EQ(rig.rowText(6), line.substr(0, 80));
  EXPECT_EQ(rig.rowText(7, 1, 21), line.substr(80) + " ");
  EXPECT_EQ(rig.printer.bytes, line.substr(0, 80) + "\r\n" + line.substr(80) + "\r\n");
  rig.console.closeFiles();
  EXPECT_EQ(rig.files.content("OUT.TXT").substr(0, 103), line + "\r\n\x1a");
}

// Shows the order of the outputs: the screen has the line before the printer fails, and the file,
// which comes last, gets none of it. Closing then leaves one 128-byte record of end marks.
TEST_F(ListingOutputTest, FailingPrinterLeavesTheLineOnScreenAndOutOfTheFile) {
  ListingOutput both(rig.console, true, true);
  rig.console.createOutput("OUT.TXT");
  rig.printer.isPresent = false;
  auto end = runEndOf([&] { both.emitLine("10 PRINT"); });
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->message, FailureMessage::DeviceUnavailable);
  EXPECT_EQ(rig.rowText(6, 1, 8), "10 PRINT");
  rig.console.closeFiles();
  EXPECT_EQ(rig.files.content("OUT.TXT"), std::string(128, '\x1a'));
}

TEST_F(ListingOutputTest, FileGetsThePagesRecordsInOneWriteBeforeThePrompt) {
  ListingOutput toFile(rig.console, false, true);
  rig.console.createOutput("OUT.TXT");
  std::string atPrompt;
  int writesAtPrompt = -1;
  rig.keyboard.onWait = [&] {
    atPrompt = rig.files.content("OUT.TXT");
    writesAtPrompt = rig.files.outputWrites;
  };
  typeAtPrompt("1");
  std::string lines;
  for (int i = 1; i <= 17; ++i) {
    const std::string line = std::to_string(i) + std::string(60, '.');
    toFile.emitLine(line);
    lines += line + "\r\n";
    if (i < 17) {
      EXPECT_EQ(rig.files.outputWrites, 0);
    }
  }
  EXPECT_EQ(writesAtPrompt, 1);
  EXPECT_EQ(atPrompt, lines.substr(0, lines.size() / 128 * 128));
}

// A prompt answered by a key typed ahead does not stop the listing, and writes nothing: the
// records go on gathering.
TEST_F(ListingOutputTest, PromptAnsweredAtOnceLeavesTheRecordsGathering) {
  ListingOutput toFile(rig.console, false, true);
  rig.console.createOutput("OUT.TXT");
  rig.keyboard.keys = {"1"};
  for (int i = 1; i <= 17; ++i) toFile.emitLine(std::to_string(i) + std::string(60, '.'));
  EXPECT_EQ(toFile.row(), 1);
  EXPECT_EQ(rig.presenter.frameCount(), 1);
  // The same 1079 bytes as above would fill eight records, so it is the missing wait, not a lack
  // of data, that keeps the count at zero.
  EXPECT_EQ(rig.files.outputWrites, 0);
}

// With a presenter that shows nothing the console keeps no screen, and the listing makes only
// what leaves the process: the same records in the same writes, the same keys asked for at the
// same prompts, the same ending; the cells stay as they were.
TEST(ListingOutputUnseen, GivesTheFileAndTheKeysWhatAShownListingGives) {
  struct Case {
    const char* name;
    std::deque<std::string> keysAfterWait;
    std::size_t diskRoom;  // 0: room enough
  };
  // The 90 lines fill 155 rows, which is seven prompts at most, so twelve keys cannot run out.
  const Case cases[] = {
      {"pages turned at each prompt", std::deque<std::string>(12, "1"), 0},
      {"quit at the third prompt", {"1", "1", "2"}, 0},
      {"disk full at the first prompt", std::deque<std::string>(12, "1"), 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      std::string file;
      int writes;
      int polls;
      int waits;
      std::vector<int> writesAtWaits;
      std::optional<RunEnded> end;
    };
    const auto list = [&](Presenter& presenter, Screen& screen) {
      FakeKeyboard keyboard;
      FakePrinter printer;
      FakeFileSystem files;
      if (c.diskRoom != 0) files.failWriteAfter(c.diskRoom, ENOSPC);
      keyboard.endOfInput = false;
      keyboard.keysAfterWait = c.keysAfterWait;
      Outcome outcome;
      // Noting the write count at each wait compares when the writes happen, not just how many
      // there are in the end.
      keyboard.onWait = [&] { outcome.writesAtWaits.push_back(files.outputWrites); };
      Console console(screen, presenter, keyboard, printer, files);
      console.clearScreen();
      console.printLine("BANNER");
      console.createOutput("OUT.TXT");
      ListingOutput out(console, false, true);
      outcome.end = runEndOf([&] {
        for (int i = 1; i <= 90; ++i) {
          out.emitLine(std::to_string(i * 10) +
                       std::string(static_cast<std::size_t>(i % 7) * 30, 'x'));
        }
      });
      // The result is dropped, so the ending compared is the one the listing itself gave.
      runEndOf([&] { console.closeFiles(); });
      outcome.file = files.content("OUT.TXT");
      outcome.writes = files.outputWrites;
      outcome.polls = keyboard.polls;
      outcome.waits = keyboard.waits;
      return outcome;
    };
    Screen shownScreen;
    RecordingPresenter shown;
    const Outcome expected = list(shown, shownScreen);
    Screen unseenScreen;
    // A filling that neither a clear nor a line would leave behind, so any write to the cells
    // shows up in the last check.
    unseenScreen.cells.fill(Cell{'#', 3});
    NoPresenter none;
    const Outcome got = list(none, unseenScreen);
    EXPECT_EQ(got.file, expected.file);
    EXPECT_EQ(got.writes, expected.writes);
    EXPECT_EQ(got.polls, expected.polls);
    EXPECT_EQ(got.waits, expected.waits);
    EXPECT_EQ(got.writesAtWaits, expected.writesAtWaits);
    ASSERT_EQ(got.end.has_value(), expected.end.has_value());
    if (expected.end) {
      EXPECT_EQ(got.end->end, expected.end->end);
      EXPECT_EQ(got.end->message, expected.end->message);
      EXPECT_EQ(got.end->place, expected.end->place);
    }
    // Without a wait in the shown run, the comparison of writes at waits would hold for two empty
    // lists.
    EXPECT_GE(expected.waits, 1);
    for (const Cell& cell : unseenScreen.cells) ASSERT_EQ(cell, (Cell{'#', 3}));
  }
}

// The records go out before the prompt is drawn, so a full disk ends the run with row 25 still
// blank. Of the 200 bytes of room, one whole 128-byte record stays in the file.
TEST_F(ListingOutputTest, DiskFullShowsAtThePromptInItsPlace) {
  ListingOutput toFile(rig.console, false, true);
  rig.console.createOutput("OUT.TXT");
  rig.files.failWriteAfter(200, ENOSPC);
  typeAtPrompt("1");
  std::optional<RunEnded> end;
  for (int i = 1; i <= 17 && !end; ++i) {
    end = runEndOf([&] { toFile.emitLine(std::to_string(i) + std::string(60, '.')); });
    if (i < 17) {
      EXPECT_FALSE(end.has_value()) << "line " << i;
    }
  }
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->message, FailureMessage::DiskFull);
  EXPECT_EQ(rig.rowText(22, 1, 3), "17.");
  EXPECT_EQ(rig.rowText(25, 29, 46), std::string(18, ' '));  // no prompt
  EXPECT_EQ(rig.keyboard.waits, 0);
  EXPECT_EQ(rig.files.content("OUT.TXT").size(), 128u);
}

TEST_F(ListingOutputTest, PendingSignalStopsAfterTheLineIsWritten) {
  ListingOutput toFile(rig.console, false, true);
  rig.console.createOutput("OUT.TXT");
  gPendingSignal = SIGTERM;
  EXPECT_THROW(toFile.emitLine("10 END"), SignalRaised);
  // The signal is a global, so it must be cleared here or it would stop listings in later tests
  // too.
  gPendingSignal = 0;
  EXPECT_EQ(rig.rowText(6, 1, 6), "10 END");
  rig.console.closeFiles();
  EXPECT_EQ(rig.files.content("OUT.TXT").substr(0, 9), "10 END\r\n\x1a");
}

}  // namespace
}  // namespace dtk
