// The review viewer end to end: the built omb under a real pseudo-terminal
// of 120x40 in repositories made by the tests, with recording stand-ins for
// the editor, the clipboard tool and the browser opener.
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_line.h"
#include "support/git_repo.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/pty_driver.h"
#include "support/temp_dir.h"
#include "support/thread_limit.h"
#include "support/vz_fixture_run.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned short kRows = 40;
constexpr unsigned short kCols = 120;

// Waits until `path` holds something (a recording program ran).
std::string wait_for_file(const fs::path& p) {
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) > 0) return read_file(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

// Checks that each mode the viewer set on the terminal, in `entries` entries
// of its screen, is undone as many times, and nothing after the screen was
// left for the last time: the keyboard flags are a stack in the terminal, so
// a pop more than the pushes takes the flags of whatever runs on the
// terminal after omb (a shell, an editor).
void expect_every_mode_undone(const std::string& out, std::size_t entries) {
  EXPECT_EQ(occurrences(out, "\x1b[>1u"), entries) << "keyboard flags pushed";
  EXPECT_EQ(occurrences(out, "\x1b[<1u"), entries) << "keyboard flags popped";
  EXPECT_EQ(occurrences(out, "\x1b[?1049h"), entries) << "alternate screen entered";
  EXPECT_EQ(occurrences(out, "\x1b[?1049l"), entries) << "alternate screen left";
  EXPECT_EQ(occurrences(out, "\x1b[?1000h"), entries) << "mouse reports on";
  EXPECT_EQ(occurrences(out, "\x1b[?1000l"), entries) << "mouse reports off";
  EXPECT_EQ(out.find("\x1b[<1u", out.rfind("\x1b[?1049l")), std::string::npos) << ::testing::PrintToString(out);
}

// The process's lowest descriptor number not in use: with its open-file
// limit there, it can open nothing more.
int lowest_free_descriptor(pid_t pid) {
  std::set<int> open;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  int fd = 0;
  while (open.contains(fd)) ++fd;
  return fd;
}

// Waits until `text` has appeared `n` times in the output.
bool wait_for_occurrences(const PtyDriver& pty, std::string_view text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!pty.wait_for_output(text, kPtyTimeout, from)) return false;
    from = pty.output().find(text, from) + text.size();
  }
  return true;
}

class Viewer : public ::testing::Test {
 protected:
  Viewer() {
    repo_.write("src/main.rs", "fn main() {\n    let x = 1;\n    if x > 0 {\n        println!(\"hi\");\n    }\n}\n");
    std::string notes;
    for (int i = 1; i <= 60; ++i) notes += "line " + std::to_string(i) + "\n";
    repo_.write("notes.txt", notes);
    repo_.commit_all("first");
    repo_.branch("feature");
    repo_.checkout("feature");
    repo_.write("src/main.rs", "fn main() {\n    let x = 1;\n    if x > 0 {\n        println!(\"hello\");\n    }\n}\n");
    repo_.commit_all("second");
    notes.replace(notes.find("line 30\n"), 8, "LINE thirty\n");
    repo_.write("notes.txt", notes);
    repo_.commit_all("third");
    fs::create_directories(bin_.path());
    omb_.set_env("PATH", bin_.path().string() + ":" + std::string(std::getenv("PATH")));
  }

  // A program on the test PATH that appends its arguments (one per line)
  // and, with `read_input`, its standard input to `record`. The new record
  // is written beside it and renamed into place, so that wait_for_file never
  // sees a record that is only partly written.
  void recording_program(const std::string& name, const fs::path& record, bool read_input = true) {
    const fs::path p = bin_.path() / name;
    const std::string path = "'" + record.string() + "'";
    const std::string part = "'" + record.string() + ".part'";
    std::ofstream(p) << "#!/bin/sh\n{ cat " << path << " 2>/dev/null; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
                     << (read_input ? "cat; " : "") << "} > " << part << " && mv " << part << " " << path << "\n";
    fs::permissions(p, fs::perms::owner_all);
  }

  PtyDriver start(std::vector<std::string> args, OmbRunOptions options = {}) {
    if (!options.cwd) options.cwd = repo_.path();
    args.insert(args.begin(), "diff");
    return omb_.start_pty(args, options, kRows, kCols);
  }

  // omb under a shell whose command line redirects its standard output.
  PtyDriver start_redirected(const std::string& args, const fs::path& out) {
    OmbRunOptions options;
    options.env = {{"TERM", "xterm-256color"}};
    PtySpec spec;
    spec.argv = {"/bin/sh", "-c", "exec '" + omb_binary().string() + "' diff " + args + " > '" + out.string() + "'"};
    spec.env = omb_.environment(options);
    spec.cwd = repo_.path();
    spec.rows = kRows;
    spec.cols = kCols;
    return PtyDriver(spec);
  }

  // Pull request 42 of octo/tool, the origin remote: its first review
  // bundle changes README.md, every later one is `later`.
  void serve_pull_request(HttpServer& server, HttpResponse later = HttpResponse::text("broken", 500)) {
    server.answer("GET", "/v1/repositories/octo/tool/pulls/42",
                  HttpResponse::json(R"({"number": 42, "headRefName": "feature", "baseRefName": "main"})"));
    enqueue_readme_bundle(server);
    server.answer("GET", "/v1/repositories/octo/tool/pulls/42/review-bundle", std::move(later));
    repo_.git({"remote", "add", "origin", "git@host.example:octo/tool.git"});
  }

  // The next review bundle of pull request 42 changes README.md.
  static void enqueue_readme_bundle(HttpServer& server) {
    server.enqueue("GET", "/v1/repositories/octo/tool/pulls/42/review-bundle",
                   HttpResponse::json(R"({"compare": {"files": [
                     {"filename": "README.md", "status": "modified", "patch": "@@ -1,1 +1,1 @@\n-old readme\n+new readme"}]}})"));
  }

  GitRepo repo_;
  OmbRunner omb_;
  TempDir bin_;
};

TEST_F(Viewer, TerminalModesAreSetAndLeftInOrder) {
  PtyDriver pty = start({"main..feature"});
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("q");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  const std::string out = pty.output();
  const std::string on = "\x1b[?1049h\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1015h\x1b[?1006h";
  const std::string off = "\x1b[<1u\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1049l";
  const auto on_at = out.find(on);
  const auto push_at = out.find("\x1b[>1u");
  const auto off_at = out.find(off);
  ASSERT_NE(on_at, std::string::npos);
  ASSERT_NE(push_at, std::string::npos);
  ASSERT_NE(off_at, std::string::npos);
  EXPECT_LT(on_at, push_at);
  EXPECT_LT(push_at, off_at);
  EXPECT_EQ(out.find("\x1b[?1049h", on_at + 1), std::string::npos);
}

// Each mode the viewer sets is undone once, however it ends.
TEST_F(Viewer, EveryModeSetIsUndoneOnceOnEveryWayOut) {
  enum class End { Quit, Terminated, HungUp, OutOfMemory };
  struct Case {
    const char* name;
    int editor_trips;
    End end;
  };
  const Case cases[] = {
      {"quit", 0, End::Quit},
      {"one editor trip, then quit", 1, End::Quit},
      {"two editor trips, then quit", 2, End::Quit},
      {"SIGTERM", 0, End::Terminated},
      {"an editor trip, then SIGTERM", 1, End::Terminated},
      {"SIGHUP", 0, End::HungUp},
      {"out of memory", 0, End::OutOfMemory},
      {"an editor trip, then out of memory", 1, End::OutOfMemory},
  };
  // A pull request's reload that never ends runs out of memory under an
  // address-space limit; the local diff never reloads from the server.
  HttpServer server;
  HttpResponse endless;
  endless.endless_chunks = 1 << 20;
  serve_pull_request(server, endless);
  omb_.set_env("OMBREL_API_URL", server.base_url());
  OmbRunner limited("/usr/bin/prlimit");
  limited.set_env("OMBREL_API_URL", server.base_url());
  const std::string limit = "--as=" + std::to_string(std::size_t{320} << 20);
  int bundles_served = 0;  // serve_pull_request queued the first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.end == End::OutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
      continue;  // the address sanitizer reserves far more than the limit leaves
#endif
      if (bundles_served++ > 0) enqueue_readme_bundle(server);
    }
    OmbRunOptions options;
    options.cwd = repo_.path();
    options.env = {{"EDITOR", "true"}};
    PtyDriver pty = c.end == End::OutOfMemory
                        ? limited.start_pty({limit, "--", omb_binary().string(), "diff", "--pr", "42"}, options, kRows, kCols)
                        : start({"main..feature"}, options);
    const char* shown = c.end == End::OutOfMemory ? " readme" : "LINE thirty";
    ASSERT_TRUE(pty.wait_for_output(shown)) << pty.output();
    for (int trip = 1; trip <= c.editor_trips; ++trip) {
      pty.write("e");
      // Back from the editor: the screen is entered once more than the trips
      // before.
      ASSERT_TRUE(wait_for_occurrences(pty, "\x1b[?1049h", trip + 1)) << pty.output();
      ASSERT_TRUE(pty.wait_for_output(shown, kPtyTimeout, pty.output().rfind("\x1b[?1049h"))) << pty.output();
    }
    switch (c.end) {
      case End::Quit: pty.write("q"); break;
      case End::Terminated: ASSERT_EQ(::kill(pty.pid(), SIGTERM), 0); break;
      case End::HungUp: ASSERT_EQ(::kill(pty.pid(), SIGHUP), 0); break;
      case End::OutOfMemory: pty.write("r"); break;
    }
    auto status = pty.wait_for_exit();
    ASSERT_TRUE(status);
    const std::string out = pty.output();
    switch (c.end) {
      case End::Quit: EXPECT_EQ(status->code, 0); break;
      case End::Terminated: EXPECT_EQ(status->signal, SIGTERM); break;
      case End::HungUp: EXPECT_EQ(status->signal, SIGHUP); break;
      case End::OutOfMemory: {
        EXPECT_EQ(status->code, 1);
        std::string line = error_line("out of memory");
        line.insert(line.size() - 1, "\r");  // the terminal's line feed
        EXPECT_NE(out.find(line), std::string::npos) << out;
        break;
      }
    }
    expect_every_mode_undone(out, static_cast<std::size_t>(c.editor_trips) + 1);
  }
}

// A library loaded on first use that cannot be loaded once the screen is
// up (the loader finds a broken copy of the one that measures text on the
// screen first): the terminal is put back as the shell had it, termios
// included, before the line that says so, which starts on a clean line.
TEST_F(Viewer, ALibraryThatWillNotLoadLeavesTheTerminalAsItWas) {
  TempDir broken;
  broken.write("libutf8proc.so.2", "");
  OmbRunOptions options;
  options.env = {{"LD_LIBRARY_PATH", broken.path().string()}};
  PtySpec spec;
  spec.argv = {"/bin/sh", "-c", "stty -g; \"$0\" diff main..feature; echo \"status $?\"; stty -g",
               omb_binary().string()};
  spec.env = omb_.environment(options);
  spec.cwd = repo_.path();
  spec.rows = kRows;
  spec.cols = kCols;
  PtyDriver pty(spec);
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << common::describe_exit_status(*status);
  const std::string out = pty.output();
  const std::size_t entered = out.find("\x1b[?1049h");
  const std::size_t failed = out.find("omb: cannot load libutf8proc.so.2: ");
  ASSERT_NE(entered, std::string::npos) << "the viewer never started: " << out;
  ASSERT_NE(failed, std::string::npos) << out;
  EXPECT_LT(entered, failed);
  expect_every_mode_undone(out, 1);
  // The line comes after the terminal is back, with the terminal's own
  // carriage return before its line feed, and the status after it.
  EXPECT_LT(out.rfind("\x1b[?1049l"), failed);
  const std::size_t line_end = out.find('\n', failed);
  ASSERT_NE(line_end, std::string::npos) << out;
  EXPECT_EQ(out.substr(line_end - 1, 12), "\r\nstatus 1\r\n") << ::testing::PrintToString(out);
  // The modes the shell saw before omb ran, and again after.
  const std::string before = out.substr(0, out.find("\r\n"));
  EXPECT_TRUE(out.ends_with("status 1\r\n" + before + "\r\n")) << ::testing::PrintToString(out);
}

TEST_F(Viewer, QuitLeavesARedirectedOutputEmpty) {
  TempDir dir;
  const fs::path out = dir.path() / "out.md";
  PtyDriver pty = start_redirected("main..feature", out);
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("i");
  pty.write("never sent\r");
  ASSERT_TRUE(pty.wait_for_output("never sent"));
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
  EXPECT_EQ(read_file(out), "");
}

TEST_F(Viewer, ConfirmedExitWritesOnlyTheNotes) {
  TempDir dir;
  const fs::path out = dir.path() / "out.md";
  PtyDriver pty = start_redirected("main..feature", out);
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("i");
  pty.write("Looks good\r");
  ASSERT_TRUE(pty.wait_for_output("Looks good")) << pty.output();
  pty.write("s");
  ASSERT_TRUE(pty.wait_for_output("Send annotations")) << pty.output();
  pty.write("\r");
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(read_file(out), "# main..feature\n\n**notes.txt** line 30 (RIGHT)\n\nLooks good\n");
}

TEST_F(Viewer, KeyboardEnhancedKeysAndTheMouse) {
  const fs::path record = bin_.path() / "clipboard.txt";
  recording_program("xclip", record);
  OmbRunOptions options;
  options.env = {{"DISPLAY", ":99"}};
  options.unset = {"WAYLAND_DISPLAY"};
  PtyDriver pty = start({"main..feature"}, options);
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  // Sidebar 30 columns: the old panel's text starts at column 38 (1-based),
  // the first row shown is on screen row 2.
  pty.write("\x1b[<0;40;3M");   // press: row 0, column 1 of its text
  pty.write("\x1b[<32;44;4M");  // drag
  pty.write("\x1b[<0;44;4m");   // release
  ASSERT_TRUE(pty.wait_for_output("annotate")) << pty.output();
  pty.write("\x1b[121u");  // "y" in the keyboard-enhancement form
  const std::string copied = wait_for_file(record);
  EXPECT_EQ(copied.substr(0, 2), "-s");
  EXPECT_NE(copied.find("clipboard\n"), std::string::npos);
  pty.write("\x1b[113u");  // "q"
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
}

TEST_F(Viewer, EditorRunsOnTheFileFromASubdirectory) {
  const fs::path record = bin_.path() / "editor.txt";
  recording_program("record-editor", record, false);
  OmbRunOptions options;
  options.env = {{"EDITOR", "record-editor"}};
  options.cwd = repo_.path() / "src";
  PtyDriver pty = start({"main..feature"}, options);
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("e");
  const std::string args = wait_for_file(record);
  EXPECT_EQ(args, "+30\n" + (fs::canonical(repo_.path()) / "notes.txt").string() + "\n");
  ASSERT_TRUE(pty.wait_for_output("\x1b[?1049h", kPtyTimeout, pty.output().find("\x1b[?1049l")));
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, StackedReviewStepsThroughCommits) {
  PtyDriver pty = start({"--stacked", "main..feature"});
  ASSERT_TRUE(pty.wait_for_output(" 1/2 ")) << pty.output();
  ASSERT_TRUE(pty.wait_for_output("hello"));
  const std::size_t mark = pty.output_size();
  pty.write("\x0c");  // Control+L
  ASSERT_TRUE(pty.wait_for_output(" 2/2 ", kPtyTimeout, mark)) << pty.output();
  ASSERT_TRUE(pty.wait_for_output("LINE thirty", kPtyTimeout, mark));
  const std::size_t back = pty.output_size();
  pty.write("\x08");  // Control+H
  ASSERT_TRUE(pty.wait_for_output(" 1/2 ", kPtyTimeout, back)) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, WatchModeShowsAnAppendedLine) {
  PtyDriver pty = start({"--watch"});
  ASSERT_TRUE(pty.wait_for_output("watching for changes")) << pty.output();
  repo_.write("src/main.rs", read_file(repo_.path() / "src/main.rs") + "// appended by the test\n");
  ASSERT_TRUE(pty.wait_for_output("appended by the test")) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

// Under `prlimit --nproc=1` no thread starts: the viewer runs with watch
// mode off and says so in its status line, the search over all files says
// that it could not start, and "q" quits as ever.
TEST_F(Viewer, WatchModeWithoutAThreadIsOffAndSaysSo) {
  repo_.write("notes.txt", read_file(repo_.path() / "notes.txt") + "more\n");
  OmbWithoutThreads limited;
  give_to_limited_user(repo_.home().parent_path());
  OmbRunOptions options;
  options.cwd = repo_.path();
  PtyDriver pty = limited.start_pty({"diff", "--watch"}, options, kRows, kCols);
  ASSERT_TRUE(pty.wait_for_output("watch mode off: could not start a thread")) << pty.output();
  ASSERT_TRUE(pty.wait_for_output("(1/1 hunk)")) << pty.output();
  // The search over all files opens and says that it could not start.
  pty.write("\x06");  // Control+F
  ASSERT_TRUE(pty.wait_for_output("search unavailable: could not start a thread")) << pty.output();
  const std::size_t mark = pty.output_size();
  pty.write("\x03");  // Control+C closes it
  ASSERT_TRUE(pty.wait_for_output("watch mode off", kPtyTimeout, mark)) << pty.output();
  pty.write("q");
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << common::describe_exit_status(*status) << pty.output();
}

// With no descriptor left to open (the open-file limit lowered to the
// lowest free one once the viewer shows), watch mode cannot start: the
// status line says so and why, the viewer goes on and "q" quits as ever.
TEST_F(Viewer, WatchModeWithoutADescriptorIsOffAndSaysWhy) {
  repo_.write("notes.txt", read_file(repo_.path() / "notes.txt") + "more\n");
  PtyDriver pty = start({});
  ASSERT_TRUE(pty.wait_for_output("(1/1 hunk)")) << pty.output();
  const int limit = lowest_free_descriptor(pty.pid());
  rlimit before{};
  ASSERT_EQ(::prlimit(pty.pid(), RLIMIT_NOFILE, nullptr, &before), 0) << std::strerror(errno);
  // In a build with the sanitizers only the soft limit is lowered, so that
  // it can be raised again below.
  const rlimit none_left{static_cast<rlim_t>(limit),
                         kAddressSanitizer ? before.rlim_max : static_cast<rlim_t>(limit)};
  ASSERT_EQ(::prlimit(pty.pid(), RLIMIT_NOFILE, &none_left, nullptr), 0) << std::strerror(errno);
  const std::size_t mark = pty.output_size();
  pty.write("w");
  ASSERT_TRUE(pty.wait_for_output("watch mode off: could not watch files: Too many open files", kPtyTimeout, mark))
      << pty.output();
  if (kAddressSanitizer) {
    // The sanitizers' runtime checks a pointer on the way out through a
    // pipe of its own, which the limit would refuse: a report of the limit,
    // not of omb. The way out under the limit is checked in a plain build.
    ASSERT_EQ(::prlimit(pty.pid(), RLIMIT_NOFILE, &before, nullptr), 0) << std::strerror(errno);
  }
  pty.write("q");
  const auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0) << common::describe_exit_status(*status) << pty.output();
}

TEST_F(Viewer, PullRequestLinkAndAFailedReload) {
  HttpServer server;
  serve_pull_request(server);
  const fs::path record = bin_.path() / "opened.txt";
  recording_program("xdg-open", record);
  omb_.set_env("OMBREL_API_URL", server.base_url());
  omb_.set_env("OMBREL_WEB_URL", "http://web.example//");
  PtyDriver pty = start({"--pr", "42"});
  ASSERT_TRUE(pty.wait_for_output(" readme")) << pty.output();
  pty.write("o");
  EXPECT_EQ(wait_for_file(record),
            "http://web.example/octo/tool/pulls/42/files#diff-"
            "b335630551682c19a781afebcf4d07bf978fb1f8ac04c6bf87428ed5106870f5\n");
  pty.write("r");
  ASSERT_TRUE(server.wait_for_requests(3));
  // The new panel alone, drawn after the failed reload: the file is still
  // there.
  const std::size_t mark = pty.output_size();
  pty.write("]");
  EXPECT_TRUE(pty.wait_for_output(" readme", kPtyTimeout, mark)) << pty.output();
  EXPECT_EQ(pty.output().find("No changes detected"), std::string::npos);
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
  EXPECT_NE(pty.output().find("Warning: failed to reload PR diffs: "), std::string::npos);
}

TEST_F(Viewer, SidebarAndFooter) {
  PtyDriver pty = start({"main..feature"});
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  ASSERT_TRUE(pty.wait_for_output("(1/1 hunk) ")) << pty.output();
  const std::string out = pty.output();
  for (const char* piece : {" [1] Files ", "· 2 ", "+2", "-2", " main..feature ", "notes.txt", " ? help "}) {
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  }
  // A viewed mark in the tree and the footer.
  const std::size_t mark = pty.output_size();
  pty.write(" ");
  ASSERT_TRUE(pty.wait_for_output("✓", kPtyTimeout, mark)) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, FilePickerOpensAFile) {
  PtyDriver pty = start({"main..feature"});
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("\x10");  // Control+P
  ASSERT_TRUE(pty.wait_for_output("Find File")) << pty.output();
  pty.write("mrs");
  const std::size_t mark = pty.output_size();
  pty.write("\r");
  ASSERT_TRUE(pty.wait_for_output("hello", kPtyTimeout, mark)) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, SearchAllFilesAndJump) {
  PtyDriver pty = start({"main..feature"});
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("\x06");  // Control+F
  ASSERT_TRUE(pty.wait_for_output("lines ")) << pty.output();
  pty.write("hello");
  ASSERT_TRUE(pty.wait_for_output("1/")) << pty.output();
  const std::size_t mark = pty.output_size();
  pty.write("\r");
  // The diff view again, on the other file.
  ASSERT_TRUE(pty.wait_for_output("(1/1 hunk)", kPtyTimeout, mark)) << pty.output();
  EXPECT_TRUE(pty.wait_for_output("src/main.rs", kPtyTimeout, mark)) << pty.output();
  pty.write("?");
  ASSERT_TRUE(pty.wait_for_output("Show keybindings")) << pty.output();
  pty.write("q");
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, SearchAllFilesOfALargeReviewAndJump) {
  // 400 changed files of 300 lines; the one line the query finds is in the
  // last of them, so its lines are made last.
  GitRepo big;
  auto text = [](int f, bool changed) {
    std::string out;
    for (int i = 1; i <= 300; ++i) {
      if (f == 399 && i == 150) {
        out += "needle_in_the_haystack\n";
      } else {
        out += "line " + std::to_string(i) + (changed && i % 75 == 0 ? " changed" : "") + " of " + std::to_string(f) + "\n";
      }
    }
    return out;
  };
  auto path = [](int f) { return "dir" + std::to_string(f % 20) + "/file" + std::to_string(f) + ".txt"; };
  for (int f = 0; f < 400; ++f) big.write(path(f), text(f, false));
  big.commit_all("first");
  for (int f = 0; f < 400; ++f) big.write(path(f), text(f, true));
  big.commit_all("second");
  OmbRunOptions options;
  options.cwd = big.path();
  PtyDriver pty = start({"HEAD~1..HEAD"}, options);
  ASSERT_TRUE(pty.wait_for_output("HEAD~1..HEAD")) << pty.output();
  pty.write("\x06");  // Control+F
  ASSERT_TRUE(pty.wait_for_output(" Search · ")) << pty.output();
  pty.write("needle");
  ASSERT_TRUE(pty.wait_for_output("file399.txt:150")) << pty.output();
  const std::size_t mark = pty.output_size();
  pty.write("\r");
  // The diff view again, on that file and that line.
  ASSERT_TRUE(pty.wait_for_output("dir19/file399.txt", kPtyTimeout, mark)) << pty.output();
  EXPECT_TRUE(pty.wait_for_output("needle_in_the_haystack", kPtyTimeout, mark)) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, AnnotationListExportsToAFile) {
  PtyDriver pty = start({"main..feature"});
  ASSERT_TRUE(pty.wait_for_output("LINE thirty")) << pty.output();
  pty.write("i");
  pty.write("Looks good\r");
  ASSERT_TRUE(pty.wait_for_output("Looks good")) << pty.output();
  pty.write("I");
  ASSERT_TRUE(pty.wait_for_output("Annotations (1)")) << pty.output();
  pty.write("o");
  ASSERT_TRUE(pty.wait_for_output("Export path")) << pty.output();
  pty.write("\r");
  const std::string exported = wait_for_file(repo_.path() / "annotations.txt");
  EXPECT_EQ(exported, "# main..feature\n\n**notes.txt** line 30 (RIGHT)\n\nLooks good");
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

TEST_F(Viewer, PullRequestBadgesAndAFailedLoad) {
  HttpServer server;
  serve_pull_request(server);
  omb_.set_env("OMBREL_API_URL", server.base_url());
  {
    PtyDriver pty = start({"--pr", "42"});
    ASSERT_TRUE(pty.wait_for_output(" readme")) << pty.output();
    ASSERT_TRUE(pty.wait_for_output(" octo:main ")) << pty.output();
    EXPECT_TRUE(pty.wait_for_output(" feature ")) << pty.output();
    EXPECT_TRUE(pty.wait_for_output(" <- ")) << pty.output();
    pty.write("q");
    ASSERT_TRUE(pty.wait_for_exit());
  }
  // The second bundle fails: one error line, status 1, the screen never
  // switched.
  PtyDriver pty = start({"--pr", "42"});
  auto status = pty.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(pty.output().find("\x1b[91merror:\x1b[0m "), std::string::npos) << pty.output();
  EXPECT_EQ(pty.output().find("\x1b[?1049h"), std::string::npos);
}

// A change only in bytes that are not UTF-8 ("caf\xe9" to "caf\xe8", both
// shown as "caf\uFFFD") has its removed and added rows, in a git repository
// and in an engine workspace; so has a file whose name is not UTF-8, which
// git lists and the viewer names with U+FFFD.
TEST(ViewerBytes, AChangeOnlyInBytesThatAreNotUtf8HasItsRows) {
  GitRepo repo;
  repo.write("accent.txt", "caf\xe9\nsame\n");
  repo.commit_all("before");
  repo.write("accent.txt", "caf\xe8\nsame\n");
  repo.commit_all("after");
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  run_vz_fixture({"init", ws.string()});
  write_file(ws / "accent.txt", "caf\xe9\nsame\n");
  run_vz_fixture({"record", ws.string(), "-m", "base"});
  write_file(ws / "accent.txt", "caf\xe8\nsame\n");
  run_vz_fixture({"record", ws.string()});

  struct Case {
    fs::path cwd;
    std::string reference;
  };
  for (const Case& c : {Case{repo.path(), "HEAD"}, Case{ws, "@"}}) {
    SCOPED_TRACE(c.reference);
    OmbRunner omb;
    OmbRunOptions options;
    options.cwd = c.cwd;
    PtyDriver pty = omb.start_pty({"diff", c.reference}, options, kRows, kCols);
    ASSERT_TRUE(pty.wait_for_output("(1/1 hunk)")) << pty.output();
    const std::string out = pty.output();
    EXPECT_NE(out.find("caf\uFFFD"), std::string::npos) << out;
    for (const char* count : {"+1", "-1"}) EXPECT_NE(out.find(count), std::string::npos) << count;
    pty.write("q");
    ASSERT_TRUE(pty.wait_for_exit());
  }

  repo.write("caf\xe9.txt", "new file\n");
  repo.commit_all("a name that is not UTF-8");
  OmbRunner omb;
  OmbRunOptions options;
  options.cwd = repo.path();
  PtyDriver pty = omb.start_pty({"diff", "HEAD"}, options, kRows, kCols);
  ASSERT_TRUE(pty.wait_for_output("new file")) << pty.output();
  EXPECT_NE(pty.output().find("caf\uFFFD.txt"), std::string::npos) << pty.output();
  pty.write("q");
  ASSERT_TRUE(pty.wait_for_exit());
}

}  // namespace
}  // namespace ombrel_cli::testing
