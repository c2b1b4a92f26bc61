/*
 * Checks both time texts against fixed instants and ages chosen at the edges where their output
 * changes.
 */
#include "vcs/commit_time.h"

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

// Covers day boundaries on both sides of the epoch, a leap day, offsets that move the wall clock
// across midnight in either direction, and the earliest year that still needs padding to four
// digits.
TEST(CommitDateText, CivilDateAndTime) {
  struct Case {
    std::int64_t seconds;
    int offset;
    const char* want;
  } cases[] = {
      {0, 0, "1970-01-01 00:00:00"},
      {-1, 0, "1969-12-31 23:59:59"},           // floor division, not truncation
      {-86400, 0, "1969-12-31 00:00:00"},
      {951782400, 0, "2000-02-29 00:00:00"},    // leap day
      {1700000000, 0, "2023-11-14 22:13:20"},
      {1700000000, 120, "2023-11-15 00:13:20"},  // offset east moves the wall clock
      {1700000000, -600, "2023-11-14 12:13:20"},
      {-62135596800, 0, "0001-01-01 00:00:00"},  // four-digit padding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(commit_date_text(c.seconds, c.offset), c.want) << c.seconds << " " << c.offset;
  }
}

// Each case sits on or just below a row's bound; an age of 1 reads "1 seconds ago" because the
// seconds row has no singular form.
TEST(WhenText, RowBounds) {
  struct Case {
    std::int64_t age;
    const char* want;
  } cases[] = {
      {-1, "in the future"},
      {0, "0 seconds ago"},
      {1, "1 seconds ago"},
      {59, "59 seconds ago"},
      {60, "1 minute ago"},
      {119, "1 minute ago"},
      {120, "2 minutes ago"},
      {3600, "1 hour ago"},
      {7200, "2 hours ago"},
      {86400, "1 day ago"},
      {172800, "2 days ago"},
      {604800, "1 week ago"},
      {1209600, "2 weeks ago"},
      {2419200, "4 weeks ago"},   // past four weeks, short of a month
      {2591999, "4 weeks ago"},
      {2592000, "1 month ago"},
      {5184000, "2 months ago"},
      {31104000, "12 months ago"},  // past twelve months, short of a year
      {31535999, "12 months ago"},
      {31536000, "1 year ago"},
      {63072000, "2 years ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(when_text(c.age), c.want) << c.age;
}

}  // namespace
}  // namespace ombrel_cli
