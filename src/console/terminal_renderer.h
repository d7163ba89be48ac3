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
// on the last one.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen.h"

namespace dtk {

struct TermSize {
  int rows;
  int columns;
};

// The SGR parameters of a PC attribute ("0;37;40" for attribute 7): a reset first, then blink
// when bit 7 is set, then the foreground and the background.
std::string sgrParameters(std::uint8_t attribute);

// The escape text that brings the terminal from showing last to showing now. last == nullptr
// means the terminal's content is unknown: the terminal is cleared in the colours of a blank cell
// (light grey on black) and every cell that is not such a blank is drawn. With color false no SGR
// is sent at all (glyphs and cursor moves only).
std::string renderFrame(const Screen* last, const Screen& now, TermSize size, bool color);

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
