// Git histories for tests that take git as the judge of the engine's
// answers: git run in a sealed environment, and histories written from a
// table of commits through one fast-import.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz_lib::testing {

// git with nothing of the caller's environment but PATH: HOME and the
// configuration directory below `home`, no system configuration, a fixed
// author and committer, UTC and the C locale. A test that runs git through
// it passes the same with or without a global git configuration and with
// git's identity exported.
class SealedGit {
 public:
  // Creates `home` when it is missing.
  explicit SealedGit(std::filesystem::path home);

  // Runs `git -C DIR ARGS...` with `input` on its standard input, author
  // and committer dated `seconds` (UTC) when given. Gives its standard
  // output; a failure to run it or a status other than 0 gives the command
  // with its standard error.
  std::expected<std::string, std::string> run(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                              std::string_view input = {},
                                              std::optional<int64_t> seconds = std::nullopt) const;

 private:
  std::filesystem::path home_;
};

// One commit of a history table: its parents as earlier rows, in order, and
// its committer time in seconds.
struct HistoryCommit {
  std::vector<size_t> parents;
  int64_t seconds = 0;
};

// A history: commits in rows, and branches naming rows.
struct History {
  std::vector<HistoryCommit> commits;
  std::vector<std::pair<std::string, size_t>> branches;
};

// Creates a bare repository in `git_dir` and writes `history` into it with
// one fast-import. Row N's message is "row N" and its tree holds the file
// "rows/N"; the branches become refs/heads/NAME, and no other ref is left.
// Gives the commit ids by row, in hex.
std::expected<std::vector<std::string>, std::string> import_history(const SealedGit& git,
                                                                    const std::filesystem::path& git_dir,
                                                                    const History& history);

}  // namespace vz_lib::testing
