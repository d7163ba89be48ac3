// Printable ASCII (0x20..0x7E) found many bytes at a time. Those bytes are their own glyphs and
// their own UTF-8, so a listed line made only of them is written as it is; the tests here find
// the other bytes, in a 16-byte register where the processor has one, or in a 64-bit word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dtk {

// In a word of eight bytes, the first byte lowest, the high bit of every byte that is not
// printable ASCII. A borrow runs upwards only from a byte that is found itself, so the lowest bit
// set is the first such byte.
inline std::uint64_t unprintableInWord(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t below20 = (v - 0x20 * kOnes) & ~v & kHigh;
  const std::uint64_t is7F = ((v ^ 0x7F * kOnes) - kOnes) & ~(v ^ 0x7F * kOnes) & kHigh;
  return (v & kHigh) | below20 | is7F;
}

// The same for the eight bytes at p, read so that the first is lowest on any host.
inline std::uint64_t unprintableAt(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return unprintableInWord(v);
}

#if defined(__SSE2__)
// All ones in each byte of v that is printable ASCII: with 0x60 added, 0x20..0x7E become
// 0x80..0xDE, the signed bytes below -33, and no other byte does.
inline __m128i printableBytes(__m128i v) {
  return _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(0x60)), _mm_set1_epi8(-33));
}
#endif

}  // namespace dtk
