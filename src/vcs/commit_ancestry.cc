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

#include "base/text_input.h"
#include "base/unique_fd.h"
#include "vcs/commit_graph.h"
#include "vcs/commit_parents.h"

namespace ombrel_cli {
namespace {

// A graph this large is not one git wrote for a history this tool reads.
constexpr off_t kMostGraphBytes = off_t{1} << 30;

// Parent `n` (1 the first) of `id` as its commit object's header names it;
// none when it has fewer parents or cannot be read.
std::optional<git_oid> parent_read(git_repository* repo, const git_oid& id, size_t n) {
  git_odb* raw_odb = nullptr;
  if (git_repository_odb(&raw_odb, repo) < 0) return std::nullopt;
  const std::unique_ptr<git_odb, decltype(&git_odb_free)> odb(raw_odb, git_odb_free);
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, odb.get(), &id) < 0) return std::nullopt;
  const std::unique_ptr<git_odb_object, decltype(&git_odb_object_free)> object(raw, git_odb_object_free);
  if (git_odb_object_type(object.get()) != GIT_OBJECT_COMMIT) return std::nullopt;
  const std::string_view text(static_cast<const char*>(git_odb_object_data(object.get())),
                              git_odb_object_size(object.get()));
  return parent_in_commit_text(text, n);
}

// Up to this many generations, first parents are read commit by commit
// even where there is a graph: reading the graph of a history of 30,000
// commits (1.8 MB) costs about 0.45 ms, what reading some 25 commits does
// at 18 us each, and a one-commit diff (HEAD~1..HEAD) would pay it for one
// parent.
constexpr size_t kParentsBeforeGraph = 32;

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
    const auto& shallow = shallow_ids();
    if (!shallow || !shallow->empty() || std::filesystem::exists(common / "info" / "grafts")) return;
    graph_ = map_graph_file(common / "objects" / "info" / "commit-graph");
  });
  return graph_ ? &*graph_->graph : nullptr;
}

const std::optional<std::vector<git_oid>>& CommitAncestry::shallow_ids() const {
  std::call_once(shallow_read_, [this] {
    const auto text = read_file_bytes(std::filesystem::path(git_repository_commondir(repo_)) / "shallow");
    if (text) {
      shallow_ids_ = shallow_ids_of(*text);
    } else if (text.error().raw_os_error() == ENOENT) {
      shallow_ids_.emplace();
    }
  });
  return shallow_ids_;
}

std::optional<git_oid> CommitAncestry::ancestor_from_objects(const git_oid& start, size_t generations) const {
  std::optional<git_oid> at = start;
  for (; at && generations > 0; --generations) at = parent(*at, 1);
  return at;
}

std::optional<git_oid> CommitAncestry::ancestor(const git_oid& start, size_t generations) const {
  if (generations <= kParentsBeforeGraph) return ancestor_from_objects(start, generations);
  const CommitGraph* graph = this->graph();
  if (graph == nullptr) return ancestor_from_objects(start, generations);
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
  const auto& shallow = shallow_ids();
  if (!shallow || shallow_ids_hold(*shallow, commit)) return std::nullopt;
  return parent_read(repo_, commit, n);
}

}  // namespace ombrel_cli
