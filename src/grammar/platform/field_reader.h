// Reads a subcommand's parse result into a record, field by field, in the
// order the record declares them. The first failure is kept and every later
// step does nothing, so a reader is a straight list of calls ending with
// finish(), which returns the record or that first failure (no partial
// record ever escapes).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/arg_matches.h"
#include "cli/error.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

class FieldReader {
 public:
  explicit FieldReader(cli::ArgMatches& matches) : matches_(matches) {}

  // A value every parse of this grammar provides (required or defaulted).
  template <class T>
  void required(T& out, const std::string& id) {
    if (!error_) keep(cli::take_required<T>(matches_, id), out);
  }
  template <class T>
  void optional(std::optional<T>& out, const std::string& id) {
    if (!error_) keep(cli::take_optional<T>(matches_, id), out);
  }
  // A repeatable option or a multi-word positional; empty when absent.
  template <class T>
  void list(std::vector<T>& out, const std::string& id) {
    if (!error_) keep(cli::take_list<T>(matches_, id), out);
  }
  void flag(bool& out, const std::string& id) {
    if (!error_) keep(cli::take_flag(matches_, id), out);
  }

  // The shared sets, at their place in the field list.
  void repo(std::optional<std::string>& out) { optional(out, "repo"); }
  // The `--json` flag, read as the shared JsonOutput record reads it.
  void json(bool& out);
  void pagination(PaginationArgs& out);
  void browse_output(BrowseOutput& out);
  void app_target(AppTarget& out);
  void clone_args(CloneArgs& out);

  // Any other step that can fail (a nested subcommand's reader).
  template <class T>
  void nested(std::expected<T, cli::Error> result, T& out) {
    if (!error_) keep(std::move(result), out);
  }

  bool failed() const { return error_.has_value(); }

  // The record as `Out` (a variant holding it, or the record itself), or the
  // first failure.
  template <class Out, class T>
  std::expected<Out, cli::Error> finish(T&& value) {
    if (error_) return std::unexpected(std::move(*error_));
    return Out(std::forward<T>(value));
  }

 private:
  template <class T, class U>
  void keep(std::expected<T, cli::Error>&& result, U& out) {
    if (result) {
      out = std::move(*result);
    } else {
      error_ = std::move(result.error());
    }
  }

  cli::ArgMatches& matches_;
  std::optional<cli::Error> error_;
};

// Reads a record whose only field is `json`, as `Out`.
template <class Out, class T>
std::expected<Out, cli::Error> read_json_only(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

// Reads a record whose fields are `repo` (-R/--repo) and `json`, as `Out`.
template <class Out, class T>
std::expected<Out, cli::Error> read_repo_json(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

// Reads a record whose fields are `number`, `repo` and `json` (the many
// subcommands that take NUMBER, -R/--repo and --json) as `Out`.
template <class Out, class T>
std::expected<Out, cli::Error> read_number_repo_json(cli::ArgMatches& m) {
  FieldReader r(m);
  T v;
  r.required(v.number, "number");
  r.repo(v.repo);
  r.json(v.json);
  return r.finish<Out>(std::move(v));
}

}  // namespace ombrel_cli
