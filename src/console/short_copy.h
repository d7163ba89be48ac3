#pragma once

#include <cstddef>
#include <cstring>

namespace dtk {

// Copies count bytes (at most 16) as they are, by two fixed-size copies that overlap, in place of
// a call of the library's copy for a length known only at run time.
inline void copyShort(char* out, const char* in, std::size_t count) {
  if (count >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + count - 8, in + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + count - 4, in + count - 4, 4);
  } else if (count != 0) {
    out[0] = in[0];
    out[count / 2] = in[count / 2];
    out[count - 1] = in[count - 1];
  }
}

// Copies count bytes, any number, by fixed-size copies of 16 bytes, the last one overlapping the
// one before it, in place of a call of the library's copy: a listed line is mostly a few dozen
// bytes. Reads and writes nothing outside the count bytes.
inline void copyBytes(char* out, const char* in, std::size_t count) {
  if (count < 16) {
    copyShort(out, in, count);
    return;
  }
  for (std::size_t at = 0; at + 16 < count; at += 16) std::memcpy(out + at, in + at, 16);
  std::memcpy(out + count - 16, in + count - 16, 16);
}

}  // namespace dtk
