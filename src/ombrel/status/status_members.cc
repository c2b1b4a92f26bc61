/*
 * Reads members of the platform's objects for the dashboard rows, and treats an object whose
 * "error" member is a string as a failed source.
 */
#include "ombrel/status/status_members.h"

#include <nlohmann/json.hpp>

namespace ombrel_cli::ombrel {

using nlohmann::json;

json copied_member(const json& value, KeyList keys) {
  if (!value.is_object()) return nullptr;
  for (std::string_view key : keys) {
    if (const auto it = value.find(key); it != value.end()) return *it;
  }
  return nullptr;
}

json text_member(const json& value, KeyList keys) {
  if (auto text = direct_string(value, keys)) return std::move(*text);
  return nullptr;
}

std::optional<std::string> status_error(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("error");
  // A non-string "error", such as the number 5, is not a failure.
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_error_object(const json& value) { return status_error(value).has_value(); }

}  // namespace ombrel_cli::ombrel
