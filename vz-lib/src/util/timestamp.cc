/*
 * Reads the wall clock as milliseconds since the epoch, together with the local zone's offset in
 * minutes east of UTC.
 */
#include "vz_lib/timestamp.h"

#include <time.h>

namespace vz_lib::backend {

Timestamp Timestamp::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds are truncated to whole milliseconds.
  const int64_t millis = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  return Timestamp{MillisSinceEpoch{millis}, static_cast<int32_t>(local.tm_gmtoff / 60)};
}

}  // namespace vz_lib::backend
