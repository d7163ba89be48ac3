// The page's tables of the DOS code pages, checked code by code against the system's iconv, from
// which the command line makes the same tables.
#include "web/dos_code_pages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace dtk {
namespace {

// The code point iconv gives one code on its own, 0 when it gives no single character.
char32_t iconvCodePoint(iconv_t converter, int code) {
  char in[1] = {static_cast<char>(code)};
  char32_t out[4];
  char* inAt = in;
  char* outAt = reinterpret_cast<char*>(out);
  std::size_t inLeft = sizeof in;
  std::size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) != 0 || inLeft != 0) return 0;
  return sizeof out - outLeft == sizeof(char32_t) ? out[0] : 0;
}

TEST(DosCodePages, EveryCodeIsWhatIconvGives) {
  for (const int page : {737, 775, 850, 852, 855, 857, 860, 861, 862, 863, 865, 866, 869}) {
    SCOPED_TRACE(page);
    const std::array<char32_t, 128>* high = dosCodePageHigh(page);
    ASSERT_NE(high, nullptr);
    const iconv_t converter = iconv_open("UTF-32LE", ("CP" + std::to_string(page)).c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv lacks CP" << page;
    for (int code = 0x80; code <= 0xFF; ++code) {
      SCOPED_TRACE(code);
      EXPECT_EQ((*high)[static_cast<std::size_t>(code - 0x80)], iconvCodePoint(converter, code));
    }
    iconv_close(converter);
  }
}

TEST(DosCodePages, OnlyTheListersPagesOtherThan437) {
  for (const int page : {0, 437, 850 + 1, 1252, -737}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(dosCodePageHigh(page), nullptr);
  }
}

}  // namespace
}  // namespace dtk
