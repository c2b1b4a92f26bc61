#include "dispatcher.h"

#include "base/overloaded.h"
#include "command/agent/agent.h"
#include "command/ai_arms.h"
#include "command/diff/diff_options.h"
#include "command/diff/diff_to_unified.h"
#include "command/diff/resolve_references.h"
#include "command/skill/skill_commands.h"
#include "config/configuration.h"
#include "ombrel/about.h"
#include "ombrel/dispatch.h"
#include "output/json_output.h"
#include "repository_discovery.h"
#include "version_update.h"
#include "viewer/diff_ui.h"

namespace ombrel_cli {

namespace {

CliResult<> run_version(const commands::Version& v) {
  if (!v.command) return ombrel::run_about(v.json);
  if (std::holds_alternative<VersionCheck>(*v.command)) return version_update::run_check(v.json);
  return version_update::run_update(v.json, std::get<VersionUpdate>(*v.command).yes);
}

// `omb diff`: the unified text with --json, else the interactive viewer.
// The AI settings' theme and wrap only matter to the viewer.
CliResult<> run_diff(commands::Diff diff) {
  // Only the viewer's fall-backs are read, but a broken settings file ends
  // the command before the repository is looked for.
  auto settings = OmbrelCliConfig::build();
  if (!settings) return std::unexpected(std::move(settings.error()));

  auto repo = current_vcs_backend();
  if (!repo) return std::unexpected(std::move(repo.error()));

  auto references = resolve_cli_references(std::move(diff.references), diff.origin, (*repo)->current_commit_ref());
  if (!references) return std::unexpected(OmbrelCliError::invalid_arguments(references.error()));

  DiffOptions options;
  options.references = std::move(*references);
  options.pr = std::move(diff.pr);
  options.file = std::move(diff.file);
  options.theme = diff.theme ? std::move(diff.theme) : std::move(settings->theme);
  options.focus = std::move(diff.focus);
  options.origin = std::move(diff.origin);
  options.detect_pr = diff.detect_pr;
  options.watch = diff.watch;
  options.stacked = diff.stacked;
  options.wrap = diff.wrap || settings->wrap.value_or(false);

  if (!diff.output.json) {
    if (auto shown = run_diff_ui(std::move(options), std::move(*repo)); !shown) {
      return std::unexpected(OmbrelCliError::io(std::move(shown.error())));
    }
    return {};
  }
  // The text goes out as it is made: a large diff is never held whole.
  JsonTextMemberWriter out("diff");
  auto written = write_unified(std::move(options), **repo, [&out](std::string_view piece) { return out.append(piece); });
  if (out.failure()) return std::unexpected(*out.failure());
  if (!written) return std::unexpected(OmbrelCliError::command(written.error()));
  return out.finish();
}

}  // namespace

CliResult<> run(Commands command) {
  // One arm per alternative of Commands: a command that has none here and is
  // no platform command does not compile.
  return std::visit(
      Overloaded{
          [&command](const ombrel::PlatformCommand auto&) { return ombrel::run(command); },
          [](commands::Version& v) { return run_version(v); },
          [](commands::Ask& a) { return run_ask(a.args, query_text(a.args.query)); },
          [](commands::Agent& a) { return agent::execute(a.args); },
          [](commands::Diff& d) { return run_diff(std::move(d)); },
          [](commands::Explain& e) { return run_explain(std::move(e)); },
          [](commands::Draft& d) { return run_draft(std::move(d)); },
          [](commands::Skill& s) { return skill::run_skill(s.command); },
      },
      static_cast<CommandsVariant&>(command));
}

}  // namespace ombrel_cli
