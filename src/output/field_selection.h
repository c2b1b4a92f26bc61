// How the human renderer decides what an object shows: which members have
// something to show, which are short enough to be fields, in what order
// fields and sections come, and what they are called.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// False for null, blank strings, and containers with nothing to show (an
// object counts only members that are neither heavy nor metadata keys).
bool value_has_display_data(const nlohmann::json& value);

// True when some member of the object `object` is an array.
bool has_array_member(const nlohmann::json& object);

// True when `value` fits on one field line: every scalar; no array; an
// object unless it is the "viewer" or holds an array, and then only when it
// is a person (user, owner, actor, author, sender, creator, assignee), has
// fewer than 4 members, or has an identity_value and fewer than 7 members.
bool field_is_compact(std::string_view key, const nlohmann::json& value);

// A member the renderer may show: neither a heavy nor a metadata key, with
// display data.
bool member_is_shown(std::string_view key, const nlohmann::json& value);

// A member that may be a field or a table column: shown, not an array, and
// compact.
bool member_is_field(std::string_view key, const nlohmann::json& value);

// Order of fields (lower first; 100 for unlisted keys): number before id
// before name before title ... before timestamps and counts.
unsigned field_priority(std::string_view key);

// Order of sections (lower first; 50 for unlisted keys): inbox first,
// notices and checks last.
unsigned section_priority(std::string_view key);

// The label made from a key: "Results" for data and items; else the words of
// the key (split at spaces, hyphens, underscores and lower-to-upper case
// changes), each with its first character upper-cased, and CI, ID, PR, API,
// SSH and URL in capitals: pull_requests "Pull Requests", userId "User ID",
// html_url "Html URL", HTMLUrl "HTMLUrl".
std::string section_title(std::string_view key);

// The members of `object` that become field lines, ordered by
// field_priority and then by their position in key order.
std::vector<std::pair<std::string_view, const nlohmann::json*>> select_fields(const nlohmann::json& object);

// The number of items the array member `key` of `object` stands for: the
// largest of `item_count` and the counts the object states for it
// ("{key}Count", "{singular}Count"; when the array is the object's only one,
// also "count", "total", "totalCount" beside it or inside a metadata object).
uint64_t list_total(const nlohmann::json& object, std::string_view key, uint64_t item_count);

}  // namespace ombrel_cli
