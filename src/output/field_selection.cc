/*
 * Decides which members of a JSON object the human renderer prints, which of them are one-line
 * fields, in what order, and under what title. Every key passes through normalize_key before
 * comparison, so the tables hold only lower-case keys with no separators. member_is_field builds
 * on member_is_shown and field_is_compact, and select_fields orders the accepted members by the
 * field table. list_total reads the counts an object states beside one of its arrays.
 */
#include "output/field_selection.h"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/ascii_digits.h"
#include "base/unicode_case.h"
#include "common/ascii_case.h"
#include "common/white_space.h"
#include "base/utf8.h"
#include "base/json_numbers.h"
#include "output/field_format.h"
#include "output/keys.h"

namespace ombrel_cli {

namespace {

// One row of a priority table: every key in the row shares the same rank, and lower ranks come
// first.
struct Ranked {
  unsigned priority;
  std::initializer_list<std::string_view> keys;
};

// field_priority gives unlisted keys 100, which places them after every row here.
const Ranked kFieldPriorities[] = {
    {0, {"item", "number", "account", "knownactions"}},
    {1, {"id", "runid", "jobid", "reviewrequests", "currentrepository"}},
    {2, {"jobname", "fullname", "repository", "automationid", "totalopenprs", "assignedpulls"}},
    {3, {"name", "bothandle", "totaldraftprs", "automationname", "assignedissues"}},
    {4, {"title", "mentions"}},
    {5, {"login", "reason", "username", "invitations"}},
    {6, {"state", "status", "result", "conclusion", "unseennotifications"}},
    {7, {"ok", "source", "success", "enabled", "authenticated"}},
    {8, {"branch", "headbranch", "headrefname"}},
    {9, {"basebranch", "baserefname"}},
    {10, {"user", "actor", "owner", "author", "assignee", "actorlogin"}},
    {11, {"draft", "private", "visibility"}},
    {12, {"message", "summary", "description"}},
    {13, {"url", "weburl", "htmlurl", "cloneurl"}},
    {14, {"createdat", "startedat", "updatedat", "finishedat"}},
    {15, {"count", "total", "totalcount"}},
};

// Unlisted section keys rank 50, so rows 0 to 13 come before them and notices (99) and checks
// (100) come after.
const Ranked kSectionPriorities[] = {
    {0, {"inbox"}},
    {1, {"unreadinbox"}},
    {2, {"reviewrequests"}},
    {3, {"drafts"}},
    {4, {"detail", "repository"}},
    {5, {"pullrequest", "currentpullrequest"}},
    {6, {"pulls", "pullrequests"}},
    {7, {"issues", "recentissues"}},
    {8, {"ci", "recentci"}},
    {9, {"jobs"}},
    {10, {"runs", "automations", "recentautomations"}},
    {11, {"invitations"}},
    {12, {"comments", "reviewcomments"}},
    {13, {"viewer"}},
    {99, {"notices"}},
    {100, {"checks"}},
};

// Scans the rows in table order, and the first row holding the normalised key gives the rank; the
// search is linear in the total key count.
template <size_t N>
unsigned rank(std::string_view key, const Ranked (&table)[N], unsigned fallback) {
  const std::string normal = normalize_key(key);
  for (const Ranked& row : table) {
    if (std::find(row.keys.begin(), row.keys.end(), normal) != row.keys.end()) return row.priority;
  }
  return fallback;
}

bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }

// The title form of one word of a key.
std::string title_word(std::string_view word) {
  // An acronym matches case-insensitively and comes out fully upper-case, so id, Id and ID all
  // give "ID".
  std::string lower = common::ascii_lowercase(word);
  for (const char* acronym : {"ci", "id", "pr", "api", "ssh", "url"}) {
    if (lower == acronym) {
      common::make_ascii_upper(lower);
      return lower;
    }
  }
  // For any other word only the first code point is upper-cased, with its full mapping (ß gives
  // "SS"), and the rest is copied unchanged, so "HTMLUrl" stays "HTMLUrl". An invalid first
  // sequence is shown as the replacement character.
  const Utf8Char first = decode_utf8_at(word, 0);
  std::string out = unicode_upper(first.valid ? first.code_point : kReplacementChar);
  out.append(word.substr(first.length));
  return out;
}

}  // namespace

// Counts any array member, whatever its key.
bool has_array_member(const nlohmann::json& object) {
  return std::any_of(object.begin(), object.end(), [](const nlohmann::json& v) { return v.is_array(); });
}

// Recursive. An array has display data when any element has some, so [null, [1]] counts. An object
// counts only through members that pass member_is_shown, which calls back into this function.
// Numbers and booleans always count, even 0 and false.
bool value_has_display_data(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return false;
    case nlohmann::json::value_t::string:
      return !common::is_blank(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      return std::any_of(value.begin(), value.end(), [](const nlohmann::json& v) { return value_has_display_data(v); });
    case nlohmann::json::value_t::object:
      for (const auto& [key, member] : value.items()) {
        if (member_is_shown(key, member)) return true;
      }
      return false;
    default:
      return true;
  }
}

bool member_is_shown(std::string_view key, const nlohmann::json& value) {
  return !is_heavy_key(key) && !is_metadata_key(key) && value_has_display_data(value);
}

bool member_is_field(std::string_view key, const nlohmann::json& value) {
  return !value.is_array() && member_is_shown(key, value) && field_is_compact(key, value);
}

// Arrays are never compact and scalars always are; only objects go through the tests below.
bool field_is_compact(std::string_view key, const nlohmann::json& value) {
  if (value.is_array()) return false;
  if (!value.is_object()) return true;
  const std::string normal = normalize_key(key);
  // The viewer object, and any object holding an array, is rejected before the person-key test can
  // accept it.
  if (normal == "viewer" || has_array_member(value)) return false;
  static constexpr std::array<std::string_view, 7> kPersonKeys = {"user",    "owner",   "actor",   "author",
                                                                  "sender",  "creator", "assignee"};
  // A person key accepts an object of any size; for any other key, an object with at most 3
  // members passes.
  if (std::find(kPersonKeys.begin(), kPersonKeys.end(), normal) != kPersonKeys.end() || value.size() < 4) {
    return true;
  }
  // Larger objects pass only when identity_value finds a name and they have at most 6 members. For
  // example, five plain members plus login makes six and passes, while a seventh member fails.
  return identity_value(value) != nullptr && value.size() < 7;
}

unsigned field_priority(std::string_view key) { return rank(key, kFieldPriorities, 100); }

unsigned section_priority(std::string_view key) { return rank(key, kSectionPriorities, 50); }

// Splits at separators and wherever an upper-case letter follows a lower-case letter or a digit.
// So headRefName gives "Head Ref Name" and sha256Sum gives "Sha256 Sum", while a run of capitals
// such as HTML stays one word.
std::string section_title(std::string_view key) {
  const std::string normal = normalize_key(key);
  if (normal == "data" || normal == "items") return "Results";

  std::vector<std::string_view> words;
  size_t word_start = 0;
  char32_t previous = 0;
  // Walks code points, not bytes; `at` is a byte offset, so each substr cuts only at a character
  // boundary.
  for (auto it = Utf8Chars(key).begin(); it != Utf8Chars(key).end(); ++it) {
    const char32_t c = it->code_point;
    const size_t at = it.offset();
    if (c == ' ' || c == '-' || c == '_') {
      // Empty stretches between adjacent separators are dropped, so "__x__" yields the single word
      // "x".
      if (at > word_start) words.push_back(key.substr(word_start, at - word_start));
      word_start = at + it->length;
    } else if ((is_ascii_upper(c) || is_unicode_uppercase(c)) &&
               (is_ascii_lower(previous) || is_unicode_lowercase(previous) || is_ascii_digit(previous))) {
      if (at > word_start) words.push_back(key.substr(word_start, at - word_start));
      word_start = at;
    }
    previous = c;
  }
  // Adds the tail after the last split. An empty key gives no words and so an empty title.
  if (key.size() > word_start) words.push_back(key.substr(word_start));

  std::string title;
  for (std::string_view word : words) {
    if (!title.empty()) title.push_back(' ');
    title.append(title_word(word));
  }
  return title;
}

// Drops members that fail member_is_field and sorts the rest by priority, with iteration position
// as the tie-break. std::sort is not stable, so that position keeps equal priorities in a fixed
// order.
std::vector<std::pair<std::string_view, const nlohmann::json*>> select_fields(const nlohmann::json& object) {
  struct Kept {
    unsigned priority;
    size_t number;
    std::string_view key;
    const nlohmann::json* value;
  };
  std::vector<Kept> kept;
  size_t number = 0;
  for (auto it = object.begin(); it != object.end(); ++it, ++number) {
    if (member_is_field(it.key(), *it)) kept.push_back({field_priority(it.key()), number, it.key(), &*it});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return std::tie(a.priority, a.number) < std::tie(b.priority, b.number);
  });
  // The keys and value pointers refer into `object`, which must outlive the returned vector.
  std::vector<std::pair<std::string_view, const nlohmann::json*>> fields;
  fields.reserve(kept.size());
  for (const Kept& k : kept) fields.emplace_back(k.key, k.value);
  return fields;
}

// Counts the array members first. The generic names count, total and totalCount are trusted only
// when the object has exactly one array, because with two lists either one could be meant.
uint64_t list_total(const nlohmann::json& object, std::string_view key, uint64_t item_count) {
  const size_t arrays = static_cast<size_t>(std::count_if(
      object.begin(), object.end(), [](const nlohmann::json& v) { return v.is_array(); }));
  const std::string plural = normalize_key(key);
  // Drops one trailing "s", so issues also matches issueCount; a key with no "s" uses the same
  // name for both.
  const std::string singular = plural.ends_with('s') ? plural.substr(0, plural.size() - 1) : plural;
  const std::string plural_count = plural + "count", singular_count = singular + "count";
  const auto is_total_name = [](const std::string& normal) {
    return normal == "count" || normal == "total" || normal == "totalcount";
  };

  uint64_t total = item_count;
  // Takes only values that json_u64_or_digits reads as an unsigned integer, and keeps the maximum.
  // So a stated issueCount of 1 beside 3 items still gives 3.
  const auto consider = [&total](const nlohmann::json& value) {
    if (const std::optional<uint64_t> n = json_u64_or_digits(value)) total = std::max(total, *n);
  };
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string normal = normalize_key(it.key());
    if (normal == plural_count || normal == singular_count) consider(*it);
    if (arrays != 1) continue;
    if (is_total_name(normal)) consider(*it);
    // A metadata object such as pageInfo is searched one level deep for the generic names:
    // pageInfo.totalCount 77 gives 77.
    if (is_metadata_key(it.key()) && it->is_object()) {
      for (auto inner = it->begin(); inner != it->end(); ++inner) {
        if (is_total_name(normalize_key(inner.key()))) consider(*inner);
      }
    }
  }
  return total;
}

}  // namespace ombrel_cli
