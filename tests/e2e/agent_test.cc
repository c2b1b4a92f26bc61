// `omb agent` end to end, with fake codex, claude and opencode programs on
// PATH that record their command line and environment and print recorded
// event streams.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/omb_runner.h"
#include "support/process_end.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// The "time elapsed" value varies from run to run.
std::string without_time(std::string text) {
  // Replaces each elapsed-time token and the spaces after it with "<time> ", so "1234ms   " or
  // "2m5s " both become "<time> "; a unit is required, so a bare number such as a token count
  // followed by spaces is left alone.
  return std::regex_replace(text, std::regex("\\b[0-9]+(ms|s|m[0-9]+s|h[0-9]+m[0-9]+s) +"), "<time> ");
}

// The path in the last "Full agent log: " line.
fs::path log_path_of(const std::string& err) {
  // rfind means the last such line wins when the output holds more than one.
  const std::string marker = "Full agent log: ";
  const size_t at = err.rfind(marker);
  // Without the marker the result is an empty path.
  if (at == std::string::npos) return {};
  const size_t end = err.find('\n', at);
  // When no newline follows, end is npos and the resulting huge length makes substr take the rest
  // of the text.
  std::string path = err.substr(at + marker.size(), end - at - marker.size());
  // On a terminal the line is wrapped in escape sequences and may end in a carriage return; both
  // are stripped so only the file path remains.
  path = std::regex_replace(path, std::regex("\x1b\\[[0-9;]*m|\r"), "");
  return path;
}

// Fixture giving each test a fresh temporary directory: bin holds the fake agent programs, tmp is
// omb's TMPDIR where the agent log goes, codex-home is CODEX_HOME, and FAKE_DIR tells the fake
// scripts where to write their records.
class AgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin());
    // bin goes first on PATH so the fake codex, claude and opencode are found before any real
    // ones.
    omb_.set_env("PATH", bin().string() + ":" + std::getenv("PATH"));
    omb_.set_env("CODEX_HOME", (dir_.path() / "codex-home").string());
    omb_.set_env("FAKE_DIR", dir_.path().string());
    omb_.set_env("TMPDIR", (dir_.path() / "tmp").string());
    // TMPDIR has to exist before omb can create its log there.
    fs::create_directories(dir_.path() / "tmp");
  }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path fake_dir() const { return dir_.path(); }

  // A fake agent CLI `name` that records its arguments and environment,
  // prints `stream` on standard output, one line on standard error and
  // exits with `code`, or runs `body` instead.
  void fake(const std::string& name, const std::string& stream, int code = 0, const std::string& body = "") {
    // Binary mode keeps the stream byte for byte; the script cats this file instead of embedding
    // it, so the JSON needs no shell quoting.
    std::ofstream(fake_dir() / (name + ".stream"), std::ios::binary) << stream;
    std::ofstream script(bin() / name);
    // Each argument is written followed by a NUL byte so arguments holding spaces, such as "a  b",
    // survive intact; argv_of splits them back apart.
    script << "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$FAKE_DIR/" << name << ".argv\"\n"
              "env > \"$FAKE_DIR/" << name << ".env\"\n";
    // A custom body replaces only the stream, the stderr line and the exit; the argument and
    // environment recording above still runs first.
    if (body.empty()) {
      script << "cat \"$FAKE_DIR/" << name << ".stream\"\n"
             << "printf 'from stderr' >&2\n"
             << "exit " << code << "\n";
    } else {
      script << body;
    }
    script.close();
    // owner_all makes the script executable; without it the PATH lookup could not start it.
    fs::permissions(bin() / name, fs::perms::owner_all);
  }
  // Every recorded argument ends in a NUL, so nothing is left over in cur after the loop.
  std::vector<std::string> argv_of(const std::string& name) const {
    std::string raw = read_file(fake_dir() / (name + ".argv"));
    std::vector<std::string> out;
    std::string cur;
    for (char c : raw) {
      if (c == '\0') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return out;
  }

  TempDir dir_;
  OmbRunner omb_;
};

const char* const kCodexStream =
    R"({"type":"thread.started","thread_id":"t-1"})" "\n"
    R"({"type":"turn.started"})" "\n"
    R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls","status":"in_progress"}})" "\n"
    R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls","aggregated_output":"a.txt\n","exit_code":0,"status":"completed"}})" "\n"
    "not json\n"
    R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"All done."}})" "\n"
    R"({"type":"turn.completed","usage":{"input_tokens":1200,"cached_input_tokens":200,"output_tokens":34}})" "\n";

// The final agent message goes to stdout, the transcript to stderr, and a full log to a private
// file under TMPDIR.
TEST_F(AgentRun, CodexTranscriptAnswerAndLog) {
  fake("codex", kCodexStream);
  // --no-skill skips the skill pre-flight so only the agent run is exercised; the query words
  // reach codex joined by single spaces, as the argv check below shows.
  OmbResult r = omb_.run({"agent", "--provider", "codex", "--no-skill", "list", "the", "files"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  EXPECT_EQ(r.stdout_bytes, "All done.\n");
  const std::string work = omb_.work_dir().string();
  const fs::path log = log_path_of(r.stderr_bytes);
  // The log is created in the fixture's TMPDIR.
  EXPECT_EQ(log.parent_path(), dir_.path() / "tmp");
  // The file name embeds a version 4 UUID.
  EXPECT_TRUE(std::regex_match(log.filename().string(),
                               std::regex("omb-agent-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.log")));
  // Only the owner may read and write the log.
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // With no session log under CODEX_HOME the header falls back to defaults such as "model:
  // default", and the session id comes from the thread.started event.
  const std::string header = "OpenAI Codex\n--------\nworkdir: " + work +
                             "\nmodel: default\nprovider: openai\napproval: never\nsandbox: danger-full-access\n"
                             "reasoning effort: default\nreasoning summaries: none\nsession id: t-1\n--------\n"
                             "user\nlist the files\n";
  // Standard error is no terminal: the transcript comes without escapes.
  // The agent's standard error is read beside its standard output, so its
  // line may come anywhere before the summary.
  std::string terminal = without_time(r.stderr_bytes);
  const size_t stderr_line = terminal.find("warning: from stderr\n");
  ASSERT_NE(stderr_line, std::string::npos) << terminal;
  terminal.erase(stderr_line, std::string_view("warning: from stderr\n").size());
  // Durations are normalized; the expected text turns the "not json" line into a warning and shows
  // 1,034 tokens, which is 1200 input minus 200 cached plus 34 output.
  EXPECT_EQ(std::regex_replace(terminal, std::regex(" succeeded in [0-9]+ms:"), " succeeded:"),
            header + "exec\nls in " + work + "\n succeeded:\nwarning: not json\ncodex\nAll done.\n"
            "tokens used   time elapsed   tool calls\n1,034         <time> 1\n"
            "Full agent log: " + log.string() + "\n");
  // The log keeps the escapes and the command's output.
  const std::string logged = read_file(log);
  EXPECT_NE(logged.find("\x1b[1mworkdir:\x1b[0m " + work), std::string::npos);
  EXPECT_NE(logged.find("succeeded in "), std::string::npos);
  // The command's output "a.txt" is in the log although the terminal transcript leaves it out.
  EXPECT_NE(logged.find("ms:\x1b[0m\na.txt\n"), std::string::npos);
  EXPECT_NE(logged.find("\x1b[1;33mwarning:\x1b[0m from stderr\n"), std::string::npos);

  EXPECT_EQ(argv_of("codex"),
            (std::vector<std::string>{"exec", "--dangerously-bypass-approvals-and-sandbox", "--skip-git-repo-check",
                                      "--json", "list the files"}));
}

// A claude run checking how flags map to arguments and how gateway settings reach the agent's
// environment.
TEST_F(AgentRun, ArgumentsAndGatewayAsTheAgentSeesThem) {
  fake("claude", R"({"type":"result","usage":{"input_tokens":1,"output_tokens":2}})" "\n");
  OmbRunOptions options;
  // The gateway URL carries trailing slashes, and the user's own ANTHROPIC_API_KEY is set so the
  // test can see it is not passed on.
  options.env = {{"OMBREL_AI_GATEWAY", "https://gw.example//"}, {"OMBREL_AI_TOKEN", "tok"},
                 {"ANTHROPIC_API_KEY", "mine"}};
  OmbResult r = omb_.run({"agent", "--provider", "claude", "--model", "opus", "--thinking", "high", "--fast",
                          "--no-skill", "a  b"},
                         options);
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // --thinking becomes --effort, --fast becomes a settings JSON, and the query "a  b" stays one
  // argument with both spaces.
  EXPECT_EQ(argv_of("claude"),
            (std::vector<std::string>{"-p", "--dangerously-skip-permissions", "--output-format", "stream-json",
                                      "--verbose", "--model", "opus", "--effort", "high", "--settings",
                                      "{\"fastMode\":true}", "a  b"}));
  const std::string env = read_file(fake_dir() / "claude.env");
  // Both trailing slashes are stripped from the gateway URL.
  EXPECT_NE(env.find("ANTHROPIC_BASE_URL=https://gw.example\n"), std::string::npos);
  EXPECT_NE(env.find("ANTHROPIC_AUTH_TOKEN=tok\n"), std::string::npos);
  // The inherited key is overridden with an empty value instead of being passed through.
  EXPECT_NE(env.find("ANTHROPIC_API_KEY=\n"), std::string::npos);
  EXPECT_EQ(env.find("ANTHROPIC_API_KEY=mine"), std::string::npos);
}

// An opencode run that exits 3 makes omb exit 1 with an error after the log line and no answer on
// stdout; the second run shows that a successful empty answer prints a bare newline.
TEST_F(AgentRun, OpencodeFailureStatusAndEmptyAnswer) {
  fake("opencode",
       R"({"type":"text","sessionID":"s","part":{"text":""}})" "\n"
       R"({"type":"error","error":{"message":"bad"}})" "\n",
       3);
  OmbResult r = omb_.run({"agent", "--provider", "opencode", "--no-skill", "go"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_NE(r.stderr_bytes.find("OpenCode\n--------\n"), std::string::npos);
  EXPECT_NE(r.stderr_bytes.find("session id: s\n"), std::string::npos);
  // The stream's error event appears in the transcript.
  EXPECT_NE(r.stderr_bytes.find("ERROR: bad\n"), std::string::npos);
  const std::string tail = "Full agent log: " + log_path_of(r.stderr_bytes).string() + "\n" +
                           error_line("opencode-cli exited with status exit status: 3");
  // The error line must come last, right after the log path.
  EXPECT_TRUE(r.stderr_bytes.ends_with(tail)) << r.stderr_bytes;

  // Rewrites both the script and its stream; this stream has no sessionID and the script exits 0.
  fake("opencode", R"({"type":"text","part":{"text":""}})" "\n");
  r = omb_.run({"agent", "--provider", "opencode", "--no-skill", "go"});
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.stdout_bytes, "\n");
}

// No fake is installed, so codex is not found on PATH.
TEST_F(AgentRun, MissingProgram) {
  OmbResult r = omb_.run({"agent", "--provider", "codex", "--no-skill", "go"});
  EXPECT_EQ(r.exit_code(), 1);
  const fs::path log = log_path_of(r.stderr_bytes);
  // Only the log line and the error are printed, so no header appears when the program cannot
  // start.
  EXPECT_EQ(r.stderr_bytes, "Full agent log: " + log.string() + "\n" +
                                error_line("failed to run codex-cli: No such file or directory (os error 2)"));
  // The log file is still created, and stays empty.
  EXPECT_EQ(read_file(log), "");
}

TEST_F(AgentRun, UsageAndSettingsOnly) {
  fake("codex", "");
  OmbResult usage = omb_.run({"agent", "--no-skill"});
  // A query-less run without settings is a usage error with status 2.
  EXPECT_EQ(usage.exit_code(), 2);
  EXPECT_TRUE(usage.stderr_bytes.starts_with(
      error_line("omb agent requires a query, or use --reconfigure to configure interactively")));

  // A query of only a space counts as none, so --model is saved and the agent is never run.
  OmbResult updated = omb_.run({"agent", "--model", "m", "--no-skill", " "});
  EXPECT_EQ(updated.exit_code(), 0) << updated.stderr_bytes;
  EXPECT_EQ(updated.stdout_bytes, "Agent configuration updated.\n");
  // No argv record means the fake codex was never started.
  EXPECT_FALSE(fs::exists(fake_dir() / "codex.argv"));
  // --no-skill also keeps the skill out of CODEX_HOME.
  EXPECT_FALSE(fs::exists(dir_.path() / "codex-home/skills"));
  EXPECT_NE(read_file(omb_.config_dir() / "config.json").find("\"model\": \"m\""), std::string::npos);

  // Without --no-skill the pre-flight installs the built-in skill first.
  OmbResult with_skill = omb_.run({"agent", "--model", "m", ""});
  EXPECT_EQ(with_skill.exit_code(), 0) << with_skill.stderr_bytes;
  // An empty query with a setting still runs the pre-flight, which places the skill under
  // CODEX_HOME/skills.
  EXPECT_TRUE(fs::exists(dir_.path() / "codex-home/skills/ombrel-cli/SKILL.md"));
}

// Both streams on the terminal: the answer is not repeated on standard
// output; standard error elsewhere: it is.
TEST_F(AgentRun, TerminalCombinations) {
  fake("claude",
       R"({"type":"assistant","message":{"content":[{"type":"text","text":"unique-answer-42"}]}})" "\n");
  // Here stdout and stderr are the same pty.
  PtyDriver both = omb_.start_pty({"agent", "--provider", "claude", "--no-skill", "hi"});
  auto status = both.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << both.output();
  const std::string out = both.output();
  // find equal to rfind means the answer occurs at most once in the combined output.
  EXPECT_EQ(out.find("unique-answer-42"), out.rfind("unique-answer-42")) << out;
  // On a terminal the log line keeps its escapes.
  EXPECT_NE(out.find("\x1b[2mFull agent log: "), std::string::npos);

  const fs::path err_file = dir_.path() / "stderr.txt";
  PtySpec spec;
  // sh -c gets omb's path as $0 and the stderr file as $1; exec replaces the shell so the status
  // is omb's own, while only stdout stays on the pty.
  spec.argv = {"/bin/sh", "-c", "exec \"$0\" agent --provider claude --no-skill hi 2>\"$1\"", omb_binary().string(),
               err_file.string()};
  spec.env = omb_.environment();
  spec.cwd = omb_.work_dir();
  PtyDriver split(spec);
  auto split_status = split.wait_for_exit();
  ASSERT_TRUE(split_status);
  // The pty turns the newline into CR LF; the answer is printed on stdout because stderr is not
  // the terminal.
  EXPECT_EQ(split.output(), "unique-answer-42\r\n");
  const std::string err = read_file(err_file);
  // The file transcript still names the agent and holds the answer.
  EXPECT_NE(err.find("claude\nunique-answer-42\n"), std::string::npos);
  // Standard error is a file, so it carries no escape sequences.
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
}

// Fixture for Ctrl-C handling: each fake codex prints "ready" on stderr once its trap or
// background child is in place, and writes that child's pid to child.pid when it starts one.
class AgentInterrupt : public AgentRun {
 protected:
  // Starts omb on a terminal, waits until the fake agent said "ready", types
  // Ctrl-C and returns omb's status and output.
  std::pair<std::optional<common::ExitStatus>, std::string> interrupt() {
    PtyDriver pty = omb_.start_pty({"agent", "--provider", "codex", "--no-skill", "work"});
    // Waiting for "ready" makes the interrupt arrive after the fake has set up its trap or child,
    // not before.
    EXPECT_TRUE(pty.wait_for_output("ready")) << pty.output();
    pty.write("\x03");
    auto status = pty.wait_for_exit();
    return {status, pty.output()};
  }
  // Reads the pid the fake script wrote for its background sleep; stoi throws if the file holds no
  // number.
  pid_t recorded_pid() const { return std::stoi(read_file(fake_dir() / "child.pid")); }
};

// The fake stops on its own when SIGINT arrives, exiting 0.
TEST_F(AgentInterrupt, AgentThatExitsOnSigint) {
  fake("codex", "", 0,
       "trap 'echo stopping >&2; exit 0' INT\n"
       "echo '{\"type\":\"turn.started\"}'\n"
       "echo ready >&2\n"
       "while :; do sleep 0.05; done\n");
  auto [status, out] = interrupt();
  ASSERT_TRUE(status);
  // omb reports 130, the shell convention of 128 plus SIGINT's number 2, even though the agent
  // itself exited 0.
  EXPECT_EQ(status->code, 130) << out;
  EXPECT_NE(out.find("turn interrupted"), std::string::npos) << out;
  EXPECT_NE(out.find("tokens used"), std::string::npos);
  EXPECT_NE(out.find("Full agent log: "), std::string::npos);
  // An interrupt is reported as an interrupted turn, not as an error.
  EXPECT_EQ(out.find("error:"), std::string::npos);
}

// The fake ignores SIGINT and waits on a background sleep, so omb has to end both itself.
TEST_F(AgentInterrupt, AgentThatIgnoresSigintIsKilledWithItsChild) {
  fake("codex", "", 0,
       "trap '' INT\n"
       "sleep 1000 &\n"
       "echo $! > \"$FAKE_DIR/child.pid\"\n"
       "echo ready >&2\n"
       "wait\n");
  auto [status, out] = interrupt();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 130) << out;
  // The background sleep, not only the script, must go away.
  EXPECT_TRUE(process_ends(recorded_pid()));
}

// The script exits at once but its background sleep keeps the output pipes open, so omb sees no
// end of stream until it is interrupted.
TEST_F(AgentInterrupt, ChildThatHoldsThePipes) {
  fake("codex", "", 0,
       "sleep 1000 &\n"
       "echo $! > \"$FAKE_DIR/child.pid\"\n"
       "echo ready >&2\n"
       "exit 0\n");
  auto [status, out] = interrupt();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 130) << out;
  EXPECT_TRUE(process_ends(recorded_pid()));
  EXPECT_NE(out.find("turn interrupted"), std::string::npos) << out;
}

}  // namespace
}  // namespace ombrel_cli::testing

namespace ombrel_cli::testing {
namespace {

// Walks through every dialog prompt; the query words after --reconfigure are ignored.
TEST(AgentReconfigure, DialogStoresTheChoiceAndInstallsTheSkill) {
  OmbRunner omb;
  PtyDriver pty = omb.start_pty({"agent", "--reconfigure", "ignored", "words"});
  // Each write waits for its prompt first, so keystrokes are not sent before the dialog reads
  // them.
  ASSERT_TRUE(pty.wait_for_output("Select your local agent CLI:")) << pty.output();
  pty.write("\x1b[B\r");  // Claude CLI
  ASSERT_TRUE(pty.wait_for_output("Enter model name (leave empty to use the agent default):")) << pty.output();
  pty.write("  \r");  // blank: none
  ASSERT_TRUE(pty.wait_for_output("Enter thinking/effort level")) << pty.output();
  pty.write(" high\r");  // kept as typed
  ASSERT_TRUE(pty.wait_for_output("Enable fast mode?")) << pty.output();
  pty.write("\r");  // the default: yes
  ASSERT_TRUE(pty.wait_for_output("Where should the Ombrel CLI skill be installed?")) << pty.output();
  pty.write("\x1b[B\r");  // this repo only
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << pty.output();
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[1;36mOmbrel Agent Configuration\x1b[0m"), std::string::npos);
  const auto skill = omb.work_dir() / ".claude/skills/ombrel-cli/SKILL.md";
  // The skill lands in the work directory's .claude folder because Claude and the repo scope were
  // chosen.
  EXPECT_NE(out.find("Ombrel CLI skill 1.1.5 installed at " + skill.string()), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1;32mConfiguration saved\x1b[0m to \x1b[2m" + (omb.config_dir() / "config.json").string()),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(skill));
  const std::string config = read_file(omb.config_dir() / "config.json");
  EXPECT_NE(config.find("\"provider\": \"claude-cli\""), std::string::npos) << config;
  // The blank model answer is stored as null.
  EXPECT_NE(config.find("\"model\": null"), std::string::npos) << config;
  // The leading space typed earlier survives in the stored value.
  EXPECT_NE(config.find("\"thinking\": \" high\""), std::string::npos) << config;
  EXPECT_NE(config.find("\"fast\": true"), std::string::npos) << config;
  EXPECT_NE(config.find("\"skillInstall\": \"repo\""), std::string::npos) << config;
}

// Pressing Escape at the first prompt cancels the dialog.
TEST(AgentReconfigure, CancelSavesNothing) {
  OmbRunner omb;
  PtyDriver pty = omb.start_pty({"agent", "--reconfigure"});
  ASSERT_TRUE(pty.wait_for_output("Select your local agent CLI:")) << pty.output();
  pty.write("\x1b");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(pty.output().find("Configuration error: Operation was canceled by the user"), std::string::npos)
      << pty.output();
  // No config file is written on cancel.
  EXPECT_FALSE(std::filesystem::exists(omb.config_dir() / "config.json"));
}

// Runs skill subcommands in order: a global install for codex-cli with JSON output, then path,
// uninstall, and an update that fails because nothing is installed any more.
TEST(SkillCommand, JsonObjectsAndLines) {
  OmbRunner omb;
  OmbResult installed = omb.run({"skill", "install", "--agent", "codex-cli", "--scope", "global", "--json"});
  ASSERT_EQ(installed.exit_code(), 0) << installed.stderr_bytes;
  // Global scope for codex-cli installs under the home directory's .codex folder.
  const std::string path = (omb.home() / ".codex/skills/ombrel-cli/SKILL.md").string();
  EXPECT_EQ(installed.stdout_bytes, "{\n  \"ok\": true,\n  \"path\": \"" + path +
                                        "\",\n  \"source\": \"bundled\",\n  \"version\": \"1.1.5\"\n}\n");
  OmbResult where = omb.run({"skill", "path"});
  // path and uninstall find the installed skill without being told the agent or scope.
  EXPECT_EQ(where.stdout_bytes, path + "\n");
  OmbResult removed = omb.run({"skill", "uninstall"});
  EXPECT_EQ(removed.stdout_bytes, "Ombrel CLI skill removed from " + path + "\n");
  OmbResult update = omb.run({"skill", "update", "--agent", "codex-cli", "--scope", "global"});
  EXPECT_EQ(update.exit_code(), 1);
  EXPECT_EQ(update.stderr_bytes,
            error_line("Ombrel CLI skill is not installed at " + path + "; use `omb skill install`"));
}

}  // namespace
}  // namespace ombrel_cli::testing

namespace ombrel_cli::testing {
namespace {

// A codex run whose events carry no token total: the header shows what the
// thread's session log says, and the total comes from its last token count.
TEST_F(AgentRun, CodexSessionLogFillsHeaderAndTokens) {
  // The file name ends in t-7, the thread id the fake's thread.started event reports; the header
  // and token total are expected to come from this file.
  const fs::path log = dir_.path() / "codex-home/sessions/2026/12/14/rollout-x-t-7.jsonl";
  fs::create_directories(log.parent_path());
  std::ofstream(log) << R"({"type":"session_meta","payload":{"cli_version":"0.77.0","cwd":"/repo","model_provider":"gw"}})" "\n"
                     << R"({"type":"turn_context","payload":{"model":"m-9","approval_policy":"never","effort":"high","sandbox_policy":{"type":"workspace-write","exclude_tmpdir_env_var":true}}})" "\n"
                     << R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5000,"cached_input_tokens":1000,"output_tokens":234}}}})" "\n";
  fake("codex", R"({"type":"thread.started","thread_id":"t-7"})" "\n"
                R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})" "\n");
  OmbResult r = omb_.run({"agent", "--provider", "codex", "--no-skill", "q"});
  ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
  // Version, workdir, model, provider, approval and effort are taken from the session log, and the
  // sandbox line is built from its sandbox_policy.
  EXPECT_NE(r.stderr_bytes.find("OpenAI Codex v0.77.0\n--------\nworkdir: /repo\nmodel: m-9\nprovider: gw\n"
                                "approval: never\nsandbox: workspace-write [workdir, /tmp]\nreasoning effort: high\n"
                                "reasoning summaries: none\nsession id: t-7\n"),
            std::string::npos)
      << r.stderr_bytes;
  // 4,234 is 5000 input minus 1000 cached plus 234 output from the token_count event.
  EXPECT_NE(r.stderr_bytes.find("\n4,234 "), std::string::npos) << r.stderr_bytes;
}

}  // namespace
}  // namespace ombrel_cli::testing
