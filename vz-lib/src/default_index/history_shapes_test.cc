// The commit index built over histories git wrote (merges, equal times,
// children older than their parents, redundant parents, octopus and
// criss-cross merges, several heads), asked what git answers too: ancestors,
// ranges, ancestry paths, heads, roots and common ancestors, with
// `git rev-list` and `git merge-base` as the judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "common/text_split.h"
#include "testing/git_history.h"
#include "testing/git_wrap.h"
#include "testing/resolved_node.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {
namespace {

namespace fs = std::filesystem;
using RE = revset::ResolvedExpression;
using RK = RE::Kind;
using Ids = std::set<std::string>;
using testing::History;
using testing::node;

Ids line_set(std::string_view text) {
  Ids out;
  for (std::string_view line : common::split_all(text, "\n")) {
    if (!line.empty()) out.emplace(line);
  }
  return out;
}

// A git repository wrapped as engine stores, and git beside it to judge
// the engine's answers. Every set the engine gives must list each commit
// before its parents.
class Judge {
 public:
  Judge(const testing::SealedGit& git, fs::path git_dir, testing::WrappedGitRepo repo)
      : git_(git), git_dir_(std::move(git_dir)), repo_(std::move(repo)) {
    const std::string listed = git_out({"rev-list", "--parents", "--branches"});
    for (std::string_view line : common::split_all(listed, "\n")) {
      const auto words = common::split_all(line, " ");
      if (line.empty()) continue;
      parents_[std::string(words[0])] = Ids(words.begin() + 1, words.end());
    }
  }

  // What git prints for `args`, as a set of lines.
  Ids git(const std::vector<std::string>& args) const { return line_set(git_out(args)); }

  const std::string& root() const { return root_hex_; }
  Ids branch_tips() const { return git({"for-each-ref", "--format=%(objectname)", "refs/heads"}); }

  RE::Ptr commits(const Ids& hexes) const {
    std::vector<backend::CommitId> ids;
    for (const std::string& hex : hexes) ids.push_back(*backend::CommitId::try_from_hex(hex));
    return RE::commits(std::move(ids));
  }
  static RE::Ptr ancestors(RE::Ptr heads) {
    auto e = node(RK::kAncestors, std::move(heads));
    e->generation = revset::kGenerationFull;
    e->parents_range = revset::kParentsAll;
    return e;
  }
  static RE::Ptr range(RE::Ptr roots, RE::Ptr heads) {
    auto e = node(RK::kRange, std::move(roots), std::move(heads));
    e->generation = revset::kGenerationFull;
    e->parents_range = revset::kParentsAll;
    return e;
  }
  static RE::Ptr dag_range(RE::Ptr roots, RE::Ptr heads) {
    auto e = node(RK::kDagRange, std::move(roots), std::move(heads));
    e->generation = revset::kGenerationFull;
    return e;
  }
  // The set without the engine's root commit, which git does not have.
  RE::Ptr without_root(RE::Ptr set) const { return node(RK::kDifference, std::move(set), commits({root_hex_})); }

  // The evaluated set, after checking its order.
  Ids eval(const RE& e) const {
    auto set = repo_.index->as_index().evaluate_revset(e, repo_.store);
    EXPECT_TRUE(set) << set.error().message();
    if (!set) return {};
    auto listed = (*set)->collect_commit_ids();
    EXPECT_TRUE(listed) << listed.error().message();
    if (!listed) return {};
    std::map<std::string, size_t> at;
    for (const backend::CommitId& id : *listed) at.emplace(id.hex(), at.size());
    for (const auto& [id, position] : at) {
      auto parents = parents_.find(id);
      if (parents == parents_.end()) continue;
      for (const std::string& parent : parents->second) {
        auto found = at.find(parent);
        EXPECT_TRUE(found == at.end() || found->second > position) << id << " listed after its parent " << parent;
      }
    }
    EXPECT_EQ(at.size(), listed->size()) << "a commit listed twice";
    Ids out;
    for (const auto& [id, position] : at) out.insert(id);
    return out;
  }

  Ids common_ancestors(const std::string& x, const std::string& y) const {
    const std::vector<backend::CommitId> a{*backend::CommitId::try_from_hex(x)};
    const std::vector<backend::CommitId> b{*backend::CommitId::try_from_hex(y)};
    auto found = repo_.index->as_index().common_ancestors(a, b);
    EXPECT_TRUE(found) << found.error().message();
    Ids out;
    if (found) {
      for (const backend::CommitId& id : *found) out.insert(id.hex());
    }
    return out;
  }

  // Everything asked of the whole history, of each of `rows` and of each
  // ordered pair of `pairs` (commit ids in hex). Ranges, roots and heads of
  // pairs are judged by the ancestors git lists for each row.
  void check(const std::vector<std::string>& rows, const std::vector<std::string>& pairs) const {
    const Ids tips = branch_tips();
    {
      SCOPED_TRACE("all()");
      EXPECT_EQ(eval(*without_root(ancestors(commits(tips)))), git({"rev-list", "--branches"}));
    }
    {
      SCOPED_TRACE("heads(all())");
      std::vector<std::string> args{"merge-base", "--independent"};
      args.insert(args.end(), tips.begin(), tips.end());
      EXPECT_EQ(eval(*node(RK::kHeads, ancestors(commits(tips)))), git(args));
    }
    {
      SCOPED_TRACE("heads(rows)");
      std::vector<std::string> args{"merge-base", "--independent"};
      args.insert(args.end(), rows.begin(), rows.end());
      EXPECT_EQ(eval(*node(RK::kHeads, commits(Ids(rows.begin(), rows.end())))), git(args));
    }
    {
      SCOPED_TRACE("roots(all() ~ root())");
      EXPECT_EQ(eval(*node(RK::kRoots, without_root(ancestors(commits(tips))))),
                git({"rev-list", "--max-parents=0", "--branches"}));
    }
    std::map<std::string, Ids> ancestors_of;
    for (const std::string& x : rows) {
      SCOPED_TRACE("::" + x);
      const Ids& expected = ancestors_of[x] = git({"rev-list", x});
      EXPECT_EQ(eval(*without_root(ancestors(commits({x})))), expected);
    }
    for (const std::string& x : pairs) {
      for (const std::string& y : pairs) {
        SCOPED_TRACE(fmt::format("x={} y={}", x, y));
        const Ids& of_x = ancestors_of[x];
        const Ids& of_y = ancestors_of[y];
        Ids in_range;
        std::ranges::set_difference(of_y, of_x, std::inserter(in_range, in_range.end()));
        EXPECT_EQ(eval(*range(commits({x}), commits({y}))), in_range) << "x..y";

        Ids path = git({"rev-list", "--ancestry-path", x + ".." + y});
        if (of_y.contains(x)) path.insert(x);
        EXPECT_EQ(eval(*dag_range(commits({x}), commits({y}))), path) << "x::y";

        Ids heads{x, y};
        if (x != y && of_y.contains(x)) heads.erase(x);
        if (x != y && of_x.contains(y)) heads.erase(y);
        EXPECT_EQ(eval(*node(RK::kHeads, commits({x, y}))), heads) << "heads(x | y)";

        // The roots of x..y: members none of whose parents are members.
        Ids roots;
        for (const std::string& id : in_range) {
          const Ids& parents = parents_.at(id);
          if (std::ranges::none_of(parents, [&](const std::string& p) { return in_range.contains(p); })) {
            roots.insert(id);
          }
        }
        EXPECT_EQ(eval(*node(RK::kRoots, range(commits({x}), commits({y})))), roots) << "roots(x..y)";

        Ids both;
        std::ranges::set_intersection(of_x, of_y, std::inserter(both, both.end()));
        EXPECT_EQ(eval(*without_root(node(RK::kIntersection, ancestors(commits({x})), ancestors(commits({y}))))),
                  both)
            << "::x & ::y";

        // Histories without a common commit meet at the engine's root.
        Ids bases = line_set(git_out({"merge-base", "--all", x, y}, true));
        if (bases.empty()) bases.insert(root_hex_);
        EXPECT_EQ(common_ancestors(x, y), bases) << "common ancestors";
      }
    }
  }

 private:
  // What git prints; a failure fails the test, except the status 1 of a
  // command allowed to find nothing.
  std::string git_out(const std::vector<std::string>& args, bool may_find_nothing = false) const {
    auto out = git_.run(git_dir_, args);
    if (!out && may_find_nothing && out.error().find("exit status: 1") != std::string::npos) return {};
    EXPECT_TRUE(out) << out.error();
    return out ? *out : std::string();
  }

  const testing::SealedGit& git_;
  fs::path git_dir_;
  testing::WrappedGitRepo repo_;
  std::string root_hex_ = repo_.store->root_commit_id().hex();
  std::map<std::string, Ids> parents_;
};

// A history imported and wrapped, asked about every row and every branch.
void judge_history(const History& history) {
  testing::TestTempDir temp;
  const testing::SealedGit git(temp.path() / "home");
  const fs::path git_dir = temp.path() / "repo.git";
  auto rows = testing::import_history(git, git_dir, history);
  ASSERT_TRUE(rows) << rows.error();
  auto repo = testing::WrappedGitRepo::wrap(git_dir, temp.path() / "engine");
  ASSERT_TRUE(repo) << repo.error();
  // Pairs of the first few branches: each pair costs a dozen git runs.
  std::vector<std::string> tips;
  for (const auto& [name, row] : history.branches) {
    if (tips.size() < 3) tips.push_back((*rows)[row]);
  }
  Judge(git, git_dir, std::move(*repo)).check(*rows, tips);
}

struct Shape {
  const char* name;
  History history;
};

// Each commit row is {parents, committer seconds}.
const Shape kShapes[] = {
    {"merge of a side branch",
     {{{{}, 100}, {{0}, 200}, {{0}, 300}, {{1, 2}, 400}, {{3}, 500}}, {{"main", 4}, {"side", 2}}}},
    {"parents with equal times",
     {{{{}, 100}, {{0}, 100}, {{0}, 100}, {{1, 2}, 100}, {{2, 1}, 100}}, {{"a", 3}, {"b", 4}}}},
    {"a child older than its parents",
     {{{{}, 900}, {{0}, 800}, {{0}, 700}, {{1, 2}, 100}, {{3}, 50}}, {{"main", 4}, {"side", 2}}}},
    {"a redundant parent",
     {{{{}, 100}, {{0}, 200}, {{1}, 300}, {{2, 0}, 400}, {{3, 1, 2}, 500}}, {{"main", 4}}}},
    {"an octopus merge",
     {{{{}, 100}, {{0}, 200}, {{0}, 200}, {{0}, 150}, {{0}, 300}, {{1, 2, 3, 4}, 250}},
      {{"main", 5}, {"b", 1}, {"d", 3}}}},
    {"criss-cross merges",
     {{{{}, 100}, {{0}, 200}, {{0}, 200}, {{1, 2}, 300}, {{2, 1}, 300}, {{3, 4}, 400}, {{4, 3}, 100}},
      {{"x", 5}, {"y", 6}}}},
    {"several heads and roots",
     {{{{}, 100}, {{}, 100}, {{0}, 300}, {{1}, 200}, {{2, 3}, 250}, {{0}, 500}, {{3}, 100}, {{}, 50}},
      {{"joined", 4}, {"left", 5}, {"right", 6}, {"alone", 7}}}},
    {"merges of merges, out of time order",
     {{{{}, 500},
       {{0}, 400},
       {{0}, 600},
       {{1, 2}, 300},
       {{1}, 700},
       {{3, 4}, 300},
       {{2, 4}, 300},
       {{5, 6, 0}, 200},
       {{7}, 800}},
      {{"main", 8}, {"m1", 5}, {"m2", 6}}}},
};

class HistoryShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(HistoryShapes, IndexAnswersEqualGits) { judge_history(GetParam().history); }

INSTANTIATE_TEST_SUITE_P(Shapes, HistoryShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// A random history: each row has one to three earlier rows as parents
// (redundant ones included) or, rarely, none; times come from a narrow
// range, so many are equal and many children are older than a parent. The
// branches are every row without a child and a few others.
History random_history(uint32_t seed, size_t size) {
  std::mt19937 rng(seed);
  const auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  History history;
  std::vector<bool> has_child(size, false);
  for (size_t row = 0; row < size; ++row) {
    testing::HistoryCommit commit;
    commit.seconds = 1000 + static_cast<int64_t>(below(6));
    if (row > 0 && below(12) != 0) {
      const size_t count = 1 + below(below(3) == 0 ? 3 : 1);
      for (size_t i = 0; i < count; ++i) {
        // Mostly recent rows, so that the history is deep.
        const size_t parent = row - 1 - below(std::min<size_t>(row, i == 0 ? 3 : row));
        if (std::find(commit.parents.begin(), commit.parents.end(), parent) != commit.parents.end()) continue;
        commit.parents.push_back(parent);
        has_child[parent] = true;
      }
    }
    history.commits.push_back(std::move(commit));
  }
  for (size_t row = 0; row < size; ++row) {
    if (!has_child[row] || below(10) == 0) history.branches.emplace_back(fmt::format("b{}", row), row);
  }
  return history;
}

TEST(HistoryShapesRandom, IndexAnswersEqualGits) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(fmt::format("random history of seed {}", seed));
    judge_history(random_history(seed, 20));
    if (HasFatalFailure()) return;
  }
}

// About two thousand commits: side branches written by fast-import, forked
// from main's first-parent line or from earlier sides, merged into main by
// real `git merge`s, two sides in one octopus now and then, with times from
// a narrow range; a few sides stay unmerged. Every commit keeps the first
// one's tree, so that each merge costs git little besides the graph.
TEST(HistoryShapesLarge, RealMergesOfAboutTwoThousandCommits) {
  constexpr int64_t kStart = 1700000000;
  testing::TestTempDir temp;
  const testing::SealedGit git(temp.path() / "home");
  const fs::path work = temp.path() / "work";
  const auto run = [&](const std::vector<std::string>& args, std::string_view input = {},
                       std::optional<int64_t> seconds = std::nullopt) {
    auto out = git.run(work, args, input, seconds);
    EXPECT_TRUE(out) << out.error();
    return out ? *out : std::string();
  };
  ASSERT_TRUE(git.run(temp.path(), {"init", "-q", "-b", "main", work.string()}));
  run({"commit", "-q", "--allow-empty", "-m", "start"}, {}, kStart);
  ASSERT_FALSE(HasFailure());

  std::mt19937 rng(20261215);
  const auto below = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  size_t commits = 1;
  size_t main_depth = 1;  // commits on main's first-parent line
  std::vector<std::string> sides;
  for (size_t round = 0; commits < 2000; ++round) {
    std::string stream;
    std::vector<std::string> made;
    for (size_t i = 0; i < 3; ++i) {
      const std::string name = fmt::format("s{}-{}", round, i);
      const std::string from = sides.empty() || below(3) != 0 ? fmt::format("main~{}", below(std::min<size_t>(main_depth, 20)))
                                                              : sides[below(sides.size())];
      const size_t length = 20 + below(61);
      for (size_t n = 0; n < length; ++n) {
        const std::string text = fmt::format("{} {}\n", name, n);
        stream += fmt::format("commit refs/heads/{}\ncommitter T <t@example.com> {} +0000\ndata {}\n{}", name,
                              kStart + below(40), text.size(), text);
        if (n == 0) stream += "from " + from + "\n";
        stream += "\n";
      }
      commits += length;
      made.push_back(name);
    }
    run({"fast-import", "--quiet"}, stream);
    // A merge may be dated before the commits it merges.
    const int64_t when = kStart + static_cast<int64_t>(below(40));
    run({"merge", "-q", "--no-ff", "-m", "merge " + made[0], made[0]}, {}, when);
    if (round % 2 == 0) {
      run({"merge", "-q", "--no-ff", "-m", "merge two", made[1], made[2]}, {}, when);
      main_depth += 2;
      commits += 2;
    } else {
      run({"merge", "-q", "--no-ff", "-m", "merge " + made[1], made[1]}, {}, when);
      main_depth += 2;
      commits += 2;
      if (round % 4 != 1) {
        run({"merge", "-q", "--no-ff", "-m", "merge " + made[2], made[2]}, {}, when);
        main_depth += 1;
        commits += 1;
      }
    }
    sides.insert(sides.end(), made.begin(), made.end());
    ASSERT_FALSE(HasFailure()) << "round " << round;
  }
  const std::string count = run({"rev-list", "--count", "--branches"});
  EXPECT_GE(std::stoul(count), 2000u);

  auto repo = testing::WrappedGitRepo::wrap(work / ".git", temp.path() / "engine");
  ASSERT_TRUE(repo) << repo.error();
  const auto commit_of = [&](const std::string& spec) {
    const std::string out = run({"rev-parse", "--verify", spec + "^{commit}"});
    return out.substr(0, out.find('\n'));
  };
  // Main, the last sides, and a few commits from all over the history.
  const std::vector<std::string> pairs{commit_of("main"), commit_of(sides.back()), commit_of(sides[sides.size() / 2])};
  std::vector<std::string> rows = pairs;
  for (const std::string& spec : {sides[0] + "~1", sides[sides.size() / 3] + "~1", sides[sides.size() - 3] + "~1",
                                  std::string("main~7"), std::string("main^2"),
                                  fmt::format("main~{}^2~1", main_depth / 2)}) {
    rows.push_back(commit_of(spec));
  }
  Judge(git, work / ".git", std::move(*repo)).check(rows, pairs);
}

}  // namespace
}  // namespace vz_lib::default_index
