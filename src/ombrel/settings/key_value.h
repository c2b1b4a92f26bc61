// Actions secrets and variables of a repository or an organisation:
// `actions secret|variable ...` (run_key_value) and
// `org secret|variable ORG ...` (run_org_key_value). The server keeps the
// names and values; a collection is whatever one GET of its path answers.
//
//   collection  /v1/orgs/{ORG}/actions/{kind}
//               /v1/repositories/{OWNER}/{NAME}/actions/{kind}
//   item        {collection}/{NAME}
// with kind "secrets" or "variables". ORG and NAME are escaped path segments;
// "", "." and ".." are refused before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"
#include "grammar/platform/key_value_command.h"

namespace ombrel_cli::ombrel {

enum class KeyValueKind { Secrets, Variables };

// The collection path of the `actions` family: the organisation's when
// `org` is given (the repository is then not resolved), else the
// repository's, from -R or the `origin` remote (resolve_repo's errors).
CliResult<std::string> key_value_base_request(KeyValueKind kind, const std::optional<std::string>& repo,
                                              const std::optional<std::string>& org);

// The first item of the answer's list (first_array) whose name (the deep
// "name", else "key", string) equals `name` ignoring ASCII letter case;
// null when none does.
const nlohmann::json* find_named_item(const nlohmann::json& answer, std::string_view name);

// What `get` prints: a copy of the matching item, else
// {"found": false, "items": answer, "name": name}.
nlohmann::json filter_named_item(nlohmann::json answer, std::string_view name);

// Each builds its own client first. `set` without VALUE reads it from
// standard input (value_input.h). `set` sends GET of the collection, then:
//   entry exists, variable or repository secret:  PATCH item {"value"|"secret"}
//   entry exists, organisation secret:            DELETE item, POST collection
//   no entry:                                     POST collection {"name", "value"|"secret"}
// printing the last answer. A POST failing after the DELETE ends with
// CommandError "secret {NAME} was deleted but could not be re-created: {}".
CliResult<> run_key_value(const KeyValueCommand& command, KeyValueKind kind);
CliResult<> run_org_key_value(std::string_view org, const OrgKeyValueCommand& command, KeyValueKind kind);

}  // namespace ombrel_cli::ombrel
