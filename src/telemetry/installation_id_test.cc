/*
 * Checks the four accepted UUID text forms. A new id must be written once and read back unchanged.
 * Other accepted forms must survive as written, while other content is replaced. A place where the
 * directory cannot exist must give an error.
 */
#include "telemetry/installation_id.h"

#include <gtest/gtest.h>

#include "base/file_read.h"
#include "support/temp_dir.h"

namespace ombrel_cli::telemetry {
namespace {

using testing::TempDir;

TEST(UuidTextForm, AcceptsTheFourFormsOnly) {
  EXPECT_TRUE(is_uuid_text_form("67e55044-10b1-426f-9247-bb680e5fe0c8"));
  EXPECT_TRUE(is_uuid_text_form("67E5504410B1426F9247BB680E5FE0C8"));
  EXPECT_TRUE(is_uuid_text_form("{67e55044-10b1-426f-9247-bb680e5fe0c8}"));
  EXPECT_TRUE(is_uuid_text_form("urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"));
  EXPECT_FALSE(is_uuid_text_form("{67e5504410b1426f9247bb680e5fe0c8"));
  EXPECT_FALSE(is_uuid_text_form("67e55044-10b1-426f-9247-bb680e5fe0c"));
  EXPECT_FALSE(is_uuid_text_form("67e55044x10b1-426f-9247-bb680e5fe0c8"));
  EXPECT_FALSE(is_uuid_text_form("not a uuid"));
  EXPECT_FALSE(is_uuid_text_form(""));
}

TEST(InstallationId, CreatedOnceThenReadBack) {
  TempDir dir;
  // Two missing directory levels check that installation_id_at creates them.
  const auto path = dir.path() / "new" / "ombrel-cli" / "telemetry-id";
  auto first = installation_id_at(path);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(first->created);
  auto text = read_regular_file(path);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, first->id);
  ASSERT_EQ(text->size(), 36u);
  // Index 14 is the first digit of the third group, the version digit of a hyphenated UUID.
  EXPECT_EQ((*text)[14], '4');  // version 4
  // New ids are lower-case hyphenated text with no line end.
  for (char c : *text) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *text;

  auto second = installation_id_at(path);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->id, first->id);
}

TEST(InstallationId, OtherFormsAreUsedAsWrittenAndNonsenseIsReplaced) {
  TempDir dir;
  struct Case {
    const char* content;
    const char* id;  // null: replaced by a new one
  };
  // Surrounding blank lines and spaces are trimmed, but case and braces are kept. The empty file
  // and invalid UTF-8 are replaced just like plain text.
  const Case cases[] = {
      {"\n\n{67E55044-10B1-426F-9247-BB680E5FE0C8}\n\n", "{67E55044-10B1-426F-9247-BB680E5FE0C8}"},
      {"  67e5504410b1426f9247bb680e5fe0c8 \n", "67e5504410b1426f9247bb680e5fe0c8"},
      {"hello", nullptr},
      {"", nullptr},
      {"\xff\xfe", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    dir.write("telemetry-id", c.content);
    auto id = installation_id_at(dir.path() / "telemetry-id");
    ASSERT_TRUE(id);
    if (c.id) {
      EXPECT_EQ(id->id, c.id);
      EXPECT_FALSE(id->created);
    } else {
      EXPECT_TRUE(id->created);
      EXPECT_EQ(id->id.size(), 36u);
      EXPECT_EQ(read_regular_file(dir.path() / "telemetry-id").value(), id->id);
    }
  }
}

TEST(InstallationId, UnwritablePlaceIsAnError) {
  TempDir dir;
  dir.write("file", "x");
  // The parent is a regular file, so the directories cannot be created.
  EXPECT_FALSE(installation_id_at(dir.path() / "file" / "telemetry-id"));
}

}  // namespace
}  // namespace ombrel_cli::telemetry
