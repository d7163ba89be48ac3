// Builds tokenized program files for tests: the header byte 0xFF, one record per line (a non-zero
// link, the line number low byte first, the body, a zero), and the end link.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dtk::testing {

struct ProgramLine {
  std::uint16_t number;
  std::string body;  // token bytes, without the line's ending zero
};

inline std::string programBytes(const std::vector<ProgramLine>& lines, bool endLink = true) {
  std::string bytes = "\xFF";
  for (const ProgramLine& line : lines) {
    bytes += "\x01\x08";
    bytes += static_cast<char>(line.number & 0xFF);
    bytes += static_cast<char>(line.number >> 8);
    bytes += line.body;
    bytes += '\0';
  }
  if (endLink) bytes += std::string(2, '\0');
  return bytes;
}

// n lines numbered 10, 20, ..., each the body "PRINT <k>" with k stored as plain digits.
inline std::string numberedProgram(int count) {
  std::vector<ProgramLine> lines;
  for (int k = 1; k <= count; ++k) {
    lines.push_back({static_cast<std::uint16_t>(10 * k), "\x91 " + std::to_string(k)});
  }
  return programBytes(lines);
}

}  // namespace dtk::testing
