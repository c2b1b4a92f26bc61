/*
 * Stores one command level's parse results in an id-keyed map of entries, plus an optional owned
 * chain of subcommand matches. Reads go through find and get_one. The remove and take helpers move
 * values out, so a reader consumes each argument once. Copying deep-copies the whole subcommand
 * chain, while moving transfers it.
 */
#include "cli/arg_matches.h"

namespace ombrel_cli::cli {

// The subcommand is held through unique_ptr, so no default copy exists. This clones each level
// recursively, because copying the nested ArgMatches runs this constructor again.
ArgMatches::ArgMatches(const ArgMatches& other) : args_(other.args_) {
  if (other.subcommand_) {
    subcommand_ = std::make_unique<SubcommandMatch>(
        SubcommandMatch{other.subcommand_->name, std::make_unique<ArgMatches>(*other.subcommand_->matches)});
  }
}

ArgMatches& ArgMatches::operator=(const ArgMatches& other) {
  if (this != &other) {
    // The copy is made first and then move-assigned, so an exception while copying leaves this
    // object unchanged.
    ArgMatches copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ArgMatches::~ArgMatches() = default;

ArgMatches::Entry* ArgMatches::find(const std::string& id) {
  auto it = args_.find(id);
  return it == args_.end() ? nullptr : &it->second;
}

const ArgMatches::Entry* ArgMatches::find(const std::string& id) const {
  auto it = args_.find(id);
  return it == args_.end() ? nullptr : &it->second;
}

bool ArgMatches::contains(const std::string& id) const {
  const Entry* e = find(id);
  // An entry recorded with no values counts as absent, the same way remove_one treats it as none.
  return e != nullptr && !e->values.empty();
}

std::optional<ValueSource> ArgMatches::value_source(const std::string& id) const {
  const Entry* e = find(id);
  if (e == nullptr) return std::nullopt;
  return e->source;
}

bool ArgMatches::get_flag(const std::string& id) const {
  const bool* b = get_one<bool>(id);
  return b != nullptr && *b;
}

std::optional<std::string> ArgMatches::get_string(const std::string& id) const {
  const std::string* s = get_one<std::string>(id);
  if (s == nullptr) return std::nullopt;
  return *s;
}

std::optional<std::pair<std::string, ArgMatches>> ArgMatches::remove_subcommand() {
  if (!subcommand_) return std::nullopt;
  // Moving the pointer out first leaves subcommand_ null, so a second call returns none.
  std::unique_ptr<SubcommandMatch> sub = std::move(subcommand_);
  return std::make_pair(std::move(sub->name), std::move(*sub->matches));
}

void ArgMatches::set_subcommand(std::string name, ArgMatches matches) {
  subcommand_ = std::make_unique<SubcommandMatch>(
      SubcommandMatch{std::move(name), std::make_unique<ArgMatches>(std::move(matches))});
}

std::vector<std::string> matched_command_path(const ArgMatches& root) {
  std::vector<std::string> names;
  const ArgMatches* level = &root;
  // Follows each level's subcommand down to the deepest one. For "tool draft branch" it yields
  // {"draft", "branch"}, and an empty vector when nothing was matched.
  while (const SubcommandMatch* sub = level->subcommand()) {
    names.push_back(sub->name);
    level = sub->matches.get();
  }
  return names;
}

Error wrong_type_error(const std::string& id) {
  return Error::raw(ErrorKind::WrongType, "the value of argument '" + id + "' has another type than the one read");
}

std::expected<bool, Error> take_flag(ArgMatches& m, const std::string& id) { return take_required<bool>(m, id); }

}  // namespace ombrel_cli::cli
