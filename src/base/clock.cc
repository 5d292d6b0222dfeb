/*
 * Reads the system's real-time clock, which jumps when it is set.
 */
#include "base/clock.h"

#include <ctime>

namespace pagelark {

double nowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace pagelark
