/*
 * Tests the agent event renderer with tables of cases. Each case builds a renderer through
 * `started`, feeds it the case's JSON events in order, and then checks one of two things: the
 * entries of the last event, with escapes stripped, or the totals from `summary()`. Separate tests
 * cover the header that comes with the first event, the diagnostic line for non-event text, the
 * closing summary table with its elapsed-time formats, and the interrupted notice.
 */
#include "command/agent/render/renderer.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command/agent/render/text.h"

namespace ombrel_cli::agent {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A renderer whose header has already been printed, so each case sees only
// its event's own entries.
AgentEventRenderer started(AgentProviderType provider) {
  // Sets CODEX_HOME to a path that does not exist, overwriting any value already in the process
  // environment, so that codex cases do not depend on the codex home of the machine running the
  // tests.
  setenv("CODEX_HOME", "/nonexistent-omb-test", 1);
  // The workdir "/work" is the one the codex command rows expect to see, as in "ls in /work".
  AgentEventRenderer r(provider, "do it", "/work", std::nullopt, std::nullopt);
  // A "noop" event is not "thread.started", so it brings the header. Its entries are discarded,
  // and later renders return only their event's own lines.
  r.render(json::parse(R"({"type":"noop"})"));
  return r;
}

// One rendering case. Its events are rendered in order, and only the entries of the last one are
// compared.
struct Row {
  const char* name;
  AgentProviderType provider;
  std::vector<const char*> events;
  // The terminal entries can omit what the log keeps. For example, the "codex reasoning" row
  // expects no terminal entry but "hm" in full.
  std::vector<std::string> terminal;  // of the last event, escapes removed
  std::vector<std::string> full;      // of the last event, escapes removed
};

// Expectations are written as plain text, so each entry passes through strip_ansi first. That also
// replaces any invalid UTF-8 in the entry.
std::vector<std::string> plain(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(strip_ansi(e));
  return out;
}

TEST(AgentRenderer, EventRows) {
  const auto codex = AgentProviderType::CodexCli;
  const auto claude = AgentProviderType::ClaudeCli;
  const auto opencode = AgentProviderType::OpencodeCli;
  // Some rows pin down edge cases. A failed command with no exit code is expected as "exited 1",
  // and its output "out" appears only in full. A file change without "path" is skipped. A claude
  // message with parent_tool_use_id yields nothing. An event that is not an object, such as "3",
  // yields no entries.
  const Row rows[] = {
      {"codex error", codex, {R"({"type":"error"})"}, {"ERROR: agent error"}, {"ERROR: agent error"}},
      {"codex turn failed", codex, {R"({"type":"turn.failed","error":{"message":"boom"}})"}, {"ERROR: boom"},
       {"ERROR: boom"}},
      {"codex message", codex, {R"({"type":"item.completed","item":{"type":"agent_message","text":""}})"},
       {"codex\n"}, {"codex\n"}},
      {"codex blank reasoning", codex, {R"({"type":"item.completed","item":{"type":"reasoning","text":"  "}})"}, {},
       {}},
      {"codex reasoning", codex, {R"({"type":"item.completed","item":{"type":"reasoning","text":"hm"}})"}, {},
       {"hm"}},
      {"codex command without start", codex,
       {R"({"type":"item.completed","item":{"type":"command_execution","id":"c","command":"ls","status":"failed","aggregated_output":"out\n"}})"},
       {"exec\nls in /work\n exited 1:"}, {"exec\nls in /work\n exited 1:\nout"}},
      {"codex command blank output", codex,
       {R"({"type":"item.completed","item":{"type":"command_execution","command":"ls","status":"declined","aggregated_output":" \n"}})"},
       {"exec\nls in /work\n declined:"}, {"exec\nls in /work\n declined:"}},
      {"codex file change", codex,
       {R"({"type":"item.completed","item":{"type":"file_change","changes":[{"path":"a.c"},{"x":1},{"path":"b.c"}]}})"},
       {"patch: completed\na.c\nb.c"}, {"patch: completed\na.c\nb.c"}},
      {"codex mcp", codex,
       {R"({"type":"item.completed","item":{"type":"mcp_tool_call","server":"s","status":"failed","error":{"message":"no"}}})"},
       {"mcp: s/tool (failed)\nno"}, {"mcp: s/tool (failed)\nno"}},
      {"codex todo", codex,
       {R"({"type":"item.updated","item":{"type":"todo_list","items":[{"text":"a","completed":true},{"text":"b"}]}})"},
       {"  ✓ a\n  • b"}, {"  ✓ a\n  • b"}},
      {"codex empty todo", codex, {R"({"type":"item.started","item":{"type":"todo_list","items":[]}})"}, {}, {}},
      {"codex error item", codex, {R"({"type":"item.completed","item":{"type":"error"}})"},
       {"warning: agent warning"}, {"warning: agent warning"}},
      {"codex collab", codex, {R"({"type":"item.completed","item":{"type":"collab_tool_call","tool":"t"}})"},
       {"collab: t completed"}, {"collab: t completed"}},
      {"claude text", claude,
       {R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"},{"type":"thinking","thinking":"t"}]}})"},
       {"claude\nhi"}, {"claude\nhi", "t"}},
      {"claude tool use", claude,
       {R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{}},{"type":"tool_use"}]}})"},
       {"tool: Bash\n{}", "tool: tool"}, {"tool: Bash\n{}", "tool: tool"}},
      {"claude sub-agent", claude,
       {R"({"type":"assistant","parent_tool_use_id":"p","message":{"content":[{"type":"tool_use","id":"x"}]}})"}, {},
       {}},
      {"claude empty tool result", claude,
       {R"({"type":"user","message":{"content":[{"type":"tool_result","content":""},{"type":"tool_result","content":"ok"}]}})"},
       {"tool result\nok"}, {"tool result\nok"}},
      {"claude failed result", claude, {R"({"type":"result","is_error":true,"num_turns":3,"duration_ms":1200})"},
       {"ERROR: Claude Code failed", "3 turns · 1200ms"}, {"ERROR: Claude Code failed", "3 turns · 1200ms"}},
      {"claude result notes", claude, {R"({"type":"result","duration_ms":1200})"}, {"1200ms"}, {"1200ms"}},
      {"opencode error", opencode,
       {R"({"type":"error","error":{"message":"m","data":{"message":5}}})"}, {"ERROR: OpenCode failed"},
       {"ERROR: OpenCode failed"}},
      {"opencode tool", opencode,
       {R"({"type":"tool_use","part":{"callID":null,"id":"i","tool":"bash","state":{"status":"running","output":"x"}}})"},
       {"tool: bash running\nx"}, {"tool: bash running\nx"}},
      {"opencode reasoning", opencode, {R"({"type":"reasoning","part":{"text":"r"}})"}, {}, {"r"}},
      {"not an object", codex, {"3"}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AgentEventRenderer r = started(row.provider);
    RenderedOutput out;
    // `out` is overwritten by each render, so after the loop it holds only the last event's
    // entries.
    for (const char* event : row.events) out = r.render(json::parse(event));
    EXPECT_EQ(plain(out.terminal), row.terminal);
    EXPECT_EQ(plain(out.full), row.full);
  }
}

// The summary expected after all of a case's events. A tokens value of nullopt means no usage was
// ever recorded, which is not the same as a present 0.
struct TotalsRow {
  const char* name;
  AgentProviderType provider;
  std::vector<const char*> events;
  std::optional<std::uint64_t> tokens;
  std::uint64_t tool_calls;
  bool failed;
  std::optional<std::string> final_message;
};

TEST(AgentRenderer, Totals) {
  const auto codex = AgentProviderType::CodexCli;
  const auto claude = AgentProviderType::ClaudeCli;
  const auto opencode = AgentProviderType::OpencodeCli;
  // Worked totals. "codex calls": id "a" is seen twice and counts once, the two id-less web_search
  // events count once between them, giving 2, and "error" sets failed. "claude usage by message":
  // id "m" gives 3+4=7 once, and each id-less usage adds 1, giving 9. "claude result total": the
  // result's 10+5=15 is expected rather than 3+15. "opencode steps": step "s" counts 2+3=5 once,
  // and callID "c" plus the part-less tool_use give 2 calls.
  const TotalsRow rows[] = {
      {"empty", codex, {}, std::nullopt, 0, false, std::nullopt},
      {"codex usage replaced", codex,
       {R"({"type":"turn.completed","usage":{"input_tokens":1000,"cached_input_tokens":400,"output_tokens":50}})",
        R"({"type":"turn.completed","usage":{"input_tokens":10,"cached_input_tokens":40,"output_tokens":2.5}})"},
       0, 0, false, std::nullopt},
      {"codex calls", codex,
       {R"({"type":"item.started","item":{"type":"command_execution","id":"a"}})",
        R"({"type":"item.completed","item":{"type":"command_execution","id":"a"}})",
        R"({"type":"item.started","item":{"type":"web_search"}})",
        R"({"type":"item.completed","item":{"type":"web_search"}})", R"({"type":"error"})"},
       std::nullopt, 2, true, std::nullopt},
      {"claude usage by message", claude,
       {R"({"type":"assistant","message":{"id":"m","usage":{"input_tokens":3,"output_tokens":4}}})",
        R"({"type":"assistant","message":{"id":"m","usage":{"input_tokens":3,"output_tokens":4}}})",
        R"({"type":"assistant","message":{"usage":{"input_tokens":1}}})",
        R"({"type":"assistant","message":{"usage":{"input_tokens":1}}})"},
       9, 0, false, std::nullopt},
      {"claude result total", claude,
       {R"({"type":"assistant","message":{"id":"m","usage":{"input_tokens":3}}})",
        R"({"type":"result","usage":{"input_tokens":10,"output_tokens":5}})",
        R"({"type":"assistant","message":{"content":[{"type":"text","text":"done"},{"type":"tool_use","id":"t"},{"type":"tool_use","id":"t"}]}})"},
       15, 1, false, "done"},
      {"opencode steps", opencode,
       {R"({"type":"step_finish","part":{"id":"s","tokens":{"input":2,"output":3}}})",
        R"({"type":"step_finish","part":{"id":"s","tokens":{"input":2,"output":3}}})",
        R"({"type":"tool_use","part":{"callID":"c"}})", R"({"type":"tool_use","part":{"callID":"c"}})",
        R"({"type":"tool_use"})", R"({"type":"text","part":{"text":"bye"}})", R"({"type":"error"})"},
       5, 2, true, "bye"},
  };
  for (const TotalsRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from a fresh renderer, so ids and totals from one row cannot leak into the
    // next.
    AgentEventRenderer r = started(row.provider);
    for (const char* event : row.events) r.render(json::parse(event));
    const RenderSummary s = r.summary();
    EXPECT_EQ(s.tokens, row.tokens);
    EXPECT_EQ(s.tool_calls, row.tool_calls);
    EXPECT_EQ(s.failed, row.failed);
    EXPECT_EQ(s.final_message, row.final_message);
  }
}

TEST(AgentRenderer, HeaderComesWithTheFirstEvent) {
  // The prompt is "two\nlines" and is expected verbatim after "user". The session id comes from
  // the same first event that triggers the header.
  AgentEventRenderer claude(AgentProviderType::ClaudeCli, "two\nlines", "/w", "m", "high");
  auto out = claude.render(json::parse(R"({"type":"system","session_id":"s1"})"));
  ASSERT_EQ(out.terminal.size(), 1u);
  EXPECT_EQ(strip_ansi(out.terminal[0]),
            "Claude Code\n--------\nworkdir: /w\nmodel: m\nreasoning effort: high\nsession id: s1\n--------\nuser\n"
            "two\nlines");
  EXPECT_EQ(claude.summary().session_id, "s1");

  setenv("CODEX_HOME", "/nonexistent-omb-test", 1);
  AgentEventRenderer codex(AgentProviderType::CodexCli, "q", "/w", std::nullopt, std::nullopt);
  // For codex, "thread.started" yields no entries; it only records "t9" as the session id.
  EXPECT_TRUE(codex.render(json::parse(R"({"type":"thread.started","thread_id":"t9"})")).empty());
  // The first event after it, "turn.started", brings the codex header, which already shows session
  // id t9.
  out = codex.render(json::parse(R"({"type":"turn.started"})"));
  ASSERT_EQ(out.full.size(), 1u);
  EXPECT_EQ(strip_ansi(out.full[0]),
            "OpenAI Codex\n--------\nworkdir: /w\nmodel: default\nprovider: openai\napproval: never\n"
            "sandbox: danger-full-access\nreasoning effort: default\nreasoning summaries: none\nsession id: t9\n"
            "--------\nuser\nq");
}

TEST(AgentRenderer, Diagnostic) {
  // A line that is only CR/LF has no text left, so it gives no entry.
  EXPECT_TRUE(diagnostic("\r\n").empty());
  // Only the trailing CR/LF is removed; the space before them stays in the expected text.
  auto out = diagnostic("not json \r\n");
  ASSERT_EQ(out.terminal.size(), 1u);
  // "1;33" is the bold yellow style.
  EXPECT_EQ(out.terminal[0], "\x1b[1;33mwarning:\x1b[0m not json ");
  EXPECT_EQ(out.full, out.terminal);
}

TEST(AgentRenderer, SummaryTable) {
  struct Case {
    std::uint64_t tokens;
    std::chrono::nanoseconds elapsed;
    std::uint64_t calls;
    const char* values;
  };
  // The values row is aligned under the labels. Each column is as wide as the longer of its label
  // and its value, plus three spaces. Elapsed time drops smaller units: 1500ms shows "1s", 250ms
  // stays "250ms", and 3600s shows "1h0m0s".
  const Case cases[] = {
      {1234, 65s, 3, "1,234         1m5s           3"},
      {0, 250ms, 0, "0             250ms          0"},
      {0, 3600s, 0, "0             1h0m0s         0"},
      {0, 60s, 0, "0             1m0s           0"},
      {0, 1500ms, 0, "0             1s             0"},
      {0, 3605s, 0, "0             1h0m5s         0"},
  };
  for (const Case& c : cases) {
    auto out = render_summary(c.tokens, c.elapsed, c.calls);
    ASSERT_EQ(out.terminal.size(), 1u);
    EXPECT_EQ(strip_ansi(out.terminal[0]), std::string("tokens used   time elapsed   tool calls\n") + c.values);
  }
  // A 17-character value widens the first column to 20, so "tokens used" gets padded to that
  // width.
  auto wide = render_summary(1'000'000'000'000, 0s, 0);
  EXPECT_EQ(strip_ansi(wide.terminal[0]),
            "tokens used         time elapsed   tool calls\n1,000,000,000,000   0ms            0");
  // Only codex gets "turn interrupted"; opencode, like any other provider, gets "agent
  // interrupted".
  EXPECT_EQ(strip_ansi(render_interrupted(AgentProviderType::CodexCli).terminal[0]), "turn interrupted");
  EXPECT_EQ(strip_ansi(render_interrupted(AgentProviderType::OpencodeCli).terminal[0]), "agent interrupted");
}

}  // namespace
}  // namespace ombrel_cli::agent
