// The 80x25 text screen as a model: cells of a character byte and an attribute byte, and the
// console's cursor. Every console operation and the screen writer change only this; a presenter
// shows it. Attribute bits: 0..3 foreground, 4..6 background, 7 blink.
#pragma once

#include <array>
#include <cstdint>

namespace dtk {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
  std::uint8_t ch = 0x20;
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct Screen {
  std::array<Cell, kScreenRows * kScreenColumns> cells{};
  int cursorRow = 1;     // 1..25
  int cursorColumn = 1;  // 1..80

  int width() const { return kScreenColumns; }
  // Rows and columns count from 1.
  Cell& at(int row, int column) { return cells[(row - 1) * kScreenColumns + (column - 1)]; }
  const Cell& at(int row, int column) const {
    return cells[(row - 1) * kScreenColumns + (column - 1)];
  }
  friend bool operator==(const Screen&, const Screen&) = default;
};

}  // namespace dtk
