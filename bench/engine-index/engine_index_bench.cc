// The commit index at scale against git's commit-graph, from one run:
//   - the first build of 100,000 commits with merges (an operation log of
//     one operation naming two 10,000-commit branches) against
//     `git commit-graph write --reachable` on the same shape as loose objects
//     (ratio <= 2), and the build's peak memory against git's (<= 3);
//   - 100 operations of 10 commits, each indexed in its own process, against
//     `git commit-graph write --reachable --split` after each (<= 2);
//   - processes answering from the saved index, timed by hyperfine, against
//     git: is-ancestor of root and head, the head's ancestor count, heads of
//     100 commits, the base of the two branches (each <= 1.5).
// A differing answer fails the run. BENCH_KEEP=DIR leaves the repository's
// op_store/ and index/ in DIR.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "default_index/bit_set.h"
#include "default_index/indexes.h"
#include "engine_bench_util.h"
#include "vz_lib/default_index.h"
#include "vz_lib/operation.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::backend::ChangeId;
using vz_lib::backend::CommitId;
using vz_lib::op_store::OperationId;
using engine_bench::Clock;
using engine_bench::seconds_since;

// Trunk commits, merge side commits included; with two branches of kBranch each, the shape holds
// 100,000 commits.
constexpr int kTrunk = 80'000;
constexpr int kBranch = 10'000;
constexpr int kOps = 100;
// The incremental phase adds kOps operations of kOpCommits linear commits each.
constexpr int kOpCommits = 10;
// Number of evenly spaced commits passed to the heads query.
constexpr int kHeadsQueried = 100;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "engine-index bench: {}\n", what);
  std::exit(1);
}

// Unwraps a std::expected or ends the run with its error's message; when T is void, nothing is
// returned.
template <typename T, typename E>
T expect(std::expected<T, E> result) {
  if (!result) fail(result.error().message());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Runs a shell command; its standard output, or a failure.
std::string capture(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) fail("cannot run: " + command);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (::pclose(p) != 0) fail("failed: " + command);
  return out;
}

double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  // Standard output is sent to /dev/null; the time includes the shell and the start of the
  // process.
  capture(command + " >/dev/null");
  return seconds_since(start);
}

// The running binary's own path, read from /proc/self/exe, so run_all can start copies of itself
// in build and query mode.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// Single quotes make the shell take the path as one word.
std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

void report(std::string_view what, double ours, double theirs, double target, std::string_view unit = "s") {
  fmt::print(stderr, "engine-index-{}: ours {:.4f} {}, git {:.4f} {}\n", what, ours, unit, theirs, unit);
  fmt::print("engine-index-{} ratio: {:.2f} (target <= {})\n", what, ours / theirs, target);
}

// --- The repository as the engine opens it -----------------------------------------

struct Repo {
  // The fields are initialised in declaration order, and op_store's initialiser reads
  // store->root_commit_id(), so store must stay declared first.
  std::shared_ptr<const vz_lib::store::Store> store;
  std::shared_ptr<const vz_lib::op_store::OpStore> op_store;
  // Index files live in DIR/index.
  vz_lib::default_index::DefaultIndexStore index_store;

  explicit Repo(const fs::path& dir)
      : store(vz_lib::store::Store::create(vz_lib::simple_backend::SimpleBackend::load(dir / "store"),
                                           vz_lib::signing::Signer(), vz_lib::tree_merge::MergeOptions{})),
        op_store(vz_lib::simple_op_store::SimpleOpStore::load(dir / "op_store", {store->root_commit_id()})),
        index_store(dir / "index") {}

  vz_lib::operation::Operation read_op(const std::string& hex) const {
    const OperationId id = *OperationId::try_from_hex(hex);
    // Dereferences the parsed id, so the hex must be a valid operation id.
    return vz_lib::operation::Operation(op_store, id, expect(op_store->read_operation(id)));
  }
  // Gets the index as of that operation from the index store, sending its progress lines to
  // standard error.
  std::shared_ptr<const vz_lib::index::ReadonlyIndex> index_at(const std::string& op_hex) const {
    return expect(index_store.get_index_at_op(read_op(op_hex), store,
                                              [](std::string_view line) { fmt::print(stderr, "{}\n", line); }));
  }
};

// `build DIR OP`: the index of the operation, built and saved when missing.
int run_build(const fs::path& dir, const std::string& op) {
  // The returned index is discarded; building and saving it is the only effect wanted.
  Repo(dir).index_at(op);
  return 0;
}

// `query DIR OP KIND IDS...`: one answer from the saved index.
int run_query(const fs::path& dir, const std::string& op, const std::string& kind, std::vector<std::string> args) {
  const Repo repo(dir);
  const auto index = repo.index_at(op);
  const auto& i = index->as_index();
  std::vector<CommitId> ids;
  for (const auto& a : args) ids.push_back(*CommitId::try_from_hex(a));
  std::string out;
  if (kind == "is-ancestor") {
    // Needs at least two ids: is ids[0] an ancestor of ids[1]?
    out = expect(i.is_ancestor(ids[0], ids[1])) ? "true" : "false";
  } else if (kind == "count") {
    // The reference dynamic_cast throws std::bad_cast if the index is not the default kind.
    const auto commits =
        dynamic_cast<const vz_lib::default_index::DefaultReadonlyIndex&>(*index).composite().commits();
    // Depth-first walk over commit positions from the head, with a bit set sized up to the head's
    // position. test_and_set skips positions already counted, so a commit reached through both
    // sides of a merge counts once, and the head itself is included.
    const auto head = commits.indexed_pos(ids[0]);
    auto seen = vz_lib::default_index::PositionsBitSet::with_max_pos(head);
    std::vector<vz_lib::default_index::GlobalCommitPosition> stack{head};
    size_t count = 0;
    while (!stack.empty()) {
      const auto p = stack.back();
      stack.pop_back();
      if (seen.test_and_set(p)) continue;
      ++count;
      for (auto parent : commits.entry_by_pos(p).parent_positions()) stack.push_back(parent);
    }
    out = std::to_string(count - 1);  // the engine's root commit is not in git's history
  } else if (kind == "heads") {
    // One id per line, in the index's order; lines_as sorts both answers before comparing.
    for (const auto& id : expect(i.heads(ids))) out += id.hex() + "\n";
  } else if (kind == "merge-base") {
    // Common ancestors of the first id against all the others.
    for (const auto& id : expect(i.common_ancestors(std::span(ids).first(1), std::span(ids).subspan(1)))) {
      out += id.hex() + "\n";
    }
  } else {
    fail("unknown query " + kind);
  }
  // Adds a newline: is-ancestor prints "true\n", as compare expects, and list answers end in a
  // blank line, which lines_as drops.
  fmt::print("{}\n", out);
  return 0;
}

// --- The shape, written to both stores --------------------------------------------------

struct Shape {
  // For each commit, by index, the indexes of its parents; the first commit has none.
  std::vector<std::vector<int>> parents;
  int tip_a = 0;
  int tip_b = 0;
};

// A trunk with a side commit merged every 50 commits, then two branches.
Shape make_shape() {
  Shape s;
  int last = -1;
  int side = -1;
  for (int k = 0; k < kTrunk; ++k) {
    if (k % 50 == 48) {
      s.parents.push_back({k - 6});
      side = k;
    } else if (k % 50 == 49) {
      s.parents.push_back({last, side});
      last = k;
    } else {
      s.parents.push_back(last < 0 ? std::vector<int>{} : std::vector<int>{last});
      last = k;
    }
  }
  const int base = last;
  for (int* tip : {&s.tip_a, &s.tip_b}) {
    int prev = base;
    for (int k = 0; k < kBranch; ++k) {
      s.parents.push_back({prev});
      prev = static_cast<int>(s.parents.size()) - 1;
    }
    *tip = prev;
  }
  return s;
}

// Writes one commit graph into the engine's simple backend and into a git repository; native_ and
// git_ both hold ids by shape index, so index k names the same commit in both stores.
class Writer {
 public:
  // Creates the directories the simple backend, op store and index expect before loading them,
  // then runs git init.
  Writer(const fs::path& repo_dir, const fs::path& git_dir) : git_dir_(git_dir) {
    for (const char* d : {"store/commits", "store/trees", "store/files", "store/symlinks", "op_store/operations",
                          "op_store/views", "index"}) {
      fs::create_directories(repo_dir / d);
    }
    backend_ = vz_lib::simple_backend::SimpleBackend::load(repo_dir / "store");
    op_store_ = vz_lib::simple_op_store::SimpleOpStore::load(repo_dir / "op_store", {backend_->root_commit_id()});
    last_op_ = op_store_->root_operation_id();
    capture(fmt::format("git init -q {}", quote(git_dir)));
  }

  // Writes commits with these parents (indexes into all commits so far)
  // natively and into git's fast-import stream.
  void add_commits(const std::vector<std::vector<int>>& parents) {
    std::ostringstream stream;
    for (const auto& ps : parents) {
      const int k = static_cast<int>(native_.size());
      vz_lib::backend::Commit c;
      for (int p : ps) c.parents.push_back(native_[p]);
      // A parentless commit gets the backend's root commit as its parent, so the engine's history
      // holds one commit more than git's.
      if (c.parents.empty()) c.parents.push_back(backend_->root_commit_id());
      // Every commit has the empty tree; only the graph matters here.
      c.root_tree = vz_lib::merge::Merge<vz_lib::backend::TreeId>::resolved(backend_->empty_tree_id());
      std::vector<uint8_t> change(16, 0);
      for (int b = 0; b < 4; ++b) change[b] = static_cast<uint8_t>(k >> (8 * b));
      c.change_id = ChangeId(std::move(change));
      c.description = fmt::format("commit {}\n", k);
      // The time is 1000 + k seconds, in milliseconds, with a 60-minute offset, matching git's
      // "+0100" line.
      c.author = {"Bench", "bench@example.com", {vz_lib::backend::MillisSinceEpoch{1000LL * (1000 + k)}, 60}};
      c.committer = c.author;
      native_.push_back(expect(backend_->write_commit(std::move(c), nullptr)).first);
      // Mark :k+1, since fast-import marks start at 1; the message is "commit k\n", sized to
      // match.
      stream << "commit refs/heads/work\nmark :" << k + 1 << "\ncommitter Bench <bench@example.com> " << 1000 + k
             << " +0100\ndata " << fmt::format("commit {}\n", k).size() << "\ncommit " << k << "\n";
      for (size_t i = 0; i < ps.size(); ++i) {
        // git_ref gives the SHA of a commit imported by an earlier call, and a mark for one in
        // this stream: marks are exported but never imported back, so earlier commits must be
        // named by SHA.
        stream << (i == 0 ? "from " : "merge ") << git_ref(ps[i]) << "\n";
      }
      // deleteall gives a parentless commit an empty tree.
      if (ps.empty()) stream << "deleteall\n";
      stream << "\n";
    }
    const fs::path file = git_dir_ / "import.fi";
    std::ofstream(file) << stream.str();
    const fs::path marks = git_dir_ / "marks";
    // Runs inside the git directory, so both import.fi and the exported marks file are relative to
    // it.
    capture(fmt::format("cd {} && git fast-import --quiet --export-marks=marks < import.fi", quote(git_dir_)));
    std::ifstream in(marks);
    std::string mark;
    std::string sha;
    // Each marks line is ":N sha", so N - 1 is the commit's index; git_ grows to fit it.
    while (in >> mark >> sha) {
      const int k = std::stoi(mark.substr(1)) - 1;
      if (k >= static_cast<int>(git_.size())) git_.resize(k + 1);
      git_[k] = sha;
    }
    if (git_.size() != native_.size()) fail("git marks do not cover the commits");
  }

  // Points git's branches at commits, and records an operation whose view
  // has them as heads; the operation's id in hex.
  std::string publish(const std::vector<int>& heads) {
    std::string refs;
    for (size_t i = 0; i < heads.size(); ++i) {
      refs += fmt::format(" && git update-ref refs/heads/b{} {}", i, git_[heads[i]]);
    }
    capture(fmt::format("cd {} {} && git update-ref -d refs/heads/work", quote(git_dir_), refs));
    vz_lib::op_store::View view;
    for (int h : heads) view.head_ids.insert(native_[h]);
    vz_lib::op_store::Operation op;
    op.view_id = expect(op_store_->write_view(view));
    op.parents = {last_op_};
    op.metadata.end_time.timestamp.value = ++op_time_;
    last_op_ = expect(op_store_->write_operation(op));
    return last_op_.hex();
  }

  // Moves fast-import's pack into loose objects.
  void unpack() {
    capture(fmt::format("cd {} && mkdir -p ../packs && mv .git/objects/pack/*.pack .git/objects/pack/*.idx ../packs/ && "
                        "for p in ../packs/*.pack; do git unpack-objects -q < $p; done && rm -r ../packs",
                        quote(git_dir_)));
  }

  const CommitId& native(int k) const { return native_[k]; }
  const std::string& git(int k) const { return git_[k]; }
  // Reverse lookups from hex to shape index, through maps kept mutable so that const methods can
  // fill them lazily.
  int index_of_native(const std::string& hex) const { return index_in(native_hex_, native_.size(), hex, [&](size_t k) { return native_[k].hex(); }); }
  int index_of_git(const std::string& sha) const { return index_in(git_index_, git_.size(), sha, [&](size_t k) { return git_[k]; }); }
  size_t size() const { return native_.size(); }

 private:
  template <typename F>
  static int index_in(std::map<std::string, int>& map, size_t size, const std::string& key, F&& key_of) {
    if (map.size() != size) {
      map.clear();
      for (size_t k = 0; k < size; ++k) map.emplace(key_of(k), static_cast<int>(k));
    }
    auto it = map.find(key);
    if (it == map.end()) fail("unknown commit " + key);
    return it->second;
  }
  std::string git_ref(int k) const { return k < static_cast<int>(git_.size()) ? git_[k] : fmt::format(":{}", k + 1); }

  fs::path git_dir_;
  std::unique_ptr<vz_lib::simple_backend::SimpleBackend> backend_;
  std::unique_ptr<vz_lib::simple_op_store::SimpleOpStore> op_store_;
  OperationId last_op_;
  // Stands in as the operation's end time and rises by one per publish.
  int64_t op_time_ = 0;
  std::vector<CommitId> native_;
  std::vector<std::string> git_;
  mutable std::map<std::string, int> native_hex_;
  mutable std::map<std::string, int> git_index_;
};

// /usr/bin/time -v's peak resident size of a command, in kilobytes, and its
// wall time.
std::pair<double, double> peak_and_time(const std::string& command) {
  const auto start = Clock::now();
  const std::string out = capture(fmt::format("/usr/bin/time -v {} 2>&1 >/dev/null", command));
  const double seconds = seconds_since(start);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("Maximum resident set size \\(kbytes\\): (\\d+)"))) {
    fail("no peak memory in: " + out);
  }
  return {std::stod(m[1]), seconds};
}

// hyperfine's mean times of two commands.
std::pair<double, double> hyperfine(const std::string& ours, const std::string& theirs, const fs::path& json) {
  capture(fmt::format("hyperfine -N --style none --warmup 3 --min-runs 20 --export-json {} {} {} >&2", quote(json),
                      "\"" + ours + "\"", "\"" + theirs + "\""));
  std::ifstream in(json);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<double> means;
  const std::regex mean("\"mean\": ([0-9.e+-]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), mean); it != std::sregex_iterator(); ++it) {
    means.push_back(std::stod((*it)[1]));
  }
  if (means.size() != 2) fail("hyperfine gave no means");
  return {means[0], means[1]};
}

// Turns each non-empty output line into a shape index and sorts, so answers from both stores
// compare as sets of commits.
std::vector<int> lines_as(const std::string& out, const std::function<int(const std::string&)>& index_of) {
  std::vector<int> ks;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) ks.push_back(index_of(line));
  }
  std::sort(ks.begin(), ks.end());
  return ks;
}

int run_all() {
  const char* keep_env = std::getenv("BENCH_KEEP");
  std::string tmpl = (fs::temp_directory_path() / "engine-index-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  const fs::path repo = dir / "repo";
  const fs::path git_dir = dir / "git";
  const std::string self = self_path();

  Writer writer(repo, git_dir);
  const Shape shape = make_shape();
  // Git gets every commit before unpack, so commit-graph write later reads loose objects; publish
  // then records the two branch tips.
  writer.add_commits(shape.parents);
  writer.unpack();
  std::string op = writer.publish({shape.tip_a, shape.tip_b});
  fmt::print(stderr, "engine-index: wrote {} commits\n", writer.size());

  // The first build and its memory.
  const auto [our_peak, our_build] = peak_and_time(fmt::format("{} build {} {}", self, quote(repo), op));
  const auto [git_peak, git_build] =
      peak_and_time(fmt::format("git -C {} commit-graph write --reachable", quote(git_dir)));
  report("build", our_build, git_build, 2);
  report("memory", our_peak, git_peak, 3, "KiB");

  // The queries, answered from the saved index.
  const auto ours = [&](const std::string& kind, const std::vector<int>& ks) {
    std::string cmd = fmt::format("{} query {} {} {}", self, repo.string(), op, kind);
    for (int k : ks) cmd += " " + writer.native(k).hex();
    return cmd;
  };
  const auto git = [&](const std::string& args, const std::vector<int>& ks) {
    std::string cmd = fmt::format("git -C {} {}", git_dir.string(), args);
    for (int k : ks) cmd += " " + writer.git(k);
    return cmd;
  };
  const auto native_index = [&](const std::string& hex) { return writer.index_of_native(hex); };
  const auto git_index = [&](const std::string& sha) { return writer.index_of_git(sha); };
  const auto compare = [&](const std::string& what, const std::string& a, const std::string& b) {
    if (a != b) fail(fmt::format("{}: the index answers {:?}, git {:?}", what, a, b));
  };
  const fs::path json = dir / "hyperfine.json";

  {
    // Shape index 0 is the first trunk commit, the root of git's history.
    const std::vector<int> ks{0, shape.tip_a};
    compare("is-ancestor", capture(ours("is-ancestor", ks)), "true\n");
    // merge-base --is-ancestor answers with its exit status alone, which std::system returns
    // directly.
    if (std::system((git("merge-base --is-ancestor", ks)).c_str()) != 0) fail("git says the root is no ancestor");
    const auto [o, g] = hyperfine(ours("is-ancestor", ks), git("merge-base --is-ancestor", ks), json);
    report("is-ancestor", o, g, 1.5);
  }
  {
    const std::vector<int> ks{shape.tip_a};
    compare("count", capture(ours("count", ks)), capture(git("rev-list --count", ks)));
    const auto [o, g] = hyperfine(ours("count", ks), git("rev-list --count", ks), json);
    report("count", o, g, 1.5);
  }
  {
    std::vector<int> ks;
    // Evenly spaced from 0 to size - 1: with 100,000 commits, i = 1 gives 99,999 / 99 = 1010, and
    // i = 99 gives 99,999.
    for (int i = 0; i < kHeadsQueried; ++i) ks.push_back(static_cast<int>((writer.size() - 1) * i / (kHeadsQueried - 1)));
    const auto a = lines_as(capture(ours("heads", ks)), native_index);
    const auto b = lines_as(capture(git("merge-base --independent", ks)), git_index);
    if (a != b) fail("heads: the index and git differ");
    const auto [o, g] = hyperfine(ours("heads", ks), git("merge-base --independent", ks), json);
    report("heads", o, g, 1.5);
  }
  {
    // The expected base of the two tips is the last trunk commit.
    const std::vector<int> ks{shape.tip_a, shape.tip_b};
    const auto a = lines_as(capture(ours("merge-base", ks)), native_index);
    const auto b = lines_as(capture(git("merge-base", ks)), git_index);
    if (a != b) fail("merge-base: the index and git differ");
    const auto [o, g] = hyperfine(ours("merge-base", ks), git("merge-base", ks), json);
    report("merge-base", o, g, 1.5);
  }

  // 100 operations of 10 commits, each indexed.
  double our_incremental = 0;
  double git_incremental = 0;
  int tip = shape.tip_a;
  for (int j = 0; j < kOps; ++j) {
    std::vector<std::vector<int>> parents;
    for (int i = 0; i < kOpCommits; ++i) {
      parents.push_back({tip});
      // The index this commit will get once added: the first one in the loop, on 100,000 commits,
      // gets 100,000, so the next one's parent is 100,000.
      tip = static_cast<int>(writer.size() + parents.size()) - 1;
    }
    writer.add_commits(parents);
    // Branch a moves to the new tip while branch b stays, and op now names the newest operation.
    op = writer.publish({tip, shape.tip_b});
    // Each operation's index is built by its own process, after the previous operation's index was
    // saved.
    our_incremental += timed_shell(fmt::format("{} build {} {}", self, quote(repo), op));
    git_incremental += timed_shell(fmt::format("git -C {} commit-graph write --reachable --split", quote(git_dir)));
  }
  report("incremental", our_incremental, git_incremental, 2);

  // Only a non-empty BENCH_KEEP counts.
  if (keep_env != nullptr && *keep_env != '\0') {
    const fs::path keep = keep_env;
    fs::create_directories(keep);
    for (const char* sub : {"op_store", "index"}) {
      // Clears any earlier copy first, so the recursive copy does not meet existing files.
      fs::remove_all(keep / sub);
      fs::copy(repo / sub, keep / sub, fs::copy_options::recursive);
    }
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

// run_all starts this same binary in the build and query modes; with no arguments, it runs the
// whole benchmark.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "build") return run_build(args[1], args[2]);
  if (args.size() >= 4 && args[0] == "query") {
    return run_query(args[1], args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
  }
  if (!args.empty()) fail("usage: engine_index_bench [build DIR OP | query DIR OP KIND IDS...]");
  return run_all();
}
