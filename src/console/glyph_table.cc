#include "console/glyph_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/code_page_437.h"
#include "base/printable_ascii.h"
#include "console/short_copy.h"

namespace dtk {
namespace {

constexpr const std::array<char32_t, 256>& kCodePoints = kCodePage437;

constexpr Utf8Glyph encode(char32_t cp) {
  Utf8Glyph g{{0, 0, 0, 0}, 0};
  if (cp < 0x80) {
    g.bytes[0] = static_cast<char>(cp);
    g.size = 1;
  } else if (cp < 0x800) {
    g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
    g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 2;
  } else {
    // Every glyph of the table lies in the Basic Multilingual Plane.
    g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
    g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    g.size = 3;
  }
  return g;
}

constexpr GlyphTable tableOf(const std::array<char32_t, 256>& codePoints) {
  GlyphTable table{codePoints, {}};
  for (std::size_t i = 0; i < 256; ++i) table.utf8[i] = encode(codePoints[i]);
  return table;
}

constexpr GlyphTable kTable437 = tableOf(kCodePoints);

// A glyph a code of the upper half may take from another page: one printable character of the
// Basic Multilingual Plane above the C1 controls, never U+0020, a surrogate or U+FFFD.
constexpr bool isShowable(char32_t cp) {
  return cp >= 0xA0 && cp <= 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFD;
}

}  // namespace

namespace glyph_detail {
constinit GlyphTable runTable = kTable437;
}  // namespace glyph_detail

bool isDosCodePage(int codePage) {
  return std::find(kDosCodePages.begin(), kDosCodePages.end(), codePage) != kDosCodePages.end();
}

const GlyphTable& codePage437() { return kTable437; }

GlyphTable glyphTableOf(const std::array<char32_t, 128>& high) {
  std::array<char32_t, 256> codePoints = kCodePoints;
  for (std::size_t i = 0; i < high.size(); ++i) {
    if (isShowable(high[i])) codePoints[0x80 + i] = high[i];
  }
  return tableOf(codePoints);
}

void useGlyphTable(const GlyphTable& table) { glyph_detail::runTable = table; }

std::string_view glyphUtf8(std::uint8_t code) {
  const Utf8Glyph& g = runGlyphs().utf8[code];
  return std::string_view(g.bytes, g.size);
}

char32_t glyphCodePoint(std::uint8_t code) { return runGlyphs().codePoints[code]; }

namespace {

// Three bytes are copied for any glyph, whatever its length: no branch on the length.
char* putGlyph(char* out, const Utf8Glyph& g) {
  out[0] = g.bytes[0];
  out[1] = g.bytes[1];
  out[2] = g.bytes[2];
  return out + g.size;
}

// The same with one store of four bytes, the fourth a zero that the next byte overwrites.
// REQUIRES: a byte of room after the glyph's three.
char* putGlyphWord(char* out, const Utf8Glyph& g) {
  std::memcpy(out, g.bytes, sizeof g.bytes);
  return out + g.size;
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes at p that is not printable ASCII, the first byte lowest.
unsigned oddBytes16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return ~static_cast<unsigned>(_mm_movemask_epi8(printableBytes(v))) & 0xFFFFu;
}
#endif

}  // namespace

// Most of a listing is plain ASCII, copied a block at a time: a block is stored as it is, and
// when it holds a code of another glyph the copy goes on from that code, after its glyph and the
// glyphs of the codes right after it in the block that are not plain either (box drawing comes
// in rows). The bytes left after the last whole block are looked at as the end of the text's
// last block (so nothing is read outside the text). When that block is all printable its bytes
// are their own copies, one for one, so it is stored whole where it ends, over the copies of the
// bytes before the rest; otherwise the rest goes by overlapping fixed-size copies and glyphs.
// Before that rest at least one more code follows each glyph, which leaves the room of its
// three bytes for a glyph's fourth byte.
char* copyGlyphs(char* out, std::string_view text, const GlyphTable& table) {
  const Utf8Glyph* const glyphs = table.utf8.data();
  const char* in = text.data();
  const char* const end = in + text.size();
#if defined(__SSE2__)
  if (text.size() >= 16) {
    // A text of up to six blocks, most lines, is first looked at as six blocks at fixed places,
    // the later ones moved back to end with the text where it is shorter: when all of it is
    // printable, it is stored so, without a branch on its length.
    if (text.size() <= 96) {
      constexpr int kBlocks = 6;
      const std::size_t last = text.size() - 16;
      __m128i blocks[kBlocks];
      std::size_t at[kBlocks];
      __m128i printable = _mm_set1_epi8(-1);
      for (int i = 0; i < kBlocks; ++i) {
        at[i] = std::min(std::size_t{16} * i, last);
        blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at[i]));
        printable = _mm_and_si128(printable, printableBytes(blocks[i]));
      }
      if (_mm_movemask_epi8(printable) == 0xFFFF) {
        for (int i = 0; i < kBlocks; ++i) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[i]), blocks[i]);
        }
        return out + text.size();
      }
    }
    while (end - in > 16) {
      const unsigned odd = oddBytes16(in);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
      if (odd == 0) {
        in += 16;
        out += 16;
        continue;
      }
      const int n = std::countr_zero(odd);
      // The odd codes from the first one on, up to a plain one or the block's end.
      const int row = std::countr_one(odd >> n);
      in += n;
      out += n;
      for (const char* const rowEnd = in + row; in != rowEnd;) {
        out = putGlyphWord(out, glyphs[static_cast<std::uint8_t>(*in++)]);
      }
    }
    if (oddBytes16(end - 16) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (end - in) - 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)));
      return out + (end - in);
    }
    for (;;) {
      const auto left = static_cast<std::size_t>(end - in);  // 0..16
      const unsigned odd = oddBytes16(end - 16) >> (16 - left);
      if (odd == 0) {
        copyShort(out, in, left);
        return out + left;
      }
      const int n = std::countr_zero(odd);
      copyShort(out, in, static_cast<std::size_t>(n));
      in += n;
      out = putGlyph(out + n, glyphs[static_cast<std::uint8_t>(*in++)]);
    }
  }
#endif
  if (text.size() >= 8) {
    while (end - in > 8) {
      const std::uint64_t odd = unprintableAt(in);
      std::memcpy(out, in, 8);
      if (odd == 0) {
        in += 8;
        out += 8;
        continue;
      }
      const int n = std::countr_zero(odd) / 8;
      in += n;
      out = putGlyphWord(out + n, glyphs[static_cast<std::uint8_t>(*in++)]);
    }
    if (unprintableAt(end - 8) == 0) {
      std::memcpy(out + (end - in) - 8, end - 8, 8);
      return out + (end - in);
    }
    for (;;) {
      const auto left = static_cast<std::size_t>(end - in);  // 0..8
      if (left == 0) return out;
      const std::uint64_t odd = unprintableAt(end - 8) >> (8 * (8 - left));
      if (odd == 0) {
        copyShort(out, in, left);
        return out + left;
      }
      const int n = std::countr_zero(odd) / 8;
      copyShort(out, in, static_cast<std::size_t>(n));
      in += n;
      out = putGlyph(out + n, glyphs[static_cast<std::uint8_t>(*in++)]);
    }
  }
  while (in != end) out = putGlyph(out, glyphs[static_cast<std::uint8_t>(*in++)]);
  return out;
}

std::uint8_t highCodeOf(char32_t codePoint) {
  for (int code = 0x80; code <= 0xFF; ++code) {
    if (runGlyphs().codePoints[static_cast<std::size_t>(code)] == codePoint) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return 0;
}

namespace {

// The length of the sequence a lead byte begins (0: no lead byte), and the range its second byte
// must lie in, which rules out overlong forms, surrogates and code points past U+10FFFF.
struct Utf8Lead {
  std::uint8_t length;
  std::uint8_t low;
  std::uint8_t high;
};

constexpr Utf8Lead utf8Lead(std::uint8_t b) {
  if (b < 0x80) return {1, 0, 0};
  if (b < 0xC2) return {0, 0, 0};
  if (b < 0xE0) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b < 0xF0) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b < 0xF4) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// The length of the valid sequence at p (n bytes there), or 0 when none begins there.
std::size_t utf8Length(const std::uint8_t* p, std::size_t n) {
  const Utf8Lead lead = utf8Lead(p[0]);
  if (lead.length <= 1 || n < lead.length) return lead.length == 1 ? 1 : 0;
  if (p[1] < lead.low || p[1] > lead.high) return 0;
  for (std::size_t i = 2; i < lead.length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return lead.length;
}

}  // namespace

char* copyUtf8Text(char* out, std::string_view text) {
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto* const end = in + text.size();
  while (in != end) {
    const std::size_t length = utf8Length(in, static_cast<std::size_t>(end - in));
    // U+0080..U+009F (C2 80..C2 9F) are control codes too.
    const bool control = length == 1 ? (*in < 0x20 || *in == 0x7F)
                                     : length == 2 && in[0] == 0xC2 && in[1] < 0xA0;
    if (length == 0 || control) {
      const std::string_view glyph = glyphUtf8(*in);
      std::memcpy(out, glyph.data(), glyph.size());
      out += glyph.size();
      ++in;
      continue;
    }
    std::memcpy(out, in, length);
    out += length;
    in += length;
  }
  return out;
}

std::size_t incompleteUtf8Tail(std::string_view text) {
  const auto* const end = reinterpret_cast<const std::uint8_t*>(text.data() + text.size());
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const std::uint8_t* const at = end - back;
    const Utf8Lead lead = utf8Lead(*at);
    if (lead.length == 0 && *at >= 0x80 && *at <= 0xBF) continue;  // a continuation byte
    if (lead.length <= back) return 0;  // a whole sequence, or no lead byte
    // A lead byte whose sequence would go on past the end: held back when its bytes so far fit.
    if (back >= 2 && (at[1] < lead.low || at[1] > lead.high)) return 0;
    return back;
  }
  return 0;
}

}  // namespace dtk
