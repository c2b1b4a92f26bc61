#include <unistd.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "command/ai_command.h"
#include "command/draft/follow_ups.h"
#include "output/json_output.h"
#include "output/outside_text.h"

namespace ombrel_cli {

CliResult<> execute_draft(DraftCommand command, const OmbrelCliProvider& provider) {
  namespace follow = command::draft;
  auto prompt = build_draft_prompt(command);
  if (!prompt) return std::unexpected(cli_error(ProviderError::ai_prompt(std::move(prompt.error().message))));
  command.entity = git_entity::GitEntity{};  // the diff lives on in the prompt alone
  auto answer = provider.complete(std::move(*prompt));
  if (!answer) return std::unexpected(cli_error(std::move(answer.error())));
  std::string text = std::move(*answer);
  if (command.branch) {
    auto name = follow::normalize_generated_branch_name(text);
    if (!name) return std::unexpected(std::move(name.error()));
    text = std::move(*name);
  }
  if (command.json) return print_json(nlohmann::json{{command.branch ? "branch" : "draft", std::move(text)}});

  const bool line_feed = command.create || isatty(STDOUT_FILENO) == 1;
  // The model's words are shown, never obeyed: on a terminal an escape
  // sequence in them could clear the screen above the question that follows
  // or write to the clipboard. Pipes and files get the answer exactly.
  const std::string shown = outside_text_for(STDOUT_FILENO, text);
  if (std::fwrite(shown.data(), 1, shown.size(), stdout) != shown.size() ||
      (line_feed && std::fputc('\n', stdout) == EOF) || std::fflush(stdout) != 0) {
    return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  }
  if (!command.create) return {};
  if (!command.yes) {
    auto confirmed = command.branch ? follow::confirm_create_branch(text)
                                    : follow::confirm_create_commit();
    if (!confirmed) return std::unexpected(std::move(confirmed.error()));
    if (!*confirmed) return {};
  }
  if (command.branch) return follow::create_generated_branch(text, command.force);
  return follow::commit_generated_message(text);
}

}  // namespace ombrel_cli
