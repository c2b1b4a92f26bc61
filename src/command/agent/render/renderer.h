// The agent event renderer: turns each JSON event of an agent CLI's stream
// into transcript entries (terminal and log) and keeps the run's totals:
// distinct tool calls, tokens, session id, the last agent message and
// whether the agent reported a failure.
//
// The frame is the same for every agent CLI: the header block is emitted
// before the first event's own lines (for codex, the first event other than
// "thread.started", which only sets the session id); the grammar of each
// CLI lives in its own file (codex_events.cc, claude_events.cc,
// opencode_events.cc).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json_fwd.hpp>

#include "command/agent/render/codex_session.h"
#include "command/agent/render/rendered_output.h"
#include "grammar/value_types.h"

namespace ombrel_cli::agent {

// The totals of a run when its event stream has ended.
struct RenderSummary {
  std::optional<std::uint64_t> tokens;
  std::optional<std::string> final_message;
  std::optional<std::string> session_id;
  std::uint64_t tool_calls = 0;
  bool failed = false;
};

class AgentEventRenderer {
 public:
  AgentEventRenderer(AgentProviderType provider, std::string prompt, std::filesystem::path workdir,
                     std::optional<std::string> model, std::optional<std::string> reasoning_effort);

  // The entries of one event. May wait (briefly) for the codex session log
  // when the codex header is built.
  RenderedOutput render(const nlohmann::json& event);

  // Tool calls: an id (not empty) counts once however often it is seen;
  // without one, `count_anonymous` adds one.
  void record_tool_call(const std::optional<std::string>& id, bool count_anonymous);
  // Adds `count` to the token total once per id (every time without one);
  // the total is present afterwards even for 0.
  void add_token_usage(const std::optional<std::string>& id, std::uint64_t count);

  RenderSummary summary() const;

 private:
  void render_codex(const nlohmann::json& event, std::string_view type, RenderedOutput& out);
  void render_codex_item(const nlohmann::json& item, std::string_view event_type, RenderedOutput& out);
  void render_command_completed(const nlohmann::json& item, RenderedOutput& out);
  std::string codex_command_workdir() const;
  void render_claude(const nlohmann::json& event, std::string_view type, RenderedOutput& out);
  void render_opencode(const nlohmann::json& event, std::string_view type, RenderedOutput& out);
  std::string header(const nlohmann::json& event);

  AgentProviderType provider_;
  std::string prompt_;
  std::filesystem::path workdir_;
  std::optional<std::string> model_;
  std::optional<std::string> reasoning_effort_;
  std::optional<std::string> session_id_;
  std::optional<std::string> final_message_;
  std::optional<CodexRunMetadata> codex_metadata_;
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> command_started_;
  std::unordered_set<std::string> tool_call_ids_;
  std::uint64_t anonymous_tool_calls_ = 0;
  std::optional<std::uint64_t> token_usage_;
  std::unordered_set<std::string> token_usage_ids_;
  bool header_printed_ = false;
  bool failed_ = false;
};

// A line of the agent that is not an event (or any line of its standard
// error): "warning:" and the text without its trailing CR/LF; nothing when
// no text remains.
RenderedOutput diagnostic(std::string_view text);

// The header of a claude or opencode run: title, "--------", workdir,
// model ("default" without one), reasoning effort and session id when
// known, "--------", "user" and the prompt.
std::string generic_header(std::string_view title, const std::filesystem::path& workdir,
                           const std::optional<std::string>& model, const std::optional<std::string>& effort,
                           const std::optional<std::string>& session_id, std::string_view prompt);

// The closing table: "tokens used", "time elapsed", "tool calls" (dim) over
// their values.
RenderedOutput render_summary(std::uint64_t tokens, std::chrono::nanoseconds elapsed, std::uint64_t tool_calls);
// "12ms", "59s", "2m5s", "1h0m5s".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// "turn interrupted" (codex) or "agent interrupted", dim.
RenderedOutput render_interrupted(AgentProviderType provider);

// The text of a path, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace ombrel_cli::agent
