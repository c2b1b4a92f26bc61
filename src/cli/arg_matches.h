// What a parse matched, read back by argument id.
//
// Each command level has its own ArgMatches: the values of its arguments
// (with where each came from) and, when a subcommand was matched, that
// subcommand's name and its own ArgMatches. A subcommand matched through a
// hidden alias is recorded under its name.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/any_value.h"
#include "cli/error.h"

namespace ombrel_cli::cli {

enum class ValueSource {
  DefaultValue,
  EnvVariable,
  CommandLine,
};

class ArgMatches;

// The matched subcommand of one level.
struct SubcommandMatch {
  std::string name;
  std::unique_ptr<ArgMatches> matches;
};

class ArgMatches {
 public:
  ArgMatches() = default;
  ArgMatches(const ArgMatches& other);
  ArgMatches& operator=(const ArgMatches& other);
  ArgMatches(ArgMatches&&) noexcept = default;
  ArgMatches& operator=(ArgMatches&&) noexcept = default;
  ~ArgMatches();

  // True when the argument has a value from any source (flags always do
  // after a parse).
  bool contains(const std::string& id) const;
  // Where the value came from; none when absent.
  std::optional<ValueSource> value_source(const std::string& id) const;
  // The flag's value; false when absent.
  bool get_flag(const std::string& id) const;
  // The first value when present and stored as T, else nullptr.
  template <class T>
  const T* get_one(const std::string& id) const;
  // Shorthand for text values.
  std::optional<std::string> get_string(const std::string& id) const;
  // All values stored as T, in command-line order; none when absent.
  template <class T>
  std::optional<std::vector<T>> get_many(const std::string& id) const;

  // Takes the values out (a value taken is no longer here). Errors:
  // WrongType when stored as another type.
  template <class T>
  std::expected<std::optional<T>, Error> remove_one(const std::string& id);
  template <class T>
  std::expected<std::optional<std::vector<T>>, Error> remove_many(const std::string& id);

  // The matched subcommand of this level, or nullptr.
  const SubcommandMatch* subcommand() const { return subcommand_.get(); }
  SubcommandMatch* subcommand() { return subcommand_.get(); }
  // Takes the matched subcommand out; none when there is none.
  std::optional<std::pair<std::string, ArgMatches>> remove_subcommand();

  // For the parser: records values.
  struct Entry {
    ValueSource source = ValueSource::CommandLine;
    std::vector<AnyValue> values;
  };
  void set(const std::string& id, Entry entry) { args_[id] = std::move(entry); }
  Entry* find(const std::string& id);
  const Entry* find(const std::string& id) const;
  void erase(const std::string& id) { args_.erase(id); }
  void set_subcommand(std::string name, ArgMatches matches);
  const std::map<std::string, Entry>& entries() const { return args_; }

 private:
  std::map<std::string, Entry> args_;
  std::unique_ptr<SubcommandMatch> subcommand_;
};

// The names of the matched commands below `root`, outermost first.
std::vector<std::string> matched_command_path(const ArgMatches& root);

// Reader helpers for records, with the failures readers report.
// A flag that always has a value after a parse; absent: missing_argument_error(id).
std::expected<bool, Error> take_flag(ArgMatches& m, const std::string& id);
// A value that always has one (required or defaulted); absent: missing_argument_error(id).
template <class T>
std::expected<T, Error> take_required(ArgMatches& m, const std::string& id);
// An optional value.
template <class T>
std::expected<std::optional<T>, Error> take_optional(ArgMatches& m, const std::string& id);
// A list, empty when absent.
template <class T>
std::expected<std::vector<T>, Error> take_list(ArgMatches& m, const std::string& id);

// ---- templates ----

Error wrong_type_error(const std::string& id);

template <class T>
const T* ArgMatches::get_one(const std::string& id) const {
  const Entry* e = find(id);
  if (e == nullptr || e->values.empty()) return nullptr;
  return e->values.front().get<T>();
}

template <class T>
std::optional<std::vector<T>> ArgMatches::get_many(const std::string& id) const {
  const Entry* e = find(id);
  if (e == nullptr) return std::nullopt;
  std::vector<T> out;
  out.reserve(e->values.size());
  for (const AnyValue& v : e->values) {
    const T* t = v.get<T>();
    if (t == nullptr) return std::nullopt;
    out.push_back(*t);
  }
  return out;
}

template <class T>
std::expected<std::optional<T>, Error> ArgMatches::remove_one(const std::string& id) {
  auto it = args_.find(id);
  if (it == args_.end() || it->second.values.empty()) {
    if (it != args_.end()) args_.erase(it);
    return std::optional<T>();
  }
  T* t = it->second.values.front().get<T>();
  if (t == nullptr) return std::unexpected(wrong_type_error(id));
  std::optional<T> out(std::move(*t));
  args_.erase(it);
  return out;
}

template <class T>
std::expected<std::optional<std::vector<T>>, Error> ArgMatches::remove_many(const std::string& id) {
  auto it = args_.find(id);
  if (it == args_.end()) return std::optional<std::vector<T>>();
  std::vector<T> out;
  out.reserve(it->second.values.size());
  for (AnyValue& v : it->second.values) {
    T* t = v.get<T>();
    if (t == nullptr) return std::unexpected(wrong_type_error(id));
    out.push_back(std::move(*t));
  }
  args_.erase(it);
  return std::optional<std::vector<T>>(std::move(out));
}

template <class T>
std::expected<T, Error> take_required(ArgMatches& m, const std::string& id) {
  auto v = m.remove_one<T>(id);
  if (!v) return std::unexpected(v.error());
  if (!v->has_value()) return std::unexpected(missing_argument_error(id));
  return std::move(**v);
}

template <class T>
std::expected<std::optional<T>, Error> take_optional(ArgMatches& m, const std::string& id) {
  return m.remove_one<T>(id);
}

template <class T>
std::expected<std::vector<T>, Error> take_list(ArgMatches& m, const std::string& id) {
  auto v = m.remove_many<T>(id);
  if (!v) return std::unexpected(v.error());
  if (!v->has_value()) return std::vector<T>();
  return std::move(**v);
}

}  // namespace ombrel_cli::cli
