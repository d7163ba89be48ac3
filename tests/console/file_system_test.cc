#include "console/file_system.h"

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
  const Case cases[] = {
      {ENOSPC, IoStep::Write, FailureMessage::DiskFull},
      {ENOSPC, IoStep::Close, FailureMessage::DiskFull},
      {EDQUOT, IoStep::Write, FailureMessage::DiskFull},
      {EDQUOT, IoStep::Close, FailureMessage::DiskFull},
      {ENOSPC, IoStep::Create, FailureMessage::TooManyFiles},
      {ENOSPC, IoStep::Open, FailureMessage::TooManyFiles},  // creating a missing program
      {EMFILE, IoStep::Create, FailureMessage::TooManyFiles},
      {ENFILE, IoStep::Open, FailureMessage::TooManyFiles},
      {EMFILE, IoStep::Write, FailureMessage::TooManyFiles},
      {EROFS, IoStep::Create, FailureMessage::DiskWriteProtect},
      {EACCES, IoStep::Open, FailureMessage::DiskWriteProtect},
      {EPERM, IoStep::Write, FailureMessage::DiskWriteProtect},
      {ENXIO, IoStep::Open, FailureMessage::DiskNotReady},
      {ENODEV, IoStep::Read, FailureMessage::DiskNotReady},
      {ENOMEDIUM, IoStep::Open, FailureMessage::DiskNotReady},
      {ETIMEDOUT, IoStep::Close, FailureMessage::DiskNotReady},
      {EIO, IoStep::Read, FailureMessage::DiskMediaError},
      {EIO, IoStep::Write, FailureMessage::DiskMediaError},
      {EISDIR, IoStep::Open, FailureMessage::DiskMediaError},
      {ENOENT, IoStep::Open, FailureMessage::DiskMediaError},
      {EINVAL, IoStep::Open, FailureMessage::DiskMediaError},
      {EEXIST, IoStep::Create, FailureMessage::DiskMediaError},
      {ENOSPC, IoStep::Read, FailureMessage::DiskMediaError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "errno " << c.error << " step " << static_cast<int>(c.step));
    EXPECT_EQ(failureForErrno(c.error, c.step), c.expected);
  }
}

TEST(MatchShortName, Table) {
  struct Case {
    const char* shortName;
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {"PROG.BAS", {"prog.bas", "PROG.BAS", "Prog.Bas"}, "PROG.BAS"},  // exact wins
      {"PROG.BAS", {"other", "prog.bas"}, "prog.bas"},                 // the one case match
      {"PROG.BAS", {"prog.bas", "Prog.Bas"}, "PROG.BAS"},  // several case matches: as typed
      {"PROG.BAS", {}, "PROG.BAS"},
      {"PROG.BAS", {"PROG.BA", "PROG.BASX", "PROG_BAS"}, "PROG.BAS"},
      {"A", {"a"}, "a"},
      // Only ASCII letters fold: a byte above 127 must match exactly.
      {"\xC9.BAS", {"\xE9.bas"}, "\xC9.BAS"},
      {"1-2.BAS", {"1-2.bas"}, "1-2.bas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortName);
    EXPECT_EQ(matchShortName(c.shortName, c.names), c.expected);
  }
}

}  // namespace
}  // namespace dtk
