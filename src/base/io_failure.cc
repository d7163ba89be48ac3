// The mapping of system errors onto the lister's disk messages.
#include "base/io_failure.h"

#include <cerrno>

namespace dtk {

namespace {

bool isCreating(IoStep step) {
  // Opening the program creates it when it is missing, so a lack of room met while opening is a
  // lack of room in the directory, as when creating the output.
  return step == IoStep::Create || step == IoStep::Open;
}

bool isWriting(IoStep step) { return step == IoStep::Write || step == IoStep::Close; }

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
    case EACCES:
    case EPERM:
      // A program that may not be read is no write that was refused.
      if (step == IoStep::Open) return FailureMessage::DiskMediaError;
      return FailureMessage::DiskWriteProtect;
    case EROFS:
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

}  // namespace dtk
