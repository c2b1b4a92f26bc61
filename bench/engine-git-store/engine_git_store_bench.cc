// The git object store against the git program (see ./run for the ratios).
// Usage: engine_git_store_bench [DIR]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_bench_util.h"
#include "vz_lib/config.h"
#include "vz_lib/git_backend.h"
#include "vz_lib/settings.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::backend::Commit;
using vz_lib::backend::CommitId;
using vz_lib::backend::TreeId;
using vz_lib::backend::TreeValue;
using vz_lib::git_backend::GitBackend;
using vz_lib::repo_path::RepoPath;
using vz_lib::repo_path::RepoPathComponentBuf;
using engine_bench::Clock;
using engine_bench::seconds_since;
using engine_bench::StringReader;

// Commits in the generated history; the import, read and git cat-file phases all cover every one
// of them.
constexpr int kCommits = 20000;
// Iterations of the write phase: git hashes this many files, and the store writes this many blobs,
// each followed by a one-entry tree.
constexpr int kWrites = 20000;
// Commits written in the commit phase; on the git side each one costs two git processes,
// commit-tree and update-ref.
constexpr int kCommitWrites = 1000;

// Ends the whole run with status 1 on the first failure, so no later phase runs and no further
// ratio is printed.
[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "failed: {}\n", what);
  std::exit(1);
}

// Wall seconds of a command run through the shell, shell start-up included; any nonzero status
// from std::system, including a shell that could not start, ends the run.
double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) fail(command);
  return seconds_since(start);
}

// Collects the command's whole standard output in 64 KiB reads; standard error is not captured,
// and a nonzero status from pclose ends the run.
std::string shell_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) fail(command);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  if (::pclose(pipe) != 0) fail(command);
  return out;
}

// Splits on newlines and drops empty lines, so a trailing newline adds nothing: "a\n\nb\n" gives
// {"a", "b"}.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Settings built from StackedConfig::with_defaults() alone; if they cannot be built, the run ends.
vz_lib::settings::UserSettings bench_settings() {
  auto settings = vz_lib::settings::UserSettings::from_config(vz_lib::config::StackedConfig::with_defaults());
  if (!settings) fail("settings");
  return *settings;
}

// Lays out what GitBackend::load reads: an extra/heads directory, and a git_target file holding
// "../repo/.git", which matches the repo directory that both run modes keep beside store. The file
// is written only when missing, so each reopen in a later phase leaves it as it is.
std::unique_ptr<GitBackend> open_store(const fs::path& store) {
  fs::create_directories(store / "extra" / "heads");
  if (!fs::exists(store / "git_target")) std::ofstream(store / "git_target") << "../repo/.git";
  auto backend = GitBackend::load(bench_settings(), store);
  if (!backend) fail("load: " + backend.error().message());
  return std::move(*backend);
}

// A history of `count` commits, each changing one of 100 files, made by
// git fast-import.
void generate_repo(const fs::path& repo, int count) {
  // The object format is given explicitly as sha1 rather than left to git's default.
  timed_shell(fmt::format("git init -q --object-format=sha1 {}", repo.string()));
  const fs::path stream_file = repo.parent_path() / "stream";
  {
    std::ofstream stream(stream_file);
    // Every commit goes to refs/heads/main, so fast-import chains them into one linear history;
    // commit i rewrites dir{i%10}/file{i%100}, so i = 123 writes dir3/file23 with "content of
    // change 123\n".
    for (int i = 0; i < count; ++i) {
      const std::string content = fmt::format("content of change {}\n", i);
      const std::string message = fmt::format("change {}\n", i);
      // The data headers carry exact byte counts, taken from the strings themselves.
      stream << "commit refs/heads/main\n"
             << fmt::format("committer Bench <bench@example.com> {} +0000\n", 1700000000 + i)
             << "data " << message.size() << "\n" << message;
      // The newline after the file content is the optional line feed fast-import accepts after a
      // data block.
      stream << fmt::format("M 100644 inline dir{}/file{}\n", i % 10, i % 100) << "data " << content.size() << "\n"
             << content << "\n";
    }
  }
  // The stream is fed through a shell redirect; the returned time is ignored, and timed_shell is
  // used only for its failure check.
  timed_shell(fmt::format("git -C {} fast-import --quiet < {}", repo.string(), stream_file.string()));
  fs::remove(stream_file);
}

// The figure on standard output, its times on standard error.
void print_ratio(const char* name, double ours, double git, double target) {
  fmt::print(stderr, "engine-git-store-{}: store {:.3f}s, git {:.3f}s\n", name, ours, git);
  fmt::print("engine-git-store-{} ratio: {:.2f} (target <= {})\n", name, ours / git, target);
}

// Builds an unsigned commit on one parent. The change id is 16 bytes whose first four hold i in
// little-endian order (i = 258 gives 02 01 00 00, then twelve zeros). The description and the
// author time differ by i as well, so commits that share a parent and a tree still differ.
Commit commit_on(const GitBackend& store, const CommitId& parent, TreeId tree, int i) {
  Commit c;
  c.parents = {parent};
  c.root_tree = vz_lib::merge::Merge<TreeId>::resolved(std::move(tree));
  std::vector<uint8_t> change(16, 0);
  for (int b = 0; b < 4; ++b) change[b] = static_cast<uint8_t>(i >> (8 * b));
  c.change_id = vz_lib::backend::ChangeId(std::move(change));
  c.description = fmt::format("written {}\n", i);
  c.author = {"Bench", "bench@example.com", {{1700000000000 + i * 1000LL}, 0}};
  c.committer = c.author;
  (void)store;
  return c;
}

// With a DIR argument: reads every commit of DIR/repo through the store, then for each branch head
// reads the root tree, writes it back and writes one new commit on that head. It prints to
// standard error only, with no ratios.
int run_in_dir(const fs::path& dir) {
  const fs::path repo = dir / "repo";
  auto store = open_store(dir / "store");
  const auto ids = lines(shell_output(fmt::format("git -C {} rev-list --all", repo.string())));
  auto start = Clock::now();
  for (const auto& hex : ids) {
    // Dereferences the parsed id, so every rev-list line is assumed to be valid hex.
    auto commit = store->read_commit(*CommitId::try_from_hex(hex));
    if (!commit) fail("read " + hex + ": " + commit.error().message());
  }
  fmt::print(stderr, "read {} commits in {:.3f}s\n", ids.size(), seconds_since(start));
  const auto heads = lines(shell_output(fmt::format("git -C {} for-each-ref '--format=%(objectname)' refs/heads/", repo.string())));
  int i = 0;
  for (const auto& hex : heads) {
    const auto id = *CommitId::try_from_hex(hex);
    auto commit = store->read_commit(id);
    if (!commit) fail("read " + hex);
    // first() is the first term of the root-tree merge; for a resolved tree, that is the tree
    // itself.
    auto tree = store->read_tree(RepoPath::root(), commit->root_tree.first());
    if (!tree) fail("tree of " + hex);
    auto tree_id = store->write_tree(RepoPath::root(), *tree);
    if (!tree_id) fail("write tree");
    // i rises once per head, so each new commit gets its own change id.
    auto written = store->write_commit(commit_on(*store, id, *tree_id, i++), nullptr);
    if (!written) fail("write commit: " + written.error().message());
    fmt::print(stderr, "wrote {} on {}\n", written->first.hex(), hex);
  }
  return 0;
}

int run_generated() {
  char tmpl[] = "/tmp/vz-git-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) fail("mkdtemp");
  const fs::path dir = tmpl;
  const fs::path repo = dir / "repo";
  generate_repo(repo, kCommits);
  // rev-list lists the single branch newest first, so commits.front() is the tip of main.
  const auto commits = lines(shell_output(fmt::format("git -C {} rev-list --all", repo.string())));
  std::string commit_list;
  std::string commit_and_tree_list;
  for (const auto& hex : commits) commit_list += hex + "\n";
  const auto trees = lines(shell_output(fmt::format("git -C {} log --format=%T --all", repo.string())));
  // Pairs commits and trees by position, relying on log and rev-list listing the one linear branch
  // in the same order.
  for (size_t i = 0; i < commits.size(); ++i) commit_and_tree_list += commits[i] + "\n" + trees[i] + "\n";
  std::ofstream(dir / "commits") << commit_list;
  std::ofstream(dir / "commits_and_trees") << commit_and_tree_list;

  // The first read imports the whole history.
  const double git_commits = timed_shell(fmt::format("git -C {} cat-file --batch < {} > /dev/null", repo.string(),
                                                     (dir / "commits").string()));
  {
    auto store = open_store(dir / "store");
    const auto start = Clock::now();
    // Only this one read is timed, against git reading every commit, so the ratio charges the
    // whole import to the store's first read.
    if (!store->read_commit(*CommitId::try_from_hex(commits.front()))) fail("import");
    print_ratio("import", seconds_since(start), git_commits, 3);
  }

  // Every commit and its root tree through a fresh store.
  const double git_read = timed_shell(fmt::format("git -C {} cat-file --batch < {} > /dev/null", repo.string(),
                                                  (dir / "commits_and_trees").string()));
  {
    // Each phase loads a new backend object from the same directory, which the import phase has
    // already filled.
    auto store = open_store(dir / "store");
    const auto start = Clock::now();
    for (const auto& hex : commits) {
      auto commit = store->read_commit(*CommitId::try_from_hex(hex));
      if (!commit) fail("read " + hex);
      if (!store->read_tree(RepoPath::root(), commit->root_tree.first())) fail("tree of " + hex);
    }
    print_ratio("read", seconds_since(start), git_read, 1.5);
  }

  // New files and trees.
  const fs::path files = dir / "files";
  fs::create_directories(files);
  std::string paths;
  for (int i = 0; i < kWrites; ++i) {
    const fs::path p = files / fmt::format("f{}", i);
    // Git's content differs from the store's ("git side" against "store side"), so the store never
    // writes a blob git has already stored.
    std::ofstream(p) << fmt::format("git side content {}\n", i);
    paths += p.string() + "\n";
  }
  std::ofstream(dir / "paths") << paths;
  const double git_write = timed_shell(fmt::format("git -C {} hash-object -w --stdin-paths < {} > /dev/null",
                                                   repo.string(), (dir / "paths").string()));
  {
    auto store = open_store(dir / "store");
    const auto name = *RepoPathComponentBuf::from_text("file");
    const auto start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
      const std::string content = fmt::format("store side content {}\n", i);
      StringReader reader(content);
      auto file = store->write_file(RepoPath::root(), reader);
      if (!file) fail("write file");
      std::vector<vz_lib::backend::Tree::Entry> entries;
      // A tree with a single entry named "file" around the new blob; a one-entry list is trivially
      // sorted, as from_sorted_entries requires.
      entries.emplace_back(name, TreeValue::file(*file, false));
      if (!store->write_tree(RepoPath::root(), vz_lib::backend::Tree::from_sorted_entries(std::move(entries)))) {
        fail("write tree");
      }
    }
    // Git only writes blobs here, while the store writes a blob and a tree per iteration.
    print_ratio("write", seconds_since(start), git_write, 1.5);
  }

  // Commits: git commit-tree and update-ref of a keep ref per commit.
  const std::string tree = trees.front();
  // set -e stops the script at its first failing command, so the status check in timed_shell sees
  // a failed git call.
  std::string script = "set -e\n";
  for (int i = 0; i < kCommitWrites; ++i) {
    // Each commit uses core.fsync=committed, and its id is kept under refs/vz/keep/ through $c.
    script += fmt::format(
        "c=$(git -C {0} -c core.fsync=committed commit-tree {1} -p {2} -m 'git {3}')\n"
        "git -C {0} update-ref refs/vz/keep/$c $c\n",
        repo.string(), tree, commits.front(), i);
  }
  std::ofstream(dir / "commit.sh") << script;
  const double git_commit = timed_shell("sh " + (dir / "commit.sh").string());
  {
    auto store = open_store(dir / "store");
    const auto parent = *CommitId::try_from_hex(commits.front());
    const auto tree_id = *TreeId::try_from_hex(tree);
    const auto start = Clock::now();
    // All commits share a parent and a tree; commit_on makes each one distinct by i.
    for (int i = 0; i < kCommitWrites; ++i) {
      if (!store->write_commit(commit_on(*store, parent, tree_id, i), nullptr)) fail("write commit");
    }
    print_ratio("commit", seconds_since(start), git_commit, 1.0);
  }
  // Removes the whole temporary directory, ignoring errors.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

}  // namespace

// With an argument, it only reads and writes on an existing directory; without one, it generates a
// repository, prints the four ratios and removes it.
int main(int argc, char** argv) {
  if (argc > 1) return run_in_dir(argv[1]);
  return run_generated();
}
