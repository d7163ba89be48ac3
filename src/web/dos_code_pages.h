// The DOS code pages other than 437 for a page, which has no iconv: the code points of each
// page's codes 0x80..0xFF (index 0 for 0x80) as glibc's iconv converts them, 0 for a code it
// leaves undefined. Made by make_dos_code_pages.py; the test checks them against iconv.
#pragma once

#include <array>

namespace dtk {

// nullptr for 437 (built in) and for a page that is no DOS code page of the lister.
const std::array<char32_t, 128>* dosCodePageHigh(int codePage);

}  // namespace dtk
