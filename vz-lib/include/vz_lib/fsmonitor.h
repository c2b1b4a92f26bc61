// The filesystem-monitor setting of a working copy: which monitor, if any,
// tells a snapshot what changed.
#pragma once

#include <filesystem>
#include <variant>
#include <vector>


namespace vz_lib::fsmonitor {

struct FsmonitorWatchman {
  bool register_snapshot_trigger = false;
  friend bool operator==(const FsmonitorWatchman&, const FsmonitorWatchman&) = default;
};

// Only built by tests: the paths (relative to the workspace root) taken as
// the monitor's answer.
struct FsmonitorTest {
  std::vector<std::filesystem::path> changed_files;
  friend bool operator==(const FsmonitorTest&, const FsmonitorTest&) = default;
};

// No monitor: a snapshot walks the whole working copy.
struct FsmonitorNone {
  friend bool operator==(const FsmonitorNone&, const FsmonitorNone&) = default;
};

using FsmonitorSettings = std::variant<FsmonitorWatchman, FsmonitorTest, FsmonitorNone>;

}  // namespace vz_lib::fsmonitor
