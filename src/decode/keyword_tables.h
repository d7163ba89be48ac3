// The keyword texts of the one-byte tokens 0x81..0xF3 and of the two-byte tokens, a prefix byte
// 0xFD, 0xFE or 0xFF followed by a second byte from 0x81. Filled once from the built-in start-up
// data and read-only from then on; every lookup is a direct index.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dtk {

class KeywordTables {
 public:
  // REQUIRES: 0x81 <= code <= 0xF3.
  std::string_view keywordText(std::uint8_t code) const;
  // REQUIRES: prefix is 0xFD, 0xFE or 0xFF and code >= 0x81. A code past the end of its table
  // gives "NU", as the unused one-byte codes do, except 0xFE 0x9F, 0xFE 0xA4 and 0xFE 0xA5, which
  // real programs use for PALETTE, NOISE and PCOPY.
  std::string_view prefixedKeywordText(std::uint8_t prefix, std::uint8_t code) const;

 private:
  friend KeywordTables loadKeywordTables();
  std::array<std::string, 115> oneByte_;
  std::array<std::string, 6> fd_;
  std::array<std::string, 30> fe_;
  std::array<std::string, 37> ff_;
};

KeywordTables loadKeywordTables();

}  // namespace dtk
