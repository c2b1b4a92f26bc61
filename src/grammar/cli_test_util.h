// Parsing helpers for the grammar tests: a command line (without the
// program name) through Cli::command_for(), as omb parses it, and
// Commands::from_arg_matches_mut.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "grammar/cli.h"

namespace ombrel_cli::testing {

using Argv = std::vector<std::string>;

inline std::expected<Commands, cli::Error> parse_commands(const Argv& args) {
  Argv argv{"omb"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto matches = Cli::command_for(argv).parse(argv);
  if (!matches) return std::unexpected(matches.error());
  return Commands::from_arg_matches_mut(*matches);
}

inline std::string joined(const Argv& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

// Every case parses into the alternative T and equals the expected record.
template <class T>
void expect_records(const std::vector<std::pair<Argv, T>>& cases) {
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(joined(args));
    auto parsed = parse_commands(args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
    const T* got = std::get_if<T>(&*parsed);
    ASSERT_NE(got, nullptr) << "index " << parsed->index();
    EXPECT_TRUE(*got == expected);
  }
}

struct Rejection {
  Argv args;
  cli::ErrorKind kind;
  std::string message_part = "";
};

// Every case is refused with the expected error kind (and text part).
inline void expect_rejections(const std::vector<Rejection>& cases) {
  for (const Rejection& c : cases) {
    SCOPED_TRACE(joined(c.args));
    auto parsed = parse_commands(c.args);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind(), c.kind) << parsed.error().text();
    EXPECT_NE(parsed.error().text().find(c.message_part), std::string::npos) << parsed.error().text();
  }
}

}  // namespace ombrel_cli::testing
