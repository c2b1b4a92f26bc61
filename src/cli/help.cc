/*
 * Renders usage lines and help pages as plain text. A command's own visible args come first, then
 * inherited globals it does not redeclare. These are split into Arguments and Options rows, and
 * all sections share one column width. Command's public renderers treat the command as a
 * standalone root with no inherited args.
 */
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/help_render.h"

namespace ombrel_cli::cli {
namespace internal {
namespace {

// One line of a help section: the left column and the text beside it.
using Row = std::pair<std::string, std::string>;

std::vector<const Arg*> visible_args(const Command& cmd, const HelpContext& ctx) {
  std::vector<const Arg*> out;
  for (const Arg& a : cmd.args()) {
    if (!a.is_hidden()) out.push_back(&a);
  }
  for (const Arg* a : ctx.inherited) {
    // An inherited global is skipped when the command declares an arg with the same id, so only
    // the local one is listed.
    if (!a->is_hidden() && cmd.find_arg(a->id()) == nullptr) out.push_back(a);
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The left column of an option: "-m, --model <MODEL>" or "    --json".
std::string option_form(const Arg& a) {
  std::string out;
  if (a.short_name()) {
    out = std::string("-") + *a.short_name();
    if (a.long_name()) out += ", ";
  } else {
    // Four spaces fill the place of "-x, ", so long names line up with options that have a short
    // form, as in "    --json".
    out = "    ";
  }
  if (a.long_name()) out += "--" + *a.long_name();
  if (a.takes_value()) out += " <" + a.value_name() + ">";
  return out;
}

// The help text of an argument followed by its bracketed notes. The bound
// variable's value is never shown: it may be a secret.
std::string arg_text(const Arg& a) {
  std::vector<std::string> parts;
  if (!a.help().empty()) parts.push_back(a.help());
  if (a.env_name()) parts.push_back("[env: " + *a.env_name() + "]");
  if (a.default_value()) parts.push_back("[default: " + *a.default_value() + "]");
  if (a.parser().is_closed_list()) {
    std::vector<std::string> names;
    for (const PossibleValue& pv : a.parser().possible_values()) {
      // Hidden values are left out, and only each value's name is listed.
      if (!pv.hidden) names.push_back(pv.name);
    }
    parts.push_back("[possible values: " + join(names, ", ") + "]");
  }
  return join(parts, " ");
}

void append_section(std::string& out, const char* heading, const std::vector<Row>& rows, size_t width) {
  if (rows.empty()) return;
  out += "\n";
  out += heading;
  out += ":\n";
  for (const auto& [left, text] : rows) {
    out += "  " + left;
    if (!text.empty()) {
      // width is the widest left column on the whole page, so this never underflows. With width 13
      // from "-V, --version", "diff" gets 13-4+2 = 11 spaces, and its text starts after 17
      // characters like every other row.
      out += std::string(width - left.size() + 2, ' ');
      out += text;
    }
    out += "\n";
  }
}

}  // namespace

std::string usage_line(const Command& cmd, const HelpContext& ctx) {
  std::vector<std::string> parts{ctx.usage_name};
  // Only declared visible non-positional args set this. The built-in -h/--help does not, so a
  // command without options of its own shows "tool <COMMAND>".
  bool has_options = false;
  std::vector<std::string> required_options;
  std::vector<std::string> positionals;
  for (const Arg* a : visible_args(cmd, ctx)) {
    if (a->is_positional()) {
      positionals.push_back(a->display());
    } else {
      has_options = true;
      if (a->is_required()) required_options.push_back(a->display());
    }
  }
  if (has_options) parts.push_back("[OPTIONS]");
  for (std::string& r : required_options) parts.push_back(std::move(r));
  for (std::string& p : positionals) parts.push_back(std::move(p));
  if (!cmd.subcommands().empty()) parts.push_back(cmd.is_subcommand_required() ? "<COMMAND>" : "[COMMAND]");
  return join(parts, " ");
}

std::string help_text(const Command& cmd, const HelpContext& ctx, bool long_help) {
  std::string out;
  // The long about is used only for long help and only when set. Otherwise the short about is
  // used, and when that is empty it is skipped along with its blank line.
  const std::string& about = long_help && cmd.get_long_about() ? *cmd.get_long_about() : cmd.get_about();
  if (!about.empty()) out += about + "\n\n";
  out += "Usage: " + usage_line(cmd, ctx) + "\n";

  std::vector<Row> commands;
  for (const Command& sub : cmd.subcommands()) {
    if (!sub.is_hidden()) commands.emplace_back(sub.name(), sub.get_about());
  }
  // The built-in help row is added whenever any subcommand is declared, even if all of them are
  // hidden, and it always comes last.
  if (!cmd.subcommands().empty()) commands.emplace_back("help", kHelpSubcommandAbout);

  std::vector<Row> arguments;
  std::vector<Row> options;
  for (const Arg* a : visible_args(cmd, ctx)) {
    if (a->is_positional()) {
      arguments.emplace_back(a->display(), arg_text(*a));
    } else {
      options.emplace_back(option_form(*a), arg_text(*a));
    }
  }
  options.emplace_back("-h, --help", "Print help");
  if (ctx.is_root && cmd.get_version()) options.emplace_back("-V, --version", "Print version");

  size_t width = 0;
  for (const auto* rows : {&commands, &arguments, &options}) {
    for (const Row& r : *rows) width = std::max(width, r.first.size());
  }
  append_section(out, "Commands", commands, width);
  append_section(out, "Arguments", arguments, width);
  append_section(out, "Options", options, width);
  return out;
}

std::string help_subcommand_text(const std::string& parent_usage_name) {
  std::string out = std::string(kHelpSubcommandAbout) + "\n\n";
  out += "Usage: " + parent_usage_name + " help [COMMAND]...\n";
  out += "\nArguments:\n  [COMMAND]...  Print help for the subcommand(s)\n";
  return out;
}

}  // namespace internal

namespace {
internal::HelpContext standalone_context(const Command& cmd) {
  // The display name replaces the name when set. No inherited globals are known here, and is_root
  // is true, so the command's own version, if set, is listed.
  return internal::HelpContext{cmd.get_display_name().value_or(cmd.name()), {}, true};
}
}  // namespace

std::string Command::render_help() const { return internal::help_text(*this, standalone_context(*this), false); }

std::string Command::render_long_help() const {
  return internal::help_text(*this, standalone_context(*this), true);
}

// With no version set, this still yields "{name} \n".
std::string Command::render_version() const { return name_ + " " + version_.value_or("") + "\n"; }

}  // namespace ombrel_cli::cli
