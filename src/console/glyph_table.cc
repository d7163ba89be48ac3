#include "console/glyph_table.h"

#include <array>
#include <cstring>

namespace dtk {
namespace {

// Code page 437, the PC's character set, with the glyphs its display showed for the control codes.
// 0x00 shows as a blank like 0x20; 0xFF is the no-break space.
// clang-format off
constexpr std::array<char32_t, 256> kCodePoints = {
    // 0x00
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //  ☺☻♥♦♣♠•
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // ◘○◙♂♀♪♫☼
    // 0x10
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // ►◄↕‼¶§▬↨
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // ↑↓→←∟↔▲▼
    // 0x20..0x7E: ASCII; 0x7F the house
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // xyz{|}~⌂
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // Çüéâäàåç
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // êëèïîìÄÅ
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // ÉæÆôöòûù
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // ÿÖÜ¢£¥₧ƒ
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // áíóúñÑªº
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // ¿⌐¬½¼¡«»
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // ░▒▓│┤╡╢╖
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // ╕╣║╗╝╜╛┐
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // └┴┬├─┼╞╟
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // ╚╔╩╦╠═╬╧
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // ╨╤╥╙╘╒╓╫
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // ╪┘┌█▄▌▐▀
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // αßΓπΣσµτ
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // ΦΘΩδ∞φε∩
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // ≡±≥≤⌠⌡÷≈
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // °∙·√ⁿ²■ and no-break space
};
// clang-format on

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

constexpr std::array<Utf8Glyph, 256> makeUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = encode(kCodePoints[i]);
  return table;
}

}  // namespace

constexpr std::array<Utf8Glyph, 256> kUtf8Glyphs = makeUtf8Table();

std::string_view glyphUtf8(std::uint8_t code) {
  const Utf8Glyph& g = kUtf8Glyphs[code];
  return std::string_view(g.bytes, g.size);
}

char32_t glyphCodePoint(std::uint8_t code) { return kCodePoints[code]; }

namespace {

// Whether each of the eight bytes of v is printable ASCII (0x20..0x7E), which is its own glyph.
bool allPrintable(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t below20 = (v - 0x20 * kOnes) & ~v & kHigh;
  const std::uint64_t is7F = ((v ^ 0x7F * kOnes) - kOnes) & ~(v ^ 0x7F * kOnes) & kHigh;
  return ((v & kHigh) | below20 | is7F) == 0;
}

}  // namespace

char* copyGlyphs(char* out, std::string_view text) {
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in != end) {
    // Most of a listing is plain ASCII: eight such bytes at a time are copied as they are.
    if (end - in >= 8) {
      std::uint64_t v;
      std::memcpy(&v, in, 8);
      if (allPrintable(v)) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
    }
    // Three bytes are copied for any other glyph, whatever its length: no branch on the length.
    const Utf8Glyph& g = kUtf8Glyphs[static_cast<std::uint8_t>(*in++)];
    out[0] = g.bytes[0];
    out[1] = g.bytes[1];
    out[2] = g.bytes[2];
    out += g.size;
  }
  return out;
}

std::uint8_t highCodeOf(char32_t codePoint) {
  for (int code = 0x80; code <= 0xFF; ++code) {
    if (kCodePoints[static_cast<std::size_t>(code)] == codePoint) return static_cast<std::uint8_t>(code);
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
