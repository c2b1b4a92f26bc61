// Records that pass through the object-store interface. For now: the
// instants and signatures of commits, which the user settings produce.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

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

// The author or committer of a commit.
struct Signature {
  std::string name;
  std::string email;
  Timestamp timestamp;
  bool operator==(const Signature&) const = default;
};

}  // namespace vz_lib::backend
