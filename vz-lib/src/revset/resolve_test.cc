/*
 * Checks symbol resolution and evaluation against a scratch repository whose index is filled
 * directly. The fixture adds three commits on the root, and each test writes a view through
 * set_view. Each test then lowers expression text with a workspace scope named "default" and
 * resolves it, comparing either the resolved tree's debug text or the error. IdIndexTest checks
 * the prefix index alone. The last test resolves through a disambiguation set whose build and
 * evaluation can be made to fail.
 */
#include <gtest/gtest.h>

#include "testing/scratch_repo.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/id_prefix.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/store.h"

namespace vz_lib::revset {
namespace {

using op_store::RefTarget;
using op_store::RemoteRef;
using op_store::RemoteRefState;
using testing::ScratchRepo;

// An id of `n` bytes: `lead` then zeros.
template <typename Id>
Id make_id(std::vector<uint8_t> lead, size_t n) {
  // Pads with zeros to `n` bytes. cid makes 20-byte commit ids and chid makes 16-byte change ids,
  // so cid({0xab, 0xc1}) has hex "abc1" followed by zeros.
  lead.resize(n, 0);
  return Id(std::move(lead));
}
CommitId cid(std::vector<uint8_t> lead) { return make_id<CommitId>(std::move(lead), 20); }
ChangeId chid(std::vector<uint8_t> lead) { return make_id<ChangeId>(std::move(lead), 16); }

// The merge removes `base` and adds `a` and `b`, so a and b are the conflicted ref's targets.
RefTarget conflicted(const CommitId& a, const CommitId& base, const CommitId& b) {
  return RefTarget::from_merge(merge::Merge<RefTarget::Term>::from_removes_adds({base}, {a, b}));
}

class ResolveTest : public ::testing::Test {
 protected:
  // c1 and c2 share the hex prefix "abc", while c3 starts with "1234". This lets tests pair an
  // ambiguous prefix with a unique one.
  ResolveTest() : repo_(ScratchRepo::init(dir_.path())) {
    root_ = repo_->store()->root_commit_id();
    for (const auto& [id, change] : {std::pair{c1_, chid({0x10})}, {c2_, chid({0x20})}, {c3_, chid({0x30})}}) {
      repo_->mutable_index().add({id, change, {root_}});
    }
  }

  // A repository at a new operation with `view`.
  void set_view(op_store::View view) { repo_ = repo_->with_view(std::move(view)); }
  op_store::View base_view() const {
    op_store::View v;
    v.head_ids = {c1_, c2_, c3_};
    return v;
  }

  std::expected<UserExpressionPtr, RevsetParseError> lower(std::string_view text) {
    RevsetDiagnostics diagnostics;
    // With workspace "default" in scope, "@" means that workspace's working copy, which no test
    // view defines.
    const LoweringContext context{"", nullptr, &extensions_, std::nullopt,
                                  RevsetWorkspaceScope{&converter_, "default"}, {{0}, 0}};
    return parse(diagnostics, text, {nullptr, nullptr, context});
  }
  std::expected<ResolvedExpressionPtr, RevsetResolutionError> resolve(std::string_view text,
                                                                      const DisambiguationContext* context = nullptr) {
    auto lowered = lower(text);
    EXPECT_TRUE(lowered) << text;
    // With a null context there is no disambiguation set, and the whole index decides prefixes.
    const SymbolResolver resolver(*repo_, extensions_.symbol_resolvers, context);
    return resolve_user_expression(**lowered, *repo_, resolver);
  }
  // The resolved tree, or the error's text.
  std::string resolved(std::string_view text) {
    auto r = resolve(text);
    if (!r) return r.error().message();
    return debug_string(**r);
  }
  // Builds the text debug_string gives a Commits node, ids comma-separated in the given order.
  std::string commits(std::initializer_list<const CommitId*> ids) {
    std::string out = "Commits([";
    bool first = true;
    for (const CommitId* id : ids) {
      out += (first ? "" : ", ") + id->hex();
      first = false;
    }
    return out + "])";
  }

  testing::TestTempDir dir_;
  std::shared_ptr<const ScratchRepo> repo_;
  repo_path::RepoPathUiConverter converter_{"/ws", "/ws"};
  RevsetExtensions extensions_ = RevsetExtensions::default_extensions();
  CommitId root_;
  CommitId c1_ = cid({0xab, 0xc1});
  CommitId c2_ = cid({0xab, 0xc2});
  CommitId c3_ = cid({0x12, 0x34});
};

TEST_F(ResolveTest, TagsShadowBookmarksAndBookmarksShadowPrefixes) {
  op_store::View v = base_view();
  v.local_tags["main"] = RefTarget::normal(c1_);
  v.local_bookmarks["main"] = RefTarget::normal(c2_);
  v.local_bookmarks["abc"] = RefTarget::normal(c3_);
  set_view(v);
  // The tag and the bookmark both named "main" exist, and the tag wins.
  EXPECT_EQ(resolved("main"), commits({&c1_}));
  EXPECT_EQ(resolved("abc"), commits({&c3_}));
  // No ref is named "1234", so it resolves as the unique commit-id prefix of c3.
  EXPECT_EQ(resolved("1234"), commits({&c3_}));
  // "ABC" matches no ref name but resolves as a hex prefix shared by c1 and c2. The message shows
  // the prefix in lowercase.
  EXPECT_EQ(resolved("ABC"), "Commit ID prefix `abc` is ambiguous");
  EXPECT_EQ(resolved("abc1"), commits({&c1_}));
  EXPECT_EQ(resolved("ab"), "Commit ID prefix `ab` is ambiguous");
  EXPECT_EQ(resolved("\"\""), "An empty string is not a valid revision");
  // present() does not hide the empty-string error.
  EXPECT_EQ(resolved("present(\"\")"), "An empty string is not a valid revision");
  EXPECT_EQ(resolved("present(ab)"), "Commit ID prefix `ab` is ambiguous");
  EXPECT_EQ(resolved("commit_id(ff)"), "Commits([])");
  EXPECT_EQ(resolved("commit_id(ab)"), "Commit ID prefix `ab` is ambiguous");
  // An offset on a name that is no change-id prefix reports the whole text as missing.
  EXPECT_EQ(resolved("abc/1"), "Revision `abc/1` doesn't exist");
}

TEST_F(ResolveTest, ConflictedBookmark) {
  op_store::View v = base_view();
  v.local_bookmarks["feature"] = conflicted(c1_, root_, c2_);
  v.local_bookmarks["other"] = RefTarget::normal(c1_);
  set_view(v);
  auto r = resolve("feature");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Name `feature` is conflicted");
  EXPECT_EQ(r.error().ref_kind, "bookmark");
  EXPECT_EQ(r.error().targets, (std::vector<CommitId>{c1_, c2_}));
  // Each bookmark contributes its added targets in name order: feature gives c1 and c2, then other
  // gives c1 again. Duplicates are kept.
  EXPECT_EQ(resolved("bookmarks()"), commits({&c1_, &c2_, &c1_}));
  EXPECT_EQ(resolved("bookmarks(feature)"), commits({&c1_, &c2_}));
}

TEST_F(ResolveTest, RemoteRefs) {
  op_store::View v = base_view();
  v.local_bookmarks["main"] = RefTarget::normal(c1_);
  v.remote_views["origin"].bookmarks["main"] = RemoteRef{RefTarget::normal(c1_), RemoteRefState::kTracked};
  v.remote_views["origin"].bookmarks["dev"] = RemoteRef{RefTarget::normal(c3_), RemoteRefState::kUntracked};
  v.remote_views["upstream"].bookmarks["main"] = RemoteRef{RefTarget::normal(c2_), RemoteRefState::kUntracked};
  v.remote_views["upstream"].tags["main"] = RemoteRef{RefTarget::normal(c3_), RemoteRefState::kUntracked};
  set_view(v);
  // The order is dev@origin, main@origin, main@upstream.
  EXPECT_EQ(resolved("remote_bookmarks()"), commits({&c3_, &c1_, &c2_}));
  EXPECT_EQ(resolved("remote_bookmarks(main)"), commits({&c1_, &c2_}));
  EXPECT_EQ(resolved("tracked_remote_bookmarks()"), commits({&c1_}));
  EXPECT_EQ(resolved("untracked_remote_bookmarks(remote=upstream)"), commits({&c2_}));
  EXPECT_EQ(resolved("remote_tags()"), commits({&c3_}));
  EXPECT_EQ(resolved("main@origin"), commits({&c1_}));
  EXPECT_EQ(resolved("main@upstream"), commits({&c3_}));  // the tag shadows the bookmark
  // upstream has no "dev". origin's dev does not count for another remote.
  EXPECT_EQ(resolved("dev@upstream"), "Revision `dev@upstream` doesn't exist");
  // The message quotes a name that needs quoting.
  EXPECT_EQ(resolved("\"my branch\"@origin"), "Revision `\"my branch\"@origin` doesn't exist");
}

TEST_F(ResolveTest, CloseNames) {
  op_store::View v = base_view();
  v.local_bookmarks["main"] = RefTarget::normal(c1_);
  v.remote_views["origin"].bookmarks["main"] = RemoteRef{RefTarget::normal(c1_), RemoteRefState::kTracked};
  v.remote_views["fork"].bookmarks["main"] = RemoteRef{RefTarget::normal(c2_), RemoteRefState::kTracked};
  v.local_tags["Main"] = RefTarget::normal(c2_);
  set_view(v);
  auto plain = resolve("mian");
  ASSERT_FALSE(plain);
  // "mian" has no '@', so main@origin, tracked and in sync with local main, is left out. main@fork
  // points elsewhere and stays, and the tag "Main" is offered too.
  EXPECT_EQ(plain.error().candidates, (std::vector<std::string>{"Main", "main", "main@fork"}));
  auto remote = resolve("mian@origin");
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().message(), "Revision `mian@origin` doesn't exist");
  // With '@' in the name, the synced main@origin is offered as well.
  EXPECT_EQ(remote.error().candidates, (std::vector<std::string>{"main", "main@fork", "main@origin"}));
  auto none = resolve("completely_else");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().candidates.empty());
}

TEST_F(ResolveTest, Workspaces) {
  op_store::View v = base_view();
  v.wc_commit_ids["b"] = c2_;
  v.wc_commit_ids["a"] = c1_;
  set_view(v);
  EXPECT_EQ(resolved("working_copies()"), commits({&c1_, &c2_}));
  EXPECT_EQ(resolved("b@"), commits({&c2_}));
  // "@" names the "default" workspace, which this view lacks.
  EXPECT_EQ(resolved("@"), "Workspace `default` doesn't have a working-copy commit");
  // present() turns the missing working copy into None, while a@ still resolves.
  EXPECT_EQ(resolved("present(@) | a@"), "Union(None, " + commits({&c1_}) + ")");
  EXPECT_EQ(resolved("present(nope) & a@"), "Intersection(None, " + commits({&c1_}) + ")");
}

TEST_F(ResolveTest, DivergentChangeWithAHiddenCommit) {
  // Targets newest first: hidden A, visible B, visible C (change xyz...).
  const ChangeId xyz = chid({0x21, 0x00});
  // a is indexed but missing from the view's heads below, so it stays hidden.
  const CommitId a = cid({0x0a}), b = cid({0x0b}), c = cid({0x0c});
  repo_->mutable_index().add({c, xyz, {root_}});
  repo_->mutable_index().add({b, xyz, {root_}});
  repo_->mutable_index().add({a, xyz, {root_}});
  op_store::View v = base_view();
  v.head_ids = {b, c};
  set_view(v);
  auto divergent = resolve("xyz");
  ASSERT_FALSE(divergent);
  EXPECT_EQ(divergent.error().message(), "Change ID `xyz` is divergent");
  // Offsets count every target of the change newest first, hidden a included. That makes a offset
  // 0, b offset 1 and c offset 2.
  EXPECT_EQ(divergent.error().visible_targets,
            (std::vector<std::pair<uint64_t, CommitId>>{{1, b}, {2, c}}));
  // An explicit offset reaches a hidden commit.
  EXPECT_EQ(resolved("xyz/0"), commits({&a}));
  EXPECT_EQ(resolved("XYZ/+2"), commits({&c}));
  EXPECT_EQ(resolved("change_id(xyz)"), commits({&b, &c}));
  // Malformed offsets, an empty name or offset, a sign alone, a negative number and trailing
  // letters each give "no such revision", not a parse error.
  for (const std::string_view text : {"xyz/3", "\"xyz/\"", "\"/1\"", "\"xyz/+\"", "\"xyz/-1\"", "xyz/1a"}) {
    auto r = resolve(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, RevsetResolutionError::Kind::kNoSuchRevision) << text;
  }
  EXPECT_EQ(resolved("change_id(zzzk)"), "Commits([])");
  // A one-letter change prefix matches more than one change. The message shows it in lowercase.
  EXPECT_EQ(resolved("change_id(X)"), "Change ID prefix `x` is ambiguous");

  // All commits hidden: the bare prefix names nothing, an offset still works.
  op_store::View hidden = base_view();
  // The base view's heads are c1, c2 and c3 only, so a, b and c are all hidden.
  set_view(hidden);
  EXPECT_EQ(resolved("xyz"), "Revision `xyz` doesn't exist");
  EXPECT_EQ(resolved("xyz/0"), commits({&a}));
}

TEST_F(ResolveTest, AtOperation) {
  op_store::View before = base_view();
  before.local_bookmarks["main"] = RefTarget::normal(c1_);
  before.head_ids = {c1_};
  set_view(before);
  op_store::View after = base_view();
  after.local_bookmarks["main"] = RefTarget::normal(c2_);
  after.head_ids = {c2_};
  set_view(after);
  const std::string heads1 = "[" + c1_.hex() + "]";
  // The earlier operation's bookmark (c1) and heads ([c1]) apply inside, while the outer `main`
  // gives c2.
  EXPECT_EQ(resolved("at_operation(@-, main) | main"),
            "Union(WithinVisibility(" + commits({&c1_}) + ", " + heads1 + "), " + commits({&c2_}) + ")");
  // "@" is the current operation, so its heads [c2] bound the set.
  EXPECT_EQ(resolved("at_operation(@, main)"), "WithinVisibility(" + commits({&c2_}) + ", [" + c2_.hex() + "])");
  // Inside, "@" names the enclosing operation.
  EXPECT_EQ(resolved("at_operation(@-, at_operation(@, main))"),
            "WithinVisibility(WithinVisibility(" + commits({&c1_}) + ", " + heads1 + "), " + heads1 + ")");
  // The error from the inner symbol is caught by the outer present().
  EXPECT_EQ(resolved("present(at_operation(@-, nope)) | main"), "Union(None, " + commits({&c2_}) + ")");
  // Operation errors pass through with the operation layer's own message.
  EXPECT_EQ(resolved("at_operation(@---, main)"), "The \"@---\" expression resolved to no operations");
  EXPECT_EQ(resolved("at_operation(@+, main)"), "The \"@+\" expression resolved to no operations");
  EXPECT_EQ(resolved("at_operation(xyz, main)"), "Operation ID \"xyz\" is not a valid hexadecimal prefix");
  EXPECT_EQ(resolved("at_operation(fff0, main)"), "No operation ID matching \"fff0\"");
  const std::string op_hex = repo_->operation().id().hex();
  // A hex prefix of the current operation id followed by "-" names its parent.
  EXPECT_EQ(resolved("at_operation(" + op_hex.substr(0, 12) + "-, main)"),
            "WithinVisibility(" + commits({&c1_}) + ", " + heads1 + ")");
}

TEST_F(ResolveTest, PlainTreesAreRebuilt) {
  // Trees without symbols are rebuilt node for node, ranges included.
  EXPECT_EQ(resolved("::root() ~ visible_heads()"),
            "Difference(Ancestors(Root, 0..18446744073709551615, 0..4294967295), VisibleHeads)");
  EXPECT_EQ(resolved("connected(root())"), "DagRange(Root, Root)");
}

TEST_F(ResolveTest, EvaluateHandsTheEngineFormToTheIndex) {
  op_store::View v = base_view();
  v.head_ids = {c1_};
  set_view(v);
  auto r = resolve("root()..");
  ASSERT_TRUE(r);
  // evaluate hands the engine form to the index, which records it. "root().." becomes a Range from
  // the root to the visible head c1.
  ASSERT_TRUE(evaluate(*r, *repo_));
  const std::string root_hex = root_.hex();
  EXPECT_EQ(repo_->mutable_index().evaluated().back(),
            "Range(Commits([" + root_hex + "]), Commits([" + c1_.hex() + "]), 0..18446744073709551615, 0..4294967295)");
  // With no unwanted ids the range starts from an empty commit set.
  ASSERT_TRUE(walk_revs(*repo_, {c2_}, {}));
  EXPECT_EQ(repo_->mutable_index().evaluated().back(),
            "Range(Commits([]), Commits([" + c2_.hex() + "]), 0..18446744073709551615, 0..4294967295)");
}

// --- Disambiguation --------------------------------------------------------------------------

TEST(IdIndexTest, Lookups) {
  // The first two commits share the change 0x11 and the prefix "abcdef01". The third shares only
  // "ab" with them.
  const id_prefix::CommitChangeIds pairs = {
      {cid({0xab, 0xcd, 0xef, 0x01, 0x10}), chid({0x11})}, {cid({0xab, 0xcd, 0xef, 0x01, 0x20}), chid({0x11})},
      {cid({0xab, 0x00}), chid({0x22})},                   {cid({0x12}), chid({0x33})},
  };
  const auto commits = id_prefix::IdIndex::build<false>(pairs);
  const auto changes = id_prefix::IdIndex::build<true>(pairs);
  using Kind = object_id::PrefixResolution<CommitId>::Kind;
  const auto lookup = [&](std::string_view hex) {
    const auto r = commits.resolve_prefix<false>(pairs, *HexPrefix::try_from_hex(hex));
    if (r.kind() == Kind::kNoMatch) return std::string("none");
    if (r.kind() == Kind::kAmbiguousMatch) return std::string("ambiguous");
    return r.value().hex().substr(0, 10);
  };
  // An empty prefix matches every commit, so with more than one commit it is ambiguous.
  EXPECT_EQ(lookup(""), "ambiguous");
  EXPECT_EQ(lookup("1"), "1200000000");
  EXPECT_EQ(lookup("a"), "ambiguous");
  EXPECT_EQ(lookup("ab0"), "ab00000000");
  // "abcdef01" is shared by two commits. One more digit ("abcdef012") tells them apart.
  EXPECT_EQ(lookup("abcdef01"), "ambiguous");
  EXPECT_EQ(lookup("abcdef012"), "abcdef0120");
  EXPECT_EQ(lookup("abcdef0110"), "abcdef0110");
  // The prefix extends a shared stem, but no commit has it.
  EXPECT_EQ(lookup("abcdef0130"), "none");
  EXPECT_EQ(lookup("ff"), "none");
  // A change id that two commits carry is one match.
  const auto change = changes.resolve_prefix<true>(pairs, *HexPrefix::try_from_hex("1"));
  // The change index counts a change id carried by two commits as one match.
  ASSERT_EQ(change.kind(), object_id::PrefixResolution<ChangeId>::Kind::kSingleMatch);
  EXPECT_EQ(change.value(), chid({0x11}));
  const id_prefix::CommitChangeIds none;
  // In an empty index the empty prefix is still ambiguous, while any digit finds nothing.
  EXPECT_EQ(id_prefix::IdIndex::build<false>(none).resolve_prefix<false>(none, *HexPrefix::try_from_hex("")).kind(),
            Kind::kAmbiguousMatch);
  EXPECT_EQ(id_prefix::IdIndex::build<false>(none).resolve_prefix<false>(none, *HexPrefix::try_from_hex("a")).kind(),
            Kind::kNoMatch);
}

TEST_F(ResolveTest, DisambiguationSetComesFirst) {
  set_view(base_view());
  auto extensions = std::make_shared<const RevsetExtensions>(RevsetExtensions::default_extensions());
  auto set = std::make_shared<id_prefix::DisambiguationData>(*lower("release"), extensions);
  const DisambiguationContext context(set);
  // The set's build fails while the bookmark is missing; each lookup tries again.
  repo_->mutable_index().set_fixed_set({{c1_, chid({0x10})}});
  auto missing = resolve("ab", &context);
  ASSERT_FALSE(missing);
  // The set's failure is wrapped, and its source is the resolution error for "release".
  EXPECT_EQ(missing.error().message(), "Failed to resolve short-prefixes disambiguation revset");
  ASSERT_TRUE(missing.error().source());
  EXPECT_EQ(missing.error().source()->message(), "Revision `release` doesn't exist");
  // The failure is not remembered, so the second lookup builds again and fails again.
  EXPECT_FALSE(resolve("ab", &context));
  set = std::make_shared<id_prefix::DisambiguationData>(*lower("present(release)"), extensions);
  const DisambiguationContext failing(set);
  // With evaluation forced to fail, the set now resolves but cannot be evaluated.
  repo_->mutable_index().fail_evaluation(true);
  auto failed = resolve("ab", &failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to evaluate short-prefixes disambiguation revset");
  repo_->mutable_index().fail_evaluation(false);
  // Built now: "ab" is unique within the set, though ambiguous in the repository.
  auto r = resolve("ab", &failing);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(debug_string(**r), commits({&c1_}));
  // Not in the set: the whole index decides.
  EXPECT_EQ(debug_string(**resolve("12", &failing)), commits({&c3_}));
}

}  // namespace
}  // namespace vz_lib::revset
