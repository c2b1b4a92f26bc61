#include "vcs/commit_ancestry.h"

#include <git2.h>

#include <cerrno>
#include <cstdint>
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

// Parent `n` (1 the first) of `id` from its commit object; none when it has
// fewer parents or cannot be read.
std::optional<git_oid> parent_read(git_repository* repo, const git_oid& id, size_t n) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &id) < 0) return std::nullopt;
  const std::unique_ptr<git_commit, decltype(&git_commit_free)> commit(raw, git_commit_free);
  if (git_commit_parentcount(commit.get()) < n) return std::nullopt;
  return *git_commit_parent_id(commit.get(), static_cast<unsigned int>(n - 1));
}

// Up to this many generations, first parents are read commit by commit
// even where there is a graph: reading the graph of a history of 30,000
// commits (1.8 MB) costs about 0.45 ms, what reading some 25 commits does
// at 18 us each, and a one-commit diff (HEAD~1..HEAD) would pay it for one
// parent.
constexpr size_t kParentsBeforeGraph = 32;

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
    for (; at && generations > 0; --generations) at = parent_read(repo, *at, 1);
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

// The graph file's bytes in memory of this process, and the graph they
// hold. Each 4 KiB page a fresh process first touches costs a fault, or on a
// virtual machine an exit to the host: at a load of 7 on 8 cores, reading a
// graph of 1.8 MB and walking 15,000 parents took a median of 1.6 ms through
// a mapping of the file with its pages read in at once, against 0.7 ms
// through a copy in memory the kernel backs with 2 MiB pages. So the file is
// read into such memory where the kernel offers it on request (transparent
// huge pages, "always" or "madvise"), and mapped with its pages read in at
// once where it does not. Either way the bytes stay as they were checked:
// git replaces the file by renaming a new one over it.
struct MappedCommitGraph {
  MappedCommitGraph() = default;
  MappedCommitGraph(const MappedCommitGraph&) = delete;
  MappedCommitGraph& operator=(const MappedCommitGraph&) = delete;
  ~MappedCommitGraph() {
    if (region != MAP_FAILED) ::munmap(region, region_size);
  }

  void* region = MAP_FAILED;  // the mapping that holds `bytes`
  size_t region_size = 0;
  std::string_view bytes;
  std::optional<CommitGraph> graph;
};

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Whether the kernel gives 2 MiB pages to memory that asks for them.
bool huge_pages_on_request() {
  const UniqueFd fd(::open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC));
  if (!fd.open()) return false;
  char text[128];
  const ssize_t got = ::read(fd.get(), text, sizeof text - 1);
  if (got <= 0) return false;
  const std::string_view setting(text, static_cast<size_t>(got));
  return setting.find("[always]") != std::string_view::npos || setting.find("[madvise]") != std::string_view::npos;
}

// The `size` bytes of `fd` read into memory on 2 MiB pages; false when the
// memory cannot be had or the file holds fewer bytes than it did.
bool read_into_huge_pages(int fd, size_t size, MappedCommitGraph& into) {
  const size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  into.region_size = rounded + kHugePage;  // room to start at a 2 MiB boundary
  into.region = ::mmap(nullptr, into.region_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (into.region == MAP_FAILED) return false;
  const auto start = (reinterpret_cast<uintptr_t>(into.region) + kHugePage - 1) & ~(kHugePage - 1);
  char* at = reinterpret_cast<char*>(start);
  ::madvise(at, rounded, MADV_HUGEPAGE);  // a request: ordinary pages if refused
  for (size_t done = 0; done < size;) {
    const ssize_t got = ::pread(fd, at + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  ::mprotect(at, rounded, PROT_READ);
  into.bytes = std::string_view(at, size);
  return true;
}

// The `size` bytes of `fd` mapped, their pages read in at once.
bool map_whole(int fd, size_t size, MappedCommitGraph& into) {
  into.region_size = size;
  into.region = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (into.region == MAP_FAILED) return false;
  into.bytes = std::string_view(static_cast<const char*>(into.region), size);
  return true;
}

// The regular file at `path` read and checked; none when it is missing,
// not regular, too large or no graph.
std::unique_ptr<MappedCommitGraph> map_graph_file(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.open()) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size > kMostGraphBytes) {
    return nullptr;
  }
  const auto size = static_cast<size_t>(st.st_size);
  auto mapped = std::make_unique<MappedCommitGraph>();
  if (!(huge_pages_on_request() ? read_into_huge_pages(fd.get(), size, *mapped) : map_whole(fd.get(), size, *mapped))) {
    return nullptr;
  }
  mapped->graph = CommitGraph::parse(mapped->bytes);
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
    at = parent_read(repo_, *at, 1);
  }
  return at;
}

std::optional<git_oid> CommitAncestry::parent(const git_oid& commit, size_t n) const {
  if (n == 0) return commit;
  return parent_read(repo_, commit, n);
}

}  // namespace ombrel_cli
