// Engine object store against its reference programs:
//   - 100,000 small files and 100,000 trees written and read through the
//     native store (the trees read back through a fresh store, so that no
//     cache of the engine helps);
//   - BLAKE2b-512 over a 1 GiB file against b2sum, five rounds of one run
//     each, a round on one processor (target: median of the rounds'
//     ratios 1.1);
//   - reading the trees against `git cat-file --batch` reading as many
//     loose git tree objects (target: ratio 2).
// Usage: bench_engine_store [objects] [hash-bytes]
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine_bench_util.h"
#include "vz_lib/content_hash.h"
#include "vz_lib/simple_backend.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::backend::FileId;
using vz_lib::backend::SymlinkId;
using vz_lib::backend::Tree;
using vz_lib::backend::TreeId;
using vz_lib::backend::TreeValue;
using vz_lib::repo_path::RepoPath;
using vz_lib::repo_path::RepoPathComponentBuf;
using engine_bench::Clock;
using engine_bench::seconds_since;
using engine_bench::StringReader;

// Runs a shell command and returns its wall time; stops the bench when it fails.
double timed_shell(const std::string& command) {
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n", command);
    std::exit(1);
  }
  return seconds_since(start);
}

template <typename T>
T expect(std::expected<T, vz_lib::backend::BackendError> result) {
  if (!result) {
    fmt::print(stderr, "store error: {}\n", result.error().message());
    std::exit(1);
  }
  return std::move(*result);
}

RepoPathComponentBuf name(std::string text) { return *RepoPathComponentBuf::from_text(std::move(text)); }

// Measured times go to standard error; standard output holds only the
// figures, one line each: "NAME ratio: X (target <= Y)".
void report(const char* what, size_t count, double secs) {
  fmt::print(stderr, "{:<40} {:>8} in {:7.3f} s  ({:>9.0f}/s)\n", what, count, secs, count / secs);
}

void verdict(const char* name, double ratio, double target) {
  fmt::print("{} ratio: {:.2f} (target <= {:.1f})\n", name, ratio, target);
}

void bench_store(const fs::path& root, size_t count) {
  const fs::path store_dir = root / "store";
  for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(store_dir / d);
  auto store = vz_lib::simple_backend::SimpleBackend::load(store_dir);

  std::vector<FileId> files;
  files.reserve(count);
  auto start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const std::string content = fmt::format("small file {}\nwith a second line\n", i);
    StringReader reader(content);
    files.push_back(expect(store->write_file(RepoPath(), reader)));
  }
  report("native store: files written", count, seconds_since(start));

  start = Clock::now();
  std::array<std::byte, 16384> buf;
  for (const auto& id : files) {
    auto reader = expect(store->read_file(RepoPath(), id));
    while (*reader->read(buf) != 0) {
    }
  }
  report("native store: files read", count, seconds_since(start));

  const SymlinkId link = expect(store->write_symlink(RepoPath(), "target"));
  std::vector<TreeId> trees;
  trees.reserve(count);
  start = Clock::now();
  for (size_t i = 0; i < count; ++i) {
    const Tree tree = Tree::from_sorted_entries({
        {name("b"), TreeValue::tree(store->empty_tree_id())},
        {name(fmt::format("f{}", i)), TreeValue::file(files[i], false)},
        {name("link"), TreeValue::symlink(link)},
    });
    trees.push_back(expect(store->write_tree(RepoPath(), tree)));
  }
  report("native store: trees written", count, seconds_since(start));

  auto fresh = vz_lib::simple_backend::SimpleBackend::load(store_dir);
  start = Clock::now();
  size_t entries = 0;
  for (const auto& id : trees) entries += expect(fresh->read_tree(RepoPath(), id)).entries().size();
  const double engine_tree_read = seconds_since(start);
  report("native store: trees read (fresh store)", count, engine_tree_read);
  if (entries != 3 * count) std::exit(1);

  // The same number of loose tree objects in a git repository.
  const fs::path git = root / "git";
  timed_shell(fmt::format("git init -q '{}'", git.string()));
  timed_shell(fmt::format("cd '{}' && printf 'small file\\n' | git hash-object -w --stdin > blob", git.string()));
  std::string blob;
  std::ifstream(git / "blob") >> blob;
  const fs::path input = root / "mktree.txt";
  {
    std::ofstream out(input);
    for (size_t i = 0; i < count; ++i) {
      out << "040000 tree 4b825dc642cb6eb9a060e54bf8d69288fbee4904\tb\n"
          << "100644 blob " << blob << "\tf" << i << "\n"
          << "120000 blob " << blob << "\tlink\n\n";
    }
  }
  timed_shell(fmt::format("cd '{}' && git mktree --missing --batch < '{}' > trees", git.string(), input.string()));
  const double git_tree_read =
      timed_shell(fmt::format("cd '{}' && git cat-file --batch < trees > /dev/null", git.string()));
  report("git cat-file --batch: loose trees read", count, git_tree_read);
  verdict("engine-store-tree-reads", engine_tree_read / git_tree_read, 2.0);
}

void bench_hashing(const fs::path& root, size_t bytes) {
  const fs::path file = root / "big";
  {
    std::vector<uint64_t> block(1 << 17);
    uint64_t x = 0x9e3779b97f4a7c15ULL;
    std::ofstream out(file, std::ios::binary);
    for (size_t written = 0; written < bytes;) {
      for (auto& v : block) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        v = x;
      }
      const size_t n = std::min(bytes - written, block.size() * sizeof(uint64_t));
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      written += n;
    }
  }
  timed_shell(fmt::format("cat '{}' > /dev/null", file.string()));  // into the page cache for both

  // Each round holds this process, and so the b2sum it starts, to one
  // processor, the next this process may use: some processors of a virtual
  // machine run a third slower than others, and this process, hashing for a
  // second at a time, stays on the one it started on while each b2sum lands
  // anew. The figure is the median of the rounds' ratios.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  std::vector<double> b2sum, engine, ratios;
  for (size_t round = 0; round < 5; ++round) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus[round % cpus.size()], &one);
    ::sched_setaffinity(0, sizeof one, &one);
    b2sum.push_back(timed_shell(fmt::format("b2sum '{}' > /dev/null", file.string())));
    const auto start = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    vz_lib::content_hash::Blake2b512 state;
    std::vector<uint8_t> buf(16384);  // the native store's write buffer
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) state.update(std::span(buf.data(), size_t(n)));
    ::close(fd);
    (void)state.finalize();
    engine.push_back(seconds_since(start));
    ratios.push_back(engine.back() / b2sum.back());
  }
  ::sched_setaffinity(0, sizeof allowed, &allowed);
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double mib = bytes / 1048576.0;
  fmt::print(stderr, "{:<40} engine {:.0f} MiB/s, b2sum {:.0f} MiB/s (medians of 5 rounds)\n", "BLAKE2b-512 hashing",
             mib / median(engine), mib / median(b2sum));
  verdict("engine-store-hashing", median(ratios), 1.1);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::stoul(argv[1]) : 100'000;
  const size_t hash_bytes = argc > 2 ? std::stoul(argv[2]) : size_t{1} << 30;
  std::string tmpl = (fs::temp_directory_path() / "vz-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  bench_store(root, count);
  bench_hashing(root, hash_bytes);
  fs::remove_all(root);
  return 0;
}
