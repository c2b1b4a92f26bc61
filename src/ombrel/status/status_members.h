// How the dashboard reads members of the platform's objects, and how it
// tells a failed source from an answer.
//
//   copied_member(run, {"status", "state"})  // the first present, as it is
//   text_member(run, {"errorMessage", "error"})  // trimmed text, or null
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ombrel/shared/json_lookup.h"

namespace ombrel_cli::ombrel {

// A copy of the value of the first of `keys` that the object has, whatever
// its type (a present null stops the search); null when none is present or
// `value` is not an object.
nlohmann::json copied_member(const nlohmann::json& value, KeyList keys);

// direct_string of `value` over `keys` as a JSON string, or null.
nlohmann::json text_member(const nlohmann::json& value, KeyList keys);

// The text of the "error" member when `value` is an object whose "error" is
// a string: a source whose request failed, or an answer that says it
// failed. Nothing otherwise (a "message" member is never read).
std::optional<std::string> status_error(const nlohmann::json& value);

// True when status_error finds a text.
bool is_error_object(const nlohmann::json& value);

}  // namespace ombrel_cli::ombrel
