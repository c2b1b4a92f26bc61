/*
 * Runs git in a sealed environment and builds test repositories from a row-based history.
 * SealedGit::run starts git through `env -i` with only PATH, TZ, LANG, the configuration places
 * under its home and the test identity, and it adds dates only when a time is given.
 * import_history turns History into a git fast-import stream, one commit per row with mark row +
 * 1, then runs init, fast-import, and deletion of the import ref in that order. It finally reads
 * the exported marks file to map each row to its commit id.
 */
#include "testing/git_history.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "testing/git_env.h"
#include "util/child_process.h"

namespace vz_lib::testing {
namespace {

namespace fs = std::filesystem;

// The one ref fast-import writes rows through; removed after the import.
constexpr std::string_view kImportRef = "refs/import";

}  // namespace

// A failure to create the directory is ignored here; it surfaces later only if git needs the
// directory.
SealedGit::SealedGit(fs::path home) : home_(std::move(home)) {
  std::error_code ignored;
  fs::create_directories(home_ / "config", ignored);
}

std::expected<std::string, std::string> SealedGit::run(const fs::path& dir, const std::vector<std::string>& args,
                                                       std::string_view input, std::optional<int64_t> seconds) const {
  // `env -i` clears everything, so PATH must be passed through for git to be found; a fixed
  // fallback is used when PATH is unset.
  const char* path = std::getenv("PATH");
  std::vector<std::string> argv = {"env",
                                   "-i",
                                   std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
                                   "TZ=UTC",
                                   "LANG=C"};
  // The sealed test environment's configuration places and identity; a run
  // without a time leaves the dates to git.
  for (const auto& [name, value] : git_config_places(home_, home_ / "config")) argv.push_back(name + "=" + value);
  // With no time, git_identity(0) still supplies names and e-mails, and its _DATE variables are
  // skipped so git uses its own clock.
  for (const auto& [name, value] : git_identity(seconds.value_or(0))) {
    if (seconds || !name.ends_with("_DATE")) argv.push_back(name + "=" + value);
  }
  argv.insert(argv.end(), {"git", "-C", dir.string()});
  argv.insert(argv.end(), args.begin(), args.end());
  // The lambda names only git and its arguments in error messages, leaving out the env prefix.
  const auto command = [&] {
    std::string text = "git";
    for (const std::string& arg : args) text += " " + arg;
    return text;
  };
  auto out = run_child(argv, input);
  if (!out) return std::unexpected(fmt::format("{}: {}", command(), out.error().message()));
  if (!out->success()) {
    return std::unexpected(
        fmt::format("{}: {}\n{}", command(), exit_status_text(out->wait_status), out->stderr_bytes));
  }
  return std::move(out->stdout_bytes);
}

std::expected<std::vector<std::string>, std::string> import_history(const SealedGit& git, const fs::path& git_dir,
                                                                    const History& history) {
  std::ostringstream stream;
  // Marks start at 1 because fast-import does not accept mark 0, so row 0 is :1 and a parent row 2
  // becomes :3.
  for (size_t row = 0; row < history.commits.size(); ++row) {
    const HistoryCommit& commit = history.commits[row];
    const std::string message = fmt::format("row {}\n", row);
    const std::string signature = fmt::format("Engine Tester <engine.tester@example.com> {} +0000", commit.seconds);
    // A reset first, so that a row without parents starts a new root.
    stream << "reset " << kImportRef << "\n\ncommit " << kImportRef << "\nmark :" << row + 1 << "\nauthor "
           << signature << "\ncommitter " << signature << "\ndata " << message.size() << "\n"
           << message;
    for (size_t i = 0; i < commit.parents.size(); ++i) {
      // The first parent becomes `from` and each later one becomes `merge`.
      stream << (i == 0 ? "from :" : "merge :") << commit.parents[i] + 1 << "\n";
    }
    // Each commit writes rows/<row> with the message as its content, so every row's tree is
    // different.
    stream << "M 644 inline rows/" << row << "\ndata " << message.size() << "\n" << message << "\n";
  }
  for (const auto& [name, row] : history.branches) stream << "reset refs/heads/" << name << "\nfrom :" << row + 1 << "\n\n";

  const fs::path marks = git_dir / "import-marks";
  if (auto made = git.run(".", {"init", "-q", "--bare", git_dir.string()}); !made) return std::unexpected(made.error());
  if (auto imported =
          git.run(git_dir, {"fast-import", "--quiet", "--export-marks=" + marks.string()}, stream.str());
      !imported) {
    return std::unexpected(imported.error());
  }
  if (auto removed = git.run(git_dir, {"update-ref", "-d", std::string(kImportRef)}); !removed) {
    return std::unexpected(removed.error());
  }
  std::ifstream in(marks);
  std::vector<std::string> ids(history.commits.size());
  std::string mark;
  std::string id;
  // Each marks line is ":<mark> <id>"; the row is mark - 1, marks outside the history are ignored,
  // and any row without a mark keeps an empty id.
  while (in >> mark >> id) {
    const size_t row = std::stoul(mark.substr(1)) - 1;
    if (row < ids.size()) ids[row] = id;
  }
  std::error_code ignored;
  fs::remove(marks, ignored);
  return ids;
}

}  // namespace vz_lib::testing
