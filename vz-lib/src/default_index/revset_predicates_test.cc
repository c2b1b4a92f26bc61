// The filter kinds, the divergent test, the file and diff-lines tests and
// Latest, over commits written to a native store and indexed in memory.
#include <gtest/gtest.h>

#include "default_index/indexes.h"
#include "default_index/revset_engine.h"
#include "default_index/revset_predicates.h"
#include "testing/tree_fixture.h"
#include "vz_lib/commit.h"

// Commit specs name only the fields that matter to a test.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vz_lib::default_index {
namespace {

using RE = revset::ResolvedExpression;
using PE = revset::ResolvedPredicateExpression;
using Filter = revset::RevsetFilterPredicate;
using backend::TreeValue;

// A node over its operands.
template <typename... P>
RE::Ptr node(RE::Kind kind, P... children) {
  std::vector<RE::Ptr> list;
  (list.push_back(std::move(children)), ...);
  return RE::make(kind, std::move(list));
}

str_util::StringExpression exact(std::string text) {
  return str_util::StringExpression::pattern(str_util::StringPattern::exact(std::move(text)));
}
str_util::StringExpression substring(std::string text) {
  return str_util::StringExpression::pattern(str_util::StringPattern::substring(std::move(text)));
}

class PredicateTest : public ::testing::Test {
 protected:
  PredicateTest() : index_(DefaultMutableIndex::full(backend().commit_id_length(), backend().change_id_length())) {
    index_->add_commit_data(backend().root_commit_id(), backend().root_change_id(), {});
  }
  const backend::Backend& backend() const { return store_.store()->backend(); }

  struct Spec {
    std::vector<CommitId> parents;
    std::string description;
    std::vector<std::pair<std::string, std::string>> files;
    int64_t time = 1000;
    std::optional<ChangeId> change;
    std::optional<merge::Merge<backend::TreeId>> tree;
  };
  CommitId commit(Spec spec) {
    backend::Commit c;
    c.parents = spec.parents.empty() ? std::vector<CommitId>{backend().root_commit_id()} : spec.parents;
    std::vector<std::pair<std::string, TreeValue>> entries;
    for (auto& [path, content] : spec.files) entries.emplace_back(path, store_.file(content));
    c.root_tree = spec.tree ? *spec.tree : merge::Merge<backend::TreeId>::resolved(store_.tree(entries));
    c.change_id = spec.change ? *spec.change : ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(++changes_)));
    c.description = spec.description;
    c.author = {"A U Thor", "author@example.com", {{spec.time}, 0}};
    c.committer = {"C O Mitter", "committer@example.com", {{spec.time}, 0}};
    auto written = store_.store()->write_commit(std::move(c), nullptr);
    EXPECT_TRUE(written);
    auto ok = index_->add_commit(*written);
    EXPECT_TRUE(ok);
    return written->id();
  }
  GlobalCommitPosition pos(const CommitId& id) { return *index_->composite().commits().commit_id_to_pos(id); }
  bool test(const Filter& filter, const CommitId& id) {
    auto p = build_predicate_fn(store_.store(), filter);
    EXPECT_TRUE(p);
    auto answer = (*p)->to_predicate_fn()(index_->composite(), pos(id));
    EXPECT_TRUE(answer) << answer.error().message();
    return *answer;
  }
  std::vector<CommitId> evaluate(const RE& e) {
    auto set = index_->as_index().evaluate_revset(e, store_.store());
    EXPECT_TRUE(set) << set.error().message();
    return *(*set)->collect_commit_ids();
  }

  testing::NativeTestStore store_;
  std::unique_ptr<DefaultMutableIndex> index_;
  int changes_ = 0;
};

TEST_F(PredicateTest, CommitRecordFilters) {
  const CommitId a = commit({.description = "fix\r\nsecond line\n", .time = 5000});
  const CommitId b = commit({.parents = {a}, .description = "word\r", .time = 6000});
  const CommitId c = commit({.parents = {a, b}, .description = "", .time = 7000});
  const CommitId root = backend().root_commit_id();
  const Filter merges = Filter::parent_count({2, UINT32_MAX});
  EXPECT_TRUE(test(merges, c));
  EXPECT_FALSE(test(merges, b));
  EXPECT_FALSE(test(merges, root));

  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("fix")), a));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("word\r")), b));
  EXPECT_FALSE(test(Filter::text(Filter::Kind::kSubject, exact("word")), b));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("")), c));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kDescription, substring("second")), a));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kAuthorName, exact("A U Thor")), a));
  EXPECT_FALSE(test(Filter::text(Filter::Kind::kAuthorEmail, exact("committer@example.com")), a));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kCommitterEmail, exact("committer@example.com")), a));

  using DP = time_util::DatePattern;
  EXPECT_FALSE(test(Filter::date(Filter::Kind::kCommitterDate, DP{DP::Kind::kBefore, {6000}}), b));
  EXPECT_TRUE(test(Filter::date(Filter::Kind::kCommitterDate, DP{DP::Kind::kAtOrAfter, {6000}}), b));
  EXPECT_TRUE(test(Filter::date(Filter::Kind::kAuthorDate, DP{DP::Kind::kBefore, {6000}}), a));
  EXPECT_FALSE(test(Filter::signed_(), a));
}

TEST_F(PredicateTest, ConflictsReadTheTreeTermsOnly) {
  const CommitId markers = commit({.files = {{"f", "<<<<<<<\nx\n>>>>>>>\n"}}});
  const auto t1 = store_.tree({{"f", store_.file("1\n")}});
  const auto t2 = store_.tree({{"f", store_.file("2\n")}});
  const auto t0 = store_.tree({});
  const CommitId conflicted = commit({.tree = merge::Merge<backend::TreeId>::from_vec({t1, t0, t2})});
  EXPECT_FALSE(test(Filter::has_conflict(), markers));
  EXPECT_TRUE(test(Filter::has_conflict(), conflicted));
}

TEST_F(PredicateTest, FilesComparesWithTheParents) {
  const CommitId a = commit({.files = {{"a/x", "1\n"}, {"b", "1\n"}}});
  const CommitId same = commit({.parents = {a}, .files = {{"a/x", "1\n"}, {"b", "1\n"}}});
  const CommitId changed = commit({.parents = {a}, .files = {{"a/x", "2\n"}, {"b", "1\n"}}});
  const auto files = [](std::string path) {
    return Filter::file(fileset::FilesetExpression::pattern(
        fileset::FilePattern::file_path(*repo_path::RepoPathBuf::from_internal_string(path))));
  };
  const Filter everything = Filter::file(fileset::FilesetExpression::all());
  EXPECT_FALSE(test(everything, same));
  EXPECT_TRUE(test(everything, changed));
  EXPECT_TRUE(test(files("a/x"), changed));
  EXPECT_FALSE(test(files("b"), changed));
  // A merge whose parents' conflict merges cleanly to its own content.
  const CommitId base = commit({.files = {{"f", "a\nb\nc\n"}}});
  const CommitId left = commit({.parents = {base}, .files = {{"f", "A\nb\nc\n"}}});
  const CommitId right = commit({.parents = {base}, .files = {{"f", "a\nb\nC\n"}}});
  const CommitId merge = commit({.parents = {left, right}, .files = {{"f", "A\nb\nC\n"}}});
  EXPECT_FALSE(test(everything, merge));
  EXPECT_FALSE(test(files("f"), merge));
}

TEST_F(PredicateTest, DiffLinesByKind) {
  using Side = revset::DiffLineSide;
  const CommitId base = commit({.files = {{"f", "keep\nfix one\nother\n"}, {"g", "fix g\n"}}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool both, removed, added;
  };
  const Case cases[] = {
      {"adds", {{"f", "keep\nfix one\nfix two\nother\n"}, {"g", "fix g\n"}}, true, false, true},
      {"deletes", {{"f", "keep\nother\n"}, {"g", "fix g\n"}}, true, true, false},
      {"rewrites", {{"f", "keep\nfix three\nother\n"}, {"g", "fix g\n"}}, true, true, true},
      {"others only", {{"f", "KEEP\nfix one\nother\n"}, {"g", "fix g\n"}}, false, false, false},
      {"moves", {{"f", "fix one\nkeep\nother\n"}, {"g", "fix g\n"}}, false, false, false},
      {"loses its line feed", {{"f", "keep\nfix one\nother\n"}, {"g", "fix g"}}, true, true, true},
      {"deletes a file", {{"f", "keep\nfix one\nother\n"}}, true, true, false},
  };
  for (const Case& c : cases) {
    const CommitId id = commit({.parents = {base}, .files = c.files});
    const auto filter = [](Side side) { return Filter::diff_lines(substring("fix"), fileset::FilesetExpression::all(), side); };
    EXPECT_EQ(test(filter(Side::kAny), id), c.both) << c.name;
    EXPECT_EQ(test(filter(Side::kRemoved), id), c.removed) << c.name;
    EXPECT_EQ(test(filter(Side::kAdded), id), c.added) << c.name;
  }
}

TEST_F(PredicateTest, DivergentCountsVisibleCommitsOfTheChange) {
  const ChangeId change(std::vector<uint8_t>(16, 0x77));
  const CommitId one = commit({.change = change});
  const CommitId two = commit({.time = 2000, .change = change});
  const CommitId other = commit({});
  const auto divergent = [&](std::vector<CommitId> heads) {
    auto p = std::make_unique<PE>();
    p->kind = PE::Kind::kDivergent;
    p->visible_heads = std::move(heads);
    auto e = node(RE::Kind::kFiltered, RE::commits({one, two, other}));
    e->predicate = std::move(p);
    return evaluate(*e);
  };
  EXPECT_EQ(divergent({one, other}), std::vector<CommitId>{});
  EXPECT_EQ(divergent({one, two}), (std::vector<CommitId>{two, one}));
}

TEST_F(PredicateTest, LatestKeepsTheNewestWithTiesToTheHigherPosition) {
  const CommitId a = commit({.time = 3000});
  const CommitId b = commit({.time = 3000});
  const CommitId c = commit({.time = 1000});
  const auto latest = [&](std::vector<CommitId> ids, uint64_t count) {
    auto e = node(RE::Kind::kLatest, RE::commits(std::move(ids)));
    e->count = count;
    return evaluate(*e);
  };
  EXPECT_EQ(latest({a, b}, 1), std::vector<CommitId>{b});
  EXPECT_EQ(latest({a, b, c}, 2), (std::vector<CommitId>{b, a}));
  EXPECT_EQ(latest({a, c}, 3), (std::vector<CommitId>{c, a}));
  EXPECT_EQ(latest({a, b, c}, 0), std::vector<CommitId>{});
}

TEST_F(PredicateTest, StoreErrorsComeBackAsBackendErrors) {
  const CommitId a = commit({});
  // An index entry whose commit the store does not hold.
  const CommitId ghost(std::vector<uint8_t>(backend().commit_id_length(), 0xee));
  index_->add_commit_data(ghost, ChangeId(std::vector<uint8_t>(16, 0xee)), std::vector<CommitId>{a});
  auto p = build_predicate_fn(store_.store(), Filter::text(Filter::Kind::kDescription, substring("")));
  auto fn = (*p)->to_predicate_fn();
  auto failed = fn(index_->composite(), pos(ghost));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, revset::RevsetEvaluationError::Kind::kBackend);
  EXPECT_TRUE(*fn(index_->composite(), pos(a)));
}

}  // namespace
}  // namespace vz_lib::default_index
