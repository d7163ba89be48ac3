#include "decode/keyword_tables.h"

#include <cstddef>
#include <vector>

#include "base/startup_data.h"

namespace dtk {
namespace {

// The unused codes of the one-byte table hold this text, and a second byte past the end of a
// prefix table lists the same way.
constexpr std::string_view kUnused = "NU";

// Real programs hold 0xFE 0x9F, one code past the end of the FE table, for the PALETTE statement.
constexpr std::uint8_t kPaletteCode = 0x9F;
constexpr std::string_view kPalette = "PALETTE";

template <std::size_t N>
void fill(std::array<std::string, N>& table, const std::vector<std::string>& items,
          std::size_t& next) {
  for (std::string& text : table) text = items[next++];
}

template <std::size_t N>
std::string_view lookUp(const std::array<std::string, N>& table, std::uint8_t code) {
  const std::size_t index = static_cast<std::size_t>(code) - 0x81;
  return index < N ? std::string_view(table[index]) : kUnused;
}

}  // namespace

KeywordTables loadKeywordTables() {
  const std::vector<std::string>& items = startupItems();
  KeywordTables tables;
  std::size_t next = kBannerCodeCount;
  fill(tables.oneByte_, items, next);
  fill(tables.fd_, items, next);
  fill(tables.fe_, items, next);
  fill(tables.ff_, items, next);
  return tables;
}

std::string_view KeywordTables::keywordText(std::uint8_t code) const {
  return oneByte_[static_cast<std::size_t>(code) - 0x81];
}

std::string_view KeywordTables::prefixedKeywordText(std::uint8_t prefix, std::uint8_t code) const {
  switch (prefix) {
    case 0xFD:
      return lookUp(fd_, code);
    case 0xFE:
      return code == kPaletteCode ? kPalette : lookUp(fe_, code);
    default:
      return lookUp(ff_, code);
  }
}

}  // namespace dtk
