/*
 * Runs list, get, set and delete on the actions secrets or variables of a repository or an
 * organisation. Both entry points build a client and compute the collection path. They pack that
 * path, the kind and whether it is an organisation into a Scope, then hand the command to
 * run_in_scope. Organisation commands are first converted to the repository command types. get
 * fetches the whole collection and picks the item locally; set lists the collection first, then
 * chooses between POST, PATCH, or delete followed by re-creation.
 */
#include "ombrel/settings/key_value.h"

#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/ascii_case.h"
#include "ombrel/api/api_path.h"
#include "ombrel/api/client.h"
#include "ombrel/pr/pr_repo.h"
#include "ombrel/settings/value_input.h"
#include "ombrel/shared/emit.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/run_request.h"

namespace ombrel_cli::ombrel {
namespace {

using api::ApiRequest;
using api::OmbrelApiClient;
using nlohmann::json;

// Every kind other than Secrets is treated as variables, both here and in value_key.
const char* kind_segment(KeyValueKind kind) { return kind == KeyValueKind::Secrets ? "secrets" : "variables"; }

// The member that carries the value in request bodies.
const char* value_key(KeyValueKind kind) { return kind == KeyValueKind::Secrets ? "secret" : "value"; }

// org_path checks and escapes the organisation name, so a refused name ends the command before any
// request.
CliResult<std::string> org_collection(std::string_view org, KeyValueKind kind) {
  auto path = api::org_path(org);
  if (!path) return std::unexpected(path.error());
  return fmt::format("{}/actions/{}", *path, kind_segment(kind));
}

// Where the commands of one run act.
struct Scope {
  // The escaped collection path that every request of the run starts from.
  std::string collection;
  // True in organisation scope, which changes how set replaces an existing secret.
  bool organisation = false;
  KeyValueKind kind = KeyValueKind::Variables;
};

// The name is checked as a path segment before it is joined, so a refused name fails before any
// item request.
CliResult<std::string> item_path(const Scope& scope, std::string_view name) {
  auto segment = api::checked_segment(name);
  if (!segment) return std::unexpected(segment.error());
  return fmt::format("{}/{}", scope.collection, *segment);
}

CliResult<> get_item(const OmbrelApiClient& client, const Scope& scope, const std::string& name, bool json_output) {
  // There is no per-item GET: the whole collection is fetched and filtered locally, so a missing
  // name prints a not-found document instead of failing.
  auto answer = client.request_json(ApiRequest::get(scope.collection));
  if (!answer) return std::unexpected(answer.error());
  return emit(filter_named_item(std::move(*answer), name), json_output);
}

CliResult<> delete_item(const OmbrelApiClient& client, const Scope& scope, const std::string& name,
                        bool json_output) {
  auto item = item_path(scope, name);
  if (!item) return std::unexpected(item.error());
  return run_request(client, ApiRequest::make(ApiMethod::Delete, std::move(*item)), json_output);
}

CliResult<> set_item(const OmbrelApiClient& client, const Scope& scope, const std::string& name,
                     const std::optional<std::string>& given, bool json_output) {
  // The item path is checked before the value is read, so an invalid name fails without prompting.
  auto item = item_path(scope, name);
  if (!item) return std::unexpected(item.error());
  // An explicit VALUE is used as given; standard input is read only when there is none.
  CliResult<std::string> value = given ? CliResult<std::string>(*given) : read_value_from_stdin(name);
  if (!value) return std::unexpected(value.error());

  auto listing = client.request_json(ApiRequest::get(scope.collection));
  if (!listing) return std::unexpected(listing.error());
  // Existence uses find_named_item's ASCII-case-insensitive match, so an entry named "TOKEN"
  // counts as existing for the name "token".
  const bool exists = find_named_item(*listing, name) != nullptr;
  const char* key = value_key(scope.kind);
  // Built once because two paths send it: the POST for a new entry and the re-creation after a
  // delete.
  json create = json{{"name", name}, {key, *value}};

  if (!exists) return run_request(client, ApiRequest::post(scope.collection, std::move(create)), json_output);
  // PATCH carries only the value member; variables and repository secrets are changed in place.
  if (scope.kind == KeyValueKind::Variables || !scope.organisation) {
    return run_request(client, ApiRequest::make(ApiMethod::Patch, std::move(*item), json{{key, *value}}), json_output);
  }
  // An organisation secret cannot be changed in place: it is deleted and
  // made anew.
  if (auto deleted = client.request_json(ApiRequest::make(ApiMethod::Delete, std::move(*item))); !deleted) {
    // If the DELETE fails, nothing has changed yet, so its error is returned unchanged.
    return std::unexpected(deleted.error());
  }
  auto created = client.request_json(ApiRequest::post(scope.collection, std::move(create)));
  // After a successful DELETE, a failed POST leaves the secret gone; the error message names it
  // and embeds the server's message.
  if (!created) {
    return std::unexpected(OmbrelCliError::command(
        fmt::format("secret {} was deleted but could not be re-created: {}", name, created.error().message())));
  }
  return emit(std::move(*created), json_output);
}

CliResult<> run_in_scope(const OmbrelApiClient& client, const Scope& scope, const KeyValueCommand& command) {
  if (const auto* c = std::get_if<KeyValueList>(&command)) {
    return run_request(client, ApiRequest::get(scope.collection), c->json);
  }
  if (const auto* c = std::get_if<KeyValueGet>(&command)) return get_item(client, scope, c->name, c->json);
  if (const auto* c = std::get_if<KeyValueSet>(&command)) return set_item(client, scope, c->name, c->value, c->json);
  // Delete is the remaining alternative; std::get throws bad_variant_access if the variant held
  // anything else.
  const auto& c = std::get<KeyValueDelete>(command);
  return delete_item(client, scope, c.name, c.json);
}

// The organisation commands are the repository ones without -R and --org.
KeyValueCommand as_key_value(const OrgKeyValueCommand& command) {
  // Each alternative is copied field by field into its repository counterpart; run_in_scope reads
  // neither repo nor org, so leaving them unset is enough.
  return std::visit(
      [](const auto& c) -> KeyValueCommand {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, OrgKeyValueList>) {
          KeyValueList out;
          out.json = c.json;
          return out;
        } else if constexpr (std::is_same_v<T, OrgKeyValueGet>) {
          KeyValueGet out;
          out.name = c.name;
          out.json = c.json;
          return out;
        } else if constexpr (std::is_same_v<T, OrgKeyValueSet>) {
          KeyValueSet out;
          out.name = c.name;
          out.value = c.value;
          out.json = c.json;
          return out;
        } else {
          KeyValueDelete out;
          out.name = c.name;
          out.json = c.json;
          return out;
        }
      },
      command);
}

}  // namespace

CliResult<std::string> key_value_base_request(KeyValueKind kind, const std::optional<std::string>& repo,
                                              const std::optional<std::string>& org) {
  // An organisation takes precedence: when org is given, repo is ignored and the repository is not
  // resolved.
  if (org) return org_collection(*org, kind);
  auto parts = resolve_pr_repo(repo);
  if (!parts) return std::unexpected(parts.error());
  return fmt::format("{}/actions/{}", parts->prefix, kind_segment(kind));
}

const json* find_named_item(const json& answer, std::string_view name) {
  // Only the array that first_array returns is searched; an answer without one yields null.
  const json* list = first_array(answer);
  if (!list) return nullptr;
  for (const json& item : *list) {
    const auto item_name = find_string_key(item, {"name", "key"});
    // The first match wins, so with "Region" and "REGION" both listed, the earlier one is
    // returned; matching folds ASCII letters only.
    if (item_name && common::equals_ignoring_ascii_case(*item_name, name)) return &item;
  }
  return nullptr;
}

json filter_named_item(json answer, std::string_view name) {
  if (const json* item = find_named_item(answer, name)) return *item;
  // Without a match, the whole answer is wrapped, so the output still shows what the server
  // listed.
  return json{{"found", false}, {"items", std::move(answer)}, {"name", std::string(name)}};
}

CliResult<> run_key_value(const KeyValueCommand& command, KeyValueKind kind) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  // Each repository command carries its own org and repo members, read by visiting whatever
  // alternative it holds.
  const auto& org = std::visit([](const auto& c) -> const std::optional<std::string>& { return c.org; }, command);
  const auto& repo = std::visit([](const auto& c) -> const std::optional<std::string>& { return c.repo; }, command);
  auto collection = key_value_base_request(kind, repo, org);
  if (!collection) return std::unexpected(collection.error());
  // org.has_value() marks the scope as organisation, which makes set delete and re-create an
  // existing secret.
  return run_in_scope(*client, Scope{std::move(*collection), org.has_value(), kind}, command);
}

CliResult<> run_org_key_value(std::string_view org, const OrgKeyValueCommand& command, KeyValueKind kind) {
  auto client = OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  auto collection = org_collection(org, kind);
  if (!collection) return std::unexpected(collection.error());
  // The ORG argument fixes the path, so this scope is always an organisation scope.
  return run_in_scope(*client, Scope{std::move(*collection), true, kind}, as_key_value(command));
}

}  // namespace ombrel_cli::ombrel
