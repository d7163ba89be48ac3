#include "host/code_page.h"

#include <iconv.h>

#include <array>
#include <string>

namespace dtk {
namespace {

// The one code point of a UTF-8 text, or 0 when it holds anything but one whole character.
char32_t onlyCodePoint(const char* bytes, std::size_t size) {
  if (size == 0) return 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length != size) return 0;
  if (length == 1) return lead;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  return value;
}

}  // namespace

std::string iconvName(int codePage) { return "CP" + std::to_string(codePage); }

std::optional<GlyphTable> codePageGlyphs(int codePage) {
  if (codePage == 437) return codePage437();
  const iconv_t converter = iconv_open("UTF-8", iconvName(codePage).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::array<char32_t, 128> high{};
  for (int code = 0x80; code <= 0xFF; ++code) {
    char in[1] = {static_cast<char>(code)};
    char out[16];
    char* inAt = in;
    char* outAt = out;
    std::size_t inLeft = sizeof in;
    std::size_t outLeft = sizeof out;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);  // each code from the initial state
    // Anything but a whole, exact conversion (an undefined code: EILSEQ; an approximation: a
    // count of irreversible conversions) leaves the code to its code page 437 glyph.
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != 0 || inLeft != 0) continue;
    high[static_cast<std::size_t>(code - 0x80)] =
        onlyCodePoint(out, static_cast<std::size_t>(outAt - out));
  }
  iconv_close(converter);
  return glyphTableOf(high);
}

}  // namespace dtk
