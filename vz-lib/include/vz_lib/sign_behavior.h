// When new commits are signed: the setting signing.behavior. The user's
// settings read it and the commit builder follows it, so it stands below both
// and apart from the signer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vz_lib/config.h"

namespace vz_lib::signing {

enum class SignBehavior : uint8_t {
  kDrop,   // never sign
  kKeep,   // sign only commits that carry a signature and are the user's own
  kOwn,    // sign the user's own commits
  kForce,  // always sign
};

// The configuration words, in the order of the enumeration.
inline constexpr std::string_view kSignBehaviorWords[] = {"drop", "keep", "own", "force"};

}  // namespace vz_lib::signing

// Exactly one of the lower-case words; anything else is refused with
// "unknown variant `{}`, expected one of `drop`, `keep`, `own`, `force`".
template <>
struct vz_lib::config::ConfigDecode<vz_lib::signing::SignBehavior> {
  static std::expected<vz_lib::signing::SignBehavior, std::string> decode(const ConfigItem& value) {
    auto index = decode_enum_index(value, vz_lib::signing::kSignBehaviorWords);
    if (!index) return std::unexpected(std::move(index.error()));
    return static_cast<vz_lib::signing::SignBehavior>(*index);
  }
};
