#include "ombrel/api/repo_lookup.h"

#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "common/process.h"
#include "common/white_space.h"

namespace ombrel_cli::ombrel::api {

namespace {

std::string_view after_first(std::string_view text, std::string_view marker) {
  const size_t at = text.find(marker);
  return at == std::string_view::npos ? text : text.substr(at + marker.size());
}

CliResult<common::CapturedOutput> run_git(std::vector<std::string> args,
                                  const std::optional<std::filesystem::path>& cwd) {
  common::ProcessSpec spec;
  spec.argv = {"git"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = cwd;
  auto output = common::run_captured(spec);
  if (!output) {
    return std::unexpected(
        OmbrelCliError::command(fmt::format("failed to run git: {}", output.error().message())));
  }
  return std::move(*output);
}

CliResult<std::string> trimmed_stdout(std::string bytes) {
  if (auto bad = check_utf8(bytes)) return std::unexpected(OmbrelCliError::utf8(std::move(bytes), *bad));
  return std::string(common::trim(bytes));
}

}  // namespace

CliResult<RepoParts> repo_parts(std::string_view text) {
  std::string_view rest = common::trim(text);
  while (rest.ends_with(".git")) rest.remove_suffix(4);
  for (std::string_view scheme : {"ssh://", "https://", "http://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  rest = after_first(rest, "/git/");
  rest = after_first(rest, ":");
  const std::string_view shown = rest;

  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    if (slash > start) segments.push_back(rest.substr(start, slash - start));
    start = slash + 1;
  }
  auto is_dots = [](std::string_view s) { return s == "." || s == ".."; };
  if (segments.size() < 2 || is_dots(segments[segments.size() - 2]) || is_dots(segments.back())) {
    return std::unexpected(OmbrelCliError::invalid_arguments(
        fmt::format("expected repository as OWNER/NAME, got {}", shown)));
  }
  return RepoParts{std::string(segments[segments.size() - 2]), std::string(segments.back())};
}

CliResult<RepoParts> resolve_repo(const std::optional<std::string>& repo,
                                  const std::optional<std::filesystem::path>& cwd) {
  if (repo) return repo_parts(*repo);
  auto remote = origin_remote(cwd);
  if (!remote) return std::unexpected(remote.error());
  return repo_parts(*remote);
}

CliResult<std::string> origin_remote(const std::optional<std::filesystem::path>& cwd) {
  auto output = run_git({"remote", "get-url", "origin"}, cwd);
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) {
    return std::unexpected(
        OmbrelCliError::invalid_arguments("could not infer repo from git origin; pass -R OWNER/NAME"));
  }
  return trimmed_stdout(std::move(output->stdout_bytes));
}

CliResult<std::string> current_branch(const std::optional<std::filesystem::path>& cwd) {
  auto output = run_git({"branch", "--show-current"}, cwd);
  if (!output) return std::unexpected(output.error());
  if (!output->status.success()) {
    return std::unexpected(
        OmbrelCliError::command(std::string(common::trim(to_utf8_lossy(output->stderr_bytes)))));
  }
  auto branch = trimmed_stdout(std::move(output->stdout_bytes));
  if (!branch) return branch;
  if (branch->empty()) {
    return std::unexpected(OmbrelCliError::command("current branch could not be determined"));
  }
  return branch;
}

}  // namespace ombrel_cli::ombrel::api
