// Picking values out of platform answers whose shape varies: the same datum
// may come under a camelCase or snake_case name, at the top or inside a
// wrapper, and lists may come bare or wrapped. None of the lookups fails on
// an unexpected shape; they give nothing instead.
//
// Objects are walked in ascending byte order of their keys (the order the
// JSON values keep). Numbers count by their value, not by how they were made:
// a non-negative integer is one whether the reader produced it (unsigned) or
// code built it (signed).
//
//   find_string_key(answer, {"login", "username"})
//   direct_identifier(answer, {"id", "repositoryId", "repository_id"})
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_numbers.h"
#include "base/json_writer.h"
#include "error.h"
#include "grammar/platform/shared_args.h"
#include "ombrel/api/request.h"

namespace ombrel_cli::ombrel {

// An ordered list of member names, the first that qualifies winning: a
// braced list at the call, or a named array of string_views.
class KeyList {
 public:
  KeyList(std::initializer_list<std::string_view> keys) : keys_(keys.begin(), keys.size()) {}
  KeyList(std::span<const std::string_view> keys) : keys_(keys) {}
  template <size_t N>
  KeyList(const std::string_view (&keys)[N]) : keys_(keys) {}
  auto begin() const { return keys_.begin(); }
  auto end() const { return keys_.end(); }

 private:
  std::span<const std::string_view> keys_;
};

// The item list of an answer: an array itself; else the first array under
// "items", "data", "pulls", "issues", "repositories", "runs"; else the first
// found the same way in each member's value, in key order. Null when none.
const nlohmann::json* first_array(const nlohmann::json& value);

// Deep searches: in an object the listed keys are tried first (a member of
// the wrong kind is passed over), then every member's value, depth first in
// key order; in an array every element in order.
//   find_string_key: a string with a non-white-space character, as stored.
//   find_u64_key:    a non-negative integer (never a float, never text).
//   find_bool_key:   a boolean (false counts and ends the search).
std::optional<std::string> find_string_key(const nlohmann::json& value, KeyList keys);
std::optional<uint64_t> find_u64_key(const nlohmann::json& value, KeyList keys);
std::optional<bool> find_bool_key(const nlohmann::json& value, KeyList keys);

// Counts and ids (json_u64, json_u64_or_digits) come from base/json_numbers.h.
using ::ombrel_cli::json_u64;
using ::ombrel_cli::json_u64_or_digits;

// Top-level lookups of an object (nothing for other values; nested values
// are never searched):
//   direct_string:     a non-blank string, trimmed of white space.
//   direct_scalar:     a non-blank string as stored, or a number as the JSON
//                      writer prints it (42, -7, 1.5, 3.0).
//   direct_identifier: the same rule, for identifiers such as "id".
std::optional<std::string> direct_string(const nlohmann::json& value, KeyList keys);
std::optional<std::string> direct_scalar(const nlohmann::json& value, KeyList keys);
std::optional<std::string> direct_identifier(const nlohmann::json& value, KeyList keys);

// A copy of member `field` of an object (null included), else CommandError
// "automation {automation_id} response did not include {field}".
CliResult<nlohmann::json> required_json_field(const nlohmann::json& value, std::string_view field,
                                              std::string_view automation_id);

// {"error": <the error's display text>}: stands where a section's data would
// have been when its request failed.
nlohmann::json error_value(OmbrelCliError error);

// `request` with "page" (from --page), "per_page" (from --per-page, else
// --limit) and "cursor" (from --cursor) appended, each only when given.
api::ApiRequest paging_query(api::ApiRequest request, const PaginationArgs& paging);
// paging_query without "cursor".
api::ApiRequest page_paging_query(api::ApiRequest request, const PaginationArgs& paging);

// In every string held under a key that, without "-" and "_" and in ASCII
// lower case, is or ends in "url", replaces each "/pull/" by "/pulls/".
// Array elements count as held by the array's key; `key` is the key of the
// whole value (none at the top of a result, so a bare string stays).
void canonicalize_pull_urls(nlohmann::json& value, std::optional<std::string_view> key = std::nullopt);
// The same rewrite for a JSON text printed without building its value.
extern const JsonStringRewrite kPullUrlRewrite;

}  // namespace ombrel_cli::ombrel
