// The names of the members of a container, as a walk hands them out.
//
// A container's maker chooses its members' names, so each is made safe before it names anything:
// names that are not UTF-8 are read as code page 437 (DOS-era ZIPs, LZH and FAT short names) and
// turned into UTF-8; "/" and "\" both separate the levels (DOS archivers stored "\"); a leading
// "/", empty levels and "." levels are dropped; a name with a ".." level, a 0 byte, or nothing
// left is unsafe, as is one whose levels or whole are longer than a file system takes. An unsafe
// member is skipped by the walk: its name would reach outside any output folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dtk {

// The longest level and the longest whole path of a member name, in bytes of UTF-8.
inline constexpr std::size_t kMaxNamePart = 255;
inline constexpr std::size_t kMaxNameLength = 1024;

// Empty: nothing is left of the name (a folder entry of the root itself, or an unsafe file name).
enum class NameVerdict { Safe, Unsafe, TooLong, Empty };

struct MemberPath {
  NameVerdict verdict = NameVerdict::Safe;
  std::vector<std::string> parts;  // the levels, UTF-8; empty unless Safe
  std::string shown;               // the name as messages show it (also when not Safe)
};

// Whether text is valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view text);

// The bytes read as code page 437, in UTF-8. Codes below 32 are the PC's symbols.
std::string cp437ToUtf8(std::string_view bytes);

// A stored member name as the walk takes it. hostName: a name the file system gave (a directory
// walk), kept as its bytes are.
MemberPath memberPath(std::string_view stored, bool hostName = false);

// Whether a and b are equal ignoring the letter case of A-Z (no other letters).
bool samePartIgnoringCase(std::string_view a, std::string_view b);

// The argument's parts as typed ("coll/GAMES.ZIP/SUB" gives coll, GAMES.ZIP, SUB): empty and "."
// levels dropped.
std::vector<std::string> pathParts(std::string_view path);

// The output file of a program of a collection, below the output folder: the parts joined by "/",
// a last extension ".BAS" (any case) replaced by ".txt", any other name given ".txt".
std::string collectionTextName(const std::vector<std::string>& parts);

}  // namespace dtk
