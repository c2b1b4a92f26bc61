// Instants as the engine records them: milliseconds since the Unix epoch,
// and with the offset of the time zone that applied. Commits, operations,
// settings and date patterns all carry them, so they stand below all of
// those, with the reading of the clock.
#pragma once

#include <compare>
#include <cstdint>

namespace vz_lib::backend {

// An instant: milliseconds since the Unix epoch.
struct MillisSinceEpoch {
  int64_t value = 0;
  auto operator<=>(const MillisSinceEpoch&) const = default;
};

// An instant with the offset of the time zone that applied.
struct Timestamp {
  MillisSinceEpoch timestamp;
  int32_t tz_offset = 0;  // minutes to add to UTC for local time (east positive)

  // The current time with the local zone's offset at that instant.
  static Timestamp now();
  bool operator==(const Timestamp&) const = default;
};

}  // namespace vz_lib::backend
