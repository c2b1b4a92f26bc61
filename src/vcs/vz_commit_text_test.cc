/*
 * Table tests for the commit text helpers, checking how summaries cut at the first line feed, how
 * labels and author lines join their parts, and where dates round and stop.
 */
#include "vcs/vz_commit_text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

TEST(VzCommitText, Summaries) {
  struct Case {
    std::string_view description;
    std::string summary;
  };
  // The "\r\r\n" case shows that only the carriage return right before the line feed goes; a
  // leading line feed gives an empty summary.
  const Case cases[] = {
      {"", ""},
      {"Fix", "Fix"},
      {"Fix\n", "Fix"},
      {"Fix\r\nmore\n", "Fix"},
      {"Fix\r\r\nmore", "Fix\r"},
      {"Fix\r", "Fix\r"},
      {"\nsecond", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(vz_summary(c.description), c.summary);
  }
}

TEST(VzCommitText, Labels) {
  const std::string change(32, 'a');
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  // The 32-digit change id and the 40-digit commit id are both cut to 12, and the summary drops
  // "\r\nbody".
  EXPECT_EQ(vz_commit_label(change, commit, "Fix\r\nbody"), "aaaaaaaaaaaa 0123456789ab Fix");
  // An empty description leaves the label ending in a space; short ids are
  // used whole.
  EXPECT_EQ(vz_commit_label("ab", "cd", ""), "ab cd ");
  EXPECT_EQ(vz_short_id(commit), "0123456789ab");
  EXPECT_EQ(vz_author_text("", ""), " <>");
  EXPECT_EQ(vz_author_text("A U", "a@example.com"), "A U <a@example.com>");
}

TEST(VzCommitText, Dates) {
  struct Case {
    std::int64_t millis;
    std::string text;
  };
  // The millisecond bounds check both sides of each edge: -62'167'219'200'001 floors to one second
  // before year 0000, and 253'402'300'800'000 is the first second after 9999.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {1'700'000'000'999, "2023-11-14 22:13:20"},
      {-1, "1969-12-31 23:59:59"},
      {-62'167'219'200'000, "0000-01-01 00:00:00"},
      {-62'167'219'200'001, ""},
      {253'402'300'799'999, "9999-12-31 23:59:59"},
      {253'402'300'800'000, ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.millis);
    EXPECT_EQ(vz_date_text(c.millis), c.text);
  }
}

}  // namespace
}  // namespace ombrel_cli
