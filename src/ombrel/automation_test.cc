/*
 * Tests automation_write_body through body_or_error, which gives the compact JSON body or the
 * error message for id "42". The first test shows the outer triggers beating the record's, the
 * record's other members dropped, nulls copied as they are, and a missing description sent as
 * null. The second shows missing members named in the order botId, name, definition, triggers. An
 * array answer or a null "automation" lacks every member.
 */
#include "ombrel/automation.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.h"
#include "ombrel/shared/json_for_test.h"

namespace ombrel_cli::ombrel {
namespace {

using nlohmann::json;

std::string body_or_error(std::string_view answer, bool enabled) {
  auto body = automation_write_body(json_of(answer), "42", enabled);
  // nlohmann objects keep keys sorted, so the expected strings list members alphabetically.
  return body ? json_compact(*body) : body.error().message();
}

TEST(AutomationWriteBody, CopiesTheRecordAndTheWrapperTriggers) {
  EXPECT_EQ(body_or_error(R"({"automation": {"id": "42", "botId": "b", "name": "N", "definition": {"steps": []},
                                              "enabled": false, "triggers": ["inner"]},
                              "triggers": [{"on": "push"}]})",
                          true),
            R"({"botId":"b","definition":{"steps":[]},"description":null,"enabled":true,"name":"N",)"
            R"("triggers":[{"on":"push"}]})");
  EXPECT_EQ(body_or_error(R"({"botId": 1, "name": null, "definition": null, "triggers": null, "description": "d"})",
                          false),
            R"({"botId":1,"definition":null,"description":"d","enabled":false,"name":null,"triggers":null})");
}

TEST(AutomationWriteBody, NamesTheFirstMissingMember) {
  EXPECT_EQ(body_or_error(R"({"automation": {"botId": "b", "name": "N", "definition": {}, "triggers": []}})", true),
            "automation 42 response did not include triggers");
  // An array is not an object, so it is the record itself and has no botId.
  EXPECT_EQ(body_or_error(R"([{"botId": "b"}])", true), "automation 42 response did not include botId");
  EXPECT_EQ(body_or_error(R"({"botId": "b", "triggers": []})", true), "automation 42 response did not include name");
  EXPECT_EQ(body_or_error(R"({"automation": null, "triggers": []})", true),
            "automation 42 response did not include botId");
}

}  // namespace
}  // namespace ombrel_cli::ombrel
