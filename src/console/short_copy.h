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

}  // namespace dtk
