/*
 * Pins render_human's exact output for fixed inputs. plain and colored render at width 120 with
 * kRenderNow as the moment for relative times, and lines joins the expected lines with line feeds,
 * so each EXPECT_EQ compares the whole text. The cases cover the Markdown and coloured forms of
 * objects and tables, what counts as no data, root scalars, the choice of heading, section depth
 * and order, list counts, bullet fallbacks, wrapping at narrow widths, and control characters in
 * keys and values.
 */
#include "output/human_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel_cli {
namespace {

using nlohmann::json;

constexpr int64_t kRenderNow = 1704164645;  // 2024-01-02T03:04:05Z

// Colour is off and terminal stays false; only the narrow-table test changes the width.
std::string plain(const json& value, std::optional<std::string> title = std::nullopt, size_t width = 120) {
  return render_human(value, std::move(title), HumanRenderOptions{.width = width, .color = false, .now = kRenderNow});
}

// terminal stays false here too, so keys are not made visible even with colour on.
std::string colored(const json& value, std::optional<std::string> title = std::nullopt) {
  return render_human(value, std::move(title), HumanRenderOptions{.width = 120, .color = true, .now = kRenderNow});
}

std::string lines(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\n" : "") + parts[i];
  return out;
}

// The 500-character body appears nowhere in the expected output, and the labels array becomes its
// own section.
const json kPull = {
    {"number", 12},
    {"title", "Fix login"},
    {"state", "open"},
    {"author", {{"login", "ana"}}},
    {"createdAt", "2023-12-30T03:04:05Z"},  // three days before kRenderNow
    {"labels", {"frontend", "ui"}},
    {"body", std::string(500, 'x')},
};

TEST(HumanRenderer, ObjectExampleWithoutColour) {
  // The labels section makes the root heading "Overview"; createdAt, three days before kRenderNow,
  // reads "3d ago".
  EXPECT_EQ(plain(kPull), lines({
                              "## Overview",
                              "- **Number:** 12",
                              "- **Title:** Fix login",
                              "- **State:** \U0001F7E2 Open",
                              "- **Author:** ana",
                              "- **Created At:** 3d ago",
                              "",
                              "## Labels",
                              "- frontend",
                              "- ui",
                          }));
}

TEST(HumanRenderer, ObjectExampleWithColour) {
  const std::string bullet = "  \x1b[38;5;10m\u2022\x1b[39m ";
  // Only the state value is styled; the other values follow their label in plain text.
  EXPECT_EQ(colored(kPull), lines({
                                "\x1b[38;5;14m\x1b[1mOverview\x1b[0m",
                                bullet + "\x1b[1mNumber\x1b[0m  12",
                                bullet + "\x1b[1mTitle\x1b[0m  Fix login",
                                bullet + "\x1b[1mState\x1b[0m  \x1b[38;5;10m\x1b[1m\U0001F7E2 Open\x1b[0m",
                                bullet + "\x1b[1mAuthor\x1b[0m  ana",
                                bullet + "\x1b[1mCreated At\x1b[0m  3d ago",
                                "",
                                "\x1b[38;5;14m\x1b[1mLabels\x1b[0m",
                                "- frontend",
                                "- ui",
                            }));
}

const json kPulls = json::array({
    {{"number", 1}, {"title", "Add parser"}, {"state", "open"}},
    {{"number", 2}, {"title", "Fix crash on empty input"}, {"state", "merged"}},
});

// The widths are 6 for Number (its header is wider than any value), 24 for the longest title and 9
// for the widest state. Numbers sit right-aligned, so "1" follows the three-space indent and five
// spaces of padding.
TEST(HumanRenderer, TableExampleWithoutColour) {
  EXPECT_EQ(plain(kPulls), lines({
                               "## Results",
                               "\u2022  Number  Title                     State    ",
                               "   \u2501\u2501\u2501\u2501\u2501\u2501  " + std::string() +
                                   "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501"
                                   "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501  "
                                   "\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501\u2501",
                               "        1  Add parser                \U0001F7E2 Open  ",
                               "   \u2500\u2500\u2500\u2500\u2500\u2500  " + std::string() +
                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500  "
                                   "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500",
                               "        2  Fix crash on empty input  \u2705 Merged",
                           }));
}

// Builds the expected rules from a width count, as repeated does inside the renderer.
std::string times(std::string_view piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(HumanRenderer, TableExampleWithColour) {
  const std::string heavy = times("\u2501", 6) + "  " + times("\u2501", 24) + "  " + times("\u2501", 9);
  const std::string light = times("\u2500", 6) + "  " + times("\u2500", 24) + "  " + times("\u2500", 9);
  // With colour, the header padding falls inside the bold span and each state cell's padding
  // inside its style.
  EXPECT_EQ(colored(kPulls),
            lines({
                "\x1b[38;5;14m\x1b[1mResults\x1b[0m",
                "\x1b[38;5;10m\u2022\x1b[39m  \x1b[1mNumber\x1b[0m  \x1b[1mTitle                   \x1b[0m  "
                "\x1b[1mState    \x1b[0m",
                "   \x1b[38;5;6m" + heavy + "\x1b[39m",
                "        1  Add parser                \x1b[38;5;10m\x1b[1m\U0001F7E2 Open  \x1b[0m",
                "   \x1b[2m" + light + "\x1b[0m",
                "        2  Fix crash on empty input  \x1b[38;5;10m\x1b[1m\u2705 Merged\x1b[0m",
            }));
}

TEST(HumanRenderer, NothingToShowIsNoData) {
  // Empty object, an object with only hidden keys, empty array, all-null array, null and a blank
  // string all render as no data.
  for (const json& value : {json::object(), json{{"body", "x"}, {"meta", {{"page", 1}}}}, json::array(),
                            json::array({nullptr, nullptr}), json(nullptr), json("  ")}) {
    EXPECT_EQ(plain(value), "No data.") << value.dump();
    EXPECT_EQ(colored(value), "\x1b[2mNo data.\x1b[0m") << value.dump();
  }
}

TEST(HumanRenderer, RootScalars) {
  // Runs of white space are collapsed and the ends trimmed.
  EXPECT_EQ(plain("  two \t words "), "two words");
  EXPECT_EQ(plain(true), "yes");
  EXPECT_EQ(plain(false), "no");
  EXPECT_EQ(plain(42), "42");
  EXPECT_EQ(plain(2.5), "2.5");
  EXPECT_EQ(plain(std::string(150, 'a')), std::string(150, 'a'));  // root strings are not shortened
}

TEST(HumanRenderer, RootHeadingDependsOnSections) {
  EXPECT_EQ(plain(json{{"name", "x"}}), "## Details\n- **Name:** x");
  // The items array gives the object a section, which turns the heading into "Overview"; a root
  // title replaces it.
  EXPECT_EQ(plain(json{{"name", "x"}, {"items", {1}}}), "## Overview\n- **Name:** x\n\n## Results\n- 1");
  EXPECT_EQ(plain(json{{"name", "x"}, {"items", {1}}}, "Status"), "## Status\n- **Name:** x\n\n## Results\n- 1");
}

TEST(HumanRenderer, NestedObjectsAsFieldsAndSections) {
  // Five members make this object a section at depth 0, while its full_name still summarises it as
  // a field.
  const json repo = {{"full_name", "o/r"}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  // At depth 0 a five-member object with an identity is a field and a section.
  EXPECT_EQ(plain(json{{"repository", repo}, {"ok", true}}),
            lines({"## Overview", "- **Repository:** o/r", "- **Ok:** yes", "", "## Repository",
                   "- **Full Name:** o/r", "- **A:** 1", "- **B:** 2", "- **C:** 3", "- **D:** 4"}));
  // At depth 1 the same object is a field only.
  const json nested = {{"detail", {{"repository", repo}, {"runs", {1}}}}};
  // One level down, the same object without arrays is only a field; the runs array still becomes a
  // section.
  EXPECT_EQ(plain(nested), lines({"## Detail", "- **Repository:** o/r", "", "## Runs", "- 1"}));
}

TEST(HumanRenderer, SectionsFollowTheirPriority) {
  const json value = {{"checks", {"c"}}, {"issues", {"i"}}, {"zeta", {"z"}}, {"inbox", {"n"}}};
  // Sections follow their priority, not key order: inbox, then issues, zeta and checks.
  EXPECT_EQ(plain(value),
            lines({"## Inbox", "- n", "", "## Issues", "- i", "", "## Zeta", "- z", "", "## Checks", "- c"}));
}

TEST(HumanRenderer, ListsShowTenItemsAndCountTheRest) {
  json items = json::array();
  // 25 objects, ten shown, so 15 are counted as left out.
  for (int i = 0; i < 25; ++i) items.push_back(json{{"number", i}});
  std::string out = plain(items);
  EXPECT_TRUE(out.ends_with("\n+15 more")) << out;
  // A sibling issueCount of 100 raises the total: 100 - 10 = 90.
  out = plain(json{{"issues", items}, {"issueCount", 100}});
  EXPECT_TRUE(out.ends_with("\n+90 more")) << out;
  // nulls are neither shown nor left out
  EXPECT_EQ(plain(json{{"items", {"a", nullptr, "b", nullptr, "c"}}, {"count", 5}}),
            "## Overview\n- **Count:** 5\n\n## Results\n- a\n- b\n- c");
}

TEST(HumanRenderer, BulletListsForMixedOrColumnlessItems) {
  // A mix of objects and strings gets no table, and each item is summarised on its own bullet
  // line.
  EXPECT_EQ(plain(json::array({{{"login", "ana"}}, "text", {{"a", 1}, {"b", 2}}})),
            "## Results\n- ana\n- text\n- 2 fields");
  EXPECT_EQ(plain(json::array({{{"tags", {"x"}}, {"body", "b"}}})), "## Results\n- 2 fields");
  // Arrays inside a list are summarised by their item count.
  EXPECT_EQ(plain(json::array({json::array({1}), json::array({1, 2})})), "## Results\n- 1 items\n- 2 items");
}

TEST(HumanRenderer, NarrowTablesWrapCells) {
  // Width 20 leaves 15 columns: Name keeps 4, Title gets 8 and then the 3 left.
  const json items = json::array(
      {{{"name", "a"}, {"title", "one two three four five six seven eight nine ten eleven twelve"}}});
  // The title cell wraps to five lines and the last ends with an ellipsis; the Name column below
  // its first line is blank padding.
  EXPECT_EQ(plain(items, std::nullopt, 20), lines({
                                                "## Results",
                                                "\u2022  Name  Title      ",
                                                "   " + times("\u2501", 4) + "  " + times("\u2501", 11),
                                                "   a     one two    ",
                                                "         three four ",
                                                "         five six   ",
                                                "         seven eight",
                                                "         nine ten\u2026  ",
                                            }));
}

TEST(HumanRenderer, MissingMembersShowADashWithoutColour) {
  // Each item lacks the other's member, so both rows contain an empty cell.
  const json items = json::array({{{"state", "open"}}, {{"name", "x"}}});
  const std::string out = colored(items);
  EXPECT_NE(out.find("\u2014"), std::string::npos);
  // The dash is present but not bold, since cells without a value are left unstyled.
  EXPECT_EQ(out.find("\x1b[1m\u2014"), std::string::npos);
}

TEST(HumanRenderer, KeysAreMadeSafeForTerminalsOnly) {
  // The key holds an escape byte and a bell byte.
  const json value = {{"evil\x1b]0;x\x07", "v"}};
  const std::string to_pipe = plain(value);
  // To a pipe the key's control bytes pass through unchanged.
  EXPECT_EQ(to_pipe, "## Details\n- **Evil\x1b]0;x\x07:** v");
  const std::string to_terminal =
      render_human(value, std::nullopt, HumanRenderOptions{.width = 120, .color = false, .terminal = true, .now = kRenderNow});
  // On a terminal the same bytes are shown as their visible control pictures.
  EXPECT_EQ(to_terminal, "## Details\n- **Evil\u241B]0;x\u2407:** v");
  // values never carry control characters in either case
  EXPECT_EQ(plain(json{{"k", "a\x1b[2Jb"}}), "## Details\n- **K:** a[2Jb");
}

}  // namespace
}  // namespace ombrel_cli
