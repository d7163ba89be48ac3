#include "decode/keyword_tables.h"

#include <cstddef>
#include <vector>

#include "base/startup_data.h"

namespace dtk {
namespace {

// The unused codes of the one-byte table hold this text, and a second byte past the end of a
// prefix table lists the same way.
constexpr std::string_view kUnused = "NU";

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

// Real programs hold codes past the end of the FE table for statements of later machines:
// 0xFE 0x9F for PALETTE, 0xFE 0xA4 for NOISE and 0xFE 0xA5 for PCOPY. Every other code past the
// end lists as unused.
struct PastTheEnd {
  std::uint8_t code;
  std::string_view text;
};
constexpr PastTheEnd kFePastTheEnd[] = {{0x9F, "PALETTE"}, {0xA4, "NOISE"}, {0xA5, "PCOPY"}};

std::string_view lookUpFe(const std::array<std::string, 30>& table, std::uint8_t code) {
  for (const PastTheEnd& entry : kFePastTheEnd) {
    if (entry.code == code) return entry.text;
  }
  return lookUp(table, code);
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
      return lookUpFe(fe_, code);
    default:
      return lookUp(ff_, code);
  }
}

}  // namespace dtk
