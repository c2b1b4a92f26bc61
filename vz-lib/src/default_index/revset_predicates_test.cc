// The filter kinds, the divergent test, the file and diff-lines tests and
// Latest, over commits written to a native store and indexed in memory.
#include <gtest/gtest.h>

#include "testing/resolved_node.h"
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

using testing::node;

// Wraps one exact pattern as a string expression; the record filters use it to match a whole
// field, such as a subject or an author name.
string_pattern::StringExpression exact(std::string text) {
  return string_pattern::StringExpression::pattern(string_pattern::StringPattern::exact(std::move(text)));
}
// Wraps one substring pattern; the description and diff-line filters below look for "second" or
// "fix" anywhere in the text.
string_pattern::StringExpression substring(std::string text) {
  return string_pattern::StringExpression::pattern(string_pattern::StringPattern::substring(std::move(text)));
}

// Holds two in-memory indexes over one native store: index_ without changed-path records and
// covered_ with them. Every commit goes into both in the same order, so a commit has one position
// in each and pos() can look it up in index_ alone.
class PredicateTest : public ::testing::Test {
 protected:
  // The root goes in first in both indexes, so it takes position 0 in each; index_ gets it as bare
  // data with no parents, while covered_ reads the stored root commit so its changed paths are
  // recorded too.
  PredicateTest() : index_(DefaultMutableIndex::full(backend().commit_id_length(), backend().change_id_length())) {
    index_->add_commit_data(backend().root_commit_id(), backend().root_change_id(), {});
    CompositeChangedPathIndex paths;
    // The recorded range begins at position 0, where the root lands.
    paths.start_commit_pos = GlobalCommitPosition{0};
    paths.mutable_segment.emplace();
    covered_ = std::make_unique<DefaultMutableIndex>(
        MutableCommitIndexSegment::full(backend().commit_id_length(), backend().change_id_length()), std::move(paths));
    EXPECT_TRUE(covered_->add_commit(*store_.store()->get_commit(backend().root_commit_id())));
  }
  const backend::Backend& backend() const { return store_.store()->backend(); }

  // A commit to write: empty parents mean the root, files become a resolved tree unless tree is
  // set, time stamps both author and committer, and a missing change gets a fresh id.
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
    // The counter is cast to one byte, so default change ids are distinct for the first 255
    // commits of a test and repeat after that.
    c.change_id = spec.change ? *spec.change : ChangeId(std::vector<uint8_t>(16, static_cast<uint8_t>(++changes_)));
    c.description = spec.description;
    // Author and committer differ in name and email, so the email filters can tell the two fields
    // apart.
    c.author = {"A U Thor", "author@example.com", {{spec.time}, 0}};
    c.committer = {"C O Mitter", "committer@example.com", {{spec.time}, 0}};
    // The written commit is added to index_ and then covered_, keeping their positions in step.
    auto written = store_.store()->write_commit(std::move(c), nullptr);
    EXPECT_TRUE(written);
    auto ok = index_->add_commit(*written);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(covered_->add_commit(*written));
    return written->id();
  }
  GlobalCommitPosition pos(const CommitId& id) { return *index_->composite().commits().commit_id_to_pos(id); }
  // Builds the predicate anew for each call and applies it at the commit's position in the given
  // index; the raw result is returned so callers can compare errors as well as answers.
  BoolResult test_in(const DefaultMutableIndex& index, const Filter& filter, const CommitId& id) {
    auto p = build_predicate_fn(store_.store(), filter);
    EXPECT_TRUE(p);
    return (*p)->to_predicate_fn()(index.composite(), pos(id));
  }
  // For checks that expect an answer: an error fails the test with its message.
  bool test(const Filter& filter, const CommitId& id) {
    auto answer = test_in(*index_, filter, id);
    EXPECT_TRUE(answer) << answer.error().message();
    return *answer;
  }
  // Evaluates a resolved expression against index_ and the store, returning the commit ids in the
  // set's own order.
  std::vector<CommitId> evaluate(const RE& e) {
    auto set = index_->as_index().evaluate_revset(e, store_.store());
    EXPECT_TRUE(set) << set.error().message();
    return *(*set)->collect_commit_ids();
  }

  testing::NativeTestStore store_;
  std::unique_ptr<DefaultMutableIndex> index_;
  // The same commits, with the paths each one changes recorded.
  std::unique_ptr<DefaultMutableIndex> covered_;
  // Incremented before use, so the first default change id is sixteen bytes of 1.
  int changes_ = 0;
};

TEST_F(PredicateTest, CommitRecordFilters) {
  const CommitId a = commit({.description = "fix\r\nsecond line\n", .time = 5000});
  const CommitId b = commit({.parents = {a}, .description = "word\r", .time = 6000});
  const CommitId c = commit({.parents = {a, b}, .description = "", .time = 7000});
  const CommitId root = backend().root_commit_id();
  // A parent-count range starting at two selects merges: c has two parents, b has one and the root
  // has none.
  const Filter merges = Filter::parent_count({2, UINT32_MAX});
  EXPECT_TRUE(test(merges, c));
  EXPECT_FALSE(test(merges, b));
  EXPECT_FALSE(test(merges, root));

  // a's description "fix\r\nsecond line\n" gives the subject "fix": the carriage return right
  // before the line feed is dropped.
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("fix")), a));
  // "word\r" has no line feed, so the whole text, carriage return included, is b's subject and
  // "word" alone fails.
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("word\r")), b));
  EXPECT_FALSE(test(Filter::text(Filter::Kind::kSubject, exact("word")), b));
  // An empty description has an empty subject, which the exact empty pattern matches.
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kSubject, exact("")), c));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kDescription, substring("second")), a));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kAuthorName, exact("A U Thor")), a));
  EXPECT_FALSE(test(Filter::text(Filter::Kind::kAuthorEmail, exact("committer@example.com")), a));
  EXPECT_TRUE(test(Filter::text(Filter::Kind::kCommitterEmail, exact("committer@example.com")), a));

  using DP = time_util::DatePattern;
  // b's committer time is 6000: kBefore 6000 excludes it and kAtOrAfter 6000 includes it, so the
  // instant itself falls on the at-or-after side.
  EXPECT_FALSE(test(Filter::date(Filter::Kind::kCommitterDate, DP{DP::Kind::kBefore, {6000}}), b));
  EXPECT_TRUE(test(Filter::date(Filter::Kind::kCommitterDate, DP{DP::Kind::kAtOrAfter, {6000}}), b));
  EXPECT_TRUE(test(Filter::date(Filter::Kind::kAuthorDate, DP{DP::Kind::kBefore, {6000}}), a));
  // a was written with a null second argument to write_commit and is expected to test unsigned.
  EXPECT_FALSE(test(Filter::signed_(), a));
}

// A file whose text looks like conflict markers is not a conflict; only a root tree with several
// terms, here three built from t1, t0 and t2, counts as one.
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
  // same repeats both of a's files and shows no change; changed alters a/x only, so a file set of
  // b alone sees nothing.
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
  // Merging left and right over base yields A, b, C, exactly merge's own content, so neither the
  // whole tree nor f differs from the parents.
  EXPECT_FALSE(test(everything, merge));
  EXPECT_FALSE(test(files("f"), merge));
}

TEST_F(PredicateTest, DiffLinesByKind) {
  using Side = revset::DiffLineSide;
  // f holds one fix line among others and g a single fix line; each case rewrites them over base
  // and lists the expected answers for any side, the removed side and the added side.
  const CommitId base = commit({.files = {{"f", "keep\nfix one\nother\n"}, {"g", "fix g\n"}}});
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool both, removed, added;
  };
  // In "moves" every side is expected false: the diff keeps "fix one" matched and reports keep as
  // moved instead. A lost final line feed makes "fix g" both removed and added; deleting g removes
  // its line only.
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
    // Same pattern and all files on every call; only the side varies.
    const auto filter = [](Side side) { return Filter::diff_lines(substring("fix"), fileset::FilesetExpression::all(), side); };
    EXPECT_EQ(test(filter(Side::kAny), id), c.both) << c.name;
    EXPECT_EQ(test(filter(Side::kRemoved), id), c.removed) << c.name;
    EXPECT_EQ(test(filter(Side::kAdded), id), c.added) << c.name;
  }
}

TEST_F(PredicateTest, RecordedChangedPathsNarrowDiffLinesWithoutChangingAnswers) {
  using Side = revset::DiffLineSide;
  // in_f adds a fix line to f, in_g turns g into a fix line, and in_both drops "fix a" from f
  // while adding y to g.
  const CommitId base = commit({.files = {{"f", "fix a\n"}, {"g", "x\n"}}});
  const CommitId in_f = commit({.parents = {base}, .files = {{"f", "fix a\nfix b\n"}, {"g", "x\n"}}});
  const CommitId in_g = commit({.parents = {in_f}, .files = {{"f", "fix a\nfix b\n"}, {"g", "fix g\n"}}});
  const CommitId in_both = commit({.parents = {in_g}, .files = {{"f", "fix b\n"}, {"g", "fix g\ny\n"}}});
  // merge's parents are in_f and its child in_g, and its content is in_g's; the f-only check below
  // expects no change for it, and unchanged repeats the same content.
  const CommitId merge = commit({.parents = {in_f, in_g}, .files = {{"f", "fix a\nfix b\n"}, {"g", "fix g\n"}}});
  const CommitId unchanged = commit({.parents = {merge}, .files = {{"f", "fix a\nfix b\n"}, {"g", "fix g\n"}}});
  const std::vector<CommitId> all = {base, in_f, in_g, in_both, merge, unchanged};
  const auto answer = [&](const DefaultMutableIndex& index, const Filter& filter, const CommitId& id) -> std::string {
    auto got = test_in(index, filter, id);
    return got ? (*got ? "true" : "false") : "error";
  };
  const auto path = [](const char* p) {
    return fileset::FilesetExpression::pattern(
        fileset::FilePattern::file_path(*repo_path::RepoPathBuf::from_internal_string(p)));
  };
  // Every commit, file set and side answers alike with and without the
  // recorded paths.
  for (const auto& files : {fileset::FilesetExpression::all(), path("f"), path("g"), path("h")}) {
    for (Side side : {Side::kAny, Side::kRemoved, Side::kAdded}) {
      const Filter filter = Filter::diff_lines(substring("fix"), files, side);
      for (const CommitId& id : all) {
        const std::string plain = answer(*index_, filter, id);
        // Without recorded paths no commit here fails, so equal strings mean equal true or false
        // answers.
        EXPECT_NE(plain, "error");
        EXPECT_EQ(answer(*covered_, filter, id), plain) << id.hex();
      }
    }
  }
  const Filter in_f_only = Filter::diff_lines(substring("fix"), path("f"), Side::kAny);
  // On f alone only in_f adds a fix line; in_g touches g and merge changes nothing.
  EXPECT_EQ(answer(*covered_, in_f_only, in_f), "true");
  EXPECT_EQ(answer(*covered_, in_f_only, in_g), "false");
  EXPECT_EQ(answer(*covered_, in_f_only, merge), "false");
  // A commit whose recorded paths miss the file set is not read at all: an
  // indexed commit the store lacks answers false when its recorded paths
  // miss the file set, and fails where it has to be read.
  const CommitId ghost(std::vector<uint8_t>(backend().commit_id_length(), 0xee));
  // Added to both indexes after unchanged, so the ghost takes the same position in each and pos()
  // still works for covered_.
  for (auto* index : {index_.get(), covered_.get()}) {
    index->add_commit_data(ghost, ChangeId(std::vector<uint8_t>(16, 0xee)), std::vector<CommitId>{unchanged});
  }
  // Only covered_ records a changed path for the ghost, namely g.
  covered_->composite().changed_path_index().add_changed_paths({*repo_path::RepoPathBuf::from_internal_string("g")});
  // g misses the file set f, so covered_ answers false without reading the ghost; index_ has no
  // record, must read it, and the read fails.
  EXPECT_EQ(answer(*covered_, in_f_only, ghost), "false");
  EXPECT_EQ(answer(*index_, in_f_only, ghost), "error");
  // With file set g the record matches, so the ghost is read and the read fails.
  EXPECT_EQ(answer(*covered_, Filter::diff_lines(substring("fix"), path("g"), Side::kAny), ghost), "error");
  // Evaluated as a set, both give the same commits.
  auto e = node(RE::Kind::kFiltered, RE::commits({base, in_f, in_both, unchanged}));
  e->predicate = std::make_unique<PE>();
  e->predicate->kind = PE::Kind::kFilter;
  e->predicate->filter = Filter::diff_lines(substring("fix"), path("f"), Side::kRemoved);
  for (const auto* index : {index_.get(), covered_.get()}) {
    auto set = index->as_index().evaluate_revset(*e, store_.store());
    ASSERT_TRUE(set);
    EXPECT_EQ(*(*set)->collect_commit_ids(), std::vector<CommitId>{in_both});
  }
}

TEST_F(PredicateTest, DivergentCountsVisibleCommitsOfTheChange) {
  // one and two share this change; other gets a fresh one.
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
  // With heads one and other, only one commit of the shared change is visible, so nothing is
  // divergent; with one and two both are, and they come out highest position first.
  EXPECT_EQ(divergent({one, other}), std::vector<CommitId>{});
  EXPECT_EQ(divergent({one, two}), (std::vector<CommitId>{two, one}));
}

TEST_F(PredicateTest, LatestKeepsTheNewestWithTiesToTheHigherPosition) {
  // a and b tie at time 3000 and c is older.
  const CommitId a = commit({.time = 3000});
  const CommitId b = commit({.time = 3000});
  const CommitId c = commit({.time = 1000});
  const auto latest = [&](std::vector<CommitId> ids, uint64_t count) {
    auto e = node(RE::Kind::kLatest, RE::commits(std::move(ids)));
    e->count = count;
    return evaluate(*e);
  };
  // b was added after a and holds the higher position, so it wins the tie.
  EXPECT_EQ(latest({a, b}, 1), std::vector<CommitId>{b});
  // With count 2 the older c is dropped; the kept pair comes out by descending position.
  EXPECT_EQ(latest({a, b, c}, 2), (std::vector<CommitId>{b, a}));
  // A count of 3 keeps both candidates, and c, added after a, comes first although it is older.
  EXPECT_EQ(latest({a, c}, 3), (std::vector<CommitId>{c, a}));
  EXPECT_EQ(latest({a, b, c}, 0), std::vector<CommitId>{});
}

TEST_F(PredicateTest, StoreErrorsComeBackAsBackendErrors) {
  const CommitId a = commit({});
  // An index entry whose commit the store does not hold.
  const CommitId ghost(std::vector<uint8_t>(backend().commit_id_length(), 0xee));
  // Its parent a is indexed, so the ghost gets a position of its own; only reading its commit from
  // the store can fail.
  index_->add_commit_data(ghost, ChangeId(std::vector<uint8_t>(16, 0xee)), std::vector<CommitId>{a});
  // An empty substring matches any description, so the answer depends only on whether the commit
  // can be read.
  auto p = build_predicate_fn(store_.store(), Filter::text(Filter::Kind::kDescription, substring("")));
  auto fn = (*p)->to_predicate_fn();
  // The failure is tagged as a backend error, and the same predicate still answers true for a
  // afterwards.
  auto failed = fn(index_->composite(), pos(ghost));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, revset::RevsetEvaluationError::Kind::kBackend);
  EXPECT_TRUE(*fn(index_->composite(), pos(a)));
}

}  // namespace
}  // namespace vz_lib::default_index
