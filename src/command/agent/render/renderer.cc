/*
 * AgentEventRenderer turns one provider's JSON events into terminal and log entries while
 * gathering what the run summary needs. render emits the header once, on the first event it
 * renders, then dispatches each event to the codex, claude or opencode grammar. Codex's
 * thread.started is swallowed before that, so its thread id is known when the header loads the
 * session log. record_tool_call and add_token_usage keep the id sets behind the tool-call count
 * and the token total that summary reports. The free functions format diagnostics, headers,
 * elapsed times, the closing summary table and the interrupt notice.
 */
#include "command/agent/render/renderer.h"

#include <nlohmann/json.hpp>

#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

using nlohmann::json;

AgentEventRenderer::AgentEventRenderer(AgentProviderType provider, std::string prompt, std::filesystem::path workdir,
                                       std::optional<std::string> model,
                                       std::optional<std::string> reasoning_effort)
    : provider_(provider),
      prompt_(std::move(prompt)),
      workdir_(std::move(workdir)),
      model_(std::move(model)),
      reasoning_effort_(std::move(reasoning_effort)) {}

RenderedOutput AgentEventRenderer::render(const json& event) {
  RenderedOutput out;
  const std::string type = string_member_or(event, "type", "");
  // Returning before the header check keeps thread.started from triggering the header, so the
  // header built on the next event can use the session id.
  if (provider_ == AgentProviderType::CodexCli && type == "thread.started") {
    session_id_ = string_member(event, "thread_id");
    return out;
  }
  if (!header_printed_) {
    header_printed_ = true;
    out.both(header(event));
  }
  switch (provider_) {
    case AgentProviderType::CodexCli:
      render_codex(event, type, out);
      break;
    case AgentProviderType::ClaudeCli:
      render_claude(event, type, out);
      break;
    case AgentProviderType::OpencodeCli:
      render_opencode(event, type, out);
      break;
  }
  return out;
}

std::string AgentEventRenderer::header(const json& event) {
  switch (provider_) {
    case AgentProviderType::CodexCli:
      // This may sleep while polling for the session log. It also stores the metadata that
      // codex_command_workdir reads afterwards.
      codex_metadata_ = load_codex_run_metadata(workdir_, model_, reasoning_effort_, session_id_);
      return codex_header(*codex_metadata_, session_id_, prompt_);
    case AgentProviderType::ClaudeCli:
      // Claude and OpenCode take the session id from the first rendered event when none is known
      // yet.
      if (!session_id_) session_id_ = string_member(event, "session_id");
      return generic_header("Claude Code", workdir_, model_, reasoning_effort_, session_id_, prompt_);
    case AgentProviderType::OpencodeCli:
      if (!session_id_) session_id_ = string_member(event, "sessionID");
      return generic_header("OpenCode", workdir_, model_, reasoning_effort_, session_id_, prompt_);
  }
  return {};
}

// Non-empty ids go into a set, so a repeated id counts once. Id-less calls are counted only when
// count_anonymous is set.
void AgentEventRenderer::record_tool_call(const std::optional<std::string>& id, bool count_anonymous) {
  if (id && !id->empty()) {
    tool_call_ids_.insert(*id);
  } else if (count_anonymous) {
    anonymous_tool_calls_ = saturating_add(anonymous_tool_calls_, 1);
  }
}

void AgentEventRenderer::add_token_usage(const std::optional<std::string>& id, std::uint64_t count) {
  // A known id is skipped entirely, while an absent or empty id always adds. Example: two events
  // with id "m1" and 10 tokens each add 10, not 20.
  if (id && !id->empty() && !token_usage_ids_.insert(*id).second) return;
  token_usage_ = saturating_add(token_usage_.value_or(0), count);
}

RenderSummary AgentEventRenderer::summary() const {
  return RenderSummary{token_usage_, final_message_, session_id_,
                       saturating_add(tool_call_ids_.size(), anonymous_tool_calls_), failed_};
}

RenderedOutput diagnostic(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  RenderedOutput out;
  if (text.empty()) return out;
  out.both(paint(style::kYellowBold, "warning:") + ' ' + std::string(text));
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_text(path.native()); }

std::string generic_header(std::string_view title, const std::filesystem::path& workdir,
                           const std::optional<std::string>& model, const std::optional<std::string>& effort,
                           const std::optional<std::string>& session_id, std::string_view prompt) {
  std::string out(title);
  out += "\n--------\n";
  out += paint(style::kBold, "workdir:") + ' ' + path_text(workdir);
  out += '\n' + paint(style::kBold, "model:") + ' ' + model.value_or("default");
  if (effort) out += '\n' + paint(style::kBold, "reasoning effort:") + ' ' + *effort;
  if (session_id) out += '\n' + paint(style::kBold, "session id:") + ' ' + *session_id;
  out += "\n--------\n" + paint(style::kCyan, "user") + '\n';
  out += prompt;
  return out;
}

// Under one second shows milliseconds; otherwise whole seconds are broken into units. Examples:
// 450 ms gives "450ms", 59 s gives "59s", 125 s gives "2m5s", 3725 s gives "1h2m5s" and 3600 s
// gives "1h0m0s".
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const auto s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  if (s == 0) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) + "ms";
  }
  if (s >= 3600) {
    return std::to_string(s / 3600) + "h" + std::to_string(s % 3600 / 60) + "m" + std::to_string(s % 60) + "s";
  }
  // Here s is below 3600, so this shows minutes and seconds whenever at least a minute has passed.
  if (s % 3600 >= 60) return std::to_string(s % 3600 / 60) + "m" + std::to_string(s % 60) + "s";
  return std::to_string(s) + "s";
}

namespace {

std::string pad(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

RenderedOutput render_summary(std::uint64_t tokens, std::chrono::nanoseconds elapsed, std::uint64_t tool_calls) {
  const std::string token_text = format_with_separators(tokens);
  const std::string time_text = format_elapsed(elapsed);
  // Each column is at least as wide as its heading ("tokens used" is 11 characters, "time elapsed"
  // is 12) and widens for longer values, with three spaces between columns.
  const size_t w1 = std::max<size_t>(token_text.size(), 11);
  const size_t w2 = std::max<size_t>(time_text.size(), 12);
  const std::string header = pad("tokens used", w1) + "   " + pad("time elapsed", w2) + "   tool calls";
  const std::string values = pad(token_text, w1) + "   " + pad(time_text, w2) + "   " + format_with_separators(tool_calls);
  RenderedOutput out;
  out.both(paint(style::kDim, header) + '\n' + values);
  return out;
}

RenderedOutput render_interrupted(AgentProviderType provider) {
  RenderedOutput out;
  // Codex reports a turn interruption; the other providers report an agent interruption.
  out.both(paint(style::kDim, provider == AgentProviderType::CodexCli ? "turn interrupted" : "agent interrupted"));
  return out;
}

}  // namespace ombrel_cli::agent
