// `omb diff --json` end to end in engine workspaces made with vz-fixture,
// each beside a git repository holding the same change: the texts apply
// with `git apply` to the same base and name the same paths as git's.
#include <algorithm>
#include <functional>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "common/process.h"
#include "common/text_split.h"
#include "support/diff_json.h"
#include "support/git_repo.h"
#include "support/omb_runner.h"
#include "support/temp_dir.h"
#include "support/vz_fixture_run.h"

namespace ombrel_cli::testing {
namespace {

namespace fs = std::filesystem;

// What vz-fixture printed.
std::string run_fixture_json(const std::vector<std::string>& args) { return run_vz_fixture(args).stdout_bytes; }

using Files = std::vector<std::pair<std::string, std::string>>;

// The base, and the change made to it: edits, an addition, a deletion, a
// rename, line endings, a last line without line feed, a lock file and a
// package folder (the last two left out of every text).
const Files kBase = {{"a.txt", "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nten\n"},
                     {"sub/b.txt", "bee\n"},
                     {"crlf.txt", "x\r\ny\r\n"},
                     {"nonl.txt", "no newline"},
                     {"gone.txt", "bye\n"},
                     {"old_name.txt", "moved\nlines\n"},
                     {"keep/Cargo.lock", "v1\n"},
                     {"web/node_modules/m.js", "m1\n"}};
const Files kChange = {{"a.txt", "one\n2\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n"},
                       {"sub/b.txt", "bee\nbuzz\n"},
                       {"crlf.txt", "x\r\nY\r\n"},
                       {"nonl.txt", "no newline, changed"},
                       {"new_name.txt", "moved\nlines\n"},
                       {"added.txt", "new\n"},
                       {"keep/Cargo.lock", "v2\n"},
                       {"web/node_modules/m.js", "m2\n"}};
const std::vector<std::string> kRemoved = {"gone.txt", "old_name.txt"};

bool skipped(const std::string& path) {
  return path.find("node_modules/") != std::string::npos || path.ends_with("Cargo.lock");
}

void write_all(const fs::path& root, const Files& files) {
  for (const auto& [path, bytes] : files) write_file(root / path, bytes);
}

void apply_change(const fs::path& root, bool with_skipped) {
  for (const auto& [path, bytes] : kChange) {
    if (with_skipped || !skipped(path)) write_file(root / path, bytes);
  }
  for (const auto& path : kRemoved) fs::remove(root / path);
}

// Calls `how` for each file in `dir`.
void for_each_file(const fs::path& dir, const std::function<void(const fs::path&)>& how) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  for (const auto& file : files) how(file);
}

// A file's bytes replaced with what `how` makes of them.
std::function<void(const fs::path&)> rewrite(std::function<std::string(std::string)> how) {
  return [how](const fs::path& file) { write_file(file, how(read_file(file))); };
}

// An index file's bytes with another format version word.
std::function<std::string(std::string)> with_version(uint32_t version) {
  return [version](std::string bytes) {
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>(version >> (8 * i));
    return bytes;
  };
}

class VzDiffJson : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine workspace: "base" recorded, bookmarked as main, and the
    // change recorded in "@".
    run_fixture_json({"init", ws_.string()});
    write_all(ws_, kBase);
    run_fixture_json({"record", ws_.string(), "-m", "base"});
    const auto state = nlohmann::json::parse(run_fixture_json({"show", ws_.string()}));
    for (const auto& c : state["commits"]) {
      if (c["description"] == "base") run_fixture_json({"bookmark", ws_.string(), "main", c["id"]});
    }
    apply_change(ws_, true);
    run_fixture_json({"record", ws_.string()});

    // The git repository: main is the base, feature holds the change.
    write_all(git_.path(), kBase);
    git_.commit_all("base");
    git_.branch("feature");
    git_.checkout("feature");
    apply_change(git_.path(), true);
    git_.commit_all("change");

    // Where the texts are applied: the base, and the tree the change gives
    // without the files the texts leave out.
    write_all(apply_.path(), kBase);
    apply_.commit_all("base");
    apply_change(apply_.path(), false);
    apply_.add();
    expected_tree_ = apply_.git({"write-tree"});
    reset_apply();
  }

  void reset_apply() {
    apply_.git({"reset", "-q", "--hard"});
    apply_.git({"clean", "-q", "-fdx"});
  }

  // `omb diff --json @` in the engine workspace; safe from several threads.
  OmbResult diff_at_workspace() const {
    OmbRunOptions options;
    options.cwd = ws_;
    return omb_.run({"diff", "--json", "@"}, options);
  }

  // Where the workspace's index keeps its commit segment files.
  fs::path segments_dir() const { return ws_ / ".vz/repo/index/segments"; }

  std::string diff_text(std::vector<std::string> args, const fs::path& cwd) {
    return omb_diff_json_text(omb_, std::move(args), cwd);
  }

  // `text` applied to the base gives the changed tree.
  void expect_applies(const std::string& text) {
    auto applied = apply_.git_result({"apply", "--index", "-"}, text);
    EXPECT_TRUE(applied.status.success()) << applied.stderr_bytes << text;
    EXPECT_EQ(apply_.git({"write-tree"}), expected_tree_) << text;
    reset_apply();
  }

  TempDir dir_;
  fs::path ws_ = dir_.path() / "ws";
  GitRepo git_;
  GitRepo apply_;
  std::string expected_tree_;
  OmbRunner omb_;
};

TEST_F(VzDiffJson, CommitAndRangesApplyToTheBase) {
  const std::string git_text = diff_text({"main..feature"}, git_.path());
  std::vector<std::string> git_paths = diff_paths(git_text);
  std::erase_if(git_paths, skipped);
  ASSERT_EQ(git_paths.size(), 8u) << git_text;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"@"}, {"@-..@"}, {"main..@"}, {"main", "@"}}) {
    SCOPED_TRACE(args[0]);
    const std::string text = diff_text(args, ws_);
    EXPECT_EQ(diff_paths(text), git_paths) << text;
    expect_applies(text);
  }
}

TEST_F(VzDiffJson, WorkingCopyFromTheRootAndFromASubdirectory) {
  // In git the same change is uncommitted on main.
  git_.checkout("main");
  apply_change(git_.path(), true);
  std::vector<std::string> git_paths = diff_paths(diff_text({}, git_.path()));
  std::erase_if(git_paths, skipped);
  ASSERT_EQ(git_paths.size(), 8u);

  const std::string text = diff_text({}, ws_);
  EXPECT_EQ(diff_paths(text), git_paths) << text;
  expect_applies(text);
  EXPECT_EQ(diff_text({}, ws_ / "sub"), text);

  // One file, as git shows it.
  EXPECT_EQ(diff_text({"-f", "sub/b.txt"}, ws_ / "sub"), diff_text({"-f", "sub/b.txt"}, git_.path()));
  EXPECT_EQ(diff_paths(diff_text({"-f", "a.txt"}, ws_)), std::vector<std::string>{"a.txt"});
}

TEST_F(VzDiffJson, EditsSinceTheLastRecordAreInTheWorkingCopyText) {
  // The paths are those "@" records; their new sides are read from disk.
  write_file(ws_ / "a.txt", "rewritten\n");
  const std::string text = diff_text({}, ws_);
  EXPECT_NE(text.find("+rewritten\n"), std::string::npos) << text;
  EXPECT_EQ(diff_text({"@"}, ws_).find("rewritten"), std::string::npos);
}

TEST_F(VzDiffJson, GitNotationDrawsAHint) {
  OmbRunOptions options;
  options.cwd = ws_ / "sub";
  OmbResult r = omb_.run({"diff", "--json", "HEAD~1"}, options);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.stdout_bytes, "");
  EXPECT_EQ(r.stderr_bytes, "\x1b[91m\rerror:\x1b[0m 'HEAD~1' is git syntax, use '@--' instead\n");
}

TEST_F(VzDiffJson, DivergentOperationsAreMergedOnOpenAndOnlyOnce) {
  const auto count = [](const fs::path& dir) {
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
  };
  const fs::path heads = ws_ / ".vz/repo/op_heads/heads";
  const fs::path operations = ws_ / ".vz/repo/op_store/operations";
  const auto state = nlohmann::json::parse(run_fixture_json({"show", ws_.string()}));
  const std::string op = state["operation"]["id"];
  const std::string wc = state["working_copies"]["default"];
  run_fixture_json({"--at-op", op, "bookmark", ws_.string(), "one", wc});
  run_fixture_json({"--at-op", op, "bookmark", ws_.string(), "two", wc});
  ASSERT_EQ(count(heads), 2);

  const std::string text = diff_text({"@"}, ws_);
  EXPECT_NE(text.find("+2\n"), std::string::npos) << text;
  EXPECT_EQ(count(heads), 1);
  const auto merged = count(operations);
  EXPECT_EQ(diff_text({"@"}, ws_), text);
  EXPECT_EQ(count(operations), merged);
}

TEST_F(VzDiffJson, ADamagedIndexIsRebuiltWithOneNoticeAndTheSameText) {
  const fs::path segments = segments_dir();
  const OmbResult before = diff_at_workspace();
  ASSERT_EQ(before.exit_code(), 0) << before.stderr_bytes;
  ASSERT_EQ(before.stderr_bytes, "");
  expect_applies(nlohmann::json::parse(before.stdout_bytes)["diff"].get<std::string>());

  // Each case damages every commit segment file the same way; the notice
  // names the first file the load reads, written <name>.
  const auto each_segment = [&](std::function<void(const fs::path&)> how) {
    return [&segments, how] { for_each_file(segments, how); };
  };
  const std::string kFailed = "Failed to load commit index file '<name>' (maybe the format has changed): ";
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string notice;
  };
  const Case cases[] = {
      {"files removed", each_segment([](const fs::path& f) { fs::remove(f); }),
       kFailed + "No such file or directory. Reindexing..."},
      {"directory removed", [&] { fs::remove_all(segments); }, kFailed + "No such file or directory. Reindexing..."},
      {"emptied", each_segment([](const fs::path& f) { fs::resize_file(f, 0); }),
       kFailed + "failed to fill whole buffer. Reindexing..."},
      {"cut short", each_segment([](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }),
       kFailed + "unexpected data length. Reindexing..."},
      {"garbage after the version word",
       each_segment(rewrite([](std::string bytes) { return bytes.substr(0, 4) + std::string(bytes.size(), 'g'); })),
       kFailed + "failed to fill whole buffer. Reindexing..."},
      {"garbage throughout", each_segment(rewrite([](std::string bytes) { return std::string(bytes.size(), 'g'); })),
       "Found commit index format version 1734829927, expected version 6. Reindexing..."},
      {"older format version", each_segment(rewrite(with_version(5))),
       "Found commit index format version 5, expected version 6. Reindexing..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    const OmbResult rebuilt = diff_at_workspace();
    EXPECT_EQ(rebuilt.exit_code(), 0);
    EXPECT_EQ(std::regex_replace(rebuilt.stderr_bytes, std::regex("[0-9a-f]{128}"), "<name>"), c.notice + "\n");
    EXPECT_EQ(rebuilt.stdout_bytes, before.stdout_bytes);
    // The rebuilt index is read as it is: no second notice.
    const OmbResult again = diff_at_workspace();
    EXPECT_EQ(again.exit_code(), 0);
    EXPECT_EQ(again.stderr_bytes, "");
    EXPECT_EQ(again.stdout_bytes, before.stdout_bytes);
  }
}

// Runs that all find the index to rebuild, started together, each rebuild
// it while the others empty the same directories: every run gives the text
// of one run alone, and the index they leave is read as it is.
TEST_F(VzDiffJson, RunsRebuildingTheIndexAtOnceAllSucceed) {
  const fs::path segments = segments_dir();
  const OmbResult alone = diff_at_workspace();
  ASSERT_EQ(alone.exit_code(), 0) << alone.stderr_bytes;
  ASSERT_EQ(alone.stderr_bytes, "");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
  } cases[] = {
      {"segments removed", [](const fs::path& f) { fs::remove(f); }},
      {"segments of an older version", rewrite(with_version(5))},
  };
  for (const size_t runs : {2, 4}) {
    for (const auto& c : cases) {
      for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << runs << " runs, round " << round);
        for_each_file(segments, c.damage);
        std::vector<OmbResult> results(runs);
        {
          std::latch start(static_cast<std::ptrdiff_t>(runs));
          std::vector<std::jthread> threads;
          for (size_t i = 0; i < runs; ++i) {
            threads.emplace_back([&, i] {
              start.arrive_and_wait();
              results[i] = diff_at_workspace();
            });
          }
        }
        for (const OmbResult& result : results) {
          EXPECT_EQ(result.exit_code(), 0) << result.stderr_bytes;
          EXPECT_EQ(result.stdout_bytes, alone.stdout_bytes);
          // At most the notice that it rebuilt the index.
          for (const std::string_view line : common::split_all(result.stderr_bytes, "\n")) {
            EXPECT_TRUE(line.empty() || line.ends_with(". Reindexing...")) << line;
          }
        }
        const OmbResult after = diff_at_workspace();
        EXPECT_EQ(after.exit_code(), 0);
        EXPECT_EQ(after.stderr_bytes, "");
        EXPECT_EQ(after.stdout_bytes, alone.stdout_bytes);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(VzDiffJson, AnEmptyRangeSideIsTheWorkingCopyCommit) {
  for (const auto& [typed, spelled] : std::vector<std::pair<std::string, std::string>>{
           {"@-..", "@-..@"}, {"..@-", "@..@-"}, {"main...", "main...@"}, {"..", "@..@"}}) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(diff_text({typed}, ws_ / "sub"), diff_text({spelled}, ws_));
  }
  EXPECT_EQ(diff_paths(diff_text({"@-.."}, ws_)).size(), 8u);
}

// `omb` run in `cwd`: its exit status, standard output and error.
OmbResult run_omb_in(const fs::path& cwd, std::vector<std::string> args) {
  OmbRunner omb;
  OmbRunOptions options;
  options.cwd = cwd;
  return omb.run(args, options);
}

// A workspace in `ws` whose base commit (bookmarked "main") holds `before`
// and whose "@" holds `after`, left on disk too.
void record_two_commits(const fs::path& ws, const Files& before, const Files& after) {
  run_vz_fixture({"init", ws.string()});
  write_all(ws, before);
  run_vz_fixture({"record", ws.string(), "-m", "base"});
  write_all(ws, after);
  run_vz_fixture({"record", ws.string()});
}

// A patch text in the words git and the engine's writer share: no "index"
// lines, hunk ranges with both counts ("@@ -1 +1 @@" is "@@ -1,1 +1,1 @@").
std::string comparable(const std::string& text) {
  static const std::regex kHunk(R"(@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@(.*)\n)");
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    std::smatch m;
    if (line.starts_with("index ")) continue;
    if (std::regex_match(line, m, kHunk)) {
      out += "@@ -" + m[1].str() + "," + (m[2].matched ? m[2].str() : "1") + " +" + m[3].str() + "," +
             (m[4].matched ? m[4].str() : "1") + " @@" + m[5].str() + "\n";
      continue;
    }
    out += line;
  }
  return out;
}

TEST(VzDiffBytes, LinesThatAreNotUtf8ShowAsGitShowsThem) {
  // Each file differs in bytes that are not UTF-8, or keeps such a line
  // beside its change.
  const Files before = {{"accent.txt", "caf\xe9\n"},
                        {"context.txt", "one\nbad\xff\nthree\n"},
                        {"cut.txt", "ok\n\xc3"},
                        {"crlf.txt", "x\xfe\r\ny\r\n"}};
  const Files after = {{"accent.txt", "caf\xe8\n"},
                       {"context.txt", "one\nbad\xff\nTHREE\n"},
                       {"cut.txt", "ok\n\xc3\xa9"},
                       {"crlf.txt", "x\xfd\r\ny\r\n"}};
  TempDir dir;
  const fs::path ws = dir.path() / "ws";
  record_two_commits(ws, before, after);
  GitRepo git;
  write_all(git.path(), before);
  git.commit_all("base");
  write_all(git.path(), after);
  git.commit_all("change");
  const std::string judge = comparable(to_utf8_lossy(git.git({"diff", "HEAD~1", "HEAD"})));
  ASSERT_NE(judge.find("-caf\xef\xbf\xbd\n+caf\xef\xbf\xbd\n"), std::string::npos) << judge;

  // Commit, ranges and the working copy (read from disk), and one file.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"@"}, {"@-..@"}, {"@-", "@"}, {}, {"@-..-"}}) {
    SCOPED_TRACE(args.empty() ? "working copy" : args[0]);
    OmbResult r = run_omb_in(ws, [&] {
      std::vector<std::string> full = {"diff", "--json"};
      full.insert(full.end(), args.begin(), args.end());
      return full;
    }());
    ASSERT_EQ(r.exit_code(), 0) << r.stderr_bytes;
    EXPECT_EQ(comparable(nlohmann::json::parse(r.stdout_bytes)["diff"].get<std::string>()), judge);
  }
  OmbResult one = run_omb_in(ws, {"diff", "--json", "-f", "accent.txt"});
  ASSERT_EQ(one.exit_code(), 0) << one.stderr_bytes;
  EXPECT_EQ(comparable(nlohmann::json::parse(one.stdout_bytes)["diff"].get<std::string>()),
            comparable(to_utf8_lossy(git.git({"diff", "HEAD~1", "HEAD", "--", "accent.txt"}))));
}

// The object file in `dir` that holds `bytes`.
fs::path object_holding(const fs::path& dir, std::string_view bytes) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && read_file(entry.path()) == bytes) return entry.path();
  }
  ADD_FAILURE() << "no object in " << dir << " holds " << bytes;
  return {};
}

TEST(VzDiffStore, ADamagedStoreIsTheCommandsError) {
  // "@" changes a.txt from the base's "old\n" and adds b.txt.
  const Files before = {{"a.txt", "old\n"}, {"keep.txt", "same\n"}};
  const Files after = {{"a.txt", "new\n"}, {"b.txt", "added\n"}};
  struct Case {
    const char* name;
    std::function<void(const fs::path& store, const std::string& wc)> damage;
    std::string error;  // the error line's text, every object id written <id>
  };
  const std::string kCorrupt = "Corrupt object: its content does not hash to its id";
  const std::string kCorruptFile = "failed to read file: Error when reading object <id> of type file: " + kCorrupt;
  const auto damage_old_a = [](std::function<void(const fs::path&)> how) {
    return [how](const fs::path& store, const std::string&) { how(object_holding(store / "files", "old\n")); };
  };
  const Case cases[] = {
      {"the working-copy commit deleted",
       [](const fs::path& store, const std::string& wc) { fs::remove(store / "commits" / wc); },
       "failed to load commit: Object <id> of type commit not found: No such file or directory"},
      {"the working-copy commit cut short",
       [](const fs::path& store, const std::string& wc) {
         fs::resize_file(store / "commits" / wc, fs::file_size(store / "commits" / wc) / 2);
       },
       "failed to load commit: failed to decode Commit.root_tree: truncated"},
      {"the base's file deleted", damage_old_a([](const fs::path& f) { fs::remove(f); }),
       "failed to read file: Object <id> of type file not found: No such file or directory"},
      {"the base's file emptied", damage_old_a([](const fs::path& f) { fs::resize_file(f, 0); }), kCorruptFile},
      {"the base's file with a flipped byte", damage_old_a([](const fs::path& f) { write_file(f, "olD\n"); }),
       kCorruptFile},
      {"every tree emptied",
       [](const fs::path& store, const std::string&) {
         for (const auto& entry : fs::directory_iterator(store / "trees")) fs::resize_file(entry.path(), 0);
       },
       "diff iteration error: Error when reading object <id> of type tree: " + kCorrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path ws = dir.path() / "ws";
    record_two_commits(ws, before, after);
    const auto state = nlohmann::json::parse(run_fixture_json({"show", ws.string()}));
    c.damage(ws / ".vz/repo/store", state["working_copies"]["default"].get<std::string>());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"diff", "--json"}, {"diff", "--json", "@-..@"}, {"diff", "--json", "-f", "a.txt", "@"}}) {
      SCOPED_TRACE(args.back());
      OmbResult r = run_omb_in(ws, args);
      EXPECT_EQ(r.exit_code(), 1);
      EXPECT_EQ(r.stdout_bytes, "");
      EXPECT_EQ(std::regex_replace(r.stderr_bytes, std::regex("[0-9a-f]{128}"), "<id>"),
                "\x1b[91m\rerror:\x1b[0m " + c.error + "\n");
    }
  }
}

TEST(VzDiscovery, LoadFailuresAreTheCommandsErrorWithoutFallingBackToGit) {
  OmbRunner omb;
  GitRepo repo;
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  struct Case {
    const char* name;
    std::string repo_pointer;  // the content of .vz/repo; empty: none
    std::string error;
  };
  const Case cases[] = {
      {"no repository", "", "failed to load workspace: Cannot read the repo"},
      {"pointer ending in a line feed", "../elsewhere\n", "failed to load workspace: Cannot access ../elsewhere\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(repo.path() / ".vz");
    fs::create_directories(repo.path() / ".vz" / "working_copy");
    if (!c.repo_pointer.empty()) write_file(repo.path() / ".vz" / "repo", c.repo_pointer);
    OmbRunOptions options;
    options.cwd = repo.path();
    OmbResult r = omb.run({"diff", "--json", "HEAD"}, options);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.stdout_bytes, "");
    EXPECT_EQ(r.stderr_bytes, "\x1b[91m\rerror:\x1b[0m " + c.error + "\n");
  }
}

}  // namespace
}  // namespace ombrel_cli::testing
