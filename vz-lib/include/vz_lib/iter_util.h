// Small helpers over sequences.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

namespace vz_lib::iter_util {

// The position of the first item for which `test` (returning
// std::expected<bool, E>) gives true, none when no item passes, or the first
// failure. Items are tested in order, one at a time; none after the deciding
// one is tested.
template <typename Range, typename Test>
auto fallible_position(Range&& items, Test&& test)
    -> std::expected<std::optional<size_t>, typename std::invoke_result_t<Test&, decltype(*std::begin(items))>::error_type> {
  size_t position = 0;
  for (auto&& item : items) {
    auto passed = test(item);
    if (!passed) return std::unexpected(std::move(passed.error()));
    if (*passed) return position;
    ++position;
  }
  return std::nullopt;
}

}  // namespace vz_lib::iter_util
