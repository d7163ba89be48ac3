// The direct screen writer: a text goes straight into the screen's cells from a row and column,
// one attribute for all of them. No code has a control meaning, nothing scrolls, the text runs on
// from one row to the next in cell order and stops at the last cell of the screen; the console's
// cursor is neither used nor moved.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace dtk {

// REQUIRES: 1 <= row <= 25, 1 <= column <= screen.width().
void writeAt(Screen& screen, std::string_view text, int row, int column, std::uint8_t attribute);

}  // namespace dtk
