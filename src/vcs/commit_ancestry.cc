#include "vcs/commit_ancestry.h"

#include <git2.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_input.h"
#include "base/file_read.h"
#include "base/unique_fd.h"
#include "vcs/commit_graph.h"
#include "vcs/commit_parents.h"

namespace ombrel_cli {
namespace {

// A graph this large, its layers together, is not one git wrote for a
// history this tool reads.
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

// The graph files' bytes in memory of this process, and the graph they
// hold. Each 4 KiB page a fresh process first touches costs a fault, or on a
// virtual machine an exit to the host: at a load of 7 on 8 cores, reading a
// graph of 1.8 MB and walking 15,000 parents took a median of 1.6 ms through
// a mapping of the file with its pages read in at once, against 0.7 ms
// through a copy in memory the kernel backs with 2 MiB pages. So the files
// are read, one after another, into one such region where the kernel offers
// it on request (transparent huge pages, "always" or "madvise"), and each is
// mapped with its pages read in at once where it does not. Either way the
// bytes stay as they were checked: git replaces the single file by renaming
// a new one over it, and writes a layer of a chain once, under its checksum.
struct MappedCommitGraph {
  struct Region {
    void* start;
    size_t size;
  };

  MappedCommitGraph() = default;
  MappedCommitGraph(const MappedCommitGraph&) = delete;
  MappedCommitGraph& operator=(const MappedCommitGraph&) = delete;
  ~MappedCommitGraph() {
    for (const Region& region : regions) ::munmap(region.start, region.size);
  }

  std::vector<Region> regions;  // the mappings that hold `files`
  std::vector<std::string_view> files;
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

// An open graph file and the size it had when opened.
struct OpenFile {
  UniqueFd fd;
  size_t size = 0;
};

// The files read one after another into memory on 2 MiB pages; false when
// the memory cannot be had or a file holds fewer bytes than it did.
bool read_into_huge_pages(const std::vector<OpenFile>& files, MappedCommitGraph& into) {
  size_t total = 0;
  for (const OpenFile& file : files) total += file.size;
  const size_t rounded = (total + kHugePage - 1) / kHugePage * kHugePage;
  const size_t size = rounded + kHugePage;  // room to start at a 2 MiB boundary
  void* region = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return false;
  into.regions.push_back({region, size});
  const auto start = (reinterpret_cast<uintptr_t>(region) + kHugePage - 1) & ~(kHugePage - 1);
  char* at = reinterpret_cast<char*>(start);
  ::madvise(at, rounded, MADV_HUGEPAGE);  // a request: ordinary pages if refused
  for (const OpenFile& file : files) {
    for (size_t done = 0; done < file.size;) {
      const ssize_t got = ::pread(file.fd.get(), at + done, file.size - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    into.files.emplace_back(at, file.size);
    at += file.size;
  }
  // Left writable: nothing writes it, and taking the write permission away
  // rewrote the huge page's mapping and flushed it, a third of the cost of
  // reading and walking a graph of 721 KB (0.9 ms against 0.6, median, at a
  // load of 21 on 8 processors).
  return true;
}

// Each file mapped, its pages read in at once.
bool map_each(const std::vector<OpenFile>& files, MappedCommitGraph& into) {
  for (const OpenFile& file : files) {
    void* region = ::mmap(nullptr, file.size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd.get(), 0);
    if (region == MAP_FAILED) return false;
    into.regions.push_back({region, file.size});
    into.files.emplace_back(static_cast<const char*>(region), file.size);
  }
  return true;
}

// The regular files at `paths` read into memory; none when one is missing,
// not regular or empty, or they are too large together.
std::unique_ptr<MappedCommitGraph> map_graph_files(const std::vector<std::filesystem::path>& paths) {
  std::vector<OpenFile> files;
  off_t total = 0;
  for (const std::filesystem::path& path : paths) {
    OpenFile file{UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK))};
    if (!file.fd.open()) return nullptr;
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
        st.st_size > kMostGraphBytes - total) {
      return nullptr;
    }
    total += st.st_size;
    file.size = static_cast<size_t>(st.st_size);
    files.push_back(std::move(file));
  }
  auto mapped = std::make_unique<MappedCommitGraph>();
  if (!(huge_pages_on_request() ? read_into_huge_pages(files, *mapped) : map_each(files, *mapped))) return nullptr;
  return mapped;
}

// The single graph file under `info` (a repository's objects/info), read
// and checked; none when it is missing or no graph.
std::unique_ptr<MappedCommitGraph> read_graph_file(const std::filesystem::path& info) {
  auto mapped = map_graph_files({info / "commit-graph"});
  if (!mapped) return nullptr;
  mapped->graph = CommitGraph::parse(mapped->files[0]);
  if (!mapped->graph) return nullptr;
  return mapped;
}

// The chain of graph layers under `info`, read and checked; none when there
// is no chain file, it names a layer that is missing, or the layers do not
// make a graph together.
std::unique_ptr<MappedCommitGraph> read_graph_chain(const std::filesystem::path& info) {
  const std::filesystem::path folder = info / "commit-graphs";
  const auto text = read_regular_file(folder / "commit-graph-chain");
  if (!text) return nullptr;
  const auto ids = CommitGraph::chain_ids(*text);
  if (!ids) return nullptr;
  std::vector<std::filesystem::path> paths;
  for (const std::string_view id : *ids) paths.push_back(folder / ("graph-" + std::string(id) + ".graph"));
  auto mapped = map_graph_files(paths);
  if (!mapped) return nullptr;
  mapped->graph = CommitGraph::parse_chain(*ids, mapped->files);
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
    // As git, the single file first, and the chain where it is no graph.
    const std::filesystem::path info = common / "objects" / "info";
    graph_ = read_graph_file(info);
    if (!graph_) graph_ = read_graph_chain(info);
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
  // The start is read from its object, as git reads the commit a reference
  // names, and only the commits below it from the graph.
  std::optional<git_oid> at = parent_read(repo_, start, 1);
  for (--generations; at && generations > 0; --generations) {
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
