#include "console/plain_presenter.h"

#include <gtest/gtest.h>

#include <string>

#include "console/glyph_table.h"
#include "console/screen_writer.h"
#include "support/fakes.h"

namespace dtk {
namespace {

using testing::StringSink;

TEST(PlainFrame, BlankScreenIsTwentyFiveEmptyLines) {
  EXPECT_EQ(plainFrame(Screen{}), std::string(25, '\n'));
}

TEST(PlainFrame, RowsAreGlyphsWithTrailingBlanksRemoved) {
  Screen screen;
  writeAt(screen, "10 PRINT \"HI\"   ", 1, 1, 7);
  writeAt(screen, std::string(80, 'x'), 2, 1, 7);
  writeAt(screen, std::string{'\x01', '\0', '\xc4', '\0'}, 3, 1, 0x1F);  // 0x00 shows as a blank
  writeAt(screen, std::string{'A', '\xff'}, 4, 1, 7);                    // U+00A0 is kept
  writeAt(screen, std::string{'\x1b', '[', '2', 'J', '\a', '\r'}, 25, 75, 7);
  const std::string frame = plainFrame(screen);
  const std::string want = "10 PRINT \"HI\"\n" + std::string(80, 'x') + "\n" + "☺ ─\n" +
                           "A\u00a0\n" + std::string(20, '\n') + std::string(74, ' ') + "←[2J•♪\n";
  EXPECT_EQ(frame, want);
  for (char c : frame) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b == '\n' || b >= 0x20) << "control byte " << int(b);
  }
}

// Every code at a row's end, after a character and after blanks in every place of a word of
// four cells: only the two codes that show as U+0020 are cut off.
TEST(PlainFrame, OnlyTheCodesShownAsBlanksAreTrailingBlanks) {
  for (int code = 0; code < 256; ++code) {
    for (int column : {2, 37, 38, 39, 40, 80}) {
      Screen screen;
      screen.at(7, 1) = {'A', 7};
      screen.at(7, column) = {static_cast<std::uint8_t>(code), 0x70};
      const bool blank = glyphUtf8(static_cast<std::uint8_t>(code)) == " ";
      const std::string want = blank ? "A" : "A" + std::string(column - 2, ' ') +
                                                 std::string(glyphUtf8(static_cast<std::uint8_t>(code)));
      ASSERT_EQ(plainFrame(screen), std::string(6, '\n') + want + std::string(19, '\n'))
          << code << " in column " << column;
    }
  }
}

TEST(PlainPresenter, LaterFramesBeginWithAFormFeed) {
  StringSink sink;
  PlainPresenter presenter(sink);
  Screen screen;
  writeAt(screen, "ONE", 1, 1, 7);
  presenter.showFrame(screen);
  presenter.beep();
  presenter.progress(screen);
  writeAt(screen, "TWO", 1, 1, 7);
  presenter.showFrame(screen);
  EXPECT_EQ(sink.writes, 0);  // held back until the lister waits or ends
  presenter.flush();
  EXPECT_EQ(sink.text, "ONE" + std::string(25, '\n') + "\fTWO" + std::string(25, '\n'));
  EXPECT_EQ(sink.writes, 1);
  presenter.flush();  // nothing held back: no write
  EXPECT_EQ(sink.writes, 1);
}

TEST(PlainPresenter, FramesGoOutWhenSixtyFourKibibytesHaveGathered) {
  StringSink sink;
  PlainPresenter presenter(sink);
  Screen screen;
  for (int row = 1; row <= kScreenRows; ++row) writeAt(screen, std::string(80, '\xc4'), row, 1, 7);
  const std::string frame = plainFrame(screen);  // 25 rows of 80 glyphs of three bytes
  int shown = 0;
  while (sink.writes == 0) {
    presenter.showFrame(screen);
    ++shown;
  }
  EXPECT_EQ(shown, static_cast<int>(GlyphWriter::kFlushSize / (frame.size() + 1)) + 1);
  EXPECT_EQ(sink.text.size(), shown * (frame.size() + 1) - 1);
}

TEST(PlainPresenter, StopsWritingOnceTheReaderIsGone) {
  StringSink sink;
  sink.awayAfterWrites = 1;
  PlainPresenter presenter(sink);
  Screen screen;
  for (int k = 0; k < 3; ++k) {
    presenter.showFrame(screen);
    presenter.flush();
  }
  EXPECT_EQ(sink.text, std::string(25, '\n'));
  EXPECT_EQ(sink.writes, 2);  // the failed write, then nothing more
}

}  // namespace
}  // namespace dtk
