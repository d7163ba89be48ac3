/*
 * Pins down which message an errno gives at the I/O step that met it, one table row for each pair.
 * The step matters as much as the number, so several errnos appear more than once with different
 * messages.
 */
#include "base/io_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dtk {
namespace {

TEST(FailureForErrno, Table) {
  struct Case {
    int error;
    IoStep step;
    FailureMessage expected;
  };
  // ENOSPC shows the dependence best: DiskFull at Write and Close, TooManyFiles at Create,
  // DiskMediaError at Open and Read. Likewise EACCES means write protection at Create but a media
  // error at Open, and ENOENT means a missing file at Open but a media error at Create.
  const Case cases[] = {
      {ENOSPC, IoStep::Write, FailureMessage::DiskFull},
      {ENOSPC, IoStep::Close, FailureMessage::DiskFull},
      {EDQUOT, IoStep::Write, FailureMessage::DiskFull},
      {EDQUOT, IoStep::Close, FailureMessage::DiskFull},
      {ENOSPC, IoStep::Create, FailureMessage::TooManyFiles},
      {ENOSPC, IoStep::Open, FailureMessage::DiskMediaError},  // a missing program is not created
      {EMFILE, IoStep::Create, FailureMessage::TooManyFiles},
      {ENFILE, IoStep::Open, FailureMessage::TooManyFiles},
      {EMFILE, IoStep::Write, FailureMessage::TooManyFiles},
      {EROFS, IoStep::Create, FailureMessage::DiskWriteProtect},
      {EPERM, IoStep::Read, FailureMessage::DiskMediaError},
      {EACCES, IoStep::Create, FailureMessage::DiskWriteProtect},
      {EPERM, IoStep::Write, FailureMessage::DiskWriteProtect},
      {EACCES, IoStep::Open, FailureMessage::DiskMediaError},  // reading refused: no write
      {EPERM, IoStep::Open, FailureMessage::DiskMediaError},
      {ENXIO, IoStep::Open, FailureMessage::DiskNotReady},
      {ENODEV, IoStep::Read, FailureMessage::DiskNotReady},
      {ENOMEDIUM, IoStep::Open, FailureMessage::DiskNotReady},
      {ETIMEDOUT, IoStep::Close, FailureMessage::DiskNotReady},
      {EIO, IoStep::Read, FailureMessage::DiskMediaError},
      {EIO, IoStep::Write, FailureMessage::DiskMediaError},
      {EISDIR, IoStep::Open, FailureMessage::DiskMediaError},
      {ENOENT, IoStep::Open, FailureMessage::FileNotFound},
      {ENOTDIR, IoStep::Open, FailureMessage::FileNotFound},
      {ENOENT, IoStep::Create, FailureMessage::DiskMediaError},
      {EINVAL, IoStep::Open, FailureMessage::DiskMediaError},
      {EEXIST, IoStep::Create, FailureMessage::DiskMediaError},
      {ENOSPC, IoStep::Read, FailureMessage::DiskMediaError},
  };
  for (const Case& c : cases) {
    // The rows after a mismatch still run, so the trace has to name the failing one; the step is
    // cast because a scoped enum does not print by itself.
    SCOPED_TRACE(testing::Message() << "errno " << c.error << " step " << static_cast<int>(c.step));
    EXPECT_EQ(failureForErrno(c.error, c.step), c.expected);
  }
}

}  // namespace
}  // namespace dtk
