#include "vcs/commit_ancestry.h"

#include <git2.h>

#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.h"
#include "vcs/commit_graph.h"

namespace ombrel_cli {
namespace {

// A graph this large is not one git wrote for a history this tool reads.
constexpr off_t kMostGraphBytes = off_t{1} << 30;

struct CommitFree {
  void operator()(git_commit* c) const { git_commit_free(c); }
};
using OwnedCommit = std::unique_ptr<git_commit, CommitFree>;

OwnedCommit read_commit(git_repository* repo, const git_oid& id) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &id) < 0) return nullptr;
  return OwnedCommit(raw);
}

// The first parent of `id` from its commit object; none for a root commit
// or one that cannot be read.
std::optional<git_oid> first_parent_read(git_repository* repo, const git_oid& id) {
  const OwnedCommit commit = read_commit(repo, id);
  if (!commit || git_commit_parentcount(commit.get()) == 0) return std::nullopt;
  return *git_commit_parent_id(commit.get(), 0);
}

// Up to this many generations, first parents are read commit by commit
// even where there is a graph: reading and checking the graph costs about
// what reading a hundred commits does on a history of 30,000 (1.8 MB), and
// a one-commit diff (HEAD~1..HEAD) would pay it for one parent.
constexpr size_t kParentsBeforeGraph = 100;

// Up to this many generations without a graph, first parents are read
// commit by commit. The revision walker opens the commit-graph file first,
// and the library checks the whole file's checksum as it does (though it
// then refuses the generation-data chunks git writes): 20 M instructions on
// a history of 10,000 commits, what reading some 1,400 commits costs.
constexpr size_t kParentsOneByOne = 1000;

// The commit `generations` first parents below `start` through the commit
// objects alone: each read whole up to kParentsOneByOne, beyond it by the
// revision walker, which reads only each commit's parents.
std::optional<git_oid> ancestor_without_graph(git_repository* repo, const git_oid& start, size_t generations) {
  if (generations <= kParentsOneByOne) {
    std::optional<git_oid> at = start;
    for (; at && generations > 0; --generations) at = first_parent_read(repo, *at);
    return at;
  }
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) < 0) return std::nullopt;
  const std::unique_ptr<git_revwalk, decltype(&git_revwalk_free)> walk(raw, git_revwalk_free);
  if (git_revwalk_simplify_first_parent(walk.get()) < 0 || git_revwalk_push(walk.get(), &start) < 0) {
    return std::nullopt;
  }
  git_oid oid;
  for (size_t i = 0; i <= generations; ++i) {
    if (git_revwalk_next(&oid, walk.get()) != 0) return std::nullopt;
  }
  return oid;
}

git_oid oid_of(const unsigned char* id) {
  git_oid oid;
  git_oid_fromraw(&oid, id);
  return oid;
}

}  // namespace

// The file mapped whole, its pages read in at once: a fresh process faults
// on every page it reads into memory of its own, and on a busy machine the
// faults of a 2 MB copy cost five times the checksum over it. git replaces
// the file by renaming a new one over it, never writes it in place, so the
// mapping holds what was checked.
struct MappedCommitGraph {
  MappedCommitGraph() = default;
  MappedCommitGraph(const MappedCommitGraph&) = delete;
  MappedCommitGraph& operator=(const MappedCommitGraph&) = delete;
  ~MappedCommitGraph() {
    if (at != MAP_FAILED) ::munmap(at, size);
  }

  void* at = MAP_FAILED;
  size_t size = 0;
  std::optional<CommitGraph> graph;
};

namespace {

// The regular file at `path` mapped and checked; none when it is missing,
// not regular, too large or no graph.
std::unique_ptr<MappedCommitGraph> map_graph_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > kMostGraphBytes) {
    return nullptr;
  }
  auto mapped = std::make_unique<MappedCommitGraph>();
  mapped->size = static_cast<size_t>(st.st_size);
  mapped->at = ::mmap(nullptr, mapped->size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (mapped->at == MAP_FAILED) return nullptr;
  mapped->graph = CommitGraph::parse(std::string_view(static_cast<const char*>(mapped->at), mapped->size));
  if (!mapped->graph) return nullptr;
  return mapped;
}

}  // namespace

CommitAncestry::CommitAncestry(git_repository* repo) : repo_(repo) {}

CommitAncestry::~CommitAncestry() = default;

const CommitGraph* CommitAncestry::graph() const {
  std::call_once(read_, [this] {
    const std::filesystem::path common = git_repository_commondir(repo_);
    // git leaves the graph aside in these repositories too: their parents
    // are not the ones the commit objects, and so the graph, name.
    if (git_repository_is_shallow(repo_) != 0 || std::filesystem::exists(common / "info" / "grafts")) return;
    graph_ = map_graph_file(common / "objects" / "info" / "commit-graph");
  });
  return graph_ ? &*graph_->graph : nullptr;
}

std::optional<git_oid> CommitAncestry::ancestor(const git_oid& start, size_t generations) const {
  if (generations <= kParentsBeforeGraph) return ancestor_without_graph(repo_, start, generations);
  const CommitGraph* graph = this->graph();
  if (graph == nullptr) return ancestor_without_graph(repo_, start, generations);
  std::optional<git_oid> at = start;
  for (; at && generations > 0; --generations) {
    if (auto position = graph->position_of(at->id)) {
      for (; generations > 0; --generations) {
        position = graph->parent(*position, 0);
        if (!position) return std::nullopt;
      }
      return oid_of(graph->id_at(*position));
    }
    // A commit newer than the graph.
    at = first_parent_read(repo_, *at);
  }
  return at;
}

std::optional<git_oid> CommitAncestry::parent(const git_oid& commit, size_t n) const {
  if (n == 0) return commit;
  const OwnedCommit read = read_commit(repo_, commit);
  if (!read || git_commit_parentcount(read.get()) < n) return std::nullopt;
  return *git_commit_parent_id(read.get(), static_cast<unsigned int>(n - 1));
}

}  // namespace ombrel_cli
