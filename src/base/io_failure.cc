// The mapping of system errors onto the lister's disk messages.
#include "base/io_failure.h"

#include <cerrno>

namespace dtk {

namespace {

bool isCreating(IoStep step) { return step == IoStep::Create; }

bool isWriting(IoStep step) { return step == IoStep::Write || step == IoStep::Close; }

}  // namespace

FailureMessage failureForErrno(int error, IoStep step) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      // The program is looked for, never created: a path that leads nowhere is a missing file.
      return step == IoStep::Open ? FailureMessage::FileNotFound : FailureMessage::DiskMediaError;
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
      // A program that may not be opened or read is no write that was refused.
      if (step == IoStep::Open || step == IoStep::Read) return FailureMessage::DiskMediaError;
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
