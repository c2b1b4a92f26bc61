// Line-ending conversion modes of the working copy.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vz_lib/config.h"

namespace vz_lib::eol {

// How line endings change between the store and the working copy:
// kNone never converts; kInput converts when files are snapshotted;
// kInputOutput also when checkout writes them.
enum class EolConversionMode : uint8_t { kNone, kInput, kInputOutput };

}  // namespace vz_lib::eol

namespace vz_lib::config {

// "none", "input" or "input-output".
template <>
struct ConfigDecode<eol::EolConversionMode> {
  static std::expected<eol::EolConversionMode, std::string> decode(const ConfigItem& value);
};

}  // namespace vz_lib::config
