// How many workers a text-mode batch gets when the command line names no number.
#pragma once

namespace dtk {

inline constexpr int kMostDefaultJobs = 8;

// The processors this process may run on (its affinity mask, which taskset and container limits
// set, not merely those the machine has), at most kMostDefaultJobs; at least 1.
int defaultJobs();

}  // namespace dtk
