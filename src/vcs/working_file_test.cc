/*
 * Tests read_working_entry against a temporary directory. The first test builds a plain file, an
 * executable, a relative symlink and a directory symlink. It then checks that each path either
 * yields an entry with the expected kind, bytes and executable bit, or yields an absence. Absent
 * paths include ones that are not in normal form ("bin/../a.txt", "./a.txt", "bin//run", the empty
 * path). The second test reads inside testing::text_of_child after handing the directory to a
 * limited user. It compares describe's one-line summary with the expected text, so an absence and
 * an I/O error with its message can be told apart.
 */
#include "vcs/working_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "support/temp_dir.h"
#include "support/thread_limit.h"

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

TEST(WorkingFile, EntriesAsGitSeesThem) {
  testing::TempDir dir;
  dir.write("a.txt", "a\n");
  dir.write("bin/run", "#!/bin/sh\n");
  // Only bin/run gets the owner execute bit, so it is the one case expected with executable set.
  fs::permissions(dir / "bin/run", fs::perms::owner_exec, fs::perm_options::add);
  dir.write("outside/secret", "s\n");
  // The link's target is the relative text "a.txt", and the expected bytes of a symlink entry are
  // that target text, not the contents of a.txt.
  fs::create_symlink("a.txt", dir / "link");
  // dirlink points at a directory that lies inside the same root, yet "dirlink/secret" is expected
  // absent: reaching a file through a symlinked directory yields no entry.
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
    // None of these cases may be an I/O error: each one must yield either an entry or an absence.
    ASSERT_TRUE(entry.has_value()) << entry.error().message();
    ASSERT_EQ(entry->has_value(), c.entry.has_value());
    // Absent entries have no fields to compare.
    if (!*entry) continue;
    EXPECT_EQ((*entry)->kind, c.entry->kind);
    EXPECT_EQ((*entry)->bytes, c.entry->bytes);
    EXPECT_EQ((*entry)->executable, c.entry->executable);
  }
}

// "absent", "file: {bytes}" or "error: {message}".
std::string describe(const std::expected<std::optional<WorkingEntry>, IoError>& entry) {
  // Folding the whole result into one string lets each case check the kind of outcome and the
  // exact error message in a single comparison.
  if (!entry) return "error: " + entry.error().message();
  if (!*entry) return "absent";
  return "file: " + (*entry)->bytes;
}

// Only "nothing is there" makes a file absent: one that is there but cannot
// be read is an error naming it and the system's reason.
TEST(WorkingFile, AFileThatCannotBeReadIsAnErrorNotAnAbsence) {
  testing::TempDir dir;
  dir.write("readable.txt", "text\n");
  dir.write("locked.txt", "secret\n");
  dir.write("closed/inner.txt", "inner\n");
  // A directory standing where a file is asked for reads as absent, not as an error.
  fs::create_directory(dir / "now-a-folder.txt");
  // "link/inner.txt" goes through this symlink into the locked directory and is expected absent,
  // while "closed/inner.txt" gives the permission error.
  fs::create_symlink("closed", dir / "link");
  testing::give_to_limited_user(dir.path());
  fs::permissions(dir / "locked.txt", fs::perms::none);
  fs::permissions(dir / "closed", fs::perms::none);
  // Probe: the child reports "yes" only when opening the locked file fails with EACCES, meaning
  // permissions really apply there.
  const std::string bites = testing::text_of_child(
      [&] {
        const UniqueFd fd(::open((dir / "locked.txt").c_str(), O_RDONLY | O_CLOEXEC));
        return std::string(!fd.open() && errno == EACCES ? "yes" : "no");
      },
      true);
  if (bites != "yes") GTEST_SKIP() << "file permissions do not bind the limited user here: " << bites;

  struct Case {
    std::string path;
    // When set, the child caps its descriptors so that the file's own open fails with error 24.
    bool descriptor_limit;
    std::string read;
  };
  const Case cases[] = {
      {"readable.txt", false, "file: text\n"},
      {"deleted.txt", false, "absent"},
      {"now-a-folder.txt", false, "absent"},
      {"readable.txt/below", false, "absent"},
      {"link/inner.txt", false, "absent"},
      {"locked.txt", false, "error: cannot read locked.txt: Permission denied (os error 13)"},
      {"closed/inner.txt", false, "error: cannot read closed/inner.txt: Permission denied (os error 13)"},
      {"readable.txt", true, "error: cannot read readable.txt: Too many open files (os error 24)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(testing::text_of_child(
                  [&] {
                    // Room for the root's descriptor, none for the file's.
                    if (c.descriptor_limit && !testing::limit_descriptors(1)) return std::string("no limit");
                    return describe(read_working_entry(dir.path(), c.path));
                  },
                  true),
              c.read);
  }
}

}  // namespace
}  // namespace ombrel_cli
