// The codex CLI's own session logs (JSON lines below $CODEX_HOME/sessions,
// read only): the settings a codex run really used, for its transcript
// header, and the run's token total when its events carried none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::agent {

// The values of the codex header.
struct CodexRunMetadata {
  std::string cwd;
  std::string model;
  std::string model_provider = "openai";
  std::string approval_policy = "never";
  std::string sandbox_policy = "danger-full-access";
  std::string reasoning_effort;
  std::string reasoning_summaries = "none";
  std::optional<std::string> cli_version;
};

// What one scan of a session log gave.
struct PartialCodexMetadata {
  std::optional<std::string> cli_version, cwd, model, model_provider, approval_policy, sandbox_policy,
      reasoning_effort;
  bool complete = false;  // a "turn_context" record was read
};

// $CODEX_HOME/sessions when CODEX_HOME is set, else ~/.codex/sessions.
std::optional<std::filesystem::path> codex_sessions_directory();

// The first regular *.jsonl file whose name holds `thread_id`, at most five
// levels below `dir` (depth counts from 0), in listing order; links are not
// followed.
std::optional<std::filesystem::path> find_session_log_in(const std::filesystem::path& dir,
                                                         std::string_view thread_id, int depth);

// One scan of a log's first 256 lines.
PartialCodexMetadata scan_session_log(const std::filesystem::path& log);

// The header values: defaults from the settings, overlaid by the session
// log of `session_id` (looked for up to 20 times, 10 ms apart, until a
// "turn_context" record has been read).
CodexRunMetadata load_codex_run_metadata(const std::filesystem::path& workdir, const std::optional<std::string>& model,
                                         const std::optional<std::string>& effort,
                                         const std::optional<std::string>& session_id);

// "read-only", "workspace-write [workdir, /tmp, $TMPDIR, /x] (network
// access enabled)", "danger-full-access", "unknown", ...
std::string format_sandbox_policy(const nlohmann::json& policy);

// The header text of a codex run.
std::string codex_header(const CodexRunMetadata& metadata, const std::optional<std::string>& session_id,
                         std::string_view prompt);

// input - cached (not below 0) + output of a codex usage object.
std::uint64_t codex_blended_token_usage(const nlohmann::json& usage);

// The total of the last token count record of the thread's session log.
std::optional<std::uint64_t> codex_token_usage_for_thread(std::string_view thread_id);

}  // namespace ombrel_cli::agent
