/*
 * Carries out the `omb app` subcommands by sending one JSON command to the desktop app through
 * send and printing its reply, and asks the app to track a newly created pull request.
 * Pull-request texts are parsed into references first, then the session id is looked up, so a bad
 * reference fails before the session is consulted. With --json the raw reply is printed, otherwise
 * a sentence or the reply's list of labels.
 */
#include "ombrel/app/app_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "ombrel/api/repo_lookup.h"
#include "ombrel/app/bridge.h"
#include "ombrel/app/pr_ref.h"
#include "ombrel/shared/json_lookup.h"
#include "ombrel/shared/server_text.h"
#include "output/json_output.h"
#include "output/outside_text.h"

namespace ombrel_cli::ombrel::app {
namespace {

CliResult<nlohmann::json> reference_of(std::string_view text, const std::optional<std::string>& repo) {
  // The origin remote is passed as a callable, so it is looked up only if parse_pr_ref calls it.
  return parse_pr_ref(text, repo, OmbrelUrls::configured(), [] { return api::origin_remote(); });
}

CliResult<> run_open(const AppOpen& open) {
  nlohmann::json pr = nullptr;
  if (open.pr) {
    auto ref = reference_of(*open.pr, open.target.repo);
    if (!ref) return std::unexpected(ref.error());
    pr = std::move(*ref);
  }
  auto session = session_id(open.target.session);
  if (!session) return std::unexpected(session.error());

  // A missing tab or pull request is sent as JSON null rather than left out.
  nlohmann::json request = {{"cmd", "open_panel"},
                            {"sessionId", *session},
                            {"tab", open.tab ? nlohmann::json(*open.tab) : nlohmann::json(nullptr)},
                            {"pr", pr}};
  auto reply = send(std::move(request));
  if (!reply) return std::unexpected(reply.error());
  if (open.target.json) return print_json(*reply);

  std::string what = "the panel";
  if (open.pr) what = fmt::format("pull request {}", pr_label(pr));
  else if (open.tab) what = fmt::format("the {} tab", *open.tab);
  return print_text_line(
      fmt::format("Showing {} in the Ombrel app (now, or when the reader opens this session).", what));
}

CliResult<> run_session_prs(const std::vector<std::string>& texts, const AppTarget& target, bool detach) {
  nlohmann::json prs = nlohmann::json::array();
  for (const std::string& text : texts) {
    auto ref = reference_of(text, target.repo);
    if (!ref) return std::unexpected(ref.error());
    prs.push_back(std::move(*ref));
  }
  auto session = session_id(target.session);
  if (!session) return std::unexpected(session.error());

  auto reply = send({{"cmd", "session_prs"}, {"sessionId", *session}, {"prs", std::move(prs)}, {"detach", detach}});
  if (!reply) return std::unexpected(reply.error());
  if (target.json) return print_json(*reply);

  // tracked stays null unless the reply is an object whose "prs" is a non-empty array; any other
  // shape prints the empty-list sentence.
  const nlohmann::json* tracked = nullptr;
  if (reply->is_object()) {
    const auto it = reply->find("prs");
    if (it != reply->end() && it->is_array() && !it->empty()) tracked = &*it;
  }
  if (tracked == nullptr) return print_text_line("No pull requests attached to this session.");
  std::string lines;
  for (const nlohmann::json& ref : *tracked) {
    // Newlines go only between labels.
    if (!lines.empty()) lines += '\n';
    lines += pr_label(ref);
  }
  return print_text_line(lines);
}

}  // namespace

CliResult<> run(const AppCommand& command) {
  if (const auto* open = std::get_if<AppOpen>(&command)) return run_open(*open);
  const AppPrCommand& pr = std::get<AppPr>(command).command;
  if (const auto* attach = std::get_if<AppPrAttach>(&pr)) return run_session_prs(attach->prs, attach->target, false);
  if (const auto* detach = std::get_if<AppPrDetach>(&pr)) return run_session_prs(detach->prs, detach->target, true);
  // list sends the same command with no references and detach false, then prints what the reply
  // holds.
  return run_session_prs({}, std::get<AppPrList>(pr).target, false);
}

void attach_created_pr(std::string_view owner, std::string_view name, const nlohmann::json& created) {
  // find_u64_key searches the whole answer for "number", so a number nested under another key is
  // found; a number given as a string is not used.
  const auto number = find_u64_key(created, {"number"});
  if (!number) return;
  const char* session = std::getenv(kSessionEnv);
  // Returns silently when the session variable is unset, empty, or flagged by check_utf8.
  if (session == nullptr || session[0] == '\0' || check_utf8(session)) return;
  // Without an endpoint there is no socket to reach, so nothing is sent and no warning is printed.
  if (!endpoint()) return;

  nlohmann::json ref = {{"forge", forge_name(Forge::kOmbrel)}, {"owner", owner}, {"name", name}, {"number", *number}};
  auto reply = send({{"cmd", "session_prs"}, {"sessionId", session}, {"prs", nlohmann::json::array({std::move(ref)})}});
  if (!reply) {
    // The cause may quote the app's own text: a terminal gets it shown.
    const std::string line = outside_text_for(
        STDERR_FILENO,
        fmt::format("warning: could not attach the pull request to this session: {}\n", reply.error().message()));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace ombrel_cli::ombrel::app
