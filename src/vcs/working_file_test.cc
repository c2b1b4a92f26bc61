#include "vcs/working_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

TEST(WorkingFile, EntriesAsGitSeesThem) {
  testing::TempDir dir;
  dir.write("a.txt", "a\n");
  dir.write("bin/run", "#!/bin/sh\n");
  fs::permissions(dir / "bin/run", fs::perms::owner_exec, fs::perm_options::add);
  dir.write("outside/secret", "s\n");
  fs::create_symlink("a.txt", dir / "link");
  fs::create_directory_symlink(dir / "outside", dir / "dirlink");

  using Kind = WorkingEntry::Kind;
  struct Case {
    std::string path;
    std::optional<WorkingEntry> entry;
  };
  const Case cases[] = {
      {"a.txt", WorkingEntry{Kind::kFile, "a\n", false}},
      {"bin/run", WorkingEntry{Kind::kFile, "#!/bin/sh\n", true}},
      {"link", WorkingEntry{Kind::kSymlink, "a.txt", false}},
      {"dirlink/secret", std::nullopt},
      {"bin", std::nullopt},
      {"missing", std::nullopt},
      {"bin/../a.txt", std::nullopt},
      {"./a.txt", std::nullopt},
      {"bin//run", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto entry = read_working_entry(dir.path(), c.path);
    ASSERT_EQ(entry.has_value(), c.entry.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->kind, c.entry->kind);
    EXPECT_EQ(entry->bytes, c.entry->bytes);
    EXPECT_EQ(entry->executable, c.entry->executable);
  }
  EXPECT_EQ(read_working_file(dir.path(), "link"), "a.txt");
}

}  // namespace
}  // namespace ombrel_cli
