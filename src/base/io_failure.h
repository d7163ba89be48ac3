// System errors (errno values) as the lister's failure messages. Every host piece reports errno
// values; this one function turns them into the words of a failure report.
#pragma once

#include "base/run_end.h"

namespace dtk {

// Which step met a failure: ENOSPC means a full directory while creating, a full disk while
// writing.
enum class IoStep { Open, Create, Read, Write, Close };

// The failure message for an errno met at a step.
FailureMessage failureForErrno(int error, IoStep step);

}  // namespace dtk
