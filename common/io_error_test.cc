/*
 * Checks both kinds of IoError. System errors render the English description followed by the
 * number and keep the raw code. Custom errors return their text unchanged and carry no code.
 */
#include "common/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace common {
namespace {

TEST(IoError, SystemErrorsShowDescriptionAndNumber) {
  const IoError missing = IoError::from_os(ENOENT);
  EXPECT_EQ(missing.message(), "No such file or directory (os error 2)");
  EXPECT_EQ(missing.raw_os_error(), ENOENT);
  EXPECT_EQ(IoError::from_os(ECONNREFUSED).message(), "Connection refused (os error 111)");
  EXPECT_EQ(IoError::from_os(EPIPE).message(), "Broken pipe (os error 32)");
  // A number with no description still gets text, with the number shown twice.
  EXPECT_EQ(system_error_text(9999), "Unknown error 9999 (os error 9999)");
}

TEST(IoError, LastOsErrorReadsErrno) {
  errno = EACCES;
  const IoError e = IoError::last_os_error();
  EXPECT_EQ(e.raw_os_error(), EACCES);
  EXPECT_EQ(e.message(), "Permission denied (os error 13)");
}

TEST(IoError, CustomTextStandsAlone) {
  const IoError e = IoError::custom("stream did not contain valid UTF-8");
  EXPECT_EQ(e.message(), "stream did not contain valid UTF-8");
  EXPECT_FALSE(e.raw_os_error());
  EXPECT_EQ(IoError::custom("").message(), "");
}

}  // namespace
}  // namespace common
