#include "common/calendar.h"

#include <gtest/gtest.h>

namespace common::calendar {
namespace {

TEST(CalendarTest, DayNumbersAndDatesConvertBothWays) {
  struct Case {
    int64_t days;
    CivilDate date;
  };
  // Around the epoch, leap days (including a century that is not one and one
  // that is), the first day of the first era and years far from 1970.
  const Case cases[] = {
      {0, {1970, 1, 1}},       {-1, {1969, 12, 31}},     {19724, {2024, 1, 2}},
      {11016, {2000, 2, 29}},  {11017, {2000, 3, 1}},    {-25508, {1900, 3, 1}},
      {-25509, {1900, 2, 28}}, {-719468, {0, 3, 1}},     {-719469, {0, 2, 29}},
      {-719529, {-1, 12, 31}}, {2932896, {9999, 12, 31}}, {-3652425, {-8030, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(civil_from_days(c.days), c.date);
    EXPECT_EQ(days_from_civil(c.date.year, c.date.month, c.date.day), c.days);
  }
}

TEST(CalendarTest, MonthLengthsFollowTheLeapYearRule) {
  struct Case {
    int64_t year;
    unsigned month;
    unsigned days;
  };
  const Case cases[] = {{2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
                        {2023, 1, 31}, {2023, 4, 30}, {2023, 12, 31}, {-4, 2, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year * 100 + c.month);
    EXPECT_EQ(days_in_month(c.year, c.month), c.days);
  }
}

TEST(CalendarTest, DivisionRoundsTowardsMinusInfinity) {
  EXPECT_EQ(floor_div(7, 2), 3);
  EXPECT_EQ(floor_div(-7, 2), -4);
  EXPECT_EQ(floor_div(-8, 2), -4);
  EXPECT_EQ(floor_div(7, -2), -4);
  EXPECT_EQ(floor_div(-1, 86400), -1);
}

}  // namespace
}  // namespace common::calendar
