// The opencode grammar of the event renderer: text and reasoning parts,
// tool use, step totals and errors.
#include <nlohmann/json.hpp>

#include "command/agent/render/renderer.h"
#include "command/agent/render/text.h"

namespace ombrel_cli::agent {

using nlohmann::json;

namespace {

// A message under error.data wins whenever that key exists. If it is not a string, the fallback is
// used without consulting error.message.
std::string opencode_error_message(const json& event) {
  if (const json* data = json_at(event, "/error/data/message")) {
    return data->is_string() ? data->get<std::string>() : std::string("OpenCode failed");
  }
  return json_string(event, "/error/message").value_or("OpenCode failed");
}

}  // namespace

void AgentEventRenderer::render_opencode(const json& event, std::string_view type, RenderedOutput& out) {
  if (type == "text") {
    if (auto text = json_string(event, "/part/text")) {
      final_message_ = *text;
      out.both(paint(style::kMagentaItalic, "opencode") + '\n' + *text);
    }
  } else if (type == "error") {
    failed_ = true;
    out.both(paint(style::kRedBold, "ERROR:") + ' ' + opencode_error_message(event));
  } else if (type == "tool_use") {
    // A missing part is replaced by a static null value so the lookups below always have a
    // reference to read.
    static const json kNull;
    const json* part_ptr = json_member(event, "part");
    const json& part = part_ptr ? *part_ptr : kNull;
    // callID is preferred over id. A non-string or empty value counts the call as anonymous.
    const json* id = json_member(part, "callID");
    if (id == nullptr) id = json_member(part, "id");
    if (id != nullptr && id->is_string() && !id->get_ref<const std::string&>().empty()) {
      tool_call_ids_.insert(id->get<std::string>());
    } else {
      anonymous_tool_calls_ = saturating_add(anonymous_tool_calls_, 1);
    }
    // A missing state status reads as completed.
    std::string line = paint(style::kBold, "tool:") + ' ' + string_member_or(part, "tool", "tool") + ' ' +
                       paint(style::kDim, json_string(part, "/state/status").value_or("completed"));
    const std::string output = human_value(json_at(part, "/state/output"));
    if (has_visible(output)) line += '\n' + output;
    out.both(std::move(line));
  } else if (type == "reasoning") {
    if (auto text = json_string(event, "/part/text")) out.full_only(paint(style::kDim, *text));
  } else if (type == "step_finish") {
    if (const json* tokens = json_at(event, "/part/tokens")) {
      // Step tokens are keyed by part id, so a step reported twice adds once.
      add_token_usage(json_string(event, "/part/id"), input_output_token_usage(*tokens, "input", "output"));
    }
  }
}

}  // namespace ombrel_cli::agent
