/*
 * Table tests for parse_rfc3339. Each accepted text is checked against its expected seconds and
 * nanoseconds, and a list of near-miss texts must all be refused.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

// One accepted text and the instant it must name.
struct Accepted {
  std::string text;
  int64_t seconds;
  uint32_t nanos;
};

// The "-04:30" case adds 16200 s to local 22:34:05 on January 1. That lands on 03:04:05 on January
// 2, the same instant as the "Z" case.
TEST(ParseRfc3339, AcceptsEveryAllowedForm) {
  const std::vector<Accepted> cases = {
      {"1970-01-01T00:00:00Z", 0, 0},
      {"2024-01-02T03:04:05Z", 1704164645, 0},
      {"2024-01-02t03:04:05z", 1704164645, 0},
      {"2024-01-02T04:04:05+01:00", 1704164645, 0},
      {"2024-01-01T22:34:05-04:30", 1704164645, 0},
      {"2024-01-02T03:04:05.5Z", 1704164645, 500000000},
      {"2024-01-02T03:04:05.123456789123Z", 1704164645, 123456789},
      {"2024-02-29T00:00:00Z", 1709164800, 0},
      {"2000-02-29T12:00:00Z", 951825600, 0},
      {"1969-12-31T23:59:59Z", -1, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0},
      // a leap second is the last moment of its minute
      {"2016-12-31T23:59:60Z", 1483228799, 999999999},
  };
  // ASSERT_TRUE stops this test before a refused text's empty result is dereferenced.
  for (const Accepted& c : cases) {
    const auto got = parse_rfc3339(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->seconds, c.seconds) << c.text;
    EXPECT_EQ(got->nanos, c.nanos) << c.text;
  }
}

// Each text breaks exactly one rule. "1900-02-29" is not a leap day, "+2024" fails the four-digit
// year, and "+0100" lacks the colon.
TEST(ParseRfc3339, RefusesEverythingElse) {
  for (const char* text : {
           "", "2024-01-02", "2024-01-02T03:04:05", "2024-01-02 03:04:05Z", "2024-01-02T03:04Z",
           "2024-01-02T03:04:05.Z", "2024-01-02T03:04:05+0100", "2024-01-02T03:04:05+1:00",
           "2024-01-02T03:04:05Z ", " 2024-01-02T03:04:05Z", "2024-13-02T03:04:05Z",
           "2024-00-02T03:04:05Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2024-04-31T00:00:00Z",
           "2024-01-02T24:00:00Z", "2024-01-02T23:60:00Z", "2024-01-02T23:59:61Z",
           "2024-01-02T03:04:05+24:00", "2024-01-02T03:04:05+01:60", "+2024-01-02T03:04:05Z",
           "2024-1-02T03:04:05Z", "2024-01-02T03:04:05UTC", "2024-01-02X03:04:05Z",
       }) {
    // The streamed text names which case failed.
    EXPECT_FALSE(parse_rfc3339(text)) << text;
  }
}

}  // namespace
}  // namespace ombrel_cli
