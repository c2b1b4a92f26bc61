/*
 * Tests the automation label helpers. The tests cover choosing a record's display label, writing
 * that label into list items' "name", filling automationId and automationName into run records,
 * and nulling workflow content members at any depth. Each test parses its JSON text with json_of,
 * runs the helper, and compares the result with a second parsed text.
 */
#include "ombrel/shared/automation_labels.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

// The cases fix the order of label sources. A non-blank "name" wins, trimmed. A blank or
// non-string name falls through to automationName, displayName, the definition object's name,
// bot_slug, the bot object's login or username, then botHandle. An "automation" object answers
// before the outer name, and a non-object "automation" gives nothing. Non-object input gives
// nothing.
TEST(AutomationDisplayLabel, TakesTheFirstNonBlankSource) {
  const struct {
    const char* value;
    std::optional<std::string> label;
  } cases[] = {
      {R"({"name": "  Nightly  "})", "Nightly"},
      {R"({"name": "   ", "automationName": "Nightly"})", "Nightly"},
      {R"({"name": 5, "displayName": "Shown"})", "Shown"},
      {R"({"definition": {"name": " From definition "}})", "From definition"},
      {R"({"definition": "name", "bot_slug": "slug"})", "slug"},
      {R"({"bot": {"login": "", "username": "bee"}})", "bee"},
      {R"({"bot": "handle", "botHandle": "h"})", "h"},
      {R"({"bot": "handle"})", std::nullopt},
      {R"({"automation": {"displayName": "Inner"}, "name": "Outer"})", "Inner"},
      {R"({"automation": "x", "name": "Outer"})", std::nullopt},
      {R"({"id": 3})", std::nullopt},
      {R"(["name"])", std::nullopt},
      // Unicode white space counts as blank.
      {"{\"name\": \"\\u3000\", \"displayName\": \"\\u00a0D\\u00a0\"}", "D"},
  };
  for (const auto& c : cases) {
    // The JSON text of the failing case is shown with any failure.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(automation_display_label(json_of(c.value)), c.label);
  }
}

// A blank name is replaced by the found label. A non-blank name stays as stored, spaces and all. A
// record with no label gets "name": null, and non-object elements stay as they are.
TEST(PromoteAutomationLabels, NamesRecordsWithoutAUsableName) {
  json list = json_of(R"({"items": [
      {"name": "   ", "automationName": "Nightly"},
      {"id": 1},
      {"name": " Spaced "},
      {"automation": {"displayName": "Wrapped"}},
      {"name": null, "botSlug": "bot"},
      7]})");
  promote_automation_labels(list);
  EXPECT_EQ(list, json_of(R"({"items": [
      {"name": "Nightly", "automationName": "Nightly"},
      {"id": 1, "name": null},
      {"name": " Spaced "},
      {"automation": {"displayName": "Wrapped"}, "name": "Wrapped"},
      {"name": "bot", "botSlug": "bot"},
      7]})"));

  // Only an "items" array is touched. A list under another member, a scalar, null, or a non-array
  // "items" comes back unchanged.
  for (const char* unchanged : {R"({"automations": [{"id": 1}]})", "3", "null", R"({"items": 4})"}) {
    json value = json_of(unchanged);
    promote_automation_labels(value);
    EXPECT_EQ(value, json_of(unchanged));
  }
}

// Only absent members are added. An existing automationId, even the number 7, and an existing
// automationName, even null, are kept. With no name in the automation value ({"id": 42}), the name
// becomes "Automation 42". Non-object elements stay.
TEST(EnrichAutomationRuns, FillsOnlyMissingMembers) {
  json runs = json_of(R"([{"id": 1}, {"automationName": null}, {"automationId": 7}, "x"])");
  enrich_automation_runs(runs, "42", json_of(R"({"id": 42})"));
  EXPECT_EQ(runs, json_of(R"([
      {"id": 1, "automationId": "42", "automationName": "Automation 42"},
      {"automationId": "42", "automationName": null},
      {"automationId": 7, "automationName": "Automation 42"},
      "x"])"));

  // Runs wrapped under "items" are enriched, and other members such as "next" stay. The name here
  // comes from the nested automation object's name.
  json wrapped = json_of(R"({"items": [{}], "next": "c"})");
  enrich_automation_runs(wrapped, "42", json_of(R"({"automation": {"name": "Deploy"}})"));
  EXPECT_EQ(wrapped, json_of(R"({"items": [{"automationId": "42", "automationName": "Deploy"}], "next": "c"})"));
}

// Keys that equal workflow_content once case, "-" and "_" are ignored are set to null whatever
// they hold, at any depth. Near misses such as workflowContents, content and workflow_x_content
// keep their values.
TEST(NullifyWorkflowContent, BlanksEverySpellingAtAnyDepth) {
  json value = json_of(R"([{"jobs": [
      {"workflow_content": "on: push", "name": "build"},
      {"workflowContent": {"a": 1}, "WORKFLOW-CONTENT": "x", "workflowContents": "kept",
       "content": "kept", "workflow_x_content": "kept", "nested": [{"workflow__content": [1]}]}]}])");
  nullify_workflow_content(value);
  EXPECT_EQ(value, json_of(R"([{"jobs": [
      {"workflow_content": null, "name": "build"},
      {"workflowContent": null, "WORKFLOW-CONTENT": null, "workflowContents": "kept",
       "content": "kept", "workflow_x_content": "kept", "nested": [{"workflow__content": null}]}]}])"));
}

}  // namespace
}  // namespace ombrel_cli::ombrel
