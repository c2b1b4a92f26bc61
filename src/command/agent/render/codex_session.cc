/*
 * Reads the codex CLI's session logs to recover the settings a run used and the tokens it spent.
 * codex_sessions_directory picks the root and find_session_log_in walks it for the thread's .jsonl
 * file. scan_session_log then pulls session_meta and turn_context fields, which
 * load_codex_run_metadata overlays on defaults from the passed settings, retrying while the log is
 * still incomplete. codex_header turns the result into the transcript header, using
 * format_sandbox_policy for the sandbox row. codex_token_usage_for_thread rereads a whole log and
 * takes its last token_count total through codex_blended_token_usage.
 */
#include "command/agent/render/codex_session.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/home_dir.h"
#include "base/utf8.h"
#include "command/agent/render/renderer.h"
#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<json> parse_line(std::string_view line) {
  // Parsing does not throw: a malformed line yields a discarded value, which callers skip.
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::string> record_type(const json& record) { return string_member(record, "type"); }

void overlay(std::string& target, const std::optional<std::string>& value) {
  if (value) target = *value;
}

}  // namespace

std::optional<fs::path> codex_sessions_directory() {
  if (const char* home = std::getenv("CODEX_HOME")) return fs::path(home) / "sessions";
  auto home = home_directory();
  if (!home) return std::nullopt;
  return fs::path(*home) / ".codex" / "sessions";
}

std::optional<fs::path> find_session_log_in(const fs::path& dir, std::string_view thread_id, int depth) {
  // The root is depth 0, so directories at depth 6 are never opened; files therefore match at most
  // five directory levels down.
  if (depth >= 6) return std::nullopt;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  // An iteration error abandons the rest of this directory and returns to the caller, which keeps
  // searching its own siblings.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code type_ec;
    // symlink_status keeps links out: a link counts as neither a regular file nor a directory
    // here, so it is neither matched nor followed.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec) continue;
    const fs::path path = it->path();
    if (fs::is_regular_file(status)) {
      const std::string name = path.filename().native();
      // A name matches when check_utf8 does not flag it, it contains the thread id anywhere and it
      // ends with ".jsonl".
      if (!check_utf8(name) && name.find(thread_id) != std::string::npos && name.ends_with(".jsonl")) return path;
    } else if (fs::is_directory(status)) {
      if (auto found = find_session_log_in(path, thread_id, depth + 1)) return found;
    }
  }
  return std::nullopt;
}

PartialCodexMetadata scan_session_log(const fs::path& log) {
  PartialCodexMetadata partial;
  std::ifstream in(log, std::ios::binary);
  if (!in) return partial;
  std::string line;
  // Only the first 256 lines are read, and lines that check_utf8 flags or that fail to parse are
  // skipped.
  for (int n = 0; n < 256 && std::getline(in, line); ++n) {
    if (check_utf8(line)) continue;
    auto record = parse_line(line);
    if (!record) continue;
    auto type = record_type(*record);
    if (type == "session_meta") {
      // session_meta assigns its three fields directly, leaving nullopt where the payload lacks
      // the key.
      partial.cli_version = json_string(*record, "/payload/cli_version");
      partial.cwd = json_string(*record, "/payload/cwd");
      partial.model_provider = json_string(*record, "/payload/model_provider");
    } else if (type == "turn_context") {
      // A turn_context cwd replaces the session_meta one only when present. The first turn_context
      // ends the scan and marks it complete.
      if (auto cwd = json_string(*record, "/payload/cwd")) partial.cwd = cwd;
      partial.model = json_string(*record, "/payload/model");
      partial.approval_policy = json_string(*record, "/payload/approval_policy");
      partial.reasoning_effort = json_string(*record, "/payload/effort");
      const json* policy = json_at(*record, "/payload/sandbox_policy");
      partial.sandbox_policy = policy ? std::optional(format_sandbox_policy(*policy)) : std::nullopt;
      partial.complete = true;
      break;
    }
  }
  return partial;
}

CodexRunMetadata load_codex_run_metadata(const fs::path& workdir, const std::optional<std::string>& model,
                                         const std::optional<std::string>& effort,
                                         const std::optional<std::string>& session_id) {
  CodexRunMetadata metadata;
  metadata.cwd = path_text(workdir);
  // An unset model or effort shows as "default" unless the log supplies a real value.
  metadata.model = model.value_or("default");
  metadata.reasoning_effort = effort.value_or("default");
  if (!session_id) return metadata;
  auto sessions = codex_sessions_directory();
  std::error_code ec;
  if (!sessions || !fs::is_directory(*sessions, ec)) return metadata;
  // The log may not exist yet, or may lack its turn_context, when the header is built. The search
  // therefore repeats up to 20 times with 10 ms sleeps between attempts (190 ms of sleep at most)
  // and stops early once a scan is complete.
  for (int attempt = 1; attempt <= 20; ++attempt) {
    if (auto log = find_session_log_in(*sessions, *session_id, 0)) {
      std::ifstream probe(*log);
      if (probe) {
        PartialCodexMetadata partial = scan_session_log(*log);
        // Each scan overlays only the values it found, so a partial scan never erases an earlier
        // value or a default.
        if (partial.cli_version) metadata.cli_version = partial.cli_version;
        overlay(metadata.cwd, partial.cwd);
        overlay(metadata.model, partial.model);
        overlay(metadata.model_provider, partial.model_provider);
        overlay(metadata.approval_policy, partial.approval_policy);
        overlay(metadata.sandbox_policy, partial.sandbox_policy);
        overlay(metadata.reasoning_effort, partial.reasoning_effort);
        if (partial.complete) break;
      }
    }
    if (attempt < 20) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return metadata;
}

std::string format_sandbox_policy(const json& policy) {
  const std::string type = string_member_or(policy, "type", "unknown");
  const json* network = json_member(policy, "network_access");
  const bool network_on = network != nullptr && network->is_boolean() && network->get<bool>();
  const char* note = network_on ? " (network access enabled)" : "";
  // read-only and external-sandbox carry the network note. Any type other than these and
  // workspace-write, such as danger-full-access or the "unknown" fallback, is returned bare.
  if (type == "read-only" || type == "external-sandbox") return type + note;
  if (type != "workspace-write") return type;
  auto flag = [&policy](std::string_view key) {
    const json* v = json_member(policy, key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
  };
  // Writable roots start with the workdir, add /tmp and $TMPDIR unless a true flag excludes them,
  // then append each string entry of writable_roots. Example: exclude_slash_tmp true and
  // writable_roots ["/data", 3] give "workspace-write [workdir, $TMPDIR, /data]".
  std::string roots = "workdir";
  if (!flag("exclude_slash_tmp")) roots += ", /tmp";
  if (!flag("exclude_tmpdir_env_var")) roots += ", $TMPDIR";
  if (const json* extra = json_member(policy, "writable_roots"); extra != nullptr && extra->is_array()) {
    for (const json& root : *extra) {
      if (root.is_string()) roots += ", " + root.get<std::string>();
    }
  }
  return "workspace-write [" + roots + "]" + note;
}

std::string codex_header(const CodexRunMetadata& m, const std::optional<std::string>& session_id,
                         std::string_view prompt) {
  // The version is appended only when a log supplied cli_version.
  std::string out = m.cli_version ? "OpenAI Codex v" + *m.cli_version : std::string("OpenAI Codex");
  out += "\n--------";
  // Pointers into m fix the row order. Every row prints, showing its default where nothing
  // overrode it.
  const std::pair<const char*, const std::string*> rows[] = {
      {"workdir", &m.cwd},
      {"model", &m.model},
      {"provider", &m.model_provider},
      {"approval", &m.approval_policy},
      {"sandbox", &m.sandbox_policy},
      {"reasoning effort", &m.reasoning_effort},
      {"reasoning summaries", &m.reasoning_summaries},
  };
  for (const auto& [label, value] : rows) {
    out += '\n' + paint(style::kBold, std::string(label) + ":") + ' ' + *value;
  }
  out += '\n' + paint(style::kBold, "session id:") + ' ' + session_id.value_or("unknown");
  out += "\n--------\n" + paint(style::kCyan, "user") + '\n';
  out += prompt;
  return out;
}

std::uint64_t codex_blended_token_usage(const json& usage) {
  if (!usage.is_object()) return 0;
  const std::uint64_t input = non_negative(json_member(usage, "input_tokens"));
  const std::uint64_t cached = non_negative(json_member(usage, "cached_input_tokens"));
  const std::uint64_t output = non_negative(json_member(usage, "output_tokens"));
  // Cached input is subtracted from input, clamped at 0, and output is added with saturation.
  // Example: 100 input, 10 cached and 5 output give 95; 5 input, 9 cached and 7 output give 7.
  return saturating_add(input > cached ? input - cached : 0, output);
}

std::optional<std::uint64_t> codex_token_usage_for_thread(std::string_view thread_id) {
  auto sessions = codex_sessions_directory();
  if (!sessions) return std::nullopt;
  auto log = find_session_log_in(*sessions, thread_id, 0);
  if (!log) return std::nullopt;
  std::ifstream in(*log, std::ios::binary);
  if (!in) return std::nullopt;
  std::optional<std::uint64_t> result;
  std::string line;
  // Every token_count record overwrites the result, so the last one in the file wins. The first
  // line that check_utf8 flags ends the read.
  while (std::getline(in, line)) {
    if (check_utf8(line)) break;
    auto record = parse_line(line);
    if (!record || record_type(*record) != "event_msg") continue;
    if (json_string(*record, "/payload/type") != "token_count") continue;
    if (const json* total = json_at(*record, "/payload/info/total_token_usage")) {
      result = codex_blended_token_usage(*total);
    }
  }
  return result;
}

}  // namespace ombrel_cli::agent
