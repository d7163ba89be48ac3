// The mapping of system errors onto the lister's disk messages, and the matching of a short name
// against the names in the directory.
#include "console/file_system.h"

#include <cerrno>

namespace dtk {

namespace {

bool isCreating(IoStep step) {
  // Opening the program creates it when it is missing, so a lack of room met while opening is a
  // lack of room in the directory, as when creating the output.
  return step == IoStep::Create || step == IoStep::Open;
}

bool isWriting(IoStep step) { return step == IoStep::Write || step == IoStep::Close; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

FailureMessage failureForErrno(int error, IoStep step) {
  switch (error) {
    case ENOSPC:
      if (isWriting(step)) return FailureMessage::DiskFull;
      if (isCreating(step)) return FailureMessage::TooManyFiles;
      return FailureMessage::DiskMediaError;
#ifdef EDQUOT
    case EDQUOT:
      // A quota on files counts as a full directory while creating, a full disk while writing.
      if (isWriting(step)) return FailureMessage::DiskFull;
      if (isCreating(step)) return FailureMessage::TooManyFiles;
      return FailureMessage::DiskMediaError;
#endif
    case EROFS:
    case EACCES:
    case EPERM:
      return FailureMessage::DiskWriteProtect;
    case EMFILE:
    case ENFILE:
      return FailureMessage::TooManyFiles;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ETIMEDOUT:
      return FailureMessage::DiskNotReady;
    default:
      return FailureMessage::DiskMediaError;
  }
}

std::string matchShortName(std::string_view shortName, const std::vector<std::string>& names) {
  const std::string* caseMatch = nullptr;
  int caseMatches = 0;
  for (const std::string& name : names) {
    if (name == shortName) return name;
    if (equalIgnoringCase(name, shortName)) {
      caseMatch = &name;
      ++caseMatches;
    }
  }
  if (caseMatches == 1) return *caseMatch;
  return std::string(shortName);
}

}  // namespace dtk
