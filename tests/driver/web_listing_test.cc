// A file as the web page lists it: the text of the text mode, and every frame of the screen mode
// answered "list on", with the messages of both.
#include "driver/web_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/glyph_table.h"
#include "console/plain_presenter.h"
#include "support/program_builder.h"
#include "support/protected_program.h"

namespace dtk {
namespace {

using testing::numberedProgram;

WebListing listed(const std::string& name, const std::string& bytes, bool unprotect = false,
                  std::size_t maxFrames = 5000, int codePage = 437) {
  WebRequest request;
  request.codePage = codePage;
  request.name = name;
  request.bytes.assign(bytes.begin(), bytes.end());
  request.unprotect = unprotect;
  request.maxFrames = maxFrames;
  return listForWeb(std::move(request));
}

// Row r (from 1) of a frame as the plain frames write it.
std::string row(const Screen& screen, int r) {
  const std::string frame = plainFrame(screen);
  std::size_t start = 0;
  for (int k = 1; k < r; ++k) start = frame.find('\n', start) + 1;
  return frame.substr(start, frame.find('\n', start) - start);
}

std::string numberedText(int count) {
  std::string text;
  for (int k = 1; k <= count; ++k) {
    text += std::to_string(10 * k) + " PRINT " + std::to_string(k) + "\n";
  }
  return text;
}

TEST(WebListing, ShortProgramGivesItsTextAndOneFrame) {
  const WebListing listing = listed("SHORT.BAS", numberedProgram(3));
  EXPECT_EQ(listing.text, numberedText(3));
  EXPECT_EQ(listing.textStatus, 0);
  EXPECT_EQ(listing.textErrors, "");
  ASSERT_EQ(listing.frames.size(), 1u);
  EXPECT_EQ(row(listing.frames[0], 4), "PRINTING SHORT.BAS");
  EXPECT_EQ(row(listing.frames[0], 6), "10 PRINT 1");
  EXPECT_EQ(row(listing.frames[0], 8), "30 PRINT 3");
  EXPECT_EQ(listing.screenStatus, 0);
}

TEST(WebListing, EveryPageIsAFrameWithThePromptAndTheEndIsTheLast) {
  // 17 lines on the first page (rows 6 to 22), 22 on each later one.
  const WebListing listing = listed("LONG.BAS", numberedProgram(50));
  EXPECT_EQ(listing.text, numberedText(50));
  ASSERT_EQ(listing.frames.size(), 3u);
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(row(listing.frames[page], 25), std::string(28, ' ') + "1-CONTINUE  2-QUIT");
  }
  EXPECT_EQ(row(listing.frames[0], 22), "170 PRINT 17");
  EXPECT_EQ(row(listing.frames[1], 1), "180 PRINT 18");
  EXPECT_EQ(row(listing.frames[2], 1), "400 PRINT 40");
  EXPECT_EQ(row(listing.frames[2], 25), "");
  EXPECT_FALSE(listing.framesCut);
}

TEST(WebListing, OnlyTheFirstFramesAreKeptAndTheTextIsWhole) {
  const WebListing listing = listed("LONG.BAS", numberedProgram(50), false, 2);
  EXPECT_EQ(listing.text, numberedText(50));
  ASSERT_EQ(listing.frames.size(), 2u);
  EXPECT_TRUE(listing.framesCut);
  EXPECT_EQ(row(listing.frames[1], 1), "180 PRINT 18");
}

TEST(WebListing, ProtectedProgramIsRefusedUnlessUnprotected) {
  const std::string plain = numberedProgram(2);
  const std::string stored = testing::enciphered(plain);

  const WebListing refused = listed("P.BAS", stored);
  EXPECT_EQ(refused.text, "");
  EXPECT_EQ(refused.textErrors, "dtk: P.BAS: protected program; list it with --unprotect\n");
  EXPECT_EQ(refused.textStatus, 1);
  ASSERT_EQ(refused.frames.size(), 1u);
  EXPECT_EQ(row(refused.frames[0], 6), "NOT A BASIC PROGRAM SAVED IN BINARY");
  EXPECT_EQ(refused.screenErrors, "dtk: P.BAS: protected program; list it with --unprotect\n");
  EXPECT_EQ(refused.screenStatus, 1);

  const WebListing unprotected = listed("P.BAS", stored, true);
  EXPECT_EQ(unprotected.text, numberedText(2));
  EXPECT_EQ(unprotected.textStatus, 0);
  EXPECT_EQ(row(unprotected.frames[0], 7), "20 PRINT 2");
}

TEST(WebListing, TheNameIsShownAsTheCommandLineShowsIt) {
  // A name as a browser gives it: any characters, blanks and UTF-8 among them.
  const WebListing listing = listed("Caf\xC3\xA9 menu.bas", numberedProgram(1));
  EXPECT_EQ(listing.text, numberedText(1));
  EXPECT_EQ(row(listing.frames[0], 4), "PRINTING Caf\xC3\xA9 menu.bas");
}

TEST(WebListing, TheScreenRefusesAFileThatIsNoTokenizedProgram) {
  const WebListing listing = listed("README", "just some words\n");
  EXPECT_EQ(listing.screenStatus, 1);
  EXPECT_EQ(listing.screenErrors, "dtk: README: not a BASIC program saved in binary\n");
  EXPECT_EQ(row(listing.frames[0], 6), "NOT A BASIC PROGRAM SAVED IN BINARY");
}

TEST(WebListing, TheCodePageShowsTheHighCodesAndDosTextKeepsTheBytes) {
  // 10 PRINT "<0x80>": a C with cedilla in code page 437, an alpha in 737.
  const std::string program = testing::programBytes({{10, "\x91 \"\x80\""}});
  struct Case {
    int codePage;
    const char* glyph;
  };
  for (const Case c : {Case{737, "\xCE\x91"}, Case{437, "\xC3\x87"}, Case{1252, "\xC3\x87"}}) {
    SCOPED_TRACE(c.codePage);
    const WebListing listing = listed("CP.BAS", program, false, 5000, c.codePage);
    EXPECT_EQ(listing.text, std::string("10 PRINT \"") + c.glyph + "\"\n");
    EXPECT_EQ(listing.frames[0].at(6, 11).ch, 0x80);  // the screen holds the code
    EXPECT_EQ(glyphUtf8(0x80), c.glyph);                // shown in the page's glyphs
    EXPECT_EQ(listing.dosText, "10 PRINT \"\x80\"\r\n\x1A");
  }
}

TEST(WebListing, IdentifiesAFileAsTheCommandLineDoes) {
  EXPECT_EQ(identifyForWeb("SHORT.BAS", std::vector<std::uint8_t>{0xFF, 0, 0, 0x1A}),
            "SHORT.BAS: tokenized BASIC program, 0 lines");
  const std::string stored = testing::enciphered(numberedProgram(2));
  EXPECT_EQ(identifyForWeb("P.BAS", std::vector<std::uint8_t>(stored.begin(), stored.end())),
            "P.BAS: protected BASIC program, 2 lines");
  EXPECT_EQ(identifyForWeb("EMPTY", {}), "EMPTY: empty");
}

}  // namespace
}  // namespace dtk
