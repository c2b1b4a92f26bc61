// Engine content diff and file merge against their reference programs:
//   - the line diff refined by words and non-word bytes of a 200,000-line
//     file with 1% of its lines changed, against `git diff --no-index` and
//     `diff` of the same files;
//   - the three-way merge materialised in the "git" style, against
//     `git merge-file -p`.
// Every time is the best of several runs, the engine's including the reading
// of its files. Usage: engine_content_bench [DIR]; DIR holds base, side1 and
// side2 to use instead of generated files, and receives the engine's merged
// text as DIR/merged.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vz_lib/conflict_markers.h"
#include "vz_lib/diff.h"
#include "vz_lib/file_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr int kLines = 200000;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "engine-content bench: {}\n", what);
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  auto file = vz_lib::file_util::open_for_reading(path);
  if (!file) fail(fmt::format("cannot open {}: {}", path.string(), file.error().message()));
  auto bytes = vz_lib::file_util::read_to_end(*file);
  if (!bytes) fail(fmt::format("cannot read {}: {}", path.string(), bytes.error().message()));
  return std::move(*bytes);
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) fail(fmt::format("cannot write {}", path.string()));
}

// Runs a program with its output thrown away; exit statuses up to
// `max_status` count as success (diff programs say "different" with 1).
void run_quiet(const std::vector<std::string>& argv, int max_status) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) fail("cannot run " + argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > max_status) fail(argv[0] + " failed");
}

template <typename F>
double best_ms(F&& f) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

// Code-like lines with some repeated ones (blank lines, closing braces).
std::string generate_base(std::mt19937& rng) {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    switch (rng() % 10) {
      case 0:
        text += "\n";
        break;
      case 1:
        text += "  }\n";
        break;
      default:
        text += fmt::format("  value_{} = compute(item_{}, {}); // step {}\n", rng() % 100000, rng() % 1000,
                            rng() % 100, i);
    }
  }
  return text;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// `text` with the given lines changed by one word.
std::string change_lines(const std::string& text, const std::vector<size_t>& which, const std::string& tag) {
  auto lines = split_lines(text);
  for (const size_t i : which) {
    if (i < lines.size()) lines[i] = fmt::format("  changed_{} = other(item_{}); // {}\n", tag, i, tag);
  }
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

std::vector<size_t> pick(std::mt19937& rng, size_t count) {
  std::vector<size_t> out;
  for (size_t i = 0; i < count; ++i) out.push_back(rng() % kLines);
  return out;
}

size_t engine_diff(const fs::path& a, const fs::path& b) {
  const std::string left = read_file(a), right = read_file(b);
  const std::string_view inputs[] = {left, right};
  const auto diff = vz_lib::diff::by_line_refined(inputs);
  size_t changed = 0;
  auto hunks = diff.hunks();
  while (auto hunk = hunks.next()) changed += hunk->kind == vz_lib::diff::DiffHunkKind::kDifferent;
  return changed;
}

std::string engine_merge(const fs::path& dir) {
  auto terms = vz_lib::merge::Merge<std::string>::from_vec(
      {read_file(dir / "side1"), read_file(dir / "base"), read_file(dir / "side2")});
  return vz_lib::conflicts::materialize_merge_result_to_bytes(
      terms, {}, {vz_lib::conflicts::ConflictMarkerStyle::kGit, std::nullopt, {}});
}

// The figure on standard output, its times on standard error.
void print_ratio(std::string_view name, double engine, double reference) {
  fmt::print(stderr, "{}: engine {:.1f} ms, reference {:.1f} ms\n", name, engine, reference);
  fmt::print("{} ratio: {:.2f} (target <= 1.5)\n", name, engine / reference);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  fs::path scratch;
  if (argc > 1) {
    dir = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "engine-content-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) fail("cannot make a temporary directory");
    dir = scratch = tmpl;
    std::mt19937 rng(20261214);
    const std::string base = generate_base(rng);
    const auto first = pick(rng, kLines / 100);
    auto second = pick(rng, kLines / 100);
    // A tenth of the second side's changes fall on lines the first changed.
    for (size_t i = 0; i < second.size() / 10; ++i) second[i] = first[i];
    write_file(dir / "base", base);
    write_file(dir / "side1", change_lines(base, first, "one"));
    write_file(dir / "side2", change_lines(base, second, "two"));
  }
  const fs::path base = dir / "base", side1 = dir / "side1", side2 = dir / "side2";

  size_t hunks = 0;
  const double engine = best_ms([&] { hunks = engine_diff(base, side1); });
  const double git = best_ms([&] {
    run_quiet({"git", "diff", "--no-index", "--no-color", "--", base.string(), side1.string()}, 1);
  });
  const double diff = best_ms([&] { run_quiet({"diff", "--", base.string(), side1.string()}, 1); });
  fmt::print(stderr, "line diff refined by words and non-word bytes: {} changed hunks\n", hunks);
  print_ratio("engine-content-diff-git", engine, git);
  print_ratio("engine-content-diff", engine, diff);

  std::string merged;
  const double engine_merged = best_ms([&] { merged = engine_merge(dir); });
  const double git_merged = best_ms([&] {
    run_quiet({"git", "merge-file", "-p", "--", side1.string(), base.string(), side2.string()}, 127);
  });
  print_ratio("engine-content-merge", engine_merged, git_merged);

  if (scratch.empty()) {
    write_file(dir / "merged", merged);
  } else {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  }
  return 0;
}
