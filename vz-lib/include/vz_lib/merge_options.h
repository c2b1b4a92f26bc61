// The two settings that govern every merge of file contents: the hunk level
// and the same-change rule. Read once when a repository loads and kept by
// its store.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vz_lib/config.h"
#include "vz_lib/merge.h"

namespace vz_lib::settings {
class UserSettings;
}

namespace vz_lib::files {

// The granularity of content merges; settings words "line" and "word".
enum class FileMergeHunkLevel : uint8_t { kLine, kWord };

}  // namespace vz_lib::files

namespace vz_lib::config {

template <>
struct ConfigDecode<files::FileMergeHunkLevel> {
  static std::expected<files::FileMergeHunkLevel, std::string> decode(const ConfigItem& value);
};

}  // namespace vz_lib::config

namespace vz_lib::tree_merge {

struct MergeOptions {
  files::FileMergeHunkLevel hunk_level = files::FileMergeHunkLevel::kLine;
  merge::SameChange same_change = merge::SameChange::kAccept;

  // merge.hunk-level, then merge.same-change; the first failed lookup is the
  // error.
  static std::expected<MergeOptions, config::ConfigGetError> from_settings(const settings::UserSettings& settings);

  friend bool operator==(const MergeOptions&, const MergeOptions&) = default;
};

}  // namespace vz_lib::tree_merge
