#include "console/screen_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
  // Eight cells at a time, made in a block of its own and copied in one piece: stores into the
  // cells could otherwise change the text (both are bytes), so each character would be read
  // again after each store, one at a time.
  constexpr std::size_t kBlock = 8;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    static_assert(sizeof(Cell) == 2);
    std::uint8_t block[2 * kBlock];  // character and attribute, cell by cell
    for (std::size_t k = 0; k < kBlock; ++k) {
      block[2 * k] = static_cast<std::uint8_t>(text[i + k]);
      block[2 * k + 1] = attribute;
    }
    std::memcpy(cell + i, block, sizeof block);
  }
  for (; i < count; ++i) cell[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
}

}  // namespace dtk
