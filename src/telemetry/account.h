// What the platform's viewer answer tells about the account: its plan and
// whether it is paid, as the common properties carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "telemetry/metadata.h"

namespace ombrel_cli::telemetry {

// Depth first: in an object the keys "plan", "planType", "subscriptionPlan"
// (in that order; the first holding a string), then each member value in
// ascending order of the member names; in an array each element in order.
std::optional<std::string> find_metadata_string(const nlohmann::json& value);
// As find_metadata_string with the keys "paid", "isPaid" holding a boolean.
std::optional<bool> find_metadata_bool(const nlohmann::json& value);

// The tier and plan words a viewer answer gives.
AccountInfo account_from_viewer(const nlohmann::json& viewer);

// The account from the answer of "/v1/viewer"; none for any other path and
// for an answer that is not JSON.
std::optional<AccountInfo> account_from_response(std::string_view path, std::string_view body);

}  // namespace ombrel_cli::telemetry
