// The lister's built-in start-up data: an ordered list of comma-separated items, held as text in
// several lines. First come the 166 character codes of the three banner lines (40, 64 and 62
// codes, each a printable character), then the 188 keyword texts: the one-byte table 0x81..0xF3,
// then the tables after the prefixes 0xFD (0x81..0x86), 0xFE (0x81..0x9E) and 0xFF (0x81..0xA5).
//
// Item syntax: blanks before an item are skipped; an item between double quotes stands for the
// characters between them (how the apostrophe of 0xD9 is written); any other item runs to the
// next comma or the end of its line and loses trailing blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dtk {

inline constexpr int kBannerLineLengths[3] = {40, 64, 62};
inline constexpr int kBannerCodeCount = 166;
inline constexpr int kKeywordTextCount = 188;

// The built-in list as text.
std::string_view startupDataText();

// Splits a list text into its items by the syntax above.
std::vector<std::string> parseStartupItems(std::string_view text);

// The parsed built-in list (166 + 188 items), parsed once.
const std::vector<std::string>& startupItems();

// The three banner lines, made from their codes.
std::vector<std::string> bannerLines();

}  // namespace dtk
