/*
 * Runs the explain command. With the json flag, only the provider's answer is printed, as
 * {"explanation": answer}. Otherwise the entity's static details and any question are printed as
 * Markdown first, then a spinner runs while the provider answers, and the answer follows as
 * Markdown.
 */
#include <nlohmann/json.hpp>

#include "command/ai_command.h"
#include "output/json_output.h"
#include "output/markdown_output.h"
#include "term/spinner.h"

namespace ombrel_cli {

CliResult<> execute_explain(ExplainCommand command, const OmbrelCliProvider& provider) {
  if (command.json) {
    auto answer = provider.explain(std::move(command));
    if (!answer) return std::unexpected(cli_error(std::move(answer.error())));
    return print_json(nlohmann::json{{"explanation", std::move(*answer)}});
  }
  if (auto printed = print_markdown(git_entity::format_static_details(command.entity, provider.to_string()));
      !printed) {
    return printed;
  }
  if (command.question) {
    if (auto printed = print_markdown("`query`: " + *command.question); !printed) return printed;
  }
  Spinner spinner(stdout, command.question ? "Generating answer..." : "Generating summary...", Spinner::Color::Blue);
  // The command is moved into the provider only here, after its entity and question were read for
  // the output above.
  auto answer = provider.explain(std::move(command));
  if (!answer) return std::unexpected(cli_error(std::move(answer.error())));
  spinner.succeed("Done");
  return print_markdown(*answer);
}

}  // namespace ombrel_cli
