// Test helper: parses a command line against a small root that holds one
// platform group, then reads the group's value back, so each grammar can be
// tested without the full top-level command list.
#pragma once

// Tables of expected records name only the fields that matter.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/error.h"

namespace ombrel_cli::testing {

// The root command "omb" holding `group`, built by `build`.
template <class Build>
cli::Command group_root(const std::string& group, Build build) {
  cli::Command sub(group);
  build(sub);
  cli::Command root("omb");
  root.subcommand_required(true).arg_required_else_help(true).version("v0");
  root.subcommand(std::move(sub));
  return root;
}

// Parses "omb {group} {args...}" and reads the group's value with `read`;
// a parse error comes back as the error.
template <class Build, class Read>
auto parse_group(const std::string& group, Build build, Read read, std::vector<std::string> args)
    -> decltype(read(std::declval<cli::ArgMatches&>())) {
  cli::Command root = group_root(group, build);
  std::vector<std::string> argv{"omb", group};
  argv.insert(argv.end(), args.begin(), args.end());
  auto matches = root.parse(argv);
  if (!matches) return std::unexpected(matches.error());
  auto sub = matches->remove_subcommand();
  if (!sub) return std::unexpected(cli::missing_subcommand_error());
  return read(sub->second);
}

// One command line after the group's name and what it must give: the value,
// or a parse error of the given kind.
template <class V>
struct GrammarCase {
  std::vector<std::string> args;
  std::expected<V, cli::ErrorKind> want;
};

inline std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Runs every case of `cases` against `group`, built and read by the pair.
template <class V, class Build, class Read>
void expect_cases(const std::string& group, Build build, Read read,
                  const std::vector<GrammarCase<V>>& cases) {
  for (const GrammarCase<V>& c : cases) {
    SCOPED_TRACE(group + " " + joined(c.args));
    std::expected<V, cli::Error> got = parse_group(group, build, read, c.args);
    if (c.want.has_value()) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_TRUE(*got == *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind(), c.want.error()) << got.error().text();
    }
  }
}

// The expected outcome "rejected with this kind".
inline std::unexpected<cli::ErrorKind> rejected(cli::ErrorKind kind) {
  return std::unexpected(kind);
}

}  // namespace ombrel_cli::testing
