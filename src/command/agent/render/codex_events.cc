// The codex grammar of the event renderer: errors, turn totals and the
// items (commands, file changes, MCP and collaboration calls, web searches,
// todo lists, messages, reasoning).
#include <cstdint>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

#include "command/agent/render/renderer.h"
#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

using nlohmann::json;

namespace {

// These are the item types counted as tool calls in the summary; message, reasoning, compaction
// and error items are not counted.
bool codex_item_is_tool_call(std::string_view type) {
  return type == "command_execution" || type == "file_change" || type == "mcp_tool_call" ||
         type == "web_search" || type == "todo_list" || type == "collab_tool_call";
}

std::string mcp_name(const json& item) {
  return string_member_or(item, "server", "mcp") + "/" + string_member_or(item, "tool", "tool");
}

// Builds one block with a line per entry. Completed entries get a green check; every other entry,
// including one whose completed is missing or not a boolean, gets a dim bullet and dim text.
// Example: [{text:"a",completed:true},{text:"b"}] gives "  ✓ a" then "  • b". An absent, non-array
// or empty list prints nothing.
void render_todo_list(const json& item, RenderedOutput& out) {
  const json* items = json_member(item, "items");
  if (items == nullptr || !items->is_array() || items->empty()) return;
  std::string text;
  for (const json& entry : *items) {
    if (!text.empty()) text += '\n';
    const json* done = json_member(entry, "completed");
    const std::string label = string_member_or(entry, "text", "");
    if (done != nullptr && done->is_boolean() && done->get<bool>()) {
      text += "  " + paint(style::kGreen, "✓") + ' ' + label;
    } else {
      text += "  " + paint(style::kDim, "•") + ' ' + paint(style::kDim, label);
    }
  }
  out.both(std::move(text));
}

// Lists each change's path under a "patch:" status line. Changes without a string path are
// skipped, and a missing status reads as completed.
void render_file_change(const json& item, RenderedOutput& out) {
  std::string text = paint(style::kBold, "patch:") + ' ' + string_member_or(item, "status", "completed");
  if (const json* changes = json_member(item, "changes"); changes != nullptr && changes->is_array()) {
    for (const json& change : *changes) {
      if (auto path = string_member(change, "path")) text += '\n' + paint(style::kDim, *path);
    }
  }
  out.both(std::move(text));
}

void render_mcp_completed(const json& item, RenderedOutput& out) {
  const std::string status = string_member_or(item, "status", "completed");
  // A failed status is red, completed is green and any other status is dim.
  const std::string_view status_style =
      status == "failed" ? style::kRedBold : status == "completed" ? style::kGreen : style::kDim;
  std::string text = paint(style::kBold, "mcp:") + ' ' + paint(style::kCyan, mcp_name(item)) + " (" +
                     paint(status_style, status) + ")";
  // An error message nested under error is shown on its own line below the call.
  if (auto message = json_string(item, "/error/message")) text += '\n' + paint(style::kRedBold, *message);
  out.both(std::move(text));
}

std::string web_search_line(const json& item) {
  return paint(style::kBold, "web search:") + ' ' + string_member_or(item, "query", "");
}

// The two-line command banner, shared by the start event and by a completion that arrives without
// one.
std::string exec_lines(std::string_view command, std::string_view workdir) {
  return paint(style::kMagentaItalic, "exec") + '\n' + paint(style::kBold, command) + " in " + std::string(workdir);
}

}  // namespace

// The directory shown beside commands. It is the cwd from the codex metadata once the header has
// loaded it; before that it is the workdir's native bytes, or "." when check_utf8 flags those
// bytes.
std::string AgentEventRenderer::codex_command_workdir() const {
  if (codex_metadata_) return codex_metadata_->cwd;
  const std::string& native = workdir_.native();
  if (!check_utf8(native)) return native;
  return ".";
}

void AgentEventRenderer::render_codex(const json& event, std::string_view type, RenderedOutput& out) {
  if (type == "error") {
    failed_ = true;
    out.both(paint(style::kRedBold, "ERROR:") + ' ' + string_member_or(event, "message", "agent error"));
  } else if (type == "turn.failed") {
    failed_ = true;
    out.both(paint(style::kRedBold, "ERROR:") + ' ' + json_string(event, "/error/message").value_or("turn failed"));
  } else if (type == "turn.completed") {
    // turn.completed replaces the running total with the turn's blended count rather than adding
    // to it.
    if (const json* usage = json_member(event, "usage")) token_usage_ = codex_blended_token_usage(*usage);
  } else if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    if (const json* item = json_member(event, "item")) render_codex_item(*item, type, out);
  }
}

void AgentEventRenderer::render_codex_item(const json& item, std::string_view event_type, RenderedOutput& out) {
  const auto item_type = string_member(item, "type");
  if (!item_type) return;
  const std::string_view t = *item_type;

  if (event_type == "item.updated") {
    if (t == "todo_list") render_todo_list(item, out);
    return;
  }
  const bool started = event_type == "item.started";
  // A tool call is recorded on both start and completion, and the id set absorbs the repeat. An
  // id-less call counts as anonymous only on its start event.
  if (codex_item_is_tool_call(t)) record_tool_call(string_member(item, "id"), started);

  if (started) {
    if (t == "command_execution") {
      // The start time, keyed by item id, lets the completion report a duration; the completion
      // erases the entry.
      command_started_[string_member_or(item, "id", "")] = std::chrono::steady_clock::now();
      out.both(exec_lines(string_member_or(item, "command", ""), codex_command_workdir()));
    } else if (t == "web_search") {
      out.both(web_search_line(item));
    } else if (t == "file_change") {
      out.both(paint(style::kBold, "apply patch"));
    } else if (t == "mcp_tool_call") {
      out.both(paint(style::kBold, "mcp:") + ' ' + paint(style::kCyan, mcp_name(item)) + ' ' +
               paint(style::kDim, "started"));
    } else if (t == "collab_tool_call") {
      out.both(paint(style::kBold, "collab:") + ' ' + string_member_or(item, "tool", "agent"));
    } else if (t == "context_compaction") {
      out.both(paint(style::kDim, "context compacted"));
    } else if (t == "todo_list") {
      render_todo_list(item, out);
    }
    return;
  }

  if (t == "agent_message") {
    if (auto text = string_member(item, "text")) {
      final_message_ = *text;
      out.both(paint(style::kMagentaItalic, "codex") + '\n' + *text);
    }
  } else if (t == "reasoning") {
    if (auto text = string_member(item, "text"); text && has_visible(*text)) {
      out.full_only(paint(style::kDim, *text));
    }
  } else if (t == "command_execution") {
    render_command_completed(item, out);
  } else if (t == "file_change") {
    render_file_change(item, out);
  } else if (t == "mcp_tool_call") {
    render_mcp_completed(item, out);
  } else if (t == "web_search") {
    out.both(web_search_line(item));
  } else if (t == "todo_list") {
    render_todo_list(item, out);
  } else if (t == "collab_tool_call") {
    out.both(paint(style::kBold, "collab:") + ' ' + string_member_or(item, "tool", "agent") + ' ' +
             paint(style::kDim, string_member_or(item, "status", "completed")));
  } else if (t == "error") {
    // An error item is a non-fatal warning: unlike the error event, it does not set failed_.
    out.both(paint(style::kYellowBold, "warning:") + ' ' + string_member_or(item, "message", "agent warning"));
  }
}

// Produces one terminal entry (the banner if needed, plus the status label) and one log entry that
// also carries the output. Example: status failed, exit_code 2, started 35 ms earlier gives "
// exited 2 in 35ms:".
void AgentEventRenderer::render_command_completed(const json& item, RenderedOutput& out) {
  const std::string id = string_member_or(item, "id", "");
  std::string duration;
  bool had_start = false;
  if (auto it = command_started_.find(id); it != command_started_.end()) {
    had_start = true;
    const auto elapsed = std::chrono::steady_clock::now() - it->second;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A negative elapsed count is shown as 0.
    duration = " in " + std::to_string(ms < 0 ? 0 : ms) + "ms";
    command_started_.erase(it);
  }
  const std::string status = string_member_or(item, "status", "completed");
  std::string label;
  if (status == "declined") {
    label = paint(style::kYellowBold, " declined" + duration + ":");
  } else if (status == "failed") {
    // A failed command without an integer exit_code reports 1. An unsigned value above INT64_MAX
    // also leaves 1.
    std::int64_t code = 1;
    if (const json* exit = json_member(item, "exit_code")) {
      if (exit->is_number_integer()) code = exit->get<std::int64_t>();
      else if (exit->is_number_unsigned() && exit->get<std::uint64_t>() <= INT64_MAX) code = exit->get<std::int64_t>();
    }
    label = paint(style::kRedBold, " exited " + std::to_string(code) + duration + ":");
  } else if (status == "completed") {
    label = paint(style::kGreen, " succeeded" + duration + ":");
  } else {
    // Any status other than declined, failed or completed reads as in progress.
    label = paint(style::kDim, " in progress" + duration + ":");
  }
  const std::string command = string_member_or(item, "command", "");
  // Trailing CR and LF are stripped below so the appended output does not end in blank lines,
  // since the writer adds each entry's own line feed.
  std::string output = string_member_or(item, "aggregated_output", "");
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();

  std::string text;
  // Without a recorded start the banner was never printed, so it is prepended here.
  if (!had_start && !command.empty()) text = exec_lines(command, codex_command_workdir()) + '\n';
  text += label;
  // The terminal copy is taken before the output is appended, so command output reaches only the
  // log.
  out.terminal.push_back(text);
  if (has_visible(output)) text += '\n' + output;
  out.full.push_back(std::move(text));
}

}  // namespace ombrel_cli::agent
