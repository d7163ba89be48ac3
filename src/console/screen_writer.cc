#include "console/screen_writer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // Eight cells at a time: the eight characters are read as one word and spread into two words
  // of four cells each, the attribute in every other byte, and those are stored. The text is read
  // once, before any store into the cells (both are bytes, so a store could otherwise change it);
  // and the cells are built in registers, not in a block in memory: a wide load of a block just
  // written in narrower stores waits for those stores to reach the cache.
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0);
  constexpr std::size_t kBlock = 8;
  const std::uint64_t attributes = 0x0100010001000100ull * attribute;
  auto spread = [](std::uint64_t four) {  // four bytes to the low byte of four 16-bit lanes
    four = (four | four << 16) & 0x0000FFFF0000FFFFull;
    return (four | four << 8) & 0x00FF00FF00FF00FFull;
  };
  // A text of at least one block ends with a whole block that overlaps the one before it: its
  // cells are written twice, with the same values, in place of one cell at a time.
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen cells a step where the processor has 16-byte registers (every x86-64 does): the
  // characters interleaved with the attribute by two unpacks.
  if (count >= 16) {
    const __m128i attributeBytes = _mm_set1_epi8(static_cast<char>(attribute));
    auto sixteen = [&](std::size_t at) {
      const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at),
                       _mm_unpacklo_epi8(chars, attributeBytes));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + at + 8),
                       _mm_unpackhi_epi8(chars, attributeBytes));
    };
    for (; i + 16 <= count; i += 16) sixteen(i);
    if (i < count) sixteen(count - 16);
    return;
  }
#endif
  auto eight = [&](std::size_t at) {
    std::uint64_t chars;
    std::memcpy(&chars, text.data() + at, sizeof chars);
    if constexpr (std::endian::native == std::endian::little) {
      const std::uint64_t low = spread(chars & 0xFFFFFFFFull) | attributes;
      const std::uint64_t high = spread(chars >> 32) | attributes;
      std::memcpy(static_cast<void*>(cell + at), &low, sizeof low);
      std::memcpy(static_cast<void*>(cell + at + 4), &high, sizeof high);
    } else {
      std::uint8_t block[2 * kBlock];  // character and attribute, cell by cell
      for (std::size_t k = 0; k < kBlock; ++k) {
        block[2 * k] = static_cast<std::uint8_t>(chars >> (56 - 8 * k));
        block[2 * k + 1] = attribute;
      }
      std::memcpy(static_cast<void*>(cell + at), block, sizeof block);
    }
  };
  if (count >= kBlock) {
    for (; i + kBlock <= count; i += kBlock) eight(i);
    if (i < count) eight(count - kBlock);
    return;
  }
  for (; i < count; ++i) cell[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute};
}

}  // namespace dtk
