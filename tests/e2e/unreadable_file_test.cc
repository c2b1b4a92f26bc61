// A working-tree file that is there but cannot be read, end to end: `omb
// diff --json` and the viewer under a real pseudo-terminal fail naming the
// file and the system's reason, and never show it as deleted or emptied;
// only a file that is really gone (or a folder in its place) shows deleted.
// omb runs as the limited user (thread_limit.h), whom permissions bind.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/thread_limit.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// a.txt and dir/b.txt, committed and then each given a line more, the whole
// handed to the limited user (git is done with it by then: it refuses a
// repository of another user).
std::unique_ptr<GitRepo> changed_repo() {
  auto repo = std::make_unique<GitRepo>();
  repo->write("a.txt", "one\n");
  repo->write("dir/b.txt", "bee\n");
  repo->commit_all("first");
  repo->write("a.txt", "one\nmore\n");
  repo->write("dir/b.txt", "bee\nbuzz\n");
  give_to_limited_user(repo->path().parent_path());
  return repo;
}

// Whether a file without read permission is refused to the limited user
// (not so for a user with a privilege over files).
bool permissions_bind() {
  auto repo = changed_repo();
  fs::permissions(repo->path() / "a.txt", fs::perms::none);
  const fs::path file = repo->path() / "a.txt";
  return text_of_child(
             [&file] {
               const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
               return std::string(fd < 0 && errno == EACCES ? "refused" : "read");
             },
             true) == "refused";
}

// One way a.txt or dir/b.txt is not what the index says, and what omb
// makes of it: the error line's message, or none when a.txt shows deleted.
struct Reason {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::optional<std::string> error;
};

const std::vector<Reason>& reasons() {
  static const std::vector<Reason> kReasons = {
      {"no permission on the file", [](const fs::path& repo) { fs::permissions(repo / "a.txt", fs::perms::none); },
       "io error: cannot read a.txt: Permission denied (os error 13)"},
      {"no permission on a folder above it",
       [](const fs::path& repo) { fs::permissions(repo / "dir", fs::perms::none); },
       "io error: cannot read dir/b.txt: Permission denied (os error 13)"},
      {"a folder where the file was",
       [](const fs::path& repo) {
         fs::remove(repo / "a.txt");
         fs::create_directory(repo / "a.txt");
       },
       std::nullopt},
      {"the file deleted", [](const fs::path& repo) { fs::remove(repo / "a.txt"); }, std::nullopt},
  };
  return kReasons;
}

// Runs `check` in a fresh repository made so for each reason in turn.
void for_each_reason(const std::function<void(const Reason&, const fs::path&)>& check) {
  for (const Reason& reason : reasons()) {
    SCOPED_TRACE(reason.name);
    auto repo = changed_repo();
    reason.make(repo->path());
    check(reason, repo->path());
  }
}

constexpr const char* kADeleted = "diff --git a/a.txt b/a.txt\ndeleted file mode 100644\n";

TEST(UnreadableFile, DiffJsonFailsNamingTheFileOrShowsItDeleted) {
  if (!permissions_bind()) GTEST_SKIP() << "file permissions do not bind the limited user here";
  OmbAsLimitedUser omb;
  for_each_reason([&omb](const Reason& reason, const fs::path& repo) {
    OmbRunOptions options;
    options.cwd = repo;
    const OmbResult r = omb.run({"diff", "--json"}, options);
    if (reason.error) {
      EXPECT_EQ(r.exit_code(), 1);
      EXPECT_EQ(r.stdout_bytes, "");
      EXPECT_EQ(r.stderr_bytes, error_line(*reason.error));
      return;
    }
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    const std::string text = nlohmann::json::parse(r.stdout_bytes)["diff"].get<std::string>();
    EXPECT_NE(text.find(kADeleted), std::string::npos) << text;
    EXPECT_NE(text.find("+buzz\n"), std::string::npos) << text;
  });
}

// Under every open-file limit from one that lets omb start to one that
// lets it finish, the answer is the whole diff or an error that names
// the system's reason, never a diff with files emptied or deleted; at some
// limit the working-tree file is the one refused.
TEST(UnreadableFile, DiffJsonUnderAnOpenFileLimitIsRightOrAnError) {
  auto repo = changed_repo();
  OmbRunOptions options;
  options.cwd = repo->path();
  const OmbResult full = OmbAsLimitedUser().run({"diff", "--json"}, options);
  ASSERT_EQ(full.exit_code(), 0) << full.stderr_bytes;
  bool file_refused = false;
  bool sanitizer_refused = false;
  bool finished = false;
  for (int limit = 4; limit <= 32 && !finished; ++limit) {
    SCOPED_TRACE(limit);
    const OmbResult r = OmbAsLimitedUser({"--nofile=" + std::to_string(limit)}).run({"diff", "--json"}, options);
    // Below some limit the system's loader cannot start omb at all.
    if (r.exit_code() == 127 && r.stderr_bytes.find("error while loading shared libraries") != std::string::npos) {
      continue;
    }
    // In a build with the sanitizers, the runtime's check of a pointer opens a
    // pipe; where the limit refuses it, the check reports an object it
    // could not read, which is the limit's doing and not omb's.
    if (kAddressSanitizer && r.stderr_bytes.find("memory cannot be printed") != std::string::npos) {
      sanitizer_refused = true;
      continue;
    }
    if (r.exit_code() == 0) {
      EXPECT_EQ(r.stdout_bytes, full.stdout_bytes);
      finished = true;
      continue;
    }
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_NE(r.stderr_bytes.find("Too many open files"), std::string::npos) << r.stderr_bytes;
    if (r.stderr_bytes == error_line("io error: cannot read a.txt: Too many open files (os error 24)")) {
      file_refused = true;
    }
  }
  EXPECT_TRUE(finished);
  // The limit at which the file is refused may be one the sanitizer's
  // runtime took for itself.
  if (!sanitizer_refused) {
    EXPECT_TRUE(file_refused);
  }
}

// The viewer inside a shell that prints the terminal's modes before and
// after it, so that they show unchanged.
PtyDriver start_viewer(OmbAsLimitedUser& omb, const fs::path& repo) {
  OmbRunOptions options;
  EnvList env = omb.runner().environment(options);
  set_entry(env, "TERM", "xterm-256color");
  std::vector<std::string> argv = {"/bin/sh", "-c", "stty -g; \"$@\"; echo \"status=$?\"; stty -g", "sh"};
  const std::vector<std::string> command = omb.command({"diff"});
  argv.insert(argv.end(), command.begin(), command.end());
  return PtyDriver(PtySpec{.argv = argv, .env = env, .cwd = repo, .rows = 40, .cols = 120});
}

// The two `stty -g` lines around the run are the same.
void expect_modes_restored(const std::string& output) {
  const size_t first_end = output.find("\r\n");
  ASSERT_NE(first_end, std::string::npos) << output;
  std::string trimmed = output;
  while (trimmed.ends_with("\r\n")) trimmed.resize(trimmed.size() - 2);
  EXPECT_EQ(output.substr(0, first_end), trimmed.substr(trimmed.rfind("\r\n") + 2)) << output;
}

// The viewer's error ends omb before the viewer opens: the terminal was
// never changed.
void expect_error_before_the_viewer(PtyDriver& pty, const std::string& message) {
  ASSERT_TRUE(pty.wait_for_output("status=")) << pty.output();
  ASSERT_TRUE(pty.wait_for_exit());
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[91merror:\x1b[0m " + message + "\r\nstatus=1\r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos) << out;
  expect_modes_restored(out);
}

TEST(UnreadableFile, TheViewerFailsNamingTheFileOrShowsItDeleted) {
  if (!permissions_bind()) GTEST_SKIP() << "file permissions do not bind the limited user here";
  OmbAsLimitedUser omb;
  for_each_reason([&omb](const Reason& reason, const fs::path& repo) {
    PtyDriver pty = start_viewer(omb, repo);
    if (reason.error) {
      expect_error_before_the_viewer(pty, *reason.error);
      return;
    }
    ASSERT_TRUE(pty.wait_for_output("Deleted File")) << pty.output();
    pty.write("q");
    ASSERT_TRUE(pty.wait_for_output("status=0")) << pty.output();
    ASSERT_TRUE(pty.wait_for_exit());
    expect_modes_restored(pty.output());
  });
}

// The limit at which `omb diff --json` is refused the working-tree file, as
// the viewer reads it too before it opens.
TEST(UnreadableFile, TheViewerUnderAnOpenFileLimitFailsBeforeItOpens) {
  auto repo = changed_repo();
  OmbRunOptions options;
  options.cwd = repo->path();
  const std::string refused = "io error: cannot read a.txt: Too many open files (os error 24)";
  std::optional<int> limit;
  for (int n = 4; n <= 32 && !limit; ++n) {
    const OmbResult r = OmbAsLimitedUser({"--nofile=" + std::to_string(n)}).run({"diff", "--json"}, options);
    if (r.stderr_bytes == error_line(refused)) limit = n;
  }
  if (!limit && kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers' runtime needs a descriptor of its own at the limit that refuses the file";
  }
  ASSERT_TRUE(limit) << "no open-file limit refuses the working-tree file";
  OmbAsLimitedUser omb({"--nofile=" + std::to_string(*limit)});
  PtyDriver pty = start_viewer(omb, repo->path());
  expect_error_before_the_viewer(pty, refused);
}

}  // namespace
}  // namespace ombrel_cli::testing
