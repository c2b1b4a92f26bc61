/*
 * Reads values out of platform answers of varying shape. deep_find is the recursive search behind
 * the find_*_key lookups, each supplying a `take` that decides whether a member qualifies.
 * direct_find does the same over the top level only. canonicalize_pull_urls combines is_url_key
 * and replace_pull_segments, and kPullUrlRewrite gives that pair to the text printer. The paging
 * helpers append query pairs.
 */
#include "ombrel/shared/json_lookup.h"


#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli::ombrel {

namespace {

using nlohmann::json;

// Tried in this order before any member is searched deeper.
constexpr std::string_view kListMembers[] = {"items", "data", "pulls", "issues", "repositories", "runs"};

// The depth-first search shared by the find_*_key lookups: `take` turns a
// member's value into a result when it qualifies.
template <class T, class Take>
std::optional<T> deep_find(const json& value, KeyList keys, const Take& take) {
  // In an array, the first element that yields a match wins.
  if (value.is_array()) {
    for (const json& element : value) {
      if (auto found = deep_find<T>(element, keys, take)) return found;
    }
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  // Listed keys at this level are checked before any descent. So {"a": {"login": "x"}, "login":
  // "y"} gives "y".
  for (std::string_view key : keys) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (auto found = take(*it)) return found;
  }
  // Then every member is searched in key order, including members under listed keys whose own
  // value did not qualify.
  for (const auto& [name, member] : value.items()) {
    if (auto found = deep_find<T>(member, keys, take)) return found;
  }
  return std::nullopt;
}

// A blank string gives nothing. A number gives its compact JSON text. Booleans, null, arrays and
// objects give nothing.
std::optional<std::string> scalar_text(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (!common::is_blank(text)) return text;
    return std::nullopt;
  }
  if (value.is_number()) return json_compact(value);
  return std::nullopt;
}

template <class Take>
std::optional<std::string> direct_find(const json& value, KeyList keys, const Take& take) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    const auto it = value.find(key);
    if (it == value.end()) continue;
    if (auto found = take(*it)) return found;
  }
  return std::nullopt;
}

// The key without "-" and "_", ASCII letters lowered.
std::string squash_key(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    out.push_back(common::ascii_lower(c));
  }
  return out;
}

// Whether strings held under `key` are web links whose "/pull/" segments
// are rewritten.
bool is_url_key(std::string_view key) { return squash_key(key).ends_with("url"); }

void replace_pull_segments(std::string& text) {
  constexpr std::string_view kFrom = "/pull/";
  constexpr std::string_view kTo = "/pulls/";
  size_t pos = 0;
  // The search resumes after the inserted text, so the inserted "/pulls/" is never scanned again.
  while ((pos = text.find(kFrom, pos)) != std::string::npos) {
    text.replace(pos, kFrom.size(), kTo);
    pos += kTo.size();
  }
}

}  // namespace

// A non-array under a listed name is passed over, and the search continues.
const json* first_array(const json& value) {
  if (value.is_array()) return &value;
  if (!value.is_object()) return nullptr;
  for (std::string_view name : kListMembers) {
    const auto it = value.find(name);
    if (it != value.end() && it->is_array()) return &*it;
  }
  // Recursion covers every member, including those under listed names.
  for (const auto& [name, member] : value.items()) {
    if (const json* found = first_array(member)) return found;
  }
  return nullptr;
}

std::optional<std::string> find_string_key(const json& value, KeyList keys) {
  return deep_find<std::string>(value, keys, [](const json& v) -> std::optional<std::string> {
    // A string counts when not blank, and is returned as stored, untrimmed.
    if (v.is_string() && !common::is_blank(v.get_ref<const std::string&>())) return v.get<std::string>();
    return std::nullopt;
  });
}

std::optional<uint64_t> find_u64_key(const json& value, KeyList keys) {
  return deep_find<uint64_t>(value, keys, json_u64);
}

std::optional<bool> find_bool_key(const json& value, KeyList keys) {
  return deep_find<bool>(value, keys, [](const json& v) -> std::optional<bool> {
    // false is a found value, so it ends the search like true.
    if (v.is_boolean()) return v.get<bool>();
    return std::nullopt;
  });
}

std::optional<std::string> direct_string(const json& value, KeyList keys) {
  return direct_find(value, keys, [](const json& v) -> std::optional<std::string> {
    if (!v.is_string()) return std::nullopt;
    // Unlike find_string_key, this returns the trimmed text.
    const std::string_view trimmed = common::trim(v.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  });
}

std::optional<std::string> direct_scalar(const json& value, KeyList keys) {
  return direct_find(value, keys, scalar_text);
}

std::optional<std::string> direct_identifier(const json& value, KeyList keys) {
  // The same rule as direct_scalar.
  return direct_find(value, keys, scalar_text);
}

CliResult<json> required_json_field(const json& value, std::string_view field,
                                    std::string_view automation_id) {
  if (value.is_object()) {
    const auto it = value.find(field);
    // The member is returned as a copy even when it is null. Only an absent member or a non-object
    // value is an error.
    if (it != value.end()) return *it;
  }
  return std::unexpected(OmbrelCliError::command(
      fmt::format("automation {} response did not include {}", automation_id, field)));
}

json error_value(OmbrelCliError error) { return json{{"error", error.message()}}; }

api::ApiRequest page_paging_query(api::ApiRequest request, const PaginationArgs& paging) {
  // --per-page wins, and --limit fills "per_page" only when --per-page is absent.
  if (paging.page) request = std::move(request).with_query("page", *paging.page);
  if (paging.per_page) {
    request = std::move(request).with_query("per_page", *paging.per_page);
  } else if (paging.limit) {
    request = std::move(request).with_query("per_page", *paging.limit);
  }
  return request;
}

api::ApiRequest paging_query(api::ApiRequest request, const PaginationArgs& paging) {
  request = page_paging_query(std::move(request), paging);
  // The cursor comes after page and per_page.
  if (paging.cursor) request = std::move(request).with_query("cursor", *paging.cursor);
  return request;
}

void canonicalize_pull_urls(json& value, std::optional<std::string_view> key) {
  if (value.is_string()) {
    // A string is rewritten only under a url key. At the top, with no key, a bare string stays.
    if (key && is_url_key(*key)) replace_pull_segments(value.get_ref<std::string&>());
  } else if (value.is_array()) {
    // Array elements inherit the array's key, so a list of links under "urls" is rewritten.
    for (json& element : value) canonicalize_pull_urls(element, key);
  } else if (value.is_object()) {
    for (auto& [name, member] : value.items()) canonicalize_pull_urls(member, name);
  }
}

// Text printed without building a value gets the same key test and the same rewrite.
const JsonStringRewrite kPullUrlRewrite{is_url_key, replace_pull_segments};

}  // namespace ombrel_cli::ombrel
