/*
 * Passes merge invariant failures to the shared handler and decodes the SameChange setting from
 * the words "keep" and "accept".
 */
#include "vz_lib/merge.h"

#include <array>

#include "util/invariant.h"

namespace vz_lib {

void merge::merge_invariant_failed(const char* message) { invariant_failed(message); }

std::expected<merge::SameChange, std::string> config::ConfigDecode<merge::SameChange>::decode(
    const ConfigItem& value) {
  static constexpr std::array<std::string_view, 2> kWords = {"keep", "accept"};
  auto index = decode_enum_index(value, kWords);
  if (!index) return std::unexpected(std::move(index.error()));
  // The word's position becomes the enum value, so kWords must list the words in the enum's order.
  return static_cast<merge::SameChange>(*index);
}

}  // namespace vz_lib
