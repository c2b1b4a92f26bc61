// The operation log against the git programs, each from one run:
//   - walk_ancestors over 10,000 operations (a merge every 100; records with
//     attributes, workspace names and commit predecessors) against
//     `git rev-list --count` over 10,000 loose commits of that shape
//     (limit: ratio 1.5);
//   - reading a view of 50,000 bookmarks against `git for-each-ref` over
//     50,000 packed refs (limit: ratio 2);
//   - gc removing 100,000 unreachable files against
//     `find ... ! -newermt ... -delete` on a copy (limit: ratio 1.5).
// BENCH_KEEP=DIR leaves the history's op_store/ and op_heads/ (one head) in DIR.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_bench_util.h"
#include "vz_lib/op_walk.h"
#include "vz_lib/simple_op_heads_store.h"
#include "vz_lib/simple_op_store.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::op_store::CommitId;
using vz_lib::op_store::OperationId;
using engine_bench::Clock;
using engine_bench::seconds_since;

// Both sides use these sizes, so both do the same work. With kMergeEvery, ops 100, 200, … 10,000
// are merges, 100 in all.
constexpr int kOperations = 10000;
constexpr int kMergeEvery = 100;
constexpr int kBookmarks = 50000;
constexpr int kGcFiles = 100000;

// Prints the message under the benchmark's prefix and exits with status 1, so any failed check
// ends the whole run.
void fail(const std::string& what) {
  fmt::print(stderr, "engine-oplog bench: {}\n", what);
  std::exit(1);
}

// Runs a shell command (its output discarded) and returns its wall time.
double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  // Only standard output is discarded, and in a command joined with &&, the redirection binds to
  // its last part. A nonzero status ends the run, so a reported time comes only from a command
  // that succeeded.
  if (std::system((command + " >/dev/null").c_str()) != 0) fail("failed: " + command);
  return seconds_since(start);
}

// Runs a setup step through timed_shell and ignores its time.
void shell(const std::string& command) { timed_shell(command); }

// Unwraps a std::expected or ends the run with the error's message; with a void value type it only
// checks.
template <typename T, typename E>
T expect(std::expected<T, E> result) {
  if (!result) fail(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Each id is built from the 64-character, zero-padded decimal text of n, e.g. commit(7) is 63
// zeros then 7, so each n gives a distinct, repeatable id.
CommitId commit(int n) { return CommitId::from_bytes(fmt::format("{:064}", n)); }

// The figure's line on standard output, its times on standard error.
void report(std::string_view what, double ours, double theirs, double target) {
  fmt::print(stderr, "engine-oplog-{}: ours {:.3f} s, git {:.3f} s\n", what, ours, theirs);
  // The ratio is ours over git's: 0.30 s against 0.20 s prints 1.50, which just meets a 1.5
  // target.
  fmt::print("engine-oplog-{} ratio: {:.2f} (target <= {})\n", what, ours / theirs, target);
}

// The operation log: op i follows op i-1, and every 100th also op i-2.
OperationId write_history(const vz_lib::simple_op_store::SimpleOpStore& store) {
  // All operations share one view with a single head, so the history's size lies in the operation
  // records.
  vz_lib::op_store::View view;
  view.head_ids = {commit(1)};
  const auto view_id = expect(store.write_view(view));
  // ids holds the root and then each op in order, so while op i is built, ids.back() is op i-1 and
  // ids[ids.size() - 2] is op i-2; e.g. at i = 100, ids has 100 entries and the second parent is
  // ids[98], op 98.
  std::vector<OperationId> ids{store.root_operation_id()};
  for (int i = 1; i <= kOperations; ++i) {
    vz_lib::op_store::Operation op;
    op.view_id = view_id;
    op.parents = {ids.back()};
    if (i % kMergeEvery == 0 && ids.size() >= 2) op.parents.push_back(ids[ids.size() - 2]);
    // Start times step one second per op (1000·i ms), and each op ends 500 ms after it starts.
    op.metadata.start_time = {vz_lib::backend::MillisSinceEpoch{1000LL * i}, 60};
    op.metadata.end_time = {vz_lib::backend::MillisSinceEpoch{1000LL * i + 500}, 60};
    op.metadata.description = fmt::format("operation {}", i);
    op.metadata.hostname = "bench-host";
    op.metadata.username = "bench";
    op.metadata.workspace_name = "default";
    op.metadata.attributes = {{"args", fmt::format("vz describe -m {}", i)}, {"tool", "bench"}};
    // Each op records commit(i) as coming from commit(i - 1), so every record carries a non-empty
    // predecessor map.
    op.commit_predecessors = vz_lib::op_store::CommitPredecessors{{commit(i), {commit(i - 1)}}};
    // The id returned here is the next op's first parent, so the writes must stay in this order.
    ids.push_back(expect(store.write_operation(op)));
  }
  return ids.back();
}

// The same shape as loose git commits: fast-import, then unpacked.
void write_git_history(const fs::path& repo) {
  // The git history mirrors write_history: one commit per op on refs/heads/main, the previous mark
  // as first parent and, on every 100th, a merge parent two marks back.
  shell(fmt::format("git init -q '{}'", repo.string()));
  const fs::path stream = repo / "history.fi";
  {
    std::ofstream out(stream);
    for (int i = 1; i <= kOperations; ++i) {
      const std::string message = fmt::format("operation {}\n", i);
      // Marks :1 to :10000 name the commits inside the stream; the data length counts the trailing
      // newline, e.g. "operation 7\n" is 12 bytes.
      out << "commit refs/heads/main\nmark :" << i << "\ncommitter Bench <bench@example.com> " << 1000 + i
          << " +0100\ndata " << message.size() << "\n" << message;
      // Commit 1 has no from line, so it is the root of the git history, just as op 1's only
      // parent is the root operation.
      if (i > 1) out << "from :" << i - 1 << "\n";
      if (i % kMergeEvery == 0 && i > 2) out << "merge :" << i - 2 << "\n";
      out << "\n";
    }
  }
  // fast-import writes a pack. The packs are moved out of .git/objects first so that
  // unpack-objects finds none of their objects present and writes every one loose.
  shell(fmt::format("cd '{}' && git fast-import --quiet < history.fi && mkdir ../packs && mv .git/objects/pack/* ../packs/ "
                    "&& for p in ../packs/*.pack; do git unpack-objects -q < $p; done",
                    repo.string()));
}

void bench_walk(const fs::path& dir, const fs::path& keep) {
  // With BENCH_KEEP set, the engine stores go there and outlive the run, since main removes only
  // the temporary directory; the git repository always goes in dir.
  const fs::path store_dir = keep.empty() ? dir / "op_store" : keep / "op_store";
  const fs::path heads_dir = keep.empty() ? dir / "op_heads" : keep / "op_heads";
  // The directories and type files are laid out before SimpleOpStore::load and
  // SimpleOpHeadsStore::load open them.
  fs::create_directories(store_dir / "operations");
  fs::create_directories(store_dir / "views");
  fs::create_directories(heads_dir / "heads");
  std::ofstream(store_dir / "type") << vz_lib::simple_op_store::SimpleOpStore::kName;
  std::ofstream(heads_dir / "type") << vz_lib::simple_op_heads_store::SimpleOpHeadsStore::kName;
  std::shared_ptr<const vz_lib::op_store::OpStore> store =
      vz_lib::simple_op_store::SimpleOpStore::load(store_dir, {commit(0)});
  // write_history takes the concrete store type; the cast names the type load just created.
  const auto head = write_history(static_cast<const vz_lib::simple_op_store::SimpleOpStore&>(*store));
  const auto heads = vz_lib::simple_op_heads_store::SimpleOpHeadsStore::load(heads_dir);
  // Registers head as an op head without removing any.
  expect(heads->update_op_heads({}, head));

  // Only reading the head operation and walking its ancestors is timed; writing the history is
  // setup.
  const auto start = Clock::now();
  auto ops = expect(vz_lib::operation::read_operations(store, std::vector{head}));
  auto walk = vz_lib::op_walk::walk_ancestors(ops);
  size_t count = 0;
  while (auto item = walk.next()) {
    // Each item is itself a result, and an error ends the run rather than being counted.
    if (!*item) fail(item->error().message());
    ++count;
  }
  const double ours = seconds_since(start);
  // The walk must yield the 10,000 written operations plus the root, 10,001 in all. A merge parent
  // reached twice would raise the count and fail here.
  if (count != kOperations + 1) fail(fmt::format("walked {} operations", count));

  write_git_history(dir / "git-walk");
  // The timed git run includes process start-up, while the engine side is measured inside this
  // process.
  const double theirs = timed_shell(fmt::format("git -C '{}' rev-list --count main", (dir / "git-walk").string()));
  report("walk", ours, theirs, 1.5);
}

void bench_view(const fs::path& dir) {
  // This store gets only a views directory, as only write_view and read_view are used on it.
  fs::create_directories(dir / "views-store" / "views");
  const auto store = vz_lib::simple_op_store::SimpleOpStore::load(dir / "views-store", {commit(0)});
  vz_lib::op_store::View view;
  view.head_ids = {commit(1)};
  // Names are zero-padded to five digits, so "feature/bookmark-00009" sorts before
  // "feature/bookmark-00010" in the view and in packed-refs.
  for (int i = 0; i < kBookmarks; ++i) {
    view.local_bookmarks.emplace(fmt::format("feature/bookmark-{:05}", i),
                                 vz_lib::op_store::RefTarget::normal(commit(i)));
  }
  const auto id = expect(store->write_view(view));
  // Only read_view is timed; writing the 50,000-bookmark view is setup.
  const auto start = Clock::now();
  const auto read = expect(store->read_view(id));
  const double ours = seconds_since(start);
  if (read.local_bookmarks.size() != static_cast<size_t>(kBookmarks)) fail("view read back short");

  const fs::path repo = dir / "git-refs";
  // The empty commit gives every packed ref a real object id to point at.
  shell(fmt::format("git init -q '{}' && git -C '{}' commit -q --allow-empty -m x", repo.string(), repo.string()));
  std::string head;
  {
    FILE* p = ::popen(fmt::format("git -C '{}' rev-parse HEAD", repo.string()).c_str(), "r");
    char buf[64] = {};
    // fail exits, so the pclose below is reached only with an open stream.
    if (p == nullptr || std::fgets(buf, sizeof buf, p) == nullptr) fail("rev-parse");
    ::pclose(p);
    // Only the first 40 characters are kept, which leaves out rev-parse's trailing newline.
    head = std::string(buf, 40);
  }
  {
    std::ofstream packed(repo / ".git" / "packed-refs");
    // The header declares the file sorted, which holds because the names are written in ascending,
    // zero-padded order.
    packed << "# pack-refs with: peeled fully-peeled sorted \n";
    for (int i = 0; i < kBookmarks; ++i) packed << head << " refs/heads/feature/bookmark-" << fmt::format("{:05}", i) << "\n";
  }
  const double theirs = timed_shell(fmt::format("git -C '{}' for-each-ref", repo.string()));
  report("view", ours, theirs, 2);
}

void bench_gc(const fs::path& dir) {
  const fs::path store_dir = dir / "gc-store";
  fs::create_directories(store_dir / "operations");
  fs::create_directories(store_dir / "views");
  // Even i go to operations and odd i to views, 50,000 each. Names are i + 1 in 128 hex digits, so
  // no two collide.
  for (int i = 0; i < kGcFiles; ++i) {
    const std::string name = fmt::format("{:0128x}", i + 1);
    std::ofstream(store_dir / (i % 2 == 0 ? "operations" : "views") / name) << "x";
  }
  // The copy is made before gc so that find works on the same set of files; the copies are newer
  // than the originals but still older than the cutoff.
  shell(fmt::format("cp -r '{}' '{}'", store_dir.string(), (dir / "gc-copy").string()));
  // A cutoff an hour ahead makes every file old enough to collect, in the store and in the copy.
  const auto cutoff = std::chrono::system_clock::now() + std::chrono::hours(1);
  const auto cutoff_seconds = std::chrono::duration_cast<std::chrono::seconds>(cutoff.time_since_epoch()).count();
  const auto store = vz_lib::simple_op_store::SimpleOpStore::load(store_dir, {commit(0)});
  // The root is the only head given to gc, and the check below requires that none of the written
  // files survive.
  const std::vector<OperationId> heads{store->root_operation_id()};
  const auto start = Clock::now();
  expect(store->gc(heads, cutoff));
  const double ours = seconds_since(start);
  // Both directories must be empty; a gc that kept any file ends the run.
  if (!fs::is_empty(store_dir / "operations") || !fs::is_empty(store_dir / "views")) fail("gc left files");
  const double theirs =
      timed_shell(fmt::format("find '{}' -type f ! -newermt @{} -delete", (dir / "gc-copy").string(), cutoff_seconds));
  report("gc", ours, theirs, 1.5);
}

}  // namespace

int main() {
  // mkdtemp replaces the X's in place, so tmpl then holds the new directory's name.
  char tmpl[] = "/tmp/engine-oplog-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) fail("cannot make a temporary directory");
  const fs::path dir = tmpl;
  const char* keep = std::getenv("BENCH_KEEP");
  // An empty BENCH_KEEP counts as unset.
  fs::path keep_dir = keep != nullptr && *keep != '\0' ? fs::path(keep) : fs::path();
  bench_walk(dir, keep_dir);
  bench_view(dir);
  bench_gc(dir);
  // Only the temporary directory is removed; a BENCH_KEEP directory remains.
  fs::remove_all(dir);
  return 0;
}
