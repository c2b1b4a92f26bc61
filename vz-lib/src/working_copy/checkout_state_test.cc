/*
 * Tests the checkout file's byte format and its failure handling. The cases are: a save and load
 * round trip against exact expected bytes, decoding of edge cases, and rejection of malformed
 * bytes by both decode_checkout and load. Also tested are the default state, and file-system
 * failures on load and on save. Each test works in its own temporary directory.
 */
#include "vz_lib/checkout_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "testing/test_temp_dir.h"

namespace vz_lib::local_working_copy {
namespace {

using testing::read_bytes;
using testing::write_bytes;

TEST(CheckoutStateTest, SavesTheDocumentedBytesAndReadsThemBack) {
  testing::TestTempDir dir;
  std::string id(64, '\0');
  // Byte i of the id is 3*i, from 0 up to 189, so a shifted or truncated id shows up in the byte
  // comparison.
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<char>(i * 3);
  CheckoutState state{op_store::OperationId::from_bytes(id), "default"};
  ASSERT_TRUE(state.save(dir.path()));

  // The length is 2 + 64 + 2 + 7 = 75: two prefix bytes, the id, two prefix bytes, then the seven
  // letters of "default".
  std::string expected = std::string("\x12\x40", 2) + id + "\x1a\x07" + "default";
  std::string bytes = read_bytes(dir.path() / "checkout");
  EXPECT_EQ(bytes.size(), 75u);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(CheckoutState::load(dir.path()), state);
  // Only the checkout file is left: the temporary file was renamed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CheckoutStateTest, DecodesEdgeCases) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string id;
    std::string workspace;
  };
  // Each case gives input bytes, the id expected after decoding and the workspace name expected
  // after decoding. Per the cases, an empty or missing name comes back as "default", an id of any
  // length is kept as given, and a repeated name keeps its last value.
  const Case cases[] = {
      {"empty file", "", "", "default"},
      {"only the retired field", std::string("\x0a\x03xyz", 5), "", "default"},
      {"empty name", std::string("\x12\x01\x05\x1a\x00", 5), "\x05", "default"},
      {"short id kept as is", std::string("\x12\x02\xab\xcd\x1a\x02ws", 8), "\xab\xcd", "ws"},
      {"last occurrence wins", std::string("\x1a\x01" "a\x1a\x01" "b", 6), "", "b"},
  };
  for (const auto& c : cases) {
    auto state = decode_checkout(c.bytes);
    ASSERT_TRUE(state) << c.name << ": " << state.error();
    EXPECT_EQ(state->operation_id.as_byte_view(), c.id) << c.name;
    EXPECT_EQ(state->workspace_name, c.workspace) << c.name;
  }
}

TEST(CheckoutStateTest, RefusesMalformedContent) {
  // Every entry must fail in decode_checkout and, once written to disk, must also make load fail
  // with the read message and a non-null source.
  const std::string cases[] = {
      std::string("\x1a\x02\xff\xfe", 4),  // name not UTF-8
      std::string("\x12\x05" "ab", 4),      // truncated
      std::string("\x10\x01", 2),          // field 2 as a varint
      std::string("\x80", 1),              // unfinished varint
      std::string("\x00\x01", 2),          // field number 0
  };
  testing::TestTempDir dir;
  for (const auto& bytes : cases) {
    EXPECT_FALSE(decode_checkout(bytes));
    write_bytes(dir.path() / "checkout", bytes);
    auto loaded = CheckoutState::load(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "Failed to read checkout state");
    EXPECT_NE(loaded.error().source(), nullptr);
  }
}

TEST(CheckoutStateTest, EmptyStateWritesAnEmptyFile) {
  testing::TestTempDir dir;
  // A default state saves as zero bytes, and loading that empty file still gives the default
  // workspace name.
  ASSERT_TRUE(CheckoutState{}.save(dir.path()));
  EXPECT_EQ(read_bytes(dir.path() / "checkout"), "");
  auto loaded = CheckoutState::load(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->workspace_name, "default");
}

TEST(CheckoutStateTest, FileErrorsCarryTheirMessages) {
  testing::TestTempDir dir;
  // With no checkout file in the directory, load fails with the read message.
  auto missing = CheckoutState::load(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to read checkout state");

  auto absent_dir = dir.path() / "absent";
  // Saving into a directory that does not exist must fail without creating the directory.
  auto saved = CheckoutState{{}, "w"}.save(absent_dir);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "Failed to write checkout state");
  EXPECT_FALSE(std::filesystem::exists(absent_dir));
}

TEST(CheckoutStateTest, FailedSaveKeepsThePreviousFile) {
  testing::TestTempDir dir;
  ASSERT_TRUE((CheckoutState{{}, "first"}.save(dir.path())));
  std::string before = read_bytes(dir.path() / "checkout");
  // A directory in the way of the rename.
  auto other = dir.path() / "other";
  // other/checkout becomes a non-empty directory, so persisting the temporary file over it fails.
  // Seeing only one entry in other afterwards shows that the temporary file was not left behind.
  std::filesystem::create_directories(other / "checkout" / "x");
  EXPECT_FALSE((CheckoutState{{}, "second"}.save(other)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other), {}), 1);
  // The file saved first, in the other directory, is untouched by the failed save.
  EXPECT_EQ(read_bytes(dir.path() / "checkout"), before);
}

}  // namespace
}  // namespace vz_lib::local_working_copy
