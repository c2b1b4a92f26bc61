// The claude grammar of the event renderer: assistant messages (text,
// thinking, tool use), tool results and the closing result.
#include <nlohmann/json.hpp>

#include "command/agent/render/renderer.h"
#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

using nlohmann::json;

// Claude events share one id-keyed token total with the other providers. Assistant usage goes
// through add_token_usage, so repeated events with the same message id count once, while the
// closing result replaces the total outright.
void AgentEventRenderer::render_claude(const json& event, std::string_view type, RenderedOutput& out) {
  const json* content = json_at(event, "/message/content");
  const bool has_blocks = content != nullptr && content->is_array();

  if (type == "assistant") {
    if (const json* usage = json_at(event, "/message/usage")) {
      add_token_usage(json_string(event, "/message/id"), input_output_token_usage(*usage, "input_tokens", "output_tokens"));
    }
    if (has_blocks) {
      // Tool uses are counted before the nested-message check below, so calls made under a parent
      // tool use still reach the summary even though they are not printed. Blocks without an id
      // count as anonymous calls.
      for (const json& block : *content) {
        if (string_member(block, "type") == "tool_use") record_tool_call(string_member(block, "id"), true);
      }
    }
    // A non-null parent_tool_use_id marks a nested message. Its usage and tool calls were recorded
    // above, but nothing of it is rendered.
    if (const json* parent = json_member(event, "parent_tool_use_id"); parent != nullptr && !parent->is_null()) return;
    if (!has_blocks) return;
    for (const json& block : *content) {
      const auto block_type = string_member(block, "type");
      if (block_type == "text") {
        if (auto text = string_member(block, "text")) {
          // Each text block replaces the final message, so the summary keeps the last text the
          // agent produced.
          final_message_ = *text;
          out.both(paint(style::kMagentaItalic, "claude") + '\n' + *text);
        }
      } else if (block_type == "thinking") {
        // Thinking goes to the log only, never to the terminal.
        if (auto text = string_member(block, "thinking")) out.full_only(paint(style::kDim, *text));
      } else if (block_type == "tool_use") {
        std::string line = paint(style::kBold, "tool:") + ' ' + string_member_or(block, "name", "tool");
        const std::string input = human_value(json_member(block, "input"));
        if (!input.empty()) line += '\n' + input;
        out.both(std::move(line));
      }
    }
  } else if (type == "user") {
    if (!has_blocks) return;
    for (const json& block : *content) {
      if (string_member(block, "type") != "tool_result") continue;
      const std::string result = human_value(json_member(block, "content"));
      if (has_visible(result)) out.both(paint(style::kBold, "tool result") + '\n' + result);
    }
  } else if (type == "result") {
    if (const json* is_error = json_member(event, "is_error"); is_error != nullptr && is_error->is_boolean() &&
                                                                is_error->get<bool>()) {
      failed_ = true;
      out.both(paint(style::kRedBold, "ERROR:") + ' ' + string_member_or(event, "result", "Claude Code failed"));
    }
    if (const json* usage = json_member(event, "usage")) {
      // The result's usage overwrites whatever the assistant events summed, rather than adding to
      // it.
      token_usage_ = input_output_token_usage(*usage, "input_tokens", "output_tokens");
    }
    std::string notes;
    auto note = [&notes, &event](std::string_view key, std::string_view suffix) {
      const json* v = json_member(event, key);
      // Only unsigned or non-negative integers are noted; strings, floats and negatives are
      // skipped. Example: num_turns 3 and duration_ms 1200 give "3 turns · 1200ms".
      if (v == nullptr || !(v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0))) return;
      if (!notes.empty()) notes += " · ";
      notes += std::to_string(non_negative(v));
      notes += suffix;
    };
    note("num_turns", " turns");
    note("duration_ms", "ms");
    if (!notes.empty()) out.both(paint(style::kDim, notes));
  }
}

}  // namespace ombrel_cli::agent
