// The matching of a short name against the names in the directory.
#include "console/file_system.h"

namespace dtk {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

std::string matchShortName(std::string_view shortName, const std::vector<std::string>& names) {
  const std::string* caseMatch = nullptr;
  int caseMatches = 0;
  for (const std::string& name : names) {
    // An exact match returns at once, even after names that differ in case were counted, so the
    // order of names does not matter for it.
    if (name == shortName) return name;
    if (equalIgnoringCase(name, shortName)) {
      caseMatch = &name;
      ++caseMatches;
    }
  }
  // With Prog.com and PROG.COM both present, prog.com counts two and comes back as typed, since
  // neither is the better match.
  if (caseMatches == 1) return *caseMatch;
  return std::string(shortName);
}

}  // namespace dtk
