/*
 * Checks that Timestamp::now takes its offset from TZ, counting east as positive, and then
 * restores the caller's TZ.
 */
#include "vz_lib/timestamp.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace vz_lib::backend {
namespace {

TEST(TimestampTest, NowCarriesTheLocalOffset) {
  const char* old_tz = getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  // Five and a half hours east of UTC: 330 minutes.
  setenv("TZ", "IST-5:30", 1);
  tzset();
  EXPECT_EQ(Timestamp::now().tz_offset, 330);
  // POSIX counts west as positive, so 3:30 here gives -210 minutes.
  setenv("TZ", "XXX3:30", 1);
  tzset();
  EXPECT_EQ(Timestamp::now().tz_offset, -210);
  if (old_tz) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vz_lib::backend
