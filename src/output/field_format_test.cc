/*
 * Tests key normalisation and the key vocabularies, relative timestamps, status words, UUID
 * recognition and the two value formatters. Every time-dependent case is measured from the fixed
 * instant kNow, so the expected texts do not depend on the clock.
 */
#include "output/field_format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/chrono.h>
#include <nlohmann/json.hpp>

#include "output/keys.h"
#include "output/relative_time.h"
#include "output/status_words.h"

namespace ombrel_cli {
namespace {

using nlohmann::json;

// Passed explicitly as `now` to every relative-time call in this file.
constexpr int64_t kNow = 1704164645;  // 2024-01-02T03:04:05Z

// normalize_key drops case, underscores, spaces and hyphens, so every spelling of "created at"
// compares equal. Among the negatives, a bare "at" and "lastSeen" are rejected, and so is "Seat",
// even though its normal form ends in "at".
TEST(Keys, NormalFormAndVocabularies) {
  EXPECT_EQ(normalize_key("created_at"), "createdat");
  EXPECT_EQ(normalize_key("createdAt"), "createdat");
  EXPECT_EQ(normalize_key("Created At"), "createdat");
  EXPECT_EQ(normalize_key("Due-At"), "dueat");

  EXPECT_TRUE(is_timestamp_key("Due-At"));
  EXPECT_TRUE(is_timestamp_key("publishedAt"));
  EXPECT_TRUE(is_timestamp_key("last_seen_at"));
  EXPECT_TRUE(is_timestamp_key("buildTimestamp"));
  EXPECT_FALSE(is_timestamp_key("lastSeen"));
  EXPECT_FALSE(is_timestamp_key("at"));
  EXPECT_FALSE(is_timestamp_key("Seat"));
}

// Heavy keys match in any case or separator style, including compound names such as event-payload
// and workflowContent. Status keys must match a listed word, so stateful is not one.
TEST(Keys, HeavyMetadataAndStatusKeys) {
  for (const char* key : {"body", "Body", "api_key", "event-payload", "workflowContent", "stderr"}) {
    EXPECT_TRUE(is_heavy_key(key)) << key;
  }
  for (const char* key : {"pageInfo", "page_info", "meta", "Pagination"}) EXPECT_TRUE(is_metadata_key(key)) << key;
  for (const char* key : {"state", "Status", "conclusion", "result"}) EXPECT_TRUE(is_status_key(key)) << key;
  EXPECT_FALSE(is_heavy_key("title"));
  EXPECT_FALSE(is_status_key("stateful"));
}

// Each offset becomes an RFC 3339 UTC text that is read back. The result is floored to the largest
// unit reached: 90 seconds is 1m, 364 days is 12mo and 365 days is 1y. A negative offset reads as
// the future, as in "in 59s".
TEST(RelativeTimestamp, RoundsDownToOneUnit) {
  struct Case {
    int64_t offset;  // seconds before now; negative is the future
    const char* want;
  };
  const std::vector<Case> cases = {
      {0, "now"},
      {-59, "in 59s"},
      {90, "1m ago"},
      {3 * 3600 + 5, "3h ago"},
      {6 * 86400, "6d ago"},
      {7 * 86400, "1w ago"},
      {30 * 86400, "1mo ago"},
      {364 * 86400, "12mo ago"},
      {365 * 86400, "1y ago"},
      {-2 * 365 * 86400, "in 2y"},
  };
  for (const Case& c : cases) {
    const int64_t instant = kNow - c.offset;
    // fmt::gmtime gives UTC calendar fields, so a text ending in Z is correct whatever the
    // machine's time zone.
    const std::string text = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", fmt::gmtime(static_cast<std::time_t>(instant)));
    EXPECT_EQ(relative_timestamp_at(text, kNow), c.want) << text;
  }
  // A numeric offset is honoured: 04:04:05+01:00 is the same instant as kNow. A date with no time,
  // or free text, gives no value.
  EXPECT_EQ(relative_timestamp_at("2024-01-02T04:04:05+01:00", kNow), "now");
  EXPECT_FALSE(relative_timestamp_at("2024-01-02", kNow));
  EXPECT_FALSE(relative_timestamp_at("yesterday", kNow));
}

TEST(StatusWords, WordsAndMarkers) {
  // Underscores, hyphens and spaces split words and runs of them collapse. Each word has its first
  // character capitalised and the rest lower-cased.
  EXPECT_EQ(format_status("IN_PROGRESS"), "In Progress");
  EXPECT_EQ(format_status("in-progress"), "In Progress");
  EXPECT_EQ(format_status("__a--b  c"), "A B C");
  EXPECT_EQ(format_status("\u00dfeta"), "SSeta");  // the first character takes its full mapping
  EXPECT_EQ(decorated_status("TIMED_OUT"), "\U0001F534 Timed Out");
  // Camel case is not split, so inProgress shows as "Inprogress", yet it still takes the
  // in-progress marker.
  EXPECT_EQ(decorated_status("inProgress"), "\U0001F535 Inprogress");
  // An unknown status keeps its formatted words but gets no marker.
  EXPECT_EQ(decorated_status("weird_state"), "Weird State");
  EXPECT_EQ(decorated_status("draft"), "\U0001F4DD Draft");
  // status_decoration also gives the tone used for colouring; an unknown word has no decoration at
  // all.
  ASSERT_TRUE(status_decoration("in progress"));
  EXPECT_EQ(status_decoration("in progress")->tone, StatusTone::Active);
  EXPECT_EQ(status_decoration("cancelled")->tone, StatusTone::Muted);
  EXPECT_FALSE(status_decoration("unknown"));
}

// The plain, upper-case, braced and urn forms pass. A short last group, a misplaced or trailing
// hyphen, an upper-case URN prefix and a non-hex digit fail.
TEST(IsUuidText, AcceptsThePlainAndHyphenatedForms) {
  for (const char* text : {"123e4567-e89b-12d3-a456-426614174000", "123E4567E89B12D3A456426614174000",
                           "{123e4567-e89b-12d3-a456-426614174000}", "urn:uuid:123e4567-e89b-12d3-a456-426614174000"}) {
    EXPECT_TRUE(is_uuid_text(text)) << text;
  }
  for (const char* text : {"123e4567-e89b-12d3-a456-42661417400", "123e4567e89b-12d3-a456-426614174000-",
                           "URN:UUID:123e4567-e89b-12d3-a456-426614174000", "g23e4567e89b12d3a456426614174000"}) {
    EXPECT_FALSE(is_uuid_text(text)) << text;
  }
}

// Widths count the ellipsis, so width 6 keeps five characters and then "…". The newline and space
// in "a\n b" become one space, a UUID ignores the width, and an object reduces to its first
// non-null naming member.
TEST(CompactValue, SummarisesEveryKind) {
  const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
  struct Case {
    json value;
    size_t max;
    std::string want;
  };
  const std::vector<Case> cases = {
      {nullptr, 10, "\u2014"},
      {true, 10, "yes"},
      {false, 10, "no"},
      {42, 10, "42"},
      {-1.5, 10, "-1.5"},
      {3.0, 10, "3.0"},
      {"a\n b", 10, "a b"},
      {"a long text here", 6, "a lon\u2026"},
      {uuid, 6, uuid},
      {json::array({1}), 10, "1 items"},
      {json::array(), 10, "0 items"},
      {json{{"login", "ana"}, {"id", 3}}, 10, "ana"},
      {json{{"login", nullptr}, {"id", 3}}, 10, "3"},
      {json{{"a", 1}, {"b", 2}}, 10, "2 fields"},
      {json{{"name", "a very long name"}}, 5, "a ve\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact_value(c.value, c.max), c.want) << c.value.dump();
}

// Shows the precedence in format_field_value_at. A timestamp key keeps non-timestamp text whole
// past the width, and any key gets a relative time for a timestamp text. Status and UUID texts
// ignore the width.
TEST(FormatFieldValue, PicksTheFormByKeyAndText) {
  // The largest size_t as the width never shortens anything.
  const size_t kWide = std::numeric_limits<size_t>::max();
  struct Case {
    std::string key;
    json value;
    size_t max;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"createdAt", "2023-12-30T03:04:05Z", 96, "3d ago"},
      {"due_at", "2024-01-05 and some more words", 5, "2024-01-05 and some more words"},  // whole
      {"note", "2024-01-02T03:03:05Z", 96, "1m ago"},  // any key
      {"conclusion", "TIMED_OUT", 3, "\U0001F534 Timed Out"},  // never shortened
      {"state", "weird_state", 96, "Weird State"},
      {"status", 5, 96, "5"},
      {"ref", "123e4567-e89b-12d3-a456-426614174000", 5, "123e4567-e89b-12d3-a456-426614174000"},
      {"title", "Fix\tlogin", 96, "Fix login"},
      {"title", "Fix login", 4, "Fix\u2026"},
      {"title", "Fix login", kWide, "Fix login"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_field_value_at(c.key, c.value, c.max, kNow), c.want) << c.key;
}

}  // namespace
}  // namespace ombrel_cli
