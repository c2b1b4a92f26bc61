/*
 * Builds the platform web address of a repository, pull request or issue, and prints or opens it
 * without any API request. run_browse builds a client only for its web URL and resolves the
 * repository from -R or the origin remote. It then prints JSON, prints the address alone, or
 * prints it and launches kBrowserOpener. repo_of and output_of read the shared fields from
 * whichever alternative the command holds.
 */
#include "ombrel/browse.h"

#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/process.h"
#include "http/encode.h"
#include "ombrel/api/client.h"
#include "ombrel/shared/server_text.h"
#include "output/json_output.h"

namespace ombrel_cli::ombrel {
namespace {

const std::optional<std::string>& repo_of(const BrowseCommand& command) {
  // Returns a reference into the command's alternative, valid as long as the command lives.
  return std::visit([](const auto& args) -> const std::optional<std::string>& { return args.repo; }, command);
}

const BrowseOutput& output_of(const BrowseCommand& command) {
  return std::visit([](const auto& args) -> const BrowseOutput& { return args.output; }, command);
}

}  // namespace

std::string browse_address(std::string_view web_url, const BrowseCommand& command, const api::RepoParts& repo) {
  while (web_url.ends_with('/')) web_url.remove_suffix(1);
  std::string address =
      fmt::format("{}/{}/{}", web_url, http::encode_segment(repo.owner), http::encode_segment(repo.name));
  if (const auto* pr = std::get_if<BrowsePr>(&command)) address += fmt::format("/pulls/{}", pr->number);
  if (const auto* issue = std::get_if<BrowseIssue>(&command)) address += fmt::format("/issues/{}", issue->number);
  return address;
}

CliResult<> open_in_browser(const std::string& address) {
  auto failed = [&address](std::string_view cause) {
    return std::unexpected(OmbrelCliError::command(fmt::format("failed to open browser for {}: {}", address, cause)));
  };
  // The opener gets the address as a separate argv entry, so it is not split by a shell.
  auto status = common::run_silenced(common::ProcessSpec{.argv = {kBrowserOpener, address}});
  if (!status) return failed(status.error().message());
  // A signal is reported before the exit status, and a missing exit code shows as -1.
  if (status->signal) return failed(fmt::format("{} was ended by signal {}", kBrowserOpener, *status->signal));
  if (!status->success()) return failed(fmt::format("{} exited with status {}", kBrowserOpener, status->code.value_or(-1)));
  return {};
}

CliResult<> run_browse(const BrowseCommand& command) {
  auto client = api::OmbrelApiClient::from_env_and_config();
  if (!client) return std::unexpected(client.error());
  auto repo = api::resolve_repo(repo_of(command));
  if (!repo) return std::unexpected(repo.error());

  const std::string address = browse_address(client->web_url(), command, *repo);
  const BrowseOutput& output = output_of(command);
  if (output.json) return print_json(nlohmann::json{{"url", address}});
  // A failed print returns before the browser is opened.
  if (auto printed = print_text_line(address); !printed) return printed;
  if (output.no_open) return {};
  return open_in_browser(address);
}

}  // namespace ombrel_cli::ombrel
