/*
 * Tests the field-selection rules: section titles, display-data checks, compactness, the priority
 * tables, field ordering and list totals. Each table-driven loop streams the row's key or JSON
 * dump into the failure message so a failing row can be identified.
 */
#include "output/field_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel_cli {
namespace {

using nlohmann::json;

// "PRs" keeps its capitals because only a word's first character is changed, and a digit ending a
// word splits before a capital. ß becomes "SS" at the start of a word but stays inside one. Data
// and items in any case become "Results".
TEST(SectionTitle, MakesWordsFromTheKey) {
  struct Case {
    const char* key;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"pull_requests", "Pull Requests"}, {"headRefName", "Head Ref Name"}, {"userId", "User ID"},
      {"recent_ci", "Recent CI"},         {"html_url", "Html URL"},         {"HTMLUrl", "HTMLUrl"},
      {"created-at", "Created At"},       {"items", "Results"},             {"Data", "Results"},
      {"totalOpenPRs", "Total Open PRs"}, {"sha256Sum", "Sha256 Sum"},      {"api_key", "API Key"},
      {"__x__", "X"},                     {"\u00e9t\u00e9Fini", "\u00c9t\u00e9 Fini"},
      {"stra\u00dfe", "Stra\u00dfe"},     {"\u00dfx", "SSx"},               {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(section_title(c.key), c.title) << c.key;
}

// Hidden members do not count. An object holding only a heavy key (body) and a metadata key (meta)
// has nothing to show, while one ordinary member is enough. Blanks and nulls are not data, false
// and 0 are, and nested arrays are searched.
TEST(ValueHasDisplayData, IgnoresBlanksAndHiddenMembers) {
  EXPECT_FALSE(value_has_display_data(nullptr));
  EXPECT_FALSE(value_has_display_data(" \t"));
  EXPECT_FALSE(value_has_display_data(json::array({nullptr, ""})));
  EXPECT_FALSE(value_has_display_data(json{{"body", "text"}, {"meta", {{"page", 1}}}}));
  EXPECT_TRUE(value_has_display_data(false));
  EXPECT_TRUE(value_has_display_data(0));
  EXPECT_TRUE(value_has_display_data(json{{"body", "text"}, {"x", 1}}));
  EXPECT_TRUE(value_has_display_data(json::array({nullptr, json::array({1})})));
}

// `five` has five members and no name, so only a person key makes it compact. Adding login gives
// six members with a name, which passes, and a seventh member fails. The viewer key, or an array
// inside, rules an object out even when it has a name or a person key.
TEST(FieldIsCompact, SmallObjectsPeopleAndNamedObjects) {
  const json five = {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}};
  json named = five;
  named["login"] = "ana";
  EXPECT_TRUE(field_is_compact("x", "text"));
  EXPECT_FALSE(field_is_compact("x", json::array()));
  EXPECT_TRUE(field_is_compact("x", json{{"a", 1}, {"b", 2}, {"c", 3}}));
  EXPECT_FALSE(field_is_compact("x", five));
  EXPECT_TRUE(field_is_compact("author", five));
  EXPECT_TRUE(field_is_compact("x", named));
  named["f"] = 6;  // seven members
  EXPECT_FALSE(field_is_compact("x", named));
  EXPECT_FALSE(field_is_compact("viewer", json{{"login", "ana"}}));
  EXPECT_FALSE(field_is_compact("author", json{{"login", "ana"}, {"orgs", json::array()}}));
}

// Keys are normalised before lookup, so full_name and unread_inbox find their rows.
TEST(Priorities, FollowTheVocabularies) {
  EXPECT_EQ(field_priority("number"), 0u);
  EXPECT_EQ(field_priority("full_name"), 2u);
  EXPECT_EQ(field_priority("created_at"), 14u);
  EXPECT_EQ(field_priority("anything"), 100u);
  EXPECT_EQ(section_priority("unread_inbox"), 1u);
  EXPECT_EQ(section_priority("checks"), 100u);
  EXPECT_EQ(section_priority("labels"), 50u);
}

// body is heavy, labels is an array, blank is only whitespace, and big has four unnamed members,
// so all four are dropped. alpha and zeta share the fallback priority 100 and keep key order,
// which nlohmann::json's sorted object keys make alphabetical.
TEST(SelectFields, OrdersByPriorityThenKeyOrder) {
  const json object = {{"zeta", 1},           {"alpha", 2},        {"title", "t"},     {"number", 4},
                       {"body", "hidden"},    {"labels", {"a"}},   {"blank", " "},     {"id", 9},
                       {"big", {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : select_fields(object)) keys.emplace_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"number", "id", "title", "alpha", "zeta"}));
}

// Every case passes "issues" as the key and 3 as item_count.
TEST(ListTotal, ReadsStatedCounts) {
  const json issues(json::array({1, 2, 3}));
  struct Case {
    json object;
    uint64_t want;
  };
  // Negative numbers, the double 50.0, the string "-5" and a string too large for 64 bits are not
  // read as counts, so each of them leaves the total at 3.
  const std::vector<Case> cases = {
      {{{"issues", issues}}, 3},
      {{{"issues", issues}, {"issueCount", 40}}, 40},
      {{{"issues", issues}, {"issues_count", "+41"}}, 41},
      {{{"issues", issues}, {"count", 40}}, 40},
      {{{"issues", issues}, {"pulls", issues}, {"count", 40}}, 3},  // count is ambiguous with two lists
      {{{"issues", issues}, {"pulls", issues}, {"issueCount", 40}}, 40},
      {{{"issues", issues}, {"pageInfo", {{"totalCount", 77}}}}, 77},
      {{{"issues", issues}, {"issueCount", -5}}, 3},
      {{{"issues", issues}, {"issueCount", 50.0}}, 3},
      {{{"issues", issues}, {"issueCount", "-5"}}, 3},
      {{{"issues", issues}, {"issueCount", "99999999999999999999"}}, 3},
      {{{"issues", issues}, {"issueCount", 1}}, 3},  // never below the items given
  };
  for (const Case& c : cases) EXPECT_EQ(list_total(c.object, "issues", 3), c.want) << c.object.dump();
}

}  // namespace
}  // namespace ombrel_cli
