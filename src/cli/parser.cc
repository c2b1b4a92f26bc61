// The matching of raw argument words against a command tree.
//
// A parse runs in two passes. The first walks the words left to right, one
// command level at a time, and records what the command line gave; global
// arguments given below their declaring command are copied up on the way
// back. The second walks the matched levels from the root down: it fills in
// environment values and defaults, hands global values down to the
// subcommands, and checks requirements, conflicts and groups.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "cli/command.h"
#include "cli/help_render.h"

namespace ombrel_cli::cli {
namespace {

using internal::HelpContext;

// Command::parse builds one Parser over argv and calls run. run's first pass calls parse_level
// once per matched command level, recursing into each subcommand, and builds a tree of ArgMatches.
// Its second pass calls finish_level on that tree from the root down. All levels share the read
// cursor pos_, which only moves forward, so each word is consumed by exactly one level. Level
// holds a command with its usage name and inherited globals, and LevelState holds one level's
// reading progress. Help, version and every usage failure all come back in the error branch, so
// showing help ends a parse the same way a mistake does.
bool is_utf8(std::string_view bytes) { return !check_utf8(bytes).has_value(); }

// An empty word is never dash-led. A lone "-" counts as dash-led here, so callers that treat it as
// a value test for it separately.
bool starts_with_dash(std::string_view word) { return !word.empty() && word[0] == '-'; }

// One command level as the parser meets it.
struct Level {
  const Command* cmd = nullptr;
  // usage_name is the command path shown in usage lines, and inherited lists the ancestor globals
  // that this command does not redeclare.
  HelpContext ctx;

  // The arguments accepted here: the command's own, then the globals of its
  // ancestors that it does not redeclare.
  std::vector<const Arg*> accepted() const {
    std::vector<const Arg*> out;
    for (const Arg& a : cmd->args()) out.push_back(&a);
    for (const Arg* a : ctx.inherited) {
      // A redeclared global is skipped, so the command's own definition wins and each id appears
      // once in the list.
      if (cmd->find_arg(a->id()) == nullptr) out.push_back(a);
    }
    return out;
  }

  // The child's usage name grows by one word: "tool" and "draft" give "tool draft". Every global
  // accepted here, whether declared here or inherited, is passed down unless the subcommand
  // declares an argument with the same id.
  Level child(const Command& sub) const {
    Level lv;
    lv.cmd = &sub;
    lv.ctx.usage_name = ctx.usage_name + " " + sub.name();
    lv.ctx.is_root = false;
    for (const Arg* a : accepted()) {
      if (a->is_global() && sub.find_arg(a->id()) == nullptr) lv.ctx.inherited.push_back(a);
    }
    return lv;
  }
};

// Joins with ", ": {"a", "b"} gives "a, b", and an empty list gives "".
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

// The rendered text is "error: " and the message, then a blank line, this level's usage line, and
// a hint to try --help. The bare message and the optional offending word are kept apart from the
// text. In this file only unrecognized-subcommand errors pass a word.
Error usage_error(const Level& lv, ErrorKind kind, std::string message,
                  std::optional<std::string> word = std::nullopt) {
  std::string text = "error: " + message + "\n\nUsage: " + internal::usage_line(*lv.cmd, lv.ctx) +
                     "\n\nFor more information, try '--help'.\n";
  return Error::rendered(kind, std::move(message), std::move(text), std::move(word));
}

Error invalid_utf8_error(const Level& lv) {
  return usage_error(lv, ErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
}

// Used for help and version output. The message is empty and the text is the whole output.
Error display(ErrorKind kind, std::string text) { return Error::rendered(kind, std::string(), std::move(text)); }

// Turns one raw value into the stored value of `arg`.
std::expected<AnyValue, Error> parse_value(const Level& lv, const Arg& arg, const std::string& raw) {
  const ValueParser& parser = arg.parser();
  // Only visible possible values are listed in the error. Hidden aliases such as "claude" are
  // still accepted by the parser.
  std::vector<std::string> names;
  for (const PossibleValue& pv : parser.possible_values()) {
    if (!pv.hidden) names.push_back(pv.name);
  }
  auto invalid_value = [&](const std::string& shown) {
    return usage_error(lv, ErrorKind::InvalidValue,
                       "invalid value '" + shown + "' for '" + arg.display() + "'\n  [possible values: " +
                           join_names(names) + "]");
  };
  // A closed list reports bytes that are not UTF-8 as an invalid value and shows the lossy
  // conversion, so "cl\xffude" appears with a replacement character. Every other parser reports
  // InvalidUtf8 instead.
  if (!is_utf8(raw)) {
    if (parser.is_closed_list()) return std::unexpected(invalid_value(to_utf8_lossy(raw)));
    return std::unexpected(invalid_utf8_error(lv));
  }
  auto value = parser.parse(raw);
  if (value) return std::move(*value);
  // A closed list's refusal names the possible values. Any other parser's reason string is
  // appended after the value instead.
  if (parser.is_closed_list()) return std::unexpected(invalid_value(raw));
  return std::unexpected(usage_error(lv, ErrorKind::ValueValidation,
                                     "invalid value '" + raw + "' for '" + arg.display() + "': " + value.error()));
}

// Only the exact lowercase words "true" and "false" are accepted, so "1", "" and "TRUE" are all
// InvalidValue.
std::expected<bool, Error> parse_flag_env(const Level& lv, const Arg& arg, const std::string& raw) {
  if (raw == "true") return true;
  if (raw == "false") return false;
  std::string shown = is_utf8(raw) ? raw : to_utf8_lossy(raw);
  return std::unexpected(usage_error(
      lv, ErrorKind::InvalidValue,
      "invalid value '" + shown + "' for '" + arg.display() + "'\n  [possible values: true, false]"));
}

// Holds a view of argv and the shared cursor. A Parser is built fresh for each Command::parse
// call, so no state carries across parses.
class Parser {
 public:
  explicit Parser(std::span<const std::string> argv) : argv_(argv) {}

  // The root's usage name is the command's display name if one is set, otherwise the base name of
  // argv[0].
  std::expected<ArgMatches, Error> run(const Command& root) {
    Level lv;
    lv.cmd = &root;
    lv.ctx.is_root = true;
    lv.ctx.usage_name = root.get_display_name().value_or(program_name(root));
    auto matches = parse_level(lv);
    // The second pass starts only after the whole line has been read, so a first-pass error stops
    // the parse before any environment value or default is applied.
    if (!matches) return matches;
    if (auto done = finish_level(lv, *matches); !done) return std::unexpected(done.error());
    return matches;
  }

 private:
  // Falls back to the command's name when argv[0] is missing, empty, not UTF-8 or ends in "/".
  // Otherwise it keeps what follows the last "/", so "/usr/local/bin/omb" gives "omb".
  std::string program_name(const Command& root) const {
    if (argv_.empty() || argv_[0].empty() || !is_utf8(argv_[0])) return root.name();
    std::string_view p = argv_[0];
    size_t slash = p.rfind('/');
    if (slash != std::string_view::npos) p = p.substr(slash + 1);
    return p.empty() ? root.name() : std::string(p);
  }

  // The state of one level while its words are read.
  struct LevelState {
    const Level* lv;
    std::vector<const Arg*> accepted;
    // Kept in the order of accepted(): the command's own positionals first, then inherited ones.
    std::vector<const Arg*> positionals;
    // Index of the positional currently being filled. It only grows.
    size_t positional_index = 0;
    bool only_positionals = false;  // after "--"
    bool trailing_active = false;   // the trailing positional has begun
    // Set by any word at this level, including "--", so it is false only when no words at all
    // reached this level.
    bool saw_words = false;
    ArgMatches matches;
  };

  // Searches long names and aliases of every accepted non-positional argument. The first match in
  // accepted order wins.
  const Arg* find_long(const LevelState& st, std::string_view name) const {
    for (const Arg* a : st.accepted) {
      if (a->is_positional()) continue;
      if (a->long_name() && *a->long_name() == name) return a;
      for (const std::string& alias : a->aliases()) {
        if (alias == name) return a;
      }
    }
    return nullptr;
  }

  const Arg* find_short(const LevelState& st, char c) const {
    for (const Arg* a : st.accepted) {
      if (!a->is_positional() && a->short_name() && *a->short_name() == c) return a;
    }
    return nullptr;
  }

  // --version and -V exist only on the root, and only when it has a version. Below the root they
  // are unknown arguments.
  bool has_version(const LevelState& st) const { return st.lv->ctx.is_root && st.lv->cmd->get_version(); }

  // long_help is true for --help and false for -h.
  Error help_display(const LevelState& st, bool long_help) const {
    return display(ErrorKind::DisplayHelp, internal::help_text(*st.lv->cmd, st.lv->ctx, long_help));
  }

  Error version_display(const LevelState& st) const {
    return display(ErrorKind::DisplayVersion, st.lv->cmd->render_version());
  }

  // Adds one occurrence of an option or flag given on the command line.
  std::expected<void, Error> record(LevelState& st, const Arg& arg, AnyValue value) {
    ArgMatches::Entry* e = st.matches.find(arg.id());
    // Only list options and positionals may repeat. Any other argument given twice is refused,
    // including through a hidden alias, as in "--configure --reconfigure".
    if (e != nullptr && arg.kind() != ArgKind::ListOption && !arg.is_positional()) {
      return std::unexpected(usage_error(*st.lv, ErrorKind::ArgumentRepeated,
                                         "the argument '" + arg.display() + "' cannot be used multiple times"));
    }
    if (e == nullptr) {
      // The first occurrence creates an entry marked CommandLine, then looks it up again to get a
      // pointer into the matches.
      st.matches.set(arg.id(), ArgMatches::Entry{ValueSource::CommandLine, {}});
      e = st.matches.find(arg.id());
    }
    e->values.push_back(std::move(value));
    return {};
  }

  // The value word of an option given as a separate word.
  std::expected<std::string, Error> next_value(LevelState& st, const Arg& arg) {
    auto missing = [&] {
      return usage_error(*st.lv, ErrorKind::NoValue,
                         "a value is required for '" + arg.display() + "' but none was supplied");
    };
    if (pos_ >= argv_.size()) return std::unexpected(missing());
    const std::string& word = argv_[pos_];
    // A dash-led word other than "-" is refused unless the argument allows hyphen values. pos_ is
    // not advanced, and the result is NoValue: "--model --fast hi" fails this way.
    if (starts_with_dash(word) && word != "-" && !arg.allows_hyphen_values()) return std::unexpected(missing());
    ++pos_;
    return word;
  }

  // The value is parsed first, so a value that fails to parse never enters the matches.
  std::expected<void, Error> take_option_value(LevelState& st, const Arg& arg, const std::string& raw) {
    auto value = parse_value(*st.lv, arg, raw);
    if (!value) return std::unexpected(value.error());
    return record(st, arg, std::move(*value));
  }

  std::expected<void, Error> long_option(LevelState& st, const std::string& word) {
    // The body is split at the first "=": "--repo=x/y" gives name "repo" and attached value "x/y".
    // An attached value such as "--model=-x" skips the hyphen check that next_value applies.
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string> attached;
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    if (eq != std::string_view::npos) attached = std::string(body.substr(eq + 1));
    // Only the name is checked here. An attached value is checked later by parse_value.
    if (!is_utf8(name)) return std::unexpected(invalid_utf8_error(*st.lv));

    const Arg* arg = find_long(st, name);
    if (arg == nullptr) {
      // The built-in help and version are consulted only when no declared argument has that name.
      if (name == "help") return std::unexpected(help_display(st, true));
      if (name == "version" && has_version(st)) return std::unexpected(version_display(st));
      // The whole word is shown, including any "=value", converted lossily.
      return std::unexpected(unexpected_argument(st, to_utf8_lossy(word)));
    }
    if (arg->is_flag()) {
      // A flag refuses any attached value, even "--fast=true", with TooManyValues.
      if (attached) {
        return std::unexpected(usage_error(*st.lv, ErrorKind::TooManyValues,
                                           "unexpected value '" + to_utf8_lossy(*attached) + "' for '--" +
                                               std::string(name) + "' found; no more were expected"));
      }
      return record(st, *arg, AnyValue::of(true));
    }
    std::string raw;
    if (attached) {
      raw = std::move(*attached);
    } else {
      auto v = next_value(st, *arg);
      if (!v) return std::unexpected(v.error());
      raw = std::move(*v);
    }
    return take_option_value(st, *arg, raw);
  }

  // Reads the characters after "-" one by one. Flags are recorded, and the first option takes the
  // rest of the word, or the next word, as its value. "-jqR a/b" records j and q, and then R takes
  // "a/b". "-Rx/y" gives R the value "x/y".
  std::expected<void, Error> short_cluster(LevelState& st, const std::string& word) {
    for (size_t i = 1; i < word.size(); ++i) {
      char c = word[i];
      const Arg* arg = find_short(st, c);
      if (arg == nullptr) {
        if (c == 'h') return std::unexpected(help_display(st, false));
        if (c == 'V' && has_version(st)) return std::unexpected(version_display(st));
        // A byte of 0x80 or above starts a multibyte character. It is decoded so the message names
        // the whole character, and an invalid sequence becomes InvalidUtf8.
        if (static_cast<unsigned char>(c) >= 0x80) {
          Utf8Char ch = decode_utf8_at(word, i);
          if (!ch.valid) return std::unexpected(invalid_utf8_error(*st.lv));
          return std::unexpected(unexpected_argument(st, "-" + word.substr(i, ch.length)));
        }
        return std::unexpected(unexpected_argument(st, std::string("-") + c));
      }
      if (arg->is_flag()) {
        // A failed flag record, such as a repeat, stops the cluster at once.
        if (auto r = record(st, *arg, AnyValue::of(true)); !r) return r;
        continue;
      }
      std::string rest = word.substr(i + 1);
      // One leading "=" is dropped: "-R=x" gives "x". "-R=" leaves nothing, so the value is taken
      // from the next word.
      if (!rest.empty() && rest[0] == '=') rest.erase(0, 1);
      if (!rest.empty()) return take_option_value(st, *arg, rest);
      auto v = next_value(st, *arg);
      if (!v) return std::unexpected(v.error());
      return take_option_value(st, *arg, *v);
    }
    return {};
  }

  Error unexpected_argument(const LevelState& st, const std::string& word) const {
    return usage_error(*st.lv, ErrorKind::UnknownArgument, "unexpected argument '" + word + "' found");
  }

  // The positional the next word goes to, or nullptr when all are full.
  const Arg* current_positional(LevelState& st) {
    while (st.positional_index < st.positionals.size()) {
      const Arg* p = st.positionals[st.positional_index];
      const ArgMatches::Entry* e = st.matches.find(p->id());
      size_t have = e == nullptr ? 0 : e->values.size();
      // A positional stays current until it holds max_values values. With num_args(0, 2), "a" and
      // "b" fill references, so a third word finds no positional.
      if (have < p->max_values()) return p;
      ++st.positional_index;
    }
    return nullptr;
  }

  std::expected<void, Error> positional_word(LevelState& st, const std::string& word) {
    const Arg* p = current_positional(st);
    if (p == nullptr) {
      // With no free positional, a word before "--" at a command that has subcommands is reported
      // as an unrecognized subcommand and carries the word. Otherwise it is an unexpected
      // argument.
      if (!st.only_positionals && !st.lv->cmd->subcommands().empty()) {
        if (!is_utf8(word)) return std::unexpected(invalid_utf8_error(*st.lv));
        return std::unexpected(usage_error(*st.lv, ErrorKind::InvalidSubcommand,
                                           "unrecognized subcommand '" + word + "'", word));
      }
      return std::unexpected(unexpected_argument(st, to_utf8_lossy(word)));
    }
    // Once the trailing positional gets its first word, parse_level sends every later word at this
    // level to it, dashes and "--" included.
    if (p->is_trailing()) st.trailing_active = true;
    auto value = parse_value(*st.lv, *p, word);
    if (!value) return std::unexpected(value.error());
    return record(st, *p, std::move(*value));
  }

  // `help [COMMAND]...`: the long help of the named command.
  Error help_subcommand(const Level& lv) {
    const Command* target = lv.cmd;
    Level target_level = lv;
    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      if (!is_utf8(word)) return invalid_utf8_error(target_level);
      // "help help" at a command with subcommands shows the text that describes the help
      // subcommand itself.
      if (word == "help" && !target->subcommands().empty()) {
        return display(ErrorKind::DisplayHelp, internal::help_subcommand_text(target_level.ctx.usage_name));
      }
      // Each word must name a subcommand of the current target, and the target walks down with it.
      // "help group alpha" gives alpha's long help under the usage name "tool group alpha".
      const Command* sub = target->find_subcommand(word);
      if (sub == nullptr) {
        return usage_error(target_level, ErrorKind::InvalidSubcommand, "unrecognized subcommand '" + word + "'",
                           word);
      }
      target_level = target_level.child(*sub);
      target = sub;
    }
    // With no words left, the result is the target's long help, so a bare "help" matches "--help".
    return display(ErrorKind::DisplayHelp, internal::help_text(*target, target_level.ctx, true));
  }

  // Reads words for one level. A subcommand word hands the rest of argv to a recursive call, and
  // this level then ends.
  std::expected<ArgMatches, Error> parse_level(const Level& lv) {
    LevelState st;
    st.lv = &lv;
    st.accepted = lv.accepted();
    for (const Arg* a : st.accepted) {
      if (a->is_positional()) st.positionals.push_back(a);
    }
    const Command& cmd = *lv.cmd;

    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      st.saw_words = true;
      // Checked before the "--" test, so a second "--" becomes a value.
      if (st.trailing_active || st.only_positionals) {
        if (auto r = positional_word(st, word); !r) return std::unexpected(r.error());
        continue;
      }
      if (word == "--") {
        st.only_positionals = true;
        continue;
      }
      // A lone "-" falls through to the positional path as a value. Dash-led words are options
      // unless the current positional takes hyphen values. "view -1" is therefore read as a
      // cluster, and the unknown "-1" gives UnknownArgument.
      if (starts_with_dash(word) && word != "-" && !hyphen_positional(st, word)) {
        auto r = word.starts_with("--") ? long_option(st, word) : short_cluster(st, word);
        if (!r) return std::unexpected(r.error());
        continue;
      }
      // Subcommand names are tried before positionals. "group gamma resolve 55" picks resolve,
      // which leaves gamma's NUMBER missing.
      if (!cmd.subcommands().empty()) {
        if (const Command* sub = cmd.find_subcommand(word)) {
          Level child = lv.child(*sub);
          auto sub_matches = parse_level(child);
          if (!sub_matches) return sub_matches;
          // The child has consumed every remaining word. Its command-line globals are copied up,
          // and this level returns early, skipping the missing-subcommand checks below.
          lift_globals(st, *sub_matches);
          st.matches.set_subcommand(sub->name(), std::move(*sub_matches));
          return std::move(st.matches);
        }
        // The built-in help subcommand applies only when no declared subcommand is named "help".
        if (word == "help") return std::unexpected(help_subcommand(lv));
      }
      if (auto r = positional_word(st, word); !r) return std::unexpected(r.error());
    }

    if (!st.saw_words && cmd.is_arg_required_else_help()) {
      return std::unexpected(Error::rendered(ErrorKind::DisplayHelpOnMissingArgumentOrSubcommand, std::string(),
                                             internal::help_text(cmd, lv.ctx, false)));
    }
    // Reached only when no subcommand word appeared. The list names the visible subcommands plus
    // "help".
    if (cmd.is_subcommand_required()) {
      std::vector<std::string> names;
      for (const Command& sub : cmd.subcommands()) {
        if (!sub.is_hidden()) names.push_back(sub.name());
      }
      names.push_back("help");
      return std::unexpected(usage_error(lv, ErrorKind::MissingSubcommand,
                                         "'" + lv.ctx.usage_name + "' requires a subcommand but one was not provided\n" +
                                             "  [subcommands: " + join_names(names) + "]"));
    }
    return std::move(st.matches);
  }

  // A dash-led word that a positional taking hyphen values should receive
  // (only when it names no option here).
  bool hyphen_positional(LevelState& st, const std::string& word) {
    const Arg* p = current_positional(st);
    if (p == nullptr || !p->allows_hyphen_values()) return false;
    if (word.starts_with("--")) {
      std::string_view name = std::string_view(word).substr(2);
      name = name.substr(0, name.find('='));
      // "--help" is never taken as a hyphen value, nor is any name that matches an option here.
      return find_long(st, name) == nullptr && name != "help";
    }
    // word[1] exists because callers pass only dash-led words other than "-", which have at least
    // two bytes.
    return find_short(st, word[1]) == nullptr && word[1] != 'h';
  }

  // Globals given below the command that accepts them are read back from
  // that command's matches too.
  void lift_globals(LevelState& st, const ArgMatches& child) {
    for (const Arg* a : st.accepted) {
      // Skips globals already given at this level. For "draft branch -c", create is copied from
      // branch up to draft.
      if (!a->is_global() || st.matches.find(a->id()) != nullptr) continue;
      // Only entries from the command line are copied. The child keeps its own entry as well.
      if (const ArgMatches::Entry* e = child.find(a->id()); e != nullptr && e->source == ValueSource::CommandLine) {
        st.matches.set(a->id(), *e);
      }
    }
  }

  // Second pass over one matched level and, through it, the levels below.
  std::expected<void, Error> finish_level(const Level& lv, ArgMatches& m) {
    const std::vector<const Arg*> accepted = lv.accepted();
    // Only the command's own arguments get environment values or defaults here. Inherited globals
    // arrive from the parent through the copy loop below.
    for (const Arg& a : lv.cmd->args()) {
      if (m.find(a.id()) != nullptr) continue;
      // An environment value counts even when it is empty. Flags parse it as true or false, and
      // other arguments use their value parser.
      if (a.env_name() && a.env_value()) {
        const std::string& raw = *a.env_value();
        if (a.is_flag()) {
          auto b = parse_flag_env(lv, a, raw);
          if (!b) return std::unexpected(b.error());
          m.set(a.id(), ArgMatches::Entry{ValueSource::EnvVariable, {AnyValue::of(*b)}});
        } else {
          auto v = parse_value(lv, a, raw);
          if (!v) return std::unexpected(v.error());
          m.set(a.id(), ArgMatches::Entry{ValueSource::EnvVariable, {std::move(*v)}});
        }
        continue;
      }
      // An absent flag becomes false with source DefaultValue. A default value is parsed like
      // typed input, so a bad default fails here. An option with no default stays absent.
      if (a.is_flag()) {
        m.set(a.id(), ArgMatches::Entry{ValueSource::DefaultValue, {AnyValue::of(false)}});
      } else if (a.default_value()) {
        auto v = parse_value(lv, a, *a.default_value());
        if (!v) return std::unexpected(v.error());
        m.set(a.id(), ArgMatches::Entry{ValueSource::DefaultValue, {std::move(*v)}});
      }
    }
    // This level is validated before descending, so an upper level's error is reported before any
    // error below it.
    if (auto r = validate(lv, accepted, m); !r) return r;

    SubcommandMatch* sub = m.subcommand();
    if (sub == nullptr) return {};
    const Command* sub_cmd = lv.cmd->find_subcommand(sub->name);
    if (sub_cmd == nullptr) return {};
    Level child = lv.child(*sub_cmd);
    // Every global the parent now holds, whatever its source, is copied into the child unless the
    // child got it on its own command line. "draft -c branch -f" therefore gives branch
    // create=true.
    for (const Arg* a : child.ctx.inherited) {
      const ArgMatches::Entry* e = m.find(a->id());
      if (e == nullptr) continue;
      ArgMatches::Entry* mine = sub->matches->find(a->id());
      if (mine == nullptr || mine->source != ValueSource::CommandLine) sub->matches->set(a->id(), *e);
    }
    return finish_level(child, *sub->matches);
  }

  // Command-line and environment values count. Defaults do not, so a flag set to false by default
  // never triggers conflicts or requirements.
  static bool explicit_here(const ArgMatches& m, const std::string& id) {
    const ArgMatches::Entry* e = m.find(id);
    return e != nullptr && e->source != ValueSource::DefaultValue;
  }

  // Checks run in order: conflicts, one-member groups, missing requirements gathered into one
  // error, then positional minimum counts. The first failing stage returns.
  std::expected<void, Error> validate(const Level& lv, const std::vector<const Arg*>& accepted, const ArgMatches& m) {
    auto arg_by_id = [&](const std::string& id) -> const Arg* {
      for (const Arg* a : accepted) {
        if (a->id() == id) return a;
      }
      return nullptr;
    };
    auto group_by_id = [&](const std::string& id) -> const ArgGroup* {
      for (const ArgGroup& g : lv.cmd->groups()) {
        if (g.id() == id) return &g;
      }
      return nullptr;
    };
    // An id names an argument or a group; a group is present when a member is.
    auto present = [&](const std::string& id) {
      if (explicit_here(m, id)) return true;
      if (const ArgGroup* g = group_by_id(id)) {
        for (const std::string& member : g->members()) {
          if (explicit_here(m, member)) return true;
        }
      }
      return false;
    };
    // The argument's display form, or the raw id when no accepted argument has it, as for a group.
    auto shown = [&](const std::string& id) {
      const Arg* a = arg_by_id(id);
      return a != nullptr ? a->display() : id;
    };

    for (const Arg* a : accepted) {
      if (!explicit_here(m, a->id())) continue;
      for (const std::string& other : a->conflicts()) {
        // Conflicts are checked only from arguments that were given. In "refs --list HEAD",
        // references is given and conflicts with list.
        if (present(other)) {
          return std::unexpected(usage_error(
              lv, ErrorKind::ArgumentConflict,
              "the argument '" + a->display() + "' cannot be used with '" + shown(other) + "'"));
        }
      }
    }
    for (const ArgGroup& g : lv.cmd->groups()) {
      if (g.allows_multiple()) continue;
      std::vector<std::string> given;
      for (const std::string& member : g.members()) {
        if (explicit_here(m, member)) given.push_back(member);
      }
      // Only the first two given members, in member order, are named.
      if (given.size() > 1) {
        return std::unexpected(usage_error(
            lv, ErrorKind::ArgumentConflict,
            "the argument '" + shown(given[0]) + "' cannot be used with '" + shown(given[1]) + "'"));
      }
    }

    std::vector<std::string> missing;
    for (const Arg* a : accepted) {
      const ArgMatches::Entry* e = m.find(a->id());
      // Any entry with values satisfies required, including a default or an environment value.
      if (a->is_required() && (e == nullptr || e->values.empty())) missing.push_back(a->display());
    }
    for (const Arg* a : accepted) {
      if (!explicit_here(m, a->id())) continue;
      for (const std::string& needed : a->requirements()) {
        if (!present(needed)) missing.push_back(shown(needed));
      }
    }
    for (const ArgGroup& g : lv.cmd->groups()) {
      if (g.is_required() && !present(g.id())) {
        std::vector<std::string> names;
        for (const std::string& member : g.members()) names.push_back(shown(member));
        // A required group with no given member is shown as "<member, member>".
        missing.push_back("<" + join_names(names) + ">");
      }
    }
    if (!missing.empty()) {
      std::string msg = "the following required arguments were not provided:";
      std::set<std::string> seen;
      for (const std::string& name : missing) {
        // Repeated names are dropped, and the first-seen order is kept.
        if (seen.insert(name).second) msg += "\n  " + name;
      }
      return std::unexpected(usage_error(lv, ErrorKind::MissingRequiredArgument, msg));
    }

    for (const Arg* a : accepted) {
      if (!a->is_positional()) continue;
      const ArgMatches::Entry* e = m.find(a->id());
      // Minimum counts apply only to positionals typed on the command line. An absent positional
      // is handled by the required check.
      if (e == nullptr || e->source != ValueSource::CommandLine) continue;
      if (e->values.size() < a->min_values()) {
        return std::unexpected(usage_error(lv, ErrorKind::TooFewValues,
                                           std::to_string(a->min_values()) + " values required by '" + a->display() +
                                               "'; only " + std::to_string(e->values.size()) + " were provided"));
      }
    }
    return {};
  }

  std::span<const std::string> argv_;
  // Starts at 1 to skip the program name. An empty argv leaves the read loop with nothing to do.
  size_t pos_ = 1;
};

}  // namespace

// The Parser is a temporary that lives only for this call, so argv only needs to outlive the call.
std::expected<ArgMatches, Error> Command::parse(std::span<const std::string> argv) const {
  return Parser(argv).run(*this);
}

}  // namespace ombrel_cli::cli
