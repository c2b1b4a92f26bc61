/*
 * Turns the JSON answer of the viewer endpoint into an AccountInfo holding a plan word and a tier
 * word. observe_ombrel_response takes every answer. account_from_response keeps only a parseable
 * body of "/v1/viewer". account_from_viewer then searches the whole tree twice through find_typed,
 * once for a plan string and once for a paid flag, so the two may come from different places. The
 * plan is reduced to a small fixed set of words. The tier follows the flag when there is one and
 * the plan otherwise.
 */
#include "telemetry/account.h"

#include "base/json_reader.h"
#include "common/ascii_case.h"
#include "telemetry.h"
#include "telemetry/state.h"

namespace ombrel_cli::telemetry {
namespace {

template <class T>
std::optional<T> find_typed(const nlohmann::json& value, std::initializer_list<const char*> keys) {
  // This object's own keys are tried before any nested value, so a shallow match wins over a
  // deeper one. A key whose value has the wrong type is skipped rather than ending the search.
  if (value.is_object()) {
    for (const char* key : keys) {
      const auto it = value.find(key);
      if (it == value.end()) continue;
      if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean()) return it->template get<bool>();
      } else {
        if (it->is_string()) return it->template get<std::string>();
      }
    }
    // The default json type keeps members in ascending order of their names.
    for (const auto& [name, member] : value.items()) {
      if (auto found = find_typed<T>(member, keys)) return found;
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (auto found = find_typed<T>(element, keys)) return found;
    }
  }
  return std::nullopt;
}

std::string plan_word(const std::optional<std::string>& plan) {
  if (!plan) return "unknown";
  const std::string word = common::ascii_lowercase(*plan);
  if (word == "pro" || word == "professional") return "pro";
  if (word == "free") return "free";
  if (word == "team" || word == "teams") return "team";
  if (word == "business") return "business";
  if (word == "enterprise") return "enterprise";
  // Any other value, the empty string included, becomes "other", which account_from_viewer counts
  // as paid.
  return "other";
}

}  // namespace

std::optional<std::string> find_metadata_string(const nlohmann::json& value) {
  return find_typed<std::string>(value, {"plan", "planType", "subscriptionPlan"});
}

std::optional<bool> find_metadata_bool(const nlohmann::json& value) {
  return find_typed<bool>(value, {"paid", "isPaid"});
}

AccountInfo account_from_viewer(const nlohmann::json& viewer) {
  AccountInfo account;
  account.plan = plan_word(find_metadata_string(viewer));
  // A paid flag always decides the tier. Without one, "unknown" and "free" are copied and every
  // other plan counts as paid: {"plan":"FREE"} gives "free"/"free", while {"plan":"Teams"} gives
  // "paid"/"team".
  if (const auto paid = find_metadata_bool(viewer)) {
    account.tier = *paid ? "paid" : "free";
  } else if (account.plan == "unknown" || account.plan == "free") {
    account.tier = account.plan;
  } else {
    account.tier = "paid";
  }
  return account;
}

std::optional<AccountInfo> account_from_response(std::string_view path, std::string_view body) {
  if (path != "/v1/viewer") return std::nullopt;
  auto value = parse_json(body);
  if (!value) return std::nullopt;
  return account_from_viewer(*value);
}

void observe_ombrel_response(std::string_view path, std::string_view body) {
  // Only a parsed viewer answer replaces ACCOUNT; any other response leaves it as it was.
  if (auto account = account_from_response(path, body)) ACCOUNT.set(std::move(*account));
}

}  // namespace ombrel_cli::telemetry
