// Listed lines held back from the cells for a presenter that makes its frames as text: every
// frame and the screen the console leaves must be what writing each line into the cells gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/plain_presenter.h"
#include "support/fakes.h"

namespace dtk {
namespace {

using testing::FakeFileSystem;
using testing::FakeKeyboard;
using testing::FakePrinter;

// The frames a presenter was shown, as plain text, and how many had rows held.
class FramesAsText : public Presenter {
 public:
  explicit FramesAsText(bool takesHeld) : takesHeld_(takesHeld) {}
  void showFrame(const Screen& screen) override { frames.push_back(plainFrame(screen)); }
  bool takesHeldRows() const override { return takesHeld_; }
  void showHeldFrame(const Screen& screen, const HeldRows& held) override {
    if (held.any()) ++heldFrames;
    frames.push_back(plainFrame(screen, &held));
  }
  std::vector<std::string> frames;
  int heldFrames = 0;

 private:
  bool takesHeld_;
};

// One console whose presenter takes held rows and one whose presenter does not, given the same
// operations.
struct Twins {
  struct Side {
    explicit Side(bool takesHeld) : presenter(takesHeld) {}
    Screen screen;
    FramesAsText presenter;
    FakeKeyboard keyboard;
    FakePrinter printer;
    FakeFileSystem files;
    std::optional<Console> console;
  };
  Side cells{false};
  Side text{true};

  Twins() {
    cells.console.emplace(cells.screen, cells.presenter, cells.keyboard, cells.printer, cells.files);
    text.console.emplace(text.screen, text.presenter, text.keyboard, text.printer, text.files);
  }
  void both(const std::function<void(Console&)>& operation) {
    operation(*cells.console);
    operation(*text.console);
  }
  // The frames alike, and the screens alike once the consoles are gone.
  void expectAlike(const std::string& what) {
    cells.console.reset();
    text.console.reset();
    ASSERT_EQ(cells.presenter.frames.size(), text.presenter.frames.size()) << what;
    for (std::size_t k = 0; k < cells.presenter.frames.size(); ++k) {
      ASSERT_EQ(cells.presenter.frames[k], text.presenter.frames[k]) << what << ", frame " << k;
    }
    EXPECT_TRUE(cells.screen == text.screen) << what;
  }
};

std::string repeated(std::string_view piece, std::size_t size) {
  std::string text;
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// A page of a listing as the pager makes it, with lines that end in each kind of code, of every
// length that matters, and the console operations that meet the rows held.
TEST(HeldRows, FramesAndCellsAreThoseOfTheLinesWrittenIntoTheCells) {
  const std::string lines[] = {
      "10 PRINT \"HI\"",
      "20 REM ends in blanks   ",
      std::string("30 DATA ") + '\0' + '\0',                 // 0x00 shows as a blank
      std::string("40 X$=\"") + '\xff',                      // U+00A0 is no blank
      std::string("50 ") + "\x01\x1b[2J\x07\xc4\xcd",         // symbols, box drawing
      repeated("60 FULL ROW ", 80),
      repeated("70 ONE MORE THAN A ROW ", 81),
      repeated("80 THREE ROWS ", 240),
      "",
      std::string(80, ' '),
  };
  struct Case {
    const char* name;
    std::function<void(Console&)> after;  // what follows the lines on the page
  };
  const Case cases[] = {
      {"a frame", [](Console& c) { c.showFrame(); }},
      {"the prompt on row 25",
       [](Console& c) {
         c.locate(25, 29);
         c.printText("1-CONTINUE  2-QUIT");
         c.showFrame();
       }},
      {"text written over a held row",
       [](Console& c) {
         c.locate(8, 5);
         c.printText("OVER");
         c.showFrame();
       }},
      {"a line end that scrolls",
       [](Console& c) {
         c.locate(24, 1);
         c.printLine("ERROR IN FILE");
         c.showFrame();
       }},
      {"the screen read and changed",
       [](Console& c) {
         c.screen().at(9, 1) = Cell{'#', 0x1F};
         c.showFrame();
       }},
      {"a clear, and a line on the row after it",
       [](Console& c) {
         c.showFrame();
         c.clearScreen();
         c.writeListed("5 AFTER THE CLEAR", 1, 7);
         c.showFrame();
       }},
      {"a clear in another colour",
       [](Console& c) {
         c.setColor(14, 1);
         c.clearScreen();
         c.writeListed("5 ON BLUE", 3, 7);
         c.showFrame();
       }},
      {"the run left as it is", [](Console&) {}},
  };
  for (const Case& c : cases) {
    for (const int firstRow : {1, 6, 14}) {
      Twins twins;
      twins.both([&](Console& console) {
        console.clearScreen();
        console.setColor(15, 0);
        console.printLine("BANNER");
        console.setColor(7);
        int row = firstRow;
        for (const std::string& line : lines) {
          if (row > 23) break;
          console.writeListed(line, row, 7);
          row += line.size() > 80 ? static_cast<int>((line.size() - 1) / 80) + 1 : 1;
        }
        c.after(console);
      });
      const bool showsHeld = twins.text.presenter.heldFrames > 0;
      twins.expectAlike(std::string(c.name) + ", first row " + std::to_string(firstRow));
      // Without held rows in its frames this would pass whatever the held path does.
      if (c.name != std::string("the run left as it is") &&
          c.name != std::string("a line end that scrolls") &&
          c.name != std::string("the screen read and changed")) {
        EXPECT_TRUE(showsHeld) << c.name;
      }
    }
  }
}

// Random pages: lines of random lengths and codes at random rows, with prompts, clears in two
// colours, line ends that scroll, writes at the cursor and frames between them.
TEST(HeldRows, RandomOperationsGiveTheSameFramesAndCells) {
  std::mt19937 random(25);
  int heldFrames = 0;
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    Twins twins;
    std::vector<std::function<void(Console&)>> steps;
    for (int step = 0; step < 60; ++step) {
      switch (below(9)) {
        case 0:
        case 1:
        case 2:
        case 3: {
          std::string line(static_cast<std::size_t>(below(4) == 0 ? below(200) : below(82)), 'A');
          for (char& ch : line) {
            ch = below(3) == 0 ? static_cast<char>(below(256)) : below(4) == 0 ? ' ' : 'B';
          }
          const int row = 1 + below(25);
          const auto attribute = static_cast<std::uint8_t>(below(3) == 0 ? below(256) : 7);
          steps.push_back([=](Console& c) { c.writeListed(line, row, attribute); });
          break;
        }
        case 4:
          steps.push_back([](Console& c) { c.showFrame(); });
          break;
        case 5: {
          const int color = below(2) == 0 ? 7 : 14;
          steps.push_back([=](Console& c) {
            c.setColor(color, 0);
            c.clearScreen();
          });
          break;
        }
        case 6: {
          const int row = 1 + below(25);
          const int column = 1 + below(80);
          const std::string text(static_cast<std::size_t>(below(30)), below(2) == 0 ? 'x' : '\n');
          steps.push_back([=](Console& c) {
            c.locate(row, column);
            c.printText(text);
          });
          break;
        }
        case 7:
          steps.push_back([](Console& c) {
            c.locate(25, 29);
            c.printText("1-CONTINUE  2-QUIT");
            c.showFrame();
          });
          break;
        default:
          steps.push_back([](Console& c) { c.printLine(""); });
          break;
      }
    }
    for (const auto& step : steps) twins.both(step);
    twins.both([](Console& c) { c.showFrame(); });
    heldFrames += twins.text.presenter.heldFrames;
    twins.expectAlike("round " + std::to_string(round));
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(heldFrames, 300);
}

}  // namespace
}  // namespace dtk
