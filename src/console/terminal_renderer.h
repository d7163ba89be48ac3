// Drawing the screen model on a text terminal: the escape text that turns what the terminal shows
// into what the model holds. Pure: the text is returned, never written.
//
// A frame starts with the cursor hidden and auto-wrap off (so that the last cell of the bottom row
// never scrolls the terminal), draws cells with absolute cursor moves (CSI row;col H), one per run
// of changed cells, and sets colours (SGR) only where the attribute changes. It ends with the
// attributes reset, auto-wrap back on and the cursor shown at the model's cursor.
//
// Attributes: bits 0..3 the PC foreground, 4..6 the background, 7 blink. The PC numbers its
// colours black, blue, green, cyan, red, magenta, brown, light grey (8..15 the bright forms);
// ANSI numbers them black, red, green, yellow, blue, magenta, cyan, white. Foregrounds become
// 30..37 or 90..97, backgrounds 40..47, blink SGR 5.
//
// A terminal smaller than 80x25 shows what fits: columns past its right edge are cut, and with
// R < 25 rows the model's rows 1..R-1 are shown on the first R-1 rows and row 25 (the prompt row)
// on the last one. Hidden text is never silent: while a prompt waits, the presenter passes the
// notice of hiddenNotice(), which is drawn over the model at the right end of the terminal's last
// row (the model is left as it is), and taken away again by the next frame without it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace dtk {

struct TermSize {
  int rows;
  int columns;
};

// The SGR parameters of a PC attribute ("0;37;40" for attribute 7): a reset first, then blink
// when bit 7 is set, then the foreground and the background.
std::string sgrParameters(std::uint8_t attribute);

// The notices over the model: the one the terminal shows from the last frame and the one this
// frame shows, each empty for none. A notice stands at the right end of the terminal's last row,
// cut to the terminal's width; its characters are drawn as glyphs, black on light grey.
struct FrameNotice {
  std::string_view last;
  std::string_view now;
};

// The escape text that brings the terminal from showing last to showing now. last == nullptr
// means the terminal's content is unknown: the terminal is cleared in the colours of a blank cell
// (light grey on black) and every cell that is not such a blank is drawn. With color false no SGR
// is sent at all (glyphs and cursor moves only).
std::string renderFrame(const Screen* last, const Screen& now, TermSize size, bool color,
                        FrameNotice notice = {});

// The notice for a window that cannot show some text of the screen (a cell whose glyph is not
// blank): the hidden model rows that hold text (with R < 25 rows, rows R..24) and the columns
// past the right edge that hold text on the shown rows, each as a span, as in
// "[row 24 hidden: make the window 80x25]" or "[rows 20-24, columns 61-80 hidden]". It is the
// longest of its forms that fits the free end of the terminal's last row (right of that row's
// text, one blank between). When none fits there, the notice is left out, so that the prompt on
// that row always shows as much as the window has room for; only a last row that shows no text
// gets "[hidden]" (or what fits of "hidden") over it. Empty when nothing is hidden.
std::string hiddenNotice(const Screen& screen, TermSize size);

// The text that gives the terminal back at the end: attributes reset, the cursor at the model's
// cursor, everything from there to the end of the screen cleared (no stale row of the model
// stays under the shell's prompt), auto-wrap on and the cursor shown. A cursor on a row that the
// window hides ends on its last row, which is cleared, and the rows above keep what they show.
std::string renderEnd(const Screen& shown, TermSize size);

// The terminal row (1-based) on which a model row is shown, or 0 when it is not shown.
int terminalRowOf(int modelRow, TermSize size);

// The terminal position for the model's cursor, clamped into the terminal: a cursor on a hidden
// row stands on the last of the upper rows.
struct TermPosition {
  int row;
  int column;
};
TermPosition terminalCursorOf(const Screen& screen, TermSize size);

// CSI row;col H, shortened to CSI row H for column 1.
std::string cursorMove(int row, int column);

}  // namespace dtk
