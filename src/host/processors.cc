/*
 * Sizes a default worker pool from the scheduler's affinity mask, or from the online processor
 * count when that call fails.
 */
#include "host/processors.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

namespace dtk {

int defaultJobs() {
  int processors = 0;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = CPU_COUNT(&allowed);
  } else {
    processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  }
  // sysconf gives -1 when it fails, which the lower bound turns into 1 worker.
  return std::clamp(processors, 1, kMostDefaultJobs);
}

}  // namespace dtk
