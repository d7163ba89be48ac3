/*
 * Checks the startup data at three levels: the finished item list (banner codes first, keywords
 * after them), the banner lines, and the parser that splits the text into items. The last test
 * ties them together by parsing the built-in text at run time and comparing it with the list.
 */
#include "base/startup_data.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dtk_version.h"

namespace dtk {
namespace {

using Items = std::vector<std::string>;

TEST(StartupData, HoldsBannerCodesThenKeywords) {
  const StartupItems& items = startupItems();
  // Fatal on a mismatch, since the indexes below rely on this size.
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kBannerCodeCount + kKeywordTextCount));
  for (int i = 0; i < kBannerCodeCount; ++i) {
    SCOPED_TRACE(i);
    const std::string item(items[static_cast<std::size_t>(i)]);
    ASSERT_FALSE(item.empty());
    EXPECT_EQ(item.find_first_not_of("0123456789"), std::string::npos) << item;
    const int code = std::stoi(item);
    // 32 to 126 is the printable ASCII range.
    EXPECT_GE(code, 32);
    EXPECT_LE(code, 126);
  }
  EXPECT_EQ(items[kBannerCodeCount], "END");
  // Keywords are placed by code, counting from 0x81 for END: 0xD9 - 0x81 is 88, so this is the
  // item 88 places after END.
  EXPECT_EQ(items[kBannerCodeCount + 0xD9 - 0x81], "'");
  EXPECT_EQ(items.back(), "LOF");
  for (std::size_t i = kBannerCodeCount; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(items[i].size(), 1u);
    EXPECT_LE(items[i].size(), 9u);
    EXPECT_EQ(items[i].find_first_of(" ,\""), std::string::npos) << items[i];
  }
}

TEST(StartupData, BannerLinesHaveExactLengthsAndCarryTheVersion) {
  const auto lines = bannerLines();
  ASSERT_EQ(lines.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string_view line = lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(line.size(), static_cast<std::size_t>(kBannerLineLengths[i]));
    for (char c : line) {
      EXPECT_GE(c, 32);
      EXPECT_LE(c, 126);
    }
  }
  // rfind with position 0 can match at the start alone, which makes this a prefix test.
  EXPECT_EQ(lines[0].rfind(std::string("DTK ") + DTK_VERSION + " ", 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("dtk project"), std::string::npos);
  EXPECT_NE(lines[2].find("README"), std::string::npos);
}

TEST(StartupData, ParsesTheItemSyntax) {
  struct Case {
    const char* text;
    Items items;
  };
  // An empty field between two commas is an item, while a blank line gives none. Blanks around an
  // item are dropped but kept inside quotes, where a comma does not split either; a quote left
  // open runs to the end of the text.
  const Case cases[] = {
      {"A,B,C", {"A", "B", "C"}},
      {"  A,   B  ,C   ", {"A", "B", "C"}},
      {"A, B\nC,D\n", {"A", "B", "C", "D"}},
      {"\"'\", X", {"'", "X"}},
      {"\" a,b \" , Y", {" a,b ", "Y"}},
      {"A,,B", {"A", "", "B"}},
      {"A\n\n   \nB", {"A", "B"}},
      {"TAB(, $", {"TAB(", "$"}},
      {"\"open", {"open"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseStartupItems(c.text), c.items);
  }
}

// The items split while compiling are those the parse of the text gives, one for one.
TEST(StartupData, BuiltInItemsAreTheParsedText) {
  // Sizes are compared first so that the loop can index both lists.
  const Items parsed = parseStartupItems(startupDataText());
  ASSERT_EQ(parsed.size(), startupItems().size());
  for (std::size_t i = 0; i < parsed.size(); ++i) EXPECT_EQ(parsed[i], startupItems()[i]) << i;
}

}  // namespace
}  // namespace dtk
