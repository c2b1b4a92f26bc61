/*
 * Tests the path matchers and their combinators by checking both questions a matcher answers.
 * `matches` says whether a path is selected. `visit` says which children of a directory a walk
 * still needs to enter. Each matcher kind gets worked examples: everything, nothing, prefix,
 * files, and globs in both the plain and the prefix mode of `GlobsMatcherBuilder`. The union,
 * intersection and difference combinators are checked for their identities and short cuts.
 * `NeverAsked` and `Fixed` stand in as operands with a fixed behaviour, so a combinator's own
 * logic can be observed.
 */
#include "vz_lib/matchers.h"

#include <gtest/gtest.h>

namespace vz_lib::matchers {
namespace {

using repo_path::RepoPathBuf;

}  // namespace

// GoogleTest finds `PrintTo` by argument-dependent lookup, so it sits in the namespace of `Visit`
// rather than the anonymous one. Failed `EXPECT_EQ`s on visits then print the readable debug form
// instead of raw bytes.
void PrintTo(const Visit& v, std::ostream* os) { *os << v.debug_string(); }

namespace {

// Test paths are written as plain strings; the parsed result is unwrapped, so every literal used
// below is expected to be a valid internal repo path.
RepoPathBuf p(std::string s) { return RepoPathBuf::from_internal_string(std::move(s)).value(); }

// Builds the name set used by selected visits from single path components, unwrapping each one.
NameSet names(std::initializer_list<const char*> list) {
  NameSet out;
  for (const char* n : list) out.insert(repo_path::RepoPathComponentBuf::from_text(n).value());
  return out;
}

// Shorthand for a Selected visit that lists exactly the named subdirectories to enter and the
// named files to check.
Visit sel(std::initializer_list<const char*> dirs, std::initializer_list<const char*> files) {
  return Visit::selected(DirSelection::named(names(dirs)), FileSelection::named(names(files)));
}

// With `literal_separator`, "*" does not cross "/", so "*.c" added at src/x matches src/x/m.c but
// not src/x/y/m.c, as the cases below expect.
glob::Glob file_glob(std::string_view text) {
  return glob::Glob::parse(text, {.literal_separator = true}).value();
}

// Checks `visit` for each directory and, on mismatch, prints the matcher and the actual visit
// alongside the directory.
template <typename M>
void expect_visits(const M& m, std::vector<std::pair<std::string, Visit>> cases) {
  for (const auto& [dir, want] : cases) {
    EXPECT_EQ(m.visit(p(dir)), want) << m.debug_string() << " visit " << dir << ": got "
                                     << m.visit(p(dir)).debug_string();
  }
}

template <typename M>
void expect_matches(const M& m, std::vector<std::pair<std::string, bool>> cases) {
  for (const auto& [path, want] : cases) {
    EXPECT_EQ(m.matches(p(path)), want) << m.debug_string() << " matches " << path;
  }
}

// The empty path is the repo root, so both trivial matchers are checked at the root as well as at
// nested paths.
TEST(MatchersTest, EverythingAndNothing) {
  EverythingMatcher all;
  NothingMatcher none;
  for (const char* path : {"", "a", "a/b"}) {
    EXPECT_TRUE(all.matches(p(path)));
    EXPECT_EQ(all.visit(p(path)), Visit::everything_below());
    EXPECT_FALSE(none.matches(p(path)));
    EXPECT_EQ(none.visit(p(path)), Visit::nothing_below());
  }
}

// One matcher of each trie-backed kind is built so that their visits can be compared side by side
// on the same directories.
TEST(MatchersTest, WorkedAnswersOfTheThreeTrieMatchers) {
  const PrefixMatcher prefix(std::vector{p("a/b")});
  const FilesMatcher files(std::vector{p("a/b"), p("a/c/d")});
  const glob::Glob g = file_glob("*.c");
  GlobsMatcherBuilder builder(false);
  const RepoPathBuf src_x = p("src/x");
  builder.add_glob(src_x, g);
  const GlobsMatcher globs = std::move(builder).build().value();

  // For prefix a/b, the directory a selects b both as a subdirectory and as a file, because a/b is
  // itself matched. From a/b down, everything is below.
  expect_visits(prefix, {{"", sel({"a"}, {})},
                         {"a", sel({"b"}, {"b"})},
                         {"a/b", Visit::everything_below()},
                         {"a/b/c", Visit::everything_below()},
                         {"src", Visit::nothing_below()}});
  // FilesMatcher enters a only towards c (for a/c/d) and checks only the file b; a/b is a file, so
  // nothing under it can match.
  expect_visits(files, {{"", sel({"a"}, {})},
                        {"a", sel({"c"}, {"b"})},
                        {"a/b", Visit::nothing_below()},
                        {"a/b/c", Visit::nothing_below()},
                        {"src", Visit::nothing_below()}});
  // Non-prefix globs narrow the walk only down to their directory; at src/x and below the visit is
  // open, even though these globs only match direct children of src/x.
  expect_visits(globs, {{"", sel({"src"}, {})},
                        {"a", Visit::nothing_below()},
                        {"a/b", Visit::nothing_below()},
                        {"src", sel({"x"}, {})},
                        {"src/x", Visit::open()},
                        {"src/x/y", Visit::open()}});
  expect_matches(prefix, {{"a/b", true}, {"a", false}, {"a/b/c", true}, {"a/bc", false}});
  expect_matches(files, {{"a/b", true}, {"a", false}, {"a/b/c", false}, {"a/c/d", true}});
  // A glob added at src/x applies to names relative to src/x: the file src/m.c and the directory
  // path src/x itself are not matched.
  expect_matches(globs, {{"a/b", false}, {"src/x/m.c", true}, {"src/x/y/m.c", false},
                         {"src/x", false}, {"src/m.c", false}});
}

// In prefix mode a glob match also selects everything under the matched path, so out/x/y matches
// while "outer" does not.
TEST(MatchersTest, PrefixGlobSelectsEverythingUnderAMatch) {
  const glob::Glob g = file_glob("out");
  GlobsMatcherBuilder builder(true);
  builder.add_glob(RepoPath::root(), g);
  const GlobsMatcher m = std::move(builder).build().value();
  // Directories that do not match the glob, such as "other", stay open, because deeper names could
  // still match.
  expect_visits(m, {{"", Visit::open()},
                    {"out", Visit::everything_below()},
                    {"out/x", Visit::everything_below()},
                    {"other", Visit::open()}});
  expect_matches(m, {{"out", true}, {"out/x/y", true}, {"outer", false}, {"x/out", false}});

  const glob::Glob star = file_glob("*");
  GlobsMatcherBuilder all_builder(true);
  all_builder.add_glob(RepoPath::root(), star);
  // "*" also matches the empty tail at the root.
  EXPECT_EQ(std::move(all_builder).build()->visit(p("")), Visit::everything_below());

  // A glob at d matches the empty tail at d itself only in prefix mode.
  const glob::Glob anything = glob::Glob::parse("**").value();
  GlobsMatcherBuilder at_d(true);
  const RepoPathBuf d = p("d");
  at_d.add_glob(d, anything);
  auto m2 = std::move(at_d).build().value();
  // In prefix mode the empty tail at d itself matches "**", so the visit of d is everything below,
  // while `matches(d)` still answers false.
  EXPECT_EQ(m2.visit(p("d")), Visit::everything_below());
  EXPECT_FALSE(m2.matches(p("d")));
}

// Root-level and empty inputs: the root prefix covers every path, the root file matches only the
// root, and empty lists or builders match nothing.
TEST(MatchersTest, SpecialListsAndEmptyBuilders) {
  const PrefixMatcher root_prefix(std::vector{RepoPathBuf::root()});
  expect_matches(root_prefix, {{"", true}, {"a/b", true}});
  expect_visits(root_prefix, {{"", Visit::everything_below()}, {"x", Visit::everything_below()}});

  const FilesMatcher root_file(std::vector{RepoPathBuf::root()});
  expect_matches(root_file, {{"", true}, {"a", false}});

  const FilesMatcher nested(std::vector{p("a"), p("a/b")});
  expect_matches(nested, {{"a", true}, {"a/b", true}});
  // When a is both a listed file and the parent of a/b, the root selects a as a directory and as a
  // file. Inside a, only the file b is listed and no directories.
  expect_visits(nested, {{"a", sel({}, {"b"})}, {"", sel({"a"}, {"a"})}});

  const FilesMatcher no_files(std::vector<RepoPathBuf>{});
  const PrefixMatcher no_prefixes(std::vector<RepoPathBuf>{});
  expect_matches(no_files, {{"", false}, {"a", false}});
  expect_matches(no_prefixes, {{"", false}, {"a", false}});
  EXPECT_EQ(no_files.visit(p("")), Visit::nothing_below());
  EXPECT_EQ(no_prefixes.visit(p("")), Visit::nothing_below());

  GlobsMatcherBuilder empty(false);
  EXPECT_FALSE(empty.has_globs());
  auto m = std::move(empty).build().value();
  expect_matches(m, {{"a", false}});
  EXPECT_EQ(m.visit(p("")), Visit::nothing_below());
}

// Globs added for equal directories land in one set, whether the directory path object is the same
// or only equal in value.
TEST(MatchersTest, GlobsOfOneDirectoryShareOneSet) {
  const glob::Glob a = file_glob("*.rs");
  const glob::Glob b = file_glob("*.md");
  const RepoPathBuf src = p("src"), src2 = p("src"), docs = p("docs");
  GlobsMatcherBuilder builder(false);
  builder.add_glob(src, a);
  builder.add_glob(docs, b);
  builder.add_glob(src2, b);
  builder.add_glob(src, a);  // the same glob twice behaves as once
  const GlobsMatcher m = std::move(builder).build().value();
  expect_matches(m, {{"src/x.rs", true}, {"src/x.md", true}, {"docs/y.md", true},
                     {"docs/y.rs", false}, {"src/a/x.rs", false}});
  // The debug form must show a single set under "src", which proves src and src2 were merged.
  EXPECT_NE(m.debug_string().find("\"src\": Some(["), std::string::npos) << m.debug_string();
  expect_visits(m, {{"", sel({"docs", "src"}, {})}, {"src", Visit::open()}, {"tests", Visit::nothing_below()}});
}

TEST(MatchersTest, CaseInsensitiveGlobsStayByteExact) {
  const glob::Glob g = glob::Glob::parse("*.RS", {.case_insensitive = true, .literal_separator = true}).value();
  GlobsMatcherBuilder builder(false);
  builder.add_glob(RepoPath::root(), g);
  const GlobsMatcher m = std::move(builder).build().value();
  // Case folding applies to the name, but the "/" rule of `literal_separator` still keeps d/a.rs
  // out.
  expect_matches(m, {{"a.rs", true}, {"a.Rs", true}, {"d/a.rs", false}});
}

// --- Combinators -----------------------------------------------------------

TEST(CombinatorsTest, WorkedCases) {
  // 1. Union of a prefix over src and a file README.
  UnionMatcher u(PrefixMatcher(std::vector{p("src")}), FilesMatcher(std::vector{p("README")}));
  // The union's root visit combines both operands' selections: the dir src from the prefix
  // matcher, and the files src and README. Below src the prefix side makes it everything.
  expect_visits(u, {{"", sel({"src"}, {"src", "README"})},
                    {"src", Visit::everything_below()},
                    {"docs", Visit::nothing_below()}});

  // 2. Intersection of a prefix over src and a file glob at src.
  const glob::Glob g = file_glob("*.c");
  GlobsMatcherBuilder builder(false);
  const RepoPathBuf src = p("src");
  builder.add_glob(src, g);
  IntersectionMatcher i(PrefixMatcher(std::vector{p("src")}), std::move(builder).build().value());
  // Intersecting with a glob at src keeps the prefix's root narrowing, but inside src the glob
  // leaves the visit open.
  expect_visits(i, {{"", sel({"src"}, {})}, {"src", Visit::open()}, {"docs", Visit::nothing_below()}});

  // 3. Difference of everything-by-prefix and target.
  DifferenceMatcher d(PrefixMatcher(std::vector{RepoPathBuf::root()}), PrefixMatcher(std::vector{p("target")}));
  // Removing target from everything leaves the root open. Target is pruned entirely and src is
  // still everything below.
  expect_visits(d, {{"", Visit::open()}, {"target", Visit::nothing_below()}, {"src", Visit::everything_below()}});
  expect_matches(d, {{"target/x", false}, {"src/a", true}});

  // 4. Intersection of disjoint prefixes.
  IntersectionMatcher disjoint(PrefixMatcher(std::vector{p("a")}), PrefixMatcher(std::vector{p("b")}));
  EXPECT_EQ(disjoint.visit(p("")), Visit::nothing_below());

  // 5. A root file glob with a file matcher over a/b.
  const glob::Glob root_glob = file_glob("*");
  GlobsMatcherBuilder b1(false), b2(false);
  b1.add_glob(RepoPath::root(), root_glob);
  b2.add_glob(RepoPath::root(), root_glob);
  const GlobsMatcher globs1 = std::move(b1).build().value();
  const GlobsMatcher globs2 = std::move(b2).build().value();
  const FilesMatcher files(std::vector{p("a/b")});
  // The root glob alone leaves the root open, so the union is open. The intersection narrows the
  // root to the file matcher's dir a, and no root file survives because the file matcher lists
  // none there.
  EXPECT_EQ(UnionMatcher(MatcherRef::borrow(globs1), MatcherRef::borrow(files)).visit(p("")), Visit::open());
  EXPECT_EQ(IntersectionMatcher(MatcherRef::borrow(globs2), MatcherRef::borrow(files)).visit(p("")),
            sel({"a"}, {}));
}

// Fails the test when asked anything: proves a short cut.
class NeverAsked final : public Matcher {
 public:
  std::string debug_string() const override { return "NeverAsked"; }
  bool matches(RepoPath) const override {
    ADD_FAILURE() << "matches asked";
    return false;
  }
  // After recording the failure it still returns a value, so the test keeps running and reports
  // every unexpected call.
  Visit visit(RepoPath) const override {
    ADD_FAILURE() << "visit asked";
    return Visit::nothing_below();
  }
};

// Nothing is the identity of union and difference, and everything is the identity of intersection.
// Each wrapped matcher must answer like the bare prefix for every listed directory and file.
TEST(CombinatorsTest, IdentitiesAndShortCuts) {
  const PrefixMatcher prefix(std::vector{p("a/b"), p("c")});
  const std::vector<std::string> dirs = {"", "a", "a/b", "c", "x"};
  const std::vector<std::string> files = {"a", "a/b", "a/b/c", "c/d", "x"};
  UnionMatcher with_nothing(MatcherRef::borrow(prefix), NothingMatcher());
  IntersectionMatcher with_everything(EverythingMatcher(), MatcherRef::borrow(prefix));
  DifferenceMatcher minus_nothing(MatcherRef::borrow(prefix), NothingMatcher());
  for (const Matcher* m : std::initializer_list<const Matcher*>{&with_nothing, &with_everything, &minus_nothing}) {
    for (const auto& d : dirs) EXPECT_EQ(m->visit(p(d)), prefix.visit(p(d))) << m->debug_string() << " " << d;
    for (const auto& f : files) EXPECT_EQ(m->matches(p(f)), prefix.matches(p(f))) << m->debug_string() << " " << f;
  }

  // Each case below puts `NeverAsked` where a short cut means the combinator must decide from the
  // other operand alone; any call into it fails the test.
  NeverAsked never;
  IntersectionMatcher nothing_first(NothingMatcher(), MatcherRef::borrow(never));
  EXPECT_EQ(nothing_first.visit(p("a")), Visit::nothing_below());
  EXPECT_FALSE(nothing_first.matches(p("a")));
  DifferenceMatcher minus_everything(MatcherRef::borrow(never), EverythingMatcher());
  EXPECT_EQ(minus_everything.visit(p("a")), Visit::nothing_below());
  // Braces avoid the most vexing parse: with parentheses and two `EverythingMatcher()` arguments,
  // this line would declare a function.
  DifferenceMatcher everything_minus_everything{EverythingMatcher(), EverythingMatcher()};
  EXPECT_FALSE(everything_minus_everything.matches(p("a")));
  UnionMatcher everything_first(EverythingMatcher(), MatcherRef::borrow(never));
  EXPECT_EQ(everything_first.visit(p("a")), Visit::everything_below());
  EXPECT_TRUE(everything_first.matches(p("a")));
}

TEST(CombinatorsTest, DifferenceOfEqualPrefixesAndAnyNameIntersections) {
  DifferenceMatcher same(PrefixMatcher(std::vector{p("a/b")}), PrefixMatcher(std::vector{p("a/b")}));
  expect_matches(same, {{"a/b", false}, {"a/b/c", false}, {"a", false}});
  // The difference prunes only at and below the removed prefix. At a and the root, the visit still
  // selects towards b, even though nothing there matches.
  expect_visits(same, {{"a/b", Visit::nothing_below()}, {"a/b/c", Visit::nothing_below()},
                       {"a", sel({"b"}, {"b"})}, {"", sel({"a"}, {})}});

  // AnyName dirs with files intersecting to nothing stays Selected.
  class Fixed final : public Matcher {
   public:
    // Returns the same visit for every directory and matches every path; it lets a combinator's
    // merging of visits be tested with hand-made inputs.
    explicit Fixed(Visit v) : v_(std::move(v)) {}
    std::string debug_string() const override { return "Fixed"; }
    bool matches(RepoPath) const override { return true; }
    Visit visit(RepoPath) const override { return v_; }

   private:
    Visit v_;
  };
  // With any-name dirs on both sides and file sets {x} and {y} that share nothing, the result
  // keeps any-name dirs and an empty named file set. It stays Selected, not nothing-below.
  IntersectionMatcher m(Fixed(Visit::selected(DirSelection::any_name(), FileSelection::named(names({"x"})))),
                        Fixed(Visit::selected(DirSelection::any_name(), FileSelection::named(names({"y"})))));
  EXPECT_EQ(m.visit(p("")), Visit::selected(DirSelection::any_name(), FileSelection::named({})));
}

TEST(CombinatorsTest, NestedOwnedOperandsAndDebugForm) {
  // The inner union is handed over as an owning `unique_ptr`, so the outer difference holds it as
  // an owned operand.
  std::unique_ptr<Matcher> inner = std::make_unique<UnionMatcher>(EverythingMatcher(), NothingMatcher());
  DifferenceMatcher outer(std::move(inner), NothingMatcher());
  // The debug form nests each operand's debug form under the combinator's field names.
  EXPECT_EQ(outer.debug_string(),
            "DifferenceMatcher { wanted: UnionMatcher { input1: EverythingMatcher, input2: NothingMatcher }, "
            "unwanted: NothingMatcher }");
  EXPECT_TRUE(outer.matches(p("x")));
  // The debug form of a files matcher shows its trie, with dirs and files keyed by component name.
  EXPECT_EQ(FilesMatcher(std::vector{p("a/b")}).debug_string(),
            "FilesMatcher { tree: Dir {\"a\": Dir {\"b\": File {}}} }");
}

}  // namespace
}  // namespace vz_lib::matchers
