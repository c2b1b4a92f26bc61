// Views of a possibly conflicted tree value (a Merge of optional
// TreeValue, an absent term being a side without the path) as a conflict of
// plain files: its file ids and its executable bits, term by term.
#pragma once

#include <optional>
#include <type_traits>

#include "vz_lib/backend.h"
#include "vz_lib/merge.h"

namespace vz_lib::backend {

// f applied to the File of each present term (none for an absent term), or
// none when a present term is not a file.
template <typename F>
auto map_file_terms(const merge::Merge<std::optional<TreeValue>>& value, F&& f)
    -> std::optional<merge::Merge<std::optional<std::invoke_result_t<F, const TreeValue::File&>>>> {
  using R = std::invoke_result_t<F, const TreeValue::File&>;
  for (const auto& term : value) {
    if (term && !term->as_file()) return std::nullopt;
  }
  return value.map([&](const std::optional<TreeValue>& term) -> std::optional<R> {
    if (!term) return std::nullopt;
    return f(*term->as_file());
  });
}

// The file id of each term, or none when a present term is not a file.
inline std::optional<merge::Merge<std::optional<FileId>>> to_file_merge(
    const merge::Merge<std::optional<TreeValue>>& value) {
  return map_file_terms(value, [](const TreeValue::File& file) { return file.id; });
}

// The executable bit of each term, or none when a present term is not a file.
inline std::optional<merge::Merge<std::optional<bool>>> to_executable_merge(
    const merge::Merge<std::optional<TreeValue>>& value) {
  return map_file_terms(value, [](const TreeValue::File& file) { return file.executable; });
}

}  // namespace vz_lib::backend
