#include "console/screen_writer.h"

#include <algorithm>
#include <cstddef>

namespace dtk {

void writeAt(Screen& screen, std::string_view text, int row, int column, std::uint8_t attribute) {
  // The cells are one sequence, row after row; the text runs on through it in cell order and is
  // cut at the last cell of the screen.
  const int width = screen.width();
  const std::size_t cellCount = static_cast<std::size_t>(kScreenRows) * width;
  const std::size_t first = static_cast<std::size_t>(row - 1) * width + (column - 1);
  if (first >= cellCount) return;
  const std::size_t count = std::min(text.size(), cellCount - first);
  Cell* cell = screen.cells.data() + first;
  for (std::size_t i = 0; i < count; ++i) {
    cell[i].ch = static_cast<std::uint8_t>(text[i]);
    cell[i].attr = attribute;
  }
}

}  // namespace dtk
