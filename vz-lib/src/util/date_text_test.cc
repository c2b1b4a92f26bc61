/*
 * Checks parse_date_text and DatePattern::from_text against a fixed current time, kNow, so that
 * relative words give stable instants. Each test pins the process time zone with a ZoneScope. The
 * shared helper read turns a result into either its millisecond count or its error message, so one
 * expected-string column covers both outcomes. Cases run in UTC, in Pacific/Auckland, and with an
 * explicit minute offset that overrides the zone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "vz_lib/time_util.h"

namespace vz_lib::time_util {
namespace {

// Sets the process's time zone for one test and restores it afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    // The old value is copied into a string at once, because setenv may overwrite the storage that
    // getenv's pointer refers to.
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    // tzset makes the C time functions reread TZ; without it the parser could still see the
    // previous zone.
    tzset();
  }
  ~ZoneScope() {
    // A TZ that was absent is unset again rather than being set to an empty value.
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// 2023-11-14T22:13:20Z, a Tuesday (Wednesday 11:13 in Auckland).
constexpr int64_t kNow = 1700000000000;

std::string read(std::string_view text, int64_t now = kNow, std::optional<int> offset = std::nullopt) {
  auto t = parse_date_text(text, DatePatternContext{{now}, offset});
  if (!t) return t.error().message();
  return std::to_string(t->value);
}

// Day words land on local midnight, so today is kNow less 22:13:20, while counted steps such as 2
// days ago or in 3 hours keep the time of day.
TEST(DateTextTest, Utc) {
  const ZoneScope zone("UTC");
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"now", "1700000000000"},
      {"2024-01-02", "1704153600000"},
      {"2024-01-02 03:04", "1704164640000"},
      {"2024-01-02T03:04:05+01:00", "1704161045000"},
      {"2024-01-02t03:04:05.5Z", "1704164645500"},
      {"Tue, 1 Jul 2003 10:52:37 +0200", "1057049557000"},
      {"1 Jul 2003 10:52:37 +0200", "1057049557000"},
      {"today", "1699920000000"},
      {"Yesterday", "1699833600000"},
      {"tomorrow 14:00", "1700056800000"},
      {"2 days ago", "1699827200000"},
      {"in 3 hours", "1700010800000"},
      {"1 month ago", "1697321600000"},
      {"last monday", "1699833600000"},
      {"friday", "1700179200000"},
      {"next tuesday", "1700524800000"},
      {"blursday", "date could not be parsed from input"},
      {"", "date could not be parsed from input"},
      {" ", "date could not be parsed from input"},
      {"   ", "date could not be parsed from input"},
      {"  now  ", "1700000000000"},
      {"2023-02-30", "date could not be parsed from input"},
      {"3 fortnights ago", "date could not be parsed from input"},
      {"today 25:00", "time could not be parsed from input"},
      {"friday at noon", "time could not be parsed from input"},
  };
  for (const auto& tc : cases) EXPECT_EQ(read(tc.text), tc.expected) << tc.text;
}

TEST(DateTextTest, MonthStepsClampTheDay) {
  const ZoneScope zone("UTC");
  EXPECT_EQ(read("1 month ago", 1711886400000), "1709208000000");  // Mar 31 -> Feb 29
  EXPECT_EQ(read("in 1 year", 1711886400000), "1743422400000");
}

TEST(DateTextTest, Auckland) {
  const ZoneScope zone("Pacific/Auckland");
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"2024-01-02", "1704106800000"},
      {"today", "1699959600000"},
      {"2024-01-02T00:00:00Z", "1704153600000"},
      // The clock skips 02:00-03:00 here: the earlier reading.
      {"2024-09-29 02:30", "1727530200000"},
      // The clock shows 02:00-03:00 twice here: the earlier instant.
      {"2024-04-07 02:30", "1712410200000"},
  };
  for (const auto& tc : cases) EXPECT_EQ(read(tc.text), tc.expected) << tc.text;
}

TEST(DateTextTest, FixedOffsetIgnoresTheLocalZone) {
  const ZoneScope zone("Pacific/Auckland");
  // 60 is minutes east of UTC: the result is one hour before 2024-01-02 at UTC midnight
  // (1704153600000 - 3600000), whatever the zone says.
  EXPECT_EQ(read("2024-01-02", kNow, 60), "1704150000000");
}

TEST(DateTextTest, KindIsCheckedAfterTheDate) {
  const DatePatternContext c{{kNow}, 0};
  EXPECT_EQ(DatePattern::from_text("since", "2024-01-02", c).error().message(), "Invalid date pattern kind `since:`");
  EXPECT_EQ(DatePattern::from_text("since", "blursday", c).error().message(), "date could not be parsed from input");
  auto p = DatePattern::from_text("before", "now", c);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->kind, DatePattern::Kind::kBefore);
}

}  // namespace
}  // namespace vz_lib::time_util
