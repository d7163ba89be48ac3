// Saves a program protected, as the interpreter does: the header byte becomes 0xFE and every
// later byte is enciphered, the n-th of them (n = 0, 1, ...) as
//   stored = ((plain - (13 - n mod 13)) XOR K[n mod 143]) + (11 - n mod 11)   (modulo 256),
// the inverse of the decipher. Works on std::string and on byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/unprotecting_source.h"

namespace dtk::testing {

template <typename Bytes>
Bytes enciphered(Bytes plain) {
  if (plain.empty()) return plain;
  plain[0] = static_cast<typename Bytes::value_type>(kProtectedHeader);
  for (std::size_t i = 1; i < plain.size(); ++i) {
    const std::size_t n = i - 1;
    const auto byte = static_cast<std::uint8_t>(plain[i]);
    const auto stored = static_cast<std::uint8_t>(
        (static_cast<std::uint8_t>(byte - (13 - n % 13)) ^ kProtectionKey[n % kProtectionPeriod]) +
        (11 - n % 11));
    plain[i] = static_cast<typename Bytes::value_type>(stored);
  }
  return plain;
}

}  // namespace dtk::testing
