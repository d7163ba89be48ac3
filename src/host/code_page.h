// The glyph table of a DOS code page, made once per run from the system's iconv: each code
// 0x80..0xFF converted on its own from "CPnnn" to UTF-8. A code that iconv does not convert
// (the page leaves it undefined), or converts to anything but one showable character, keeps its
// code page 437 glyph (glyphTableOf()). Code page 437 itself is built in and needs no iconv.
#pragma once

#include <optional>
#include <string>

#include "console/glyph_table.h"

namespace dtk {

// nullopt when iconv cannot convert from the page at all (iconv_open fails).
// REQUIRES: isDosCodePage(codePage).
std::optional<GlyphTable> codePageGlyphs(int codePage);

// The name iconv knows the page by: "CP850".
std::string iconvName(int codePage);

}  // namespace dtk
