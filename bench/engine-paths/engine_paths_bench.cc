// Repository-path order and glob matching at scale:
//   sort:  one million generated paths by RepoPath order, against std::sort
//          of the same strings by byte order;
//   globs: a 50-glob GlobsMatcher over the same million paths, against one
//          `grep -E -c -f` run with the equivalent regular expressions.
// After the benchmarks it prints both ratios (ours / reference) in the
// benchmarks' one-line form; the table of times goes to standard error.
#include <iostream>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine_bench_util.h"
#include "vz_lib/glob.h"
#include "vz_lib/matchers.h"
#include "vz_lib/repo_path.h"

extern char** environ;

namespace {

using vz_lib::repo_path::RepoPath;
using vz_lib::repo_path::RepoPathBuf;

constexpr size_t kPathCount = 1'000'000;
constexpr int kGlobCount = 50;

std::vector<std::string> make_paths() {
  static const char* kWords[] = {"src", "lib", "docs", "test", "core", "util", "net", "ui", "a", "b-c",
                                 "data.d", "x", "module", "internal", "api", "v2", "build", "tools"};
  static const char* kExts[] = {".rs", ".c", ".h", ".md", ".txt", ".json", ".py", ".go", ".toml", ""};
  std::mt19937_64 rng(20240611);
  std::vector<std::string> paths;
  paths.reserve(kPathCount);
  for (size_t i = 0; i < kPathCount; ++i) {
    std::string p;
    const int depth = 1 + static_cast<int>(rng() % 6);
    for (int d = 0; d < depth - 1; ++d) {
      p += kWords[rng() % std::size(kWords)];
      p += '/';
    }
    p += 'f';
    p += std::to_string(rng() % 5000);
    p += kExts[rng() % std::size(kExts)];
    paths.push_back(std::move(p));
  }
  return paths;
}

struct GlobPair {
  std::string glob;
  std::string ere;
};

// File globs at the root ("/" matched only literally) and the extended
// regular expressions grep reads for the same sets of paths.
std::vector<GlobPair> make_globs() {
  std::vector<GlobPair> globs;
  for (int i = 0; i < kGlobCount; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0: globs.push_back({"**/f" + n + ".rs", "^(.*/)?f" + n + "\\.rs$"}); break;
      case 1: globs.push_back({"src/**/f" + n + "?.c", "^src/(.*/)?f" + n + "[^/]\\.c$"}); break;
      case 2: globs.push_back({"*/f" + n + "*.md", "^[^/]*/f" + n + "[^/]*\\.md$"}); break;
      case 3: globs.push_back({"docs/**/f1" + n + ".txt", "^docs/(.*/)?f1" + n + "\\.txt$"}); break;
      case 4: globs.push_back({"lib/f[0-9]" + n + ".h", "^lib/f[0-9]" + n + "\\.h$"}); break;
    }
  }
  return globs;
}

struct Fixture {
  std::vector<std::string> paths = make_paths();
  std::vector<GlobPair> pairs = make_globs();
  std::vector<vz_lib::glob::Glob> globs;
  std::filesystem::path dir;
  std::filesystem::path paths_file;
  std::filesystem::path patterns_file;

  Fixture() {
    for (const auto& p : pairs) globs.push_back(vz_lib::glob::Glob::parse(p.glob, {.literal_separator = true}).value());
    std::string tmpl = (std::filesystem::temp_directory_path() / "engine-paths-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    paths_file = dir / "paths";
    patterns_file = dir / "patterns";
    std::ofstream out(paths_file);
    for (const auto& p : paths) out << p << '\n';
    std::ofstream pat(patterns_file);
    for (const auto& p : pairs) pat << p.ere << '\n';
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  vz_lib::matchers::GlobsMatcher matcher() const {
    vz_lib::matchers::GlobsMatcherBuilder builder(false);
    for (const auto& g : globs) builder.add_glob(RepoPath::root(), g);
    return std::move(builder).build().value();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Sorts a fresh copy of `base` per iteration; only the sort is timed.
template <typename T>
void sort_copies(benchmark::State& state, const std::vector<T>& base) {
  for (auto _ : state) {
    state.PauseTiming();
    auto v = base;
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
  }
}

void BM_SortRepoPaths(benchmark::State& state) {
  std::vector<RepoPathBuf> base;
  for (const auto& p : fixture().paths) base.push_back(RepoPathBuf::from_internal_string(p).value());
  sort_copies(state, base);
}

void BM_SortStrings(benchmark::State& state) { sort_copies(state, fixture().paths); }

void BM_GlobsMatcher(benchmark::State& state) {
  const auto m = fixture().matcher();
  std::vector<RepoPath> paths;
  for (const auto& p : fixture().paths) paths.push_back(RepoPath::from_internal_string(p).value());
  size_t count = 0;
  for (auto _ : state) {
    count = 0;
    for (const RepoPath p : paths) count += m.matches(p);
    benchmark::DoNotOptimize(count);
  }
  state.counters["matched"] = static_cast<double>(count);
}

// One grep process over the whole list, as a shell user would run it.
void BM_GrepEquivalent(benchmark::State& state) {
  const auto& f = fixture();
  const std::string out_file = (f.dir / "grep.out").string();
  for (auto _ : state) {
    std::string pf = f.patterns_file.string(), lf = f.paths_file.string();
    std::vector<char*> argv = {const_cast<char*>("grep"), const_cast<char*>("-E"), const_cast<char*>("-c"),
                               const_cast<char*>("-f"), pf.data(), lf.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("grep could not be started");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  std::ifstream in(out_file);
  double matched = 0;
  in >> matched;
  state.counters["matched"] = matched;
}

BENCHMARK(BM_SortRepoPaths)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SortStrings)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GlobsMatcher)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GrepEquivalent)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's mean real time (ns per iteration) and match count.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      if (auto it = run.counters.find("matched"); it != run.counters.end()) matched_[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> matched_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // The table of times goes to standard error; standard output holds only
  // the ratio lines.
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  using engine_bench::value_for;
  const auto& t = reporter.times_;
  if (const double ours = value_for(t, "BM_SortRepoPaths"), ref = value_for(t, "BM_SortStrings"); ours > 0 && ref > 0) {
    std::printf("engine-paths-sort ratio: %.2f (target <= 1.5)\n", ours / ref);
  }
  if (const double ours = value_for(t, "BM_GlobsMatcher"), ref = value_for(t, "BM_GrepEquivalent"); ours > 0 && ref > 0) {
    std::fprintf(stderr, "50-glob matcher matched %.0f paths, grep -E -c -f %.0f\n",
                 value_for(reporter.matched_, "BM_GlobsMatcher"), value_for(reporter.matched_, "BM_GrepEquivalent"));
    std::printf("engine-paths-glob ratio: %.2f (target <= 1.0)\n", ours / ref);
  }
  benchmark::Shutdown();
  return 0;
}
