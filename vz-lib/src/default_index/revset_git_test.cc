// Evaluation over a history made by git fast-import and read through the
// git object store, against git's own answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "testing/resolved_node.h"
#include "testing/git_wrap.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {
namespace {

using RE = revset::ResolvedExpression;
using RK = RE::Kind;

using testing::node;

// Runs a shell command and returns all of its standard output. A nonzero exit status from pclose
// fails the test and names the command, but whatever was read is still returned.
std::string output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// Splits text at newlines into a set and drops empty lines, so git's one-id-per-line output can be
// compared with the engine's unordered ids; "a\n\nb\n" gives {a, b}.
std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.insert(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// main with side lines merged back, old split from main early, half at
// main's middle; every seventeenth description holds "fix".
void write_history(const std::filesystem::path& file, int count) {
  std::ofstream out(file);
  int mark = 0;
  std::map<std::string, int> tips;
  // Writes one fast-import commit on `ref` with the next mark and a committer time one second per
  // step. The first parent goes in `from` and the others in `merge`. The new mark is recorded as
  // the ref's tip and returned.
  const auto commit = [&](const std::string& ref, std::vector<int> parents, int n) {
    const std::string text = n % 17 == 3 ? fmt::format("fix thing {}\n", n) : fmt::format("change {}\n", n);
    out << "commit refs/heads/" << ref << "\nmark :" << ++mark << "\ncommitter T <t@example.com> " << 1700000000 + n
        << " +0000\ndata " << text.size() << "\n" << text;
    if (!parents.empty()) out << "from :" << parents[0] << "\n";
    for (size_t i = 1; i < parents.size(); ++i) out << "merge :" << parents[i] << "\n";
    out << "\n";
    return tips[ref] = mark;
  };
  commit("main", {}, 0);
  for (int n = 1; n < count; ++n) {
    // With count 600, step 60 forks "old" from main's tip, later multiples of 5 extend old, other
    // multiples of 9 add a merge to main, and step 300 points "half" at main.
    if (n == count / 10) {
      commit("old", {tips["main"]}, n);
    } else if (n > count / 10 && n % 5 == 0) {
      // Multiples of 5 past the fork go to old even when they are also multiples of 9, so step 90
      // adds no merge.
      commit("old", {tips["old"]}, n);
    } else if (n % 9 == 0) {
      const int base = tips["main"];
      // The inner call runs first, so two side commits stack on `base`. A main commit on `base` is
      // then merged with the second side commit, which gives main a two-parent merge.
      const int side = commit("side", {commit("side", {base}, n)}, n);
      commit("main", {commit("main", {base}, n), side}, n);
    } else {
      commit("main", {tips["main"]}, n);
    }
    // The reset creates "half" at main's current tip without writing a new commit.
    if (n == count / 2) out << "reset refs/heads/half\nfrom :" << tips["main"] << "\n\n";
  }
}

TEST(RevsetGitTest, AnswersEqualGits) {
  testing::TestTempDir temp;
  const auto git_dir = temp.path() / "repo.git";
  write_history(temp.path() / "stream", 600);
  const std::string git = fmt::format("git --git-dir={}", git_dir.string());
  output_of(fmt::format("git init -q --bare {} && {} fast-import --quiet < {}", git_dir.string(), git,
                        (temp.path() / "stream").string()));
  auto repo = testing::WrappedGitRepo::wrap(git_dir, temp.path() / "engine");
  ASSERT_TRUE(repo) << repo.error();
  // Evaluates a resolved expression against the wrapped repo and returns the hex ids of its
  // commits as a set; an evaluation error fails the test.
  const auto ids = [&](RE::Ptr e) {
    auto set = repo->index->as_index().evaluate_revset(*e, repo->store);
    EXPECT_TRUE(set) << set.error().message();
    std::set<std::string> out;
    auto listed = (*set)->collect_commit_ids();
    for (const backend::CommitId& id : *listed) out.insert(id.hex());
    return out;
  };
  const auto bookmark = [&](const char* name) { return RE::commits({*repo->bookmark(name)}); };
  // Takes every generation over every parent, which is the walk rev-list does.
  const auto ancestors = [](RE::Ptr heads) {
    auto e = node(RK::kAncestors, std::move(heads));
    e->generation = revset::kGenerationFull;
    e->parents_range = revset::kParentsAll;
    return e;
  };
  // The engine's root commit is the parent of git's root commits.
  const auto without_root = [&](std::set<std::string> s) {
    s.erase(repo->store->root_commit_id().hex());
    return s;
  };

  // Compares every commit reachable from main with rev-list's full listing.
  EXPECT_EQ(without_root(ids(ancestors(bookmark("main")))), lines(output_of(git + " rev-list main")));
  auto range = node(RK::kRange, bookmark("half"), bookmark("main"));
  range->generation = revset::kGenerationFull;
  range->parents_range = revset::kParentsAll;
  // The range excludes half's ancestors, and those include the engine's root, so the root does not
  // need to be removed here.
  EXPECT_EQ(ids(std::move(range)), lines(output_of(git + " rev-list main ^half")));
  // The heads of the ancestors that old and main share are their fork point, which is what
  // merge-base --all lists.
  auto common = node(RK::kHeads, node(RK::kIntersection, ancestors(bookmark("old")), ancestors(bookmark("main"))));
  EXPECT_EQ(ids(std::move(common)), lines(output_of(git + " merge-base --all old main")));
  auto fix = node(RK::kFiltered, ancestors(bookmark("main")));
  fix->predicate = std::make_unique<revset::ResolvedPredicateExpression>();
  fix->predicate->kind = revset::ResolvedPredicateExpression::Kind::kFilter;
  fix->predicate->filter = revset::RevsetFilterPredicate::text(
      revset::RevsetFilterPredicate::Kind::kDescription,
      string_pattern::StringExpression::pattern(string_pattern::StringPattern::substring("fix")));
  const auto found = ids(std::move(fix));
  // A nonempty result keeps the comparison below from passing on two empty sets.
  EXPECT_FALSE(found.empty());
  // -F makes git match "fix" as a fixed string, like the engine's substring pattern.
  EXPECT_EQ(found, lines(output_of(git + " log --grep=fix -F --format=%H main")));
}

}  // namespace
}  // namespace vz_lib::default_index
