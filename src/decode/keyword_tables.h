// The keyword texts of the one-byte tokens 0x81..0xF3 and of the two-byte tokens, a prefix byte
// 0xFD, 0xFE or 0xFF followed by a second byte from 0x81. Filled from the built-in start-up data
// (while the lister is compiled, where the tables are a constant) and read-only from then on;
// every lookup is a direct index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/startup_data.h"

namespace dtk {

class KeywordTables {
 private:
  // The helpers come before their callers: clang's constant evaluation needs them defined there.

  // The unused codes of the one-byte table hold this text, and a second byte past the end of a
  // prefix table lists the same way.
  static constexpr std::string_view kUnused = "NU";

  template <std::size_t N>
  static constexpr std::string_view lookUp(const std::array<std::string_view, N>& table,
                                           std::uint8_t code) {
    const std::size_t index = static_cast<std::size_t>(code) - 0x81;
    return index < N ? table[index] : kUnused;
  }

  // Real programs hold codes past the end of the FE table for statements of later machines:
  // 0xFE 0x9F for PALETTE, 0xFE 0xA4 for NOISE and 0xFE 0xA5 for PCOPY. Every other code past
  // the end lists as unused.
  constexpr std::string_view lookUpFe(std::uint8_t code) const {
    switch (code) {
      case 0x9F:
        return "PALETTE";
      case 0xA4:
        return "NOISE";
      case 0xA5:
        return "PCOPY";
      default:
        return lookUp(fe_, code);
    }
  }

  template <std::size_t N>
  static constexpr void fill(std::array<std::string_view, N>& table, std::size_t& next) {
    for (std::string_view& text : table) text = startupItems()[next++];
  }

 public:
  // REQUIRES: 0x81 <= code <= 0xF3.
  constexpr std::string_view keywordText(std::uint8_t code) const {
    return oneByte_[static_cast<std::size_t>(code) - 0x81];
  }
  // REQUIRES: prefix is 0xFD, 0xFE or 0xFF and code >= 0x81. A code past the end of its table
  // gives "NU", as the unused one-byte codes do, except 0xFE 0x9F, 0xFE 0xA4 and 0xFE 0xA5, which
  // real programs use for PALETTE, NOISE and PCOPY.
  constexpr std::string_view prefixedKeywordText(std::uint8_t prefix, std::uint8_t code) const {
    switch (prefix) {
      case 0xFD:
        return lookUp(fd_, code);
      case 0xFE:
        return lookUpFe(code);
      default:
        return lookUp(ff_, code);
    }
  }

 private:
  friend constexpr KeywordTables loadKeywordTables();

  std::array<std::string_view, 115> oneByte_{};
  std::array<std::string_view, 6> fd_{};
  std::array<std::string_view, 30> fe_{};
  std::array<std::string_view, 37> ff_{};
};

// The tables filled from the keyword texts of the start-up data, which follow the banner's codes.
constexpr KeywordTables loadKeywordTables() {
  KeywordTables tables;
  std::size_t next = kBannerCodeCount;
  KeywordTables::fill(tables.oneByte_, next);
  KeywordTables::fill(tables.fd_, next);
  KeywordTables::fill(tables.fe_, next);
  KeywordTables::fill(tables.ff_, next);
  return tables;
}

}  // namespace dtk
