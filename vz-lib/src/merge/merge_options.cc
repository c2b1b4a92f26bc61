/*
 * Decodes the hunk-level setting from "line" or "word", and reads both merge settings into
 * MergeOptions. The first setting that fails to decode returns its error, and the other is never
 * read.
 */
#include "vz_lib/merge_options.h"

#include <array>

#include "vz_lib/settings.h"

namespace vz_lib {

std::expected<files::FileMergeHunkLevel, std::string> config::ConfigDecode<files::FileMergeHunkLevel>::decode(
    const ConfigItem& value) {
  static constexpr std::array<std::string_view, 2> kWords = {"line", "word"};
  auto index = decode_enum_index(value, kWords);
  if (!index) return std::unexpected(std::move(index.error()));
  // As with SameChange, the index in kWords is cast straight to the enum, so the order of the
  // words matters.
  return static_cast<files::FileMergeHunkLevel>(*index);
}

std::expected<tree_merge::MergeOptions, config::ConfigGetError> tree_merge::MergeOptions::from_settings(
    const settings::UserSettings& settings) {
  auto hunk_level = settings.get<files::FileMergeHunkLevel>("merge.hunk-level");
  if (!hunk_level) return std::unexpected(std::move(hunk_level.error()));
  auto same_change = settings.get<merge::SameChange>("merge.same-change");
  if (!same_change) return std::unexpected(std::move(same_change.error()));
  return MergeOptions{*hunk_level, *same_change};
}

}  // namespace vz_lib
