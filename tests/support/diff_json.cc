/*
 * Runs `omb diff --json` through OmbRunner and takes the "diff" string from its JSON output, and
 * picks the file paths out of unified text by scanning for git's header lines.
 */
#include "support/diff_json.h"

#include <algorithm>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ombrel_cli::testing {

std::string omb_diff_json_text(const OmbRunner& omb, std::vector<std::string> args, const std::filesystem::path& cwd) {
  OmbRunOptions options;
  options.cwd = cwd;
  args.insert(args.begin(), {"diff", "--json"});
  OmbResult r = omb.run(args, options);
  EXPECT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  if (r.exit_code() != 0) return {};
  return nlohmann::json::parse(r.stdout_bytes)["diff"].get<std::string>();
}

std::vector<std::string> diff_paths(const std::string& text) {
  std::vector<std::string> paths;
  size_t at = 0;
  constexpr std::string_view kHeader = "diff --git a/";
  while ((at = text.find(kHeader, at)) != std::string::npos) {
    const size_t start = at + kHeader.size();
    const size_t end = text.find(" b/", start);
    // The path is everything between the header prefix and the first " b/" after it, and the next
    // search starts there.
    paths.push_back(text.substr(start, end - start));
    at = end;
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace ombrel_cli::testing
