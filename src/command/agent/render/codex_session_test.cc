/*
 * Tests the session-log helpers: the sandbox policy strings, the depth limit and suffix rule of
 * the log search, and the metadata and token totals read from a log placed under a temporary
 * CODEX_HOME.
 */
#include "command/agent/render/codex_session.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace ombrel_cli::agent {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Creates missing parent directories so a test can drop a file at any nested path.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(CodexSession, SandboxPolicy) {
  // The cases cover the network note, the skipping of non-string writable roots, the bare fallback
  // for danger-full-access, and "unknown" for an empty object or a non-object value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"read-only","network_access":true})", "read-only (network access enabled)"},
      {R"({"type":"external-sandbox"})", "external-sandbox"},
      {R"({"type":"workspace-write","exclude_slash_tmp":true,"network_access":true,"writable_roots":["/data",3]})",
       "workspace-write [workdir, $TMPDIR, /data] (network access enabled)"},
      {R"({"type":"workspace-write"})", "workspace-write [workdir, /tmp, $TMPDIR]"},
      {R"({"type":"danger-full-access","network_access":true})", "danger-full-access"},
      {R"({})", "unknown"},
      {R"("x")", "unknown"},
  };
  for (const auto& [policy, text] : cases) EXPECT_EQ(format_sandbox_policy(json::parse(policy)), text);
}

TEST(CodexSession, FindsLogsAtMostFiveLevelsDown) {
  testing::TempDir dir;
  write(dir.path() / "1/2/3/4/5/rollout-abc.jsonl", "");
  EXPECT_EQ(find_session_log_in(dir.path(), "abc", 0), dir.path() / "1/2/3/4/5/rollout-abc.jsonl");
  // A separate directory, so the depth-5 file above cannot satisfy the searches below.
  testing::TempDir deep;
  write(deep.path() / "1/2/3/4/5/6/rollout-abc.jsonl", "");
  EXPECT_EQ(find_session_log_in(deep.path(), "abc", 0), std::nullopt);
  // A .json suffix does not match, even though the name holds the thread id.
  write(deep.path() / "rollout-abc.json", "");
  EXPECT_EQ(find_session_log_in(deep.path(), "abc", 0), std::nullopt);
}

TEST(CodexSession, MetadataAndTokens) {
  testing::TempDir home;
  // Pointing CODEX_HOME at the temp dir makes codex_sessions_directory resolve to its sessions
  // subdirectory.
  setenv("CODEX_HOME", home.path().c_str(), 1);
  const fs::path log = home.path() / "sessions/2026/01/rollout-t1.jsonl";
  // The unparsable first line is skipped. turn_context lacks cwd, so /repo from session_meta
  // survives, and it marks the scan complete on the first attempt.
  write(log,
        "not json\n"
        R"({"type":"session_meta","payload":{"cli_version":"0.9","cwd":"/repo","model_provider":"p"}})" "\n"
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":100,"cached_input_tokens":10,"output_tokens":5}}}})" "\n"
        R"({"type":"turn_context","payload":{"model":"m2","approval_policy":"on","effort":"low","sandbox_policy":{"type":"read-only"}}})" "\n"
        R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5,"cached_input_tokens":9,"output_tokens":7}}}})" "\n");
  CodexRunMetadata m = load_codex_run_metadata("/w", std::nullopt, std::nullopt, "t1");
  EXPECT_EQ(m.cli_version, "0.9");
  EXPECT_EQ(m.cwd, "/repo");
  EXPECT_EQ(m.model, "m2");
  EXPECT_EQ(m.model_provider, "p");
  EXPECT_EQ(m.approval_policy, "on");
  EXPECT_EQ(m.sandbox_policy, "read-only");
  EXPECT_EQ(m.reasoning_effort, "low");
  EXPECT_EQ(m.reasoning_summaries, "none");
  // The last token_count wins: 5 input minus 9 cached clamps to 0, plus 7 output.
  EXPECT_EQ(codex_token_usage_for_thread("t1"), 7u);
  EXPECT_EQ(codex_token_usage_for_thread("other"), std::nullopt);

  // Without a session id no log is read, so only the passed settings and the workdir appear.
  CodexRunMetadata defaults = load_codex_run_metadata("/w", "mm", "hi", std::nullopt);
  EXPECT_EQ(defaults.cwd, "/w");
  EXPECT_EQ(defaults.model, "mm");
  EXPECT_EQ(defaults.reasoning_effort, "hi");
  EXPECT_EQ(defaults.cli_version, std::nullopt);
  // Unset so later tests see no leftover CODEX_HOME.
  unsetenv("CODEX_HOME");
}

}  // namespace
}  // namespace ombrel_cli::agent
