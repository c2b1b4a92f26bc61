/*
 * Exercises repo paths end to end: the validity rule, borrowing, byte order against component
 * order, navigation, file-system names, relative and user path parsing, and RepoPathTree. The
 * helper constructors call value(), so a test input that fails validation throws instead of
 * quietly yielding nothing.
 */
#include "vz_lib/repo_path.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

namespace vz_lib::repo_path {
namespace {

RepoPath path(std::string_view s) { return RepoPath::from_internal_string(s).value(); }
RepoPathBuf buf(std::string s) { return RepoPathBuf::from_internal_string(std::move(s)).value(); }
RepoPathComponent comp(std::string_view s) { return RepoPathComponent::from_text(s).value(); }

TEST(RepoPathTest, ValidityRule) {
  // Only where the slashes sit matters: ".", "..", backslashes and control bytes are accepted.
  for (const char* ok : {"", "a", "a/b", "a/./b", "a/../b", "..", "a\\b", ".", "a b/\x01"}) {
    EXPECT_TRUE(is_valid_repo_path_str(ok)) << ok;
  }
  for (const char* bad : {"/", "/a", "a/", "a//b", "//"}) {
    EXPECT_FALSE(is_valid_repo_path_str(bad)) << bad;
  }
}

TEST(RepoPathTest, BorrowedFormViewsTheInputAndErrorCopiesIt) {
  const std::string text = "a/b";
  auto p = RepoPath::from_internal_string(text);
  ASSERT_TRUE(p.has_value());
  // The data pointer is the same, so the borrowed form holds a view of text and not a copy.
  EXPECT_EQ(p->as_internal_file_string().data(), text.data());

  auto bad = RepoPath::from_internal_string("a//b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().value, "a//b");
  EXPECT_EQ(bad.error().message(), "Invalid repo path input \"a//b\"");
  auto bad_owned = RepoPathBuf::from_internal_string("/x");
  ASSERT_FALSE(bad_owned.has_value());
  EXPECT_EQ(bad_owned.error().value, "/x");
}

TEST(RepoPathTest, OrderIsComponentWise) {
  // "a/c" sorts before "a-b" because the end of a component ranks below every byte, and the root
  // "" comes first.
  const std::vector<std::string> sorted = {"", "a", "a/b", "a/b/c", "a/c", "a-b", "a.b", "ab", "b"};
  std::vector<RepoPathBuf> paths;
  for (const auto& s : sorted) paths.push_back(buf(s));
  std::mt19937 rng(7);
  // With a fixed seed the shuffle is repeatable, and sorting must restore the listed order.
  std::shuffle(paths.begin(), paths.end(), rng);
  std::sort(paths.begin(), paths.end());
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(paths[i].as_internal_file_string(), sorted[i]);

  EXPECT_LT(path("a/b"), path("a-b"));
  EXPECT_LT(path("a"), path("a/b"));
  EXPECT_LT(path(""), path("\x01"));
  EXPECT_LT(path("B"), path("a"));
  EXPECT_EQ(path("a/b") <=> path("a/b"), std::strong_ordering::equal);
  // Long shared prefixes and bytes above 0x7f compare unsigned.
  EXPECT_LT(path("dir/subdir/file/x"), path("dir/subdir/file-x"));
  // 0xc3 sorts above 'A' only when read unsigned; as a signed char it would sort first.
  EXPECT_LT(path("dir/subdir/fileA"), path("dir/subdir/file\xc3\xa9"));
  // The difference is at byte 8, right after a whole equal word; ' ' (0x20) is below '/' in bytes,
  // yet the separator still sorts first.
  EXPECT_LT(path("abcdefgh/ijklmnop"), path("abcdefgh ijklmnop"));
}

TEST(RepoPathTest, ComponentOrderMatchesPathOrder) {
  // Random paths over a small alphabet, sorted both ways.
  std::mt19937 rng(42);
  const std::string alphabet = "ab-./ ";
  std::vector<RepoPathBuf> paths;
  while (paths.size() < 2000) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
    // Strings with a leading, trailing or doubled '/' are rejected and skipped, so only valid
    // paths are compared.
    if (auto p = RepoPathBuf::from_internal_string(s)) paths.push_back(std::move(*p));
  }
  auto by_components = [](const RepoPathBuf& a, const RepoPathBuf& b) {
    std::vector<std::string_view> ca, cb;
    for (auto c : a.components()) ca.push_back(c.as_internal_str());
    for (auto c : b.components()) cb.push_back(c.as_internal_str());
    // The vector's < compares component lists lexicographically, with a shorter prefix list first;
    // this is the reference order the byte-based <=> must match.
    return ca < cb;
  };
  auto sorted = paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(), by_components));
}

TEST(RepoPathTest, ComponentsParentJoinSplit) {
  std::vector<std::string_view> names;
  for (auto c : path("a/b/c").components()) names.push_back(c.as_internal_str());
  EXPECT_EQ(names, (std::vector<std::string_view>{"a", "b", "c"}));
  // The root has no components: begin equals end.
  EXPECT_EQ(path("").components().begin(), path("").components().end());

  EXPECT_EQ(path("a/b/c").parent(), path("a/b"));
  EXPECT_EQ(path("a").parent(), RepoPath::root());
  EXPECT_EQ(path("").parent(), std::nullopt);
  EXPECT_EQ(RepoPath::root().join(comp("x")), buf("x"));
  EXPECT_EQ(path("a").join(comp("x")), buf("a/x"));
  auto [dir, name] = path("a/b/c").split().value();
  EXPECT_EQ(dir, path("a/b"));
  EXPECT_EQ(name.as_internal_str(), "c");
  EXPECT_EQ(path("a").split()->first, RepoPath::root());

  EXPECT_FALSE(RepoPathComponent::from_text("").has_value());
  EXPECT_FALSE(RepoPathComponent::from_text("a/b").has_value());
  // debug_string quotes the path and escapes the inner quote.
  EXPECT_EQ(path("a\"b").debug_string(), "\"a\\\"b\"");
}

TEST(RepoPathTest, FsNamesAndFsPaths) {
  // Components of valid paths are never empty; "." and ".." are. A NUL
  // would end the name at the system call: "..\0x" would open "..".
  using namespace std::string_literals;
  for (const std::string& bad : {"."s, ".."s, "..\0x"s, "a\0"s}) {
    // comp() accepts these because they are non-empty and have no slash; only to_fs_name refuses
    // them.
    auto r = comp(bad).to_fs_name();
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().component, bad);
  }
  EXPECT_EQ(comp("a b").to_fs_name().value(), "a b");

  EXPECT_EQ(path("").to_fs_path("/w").value(), "/w");
  // The root on an empty base gives "." and not an empty path; on a real base it gives the base
  // itself.
  EXPECT_EQ(path("").to_fs_path("").value(), ".");
  EXPECT_EQ(path("a/b").to_fs_path("/w").value(), "/w/a/b");
  EXPECT_EQ(path("a/b").to_fs_path("").value(), "a/b");
  auto bad = path("a/../b").to_fs_path("/w");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().component, "..");
  EXPECT_EQ(bad.error().path, "a/../b");
  const std::string with_nul = "a/..\0x/b"s;
  // A component with a NUL is valid inside a RepoPath but is refused on the way to the file
  // system.
  auto nul = RepoPath::from_internal_string(with_nul).value().to_fs_path("/w");
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().component, "..\0x"s);
}

TEST(RepoPathTest, FromRelativePath) {
  struct Case {
    std::string input;
    std::optional<std::string> want;  // none: error
    std::string message;
  };
  // A lone "." is the root, but "./a" fails on its "." component. An inner ".", as in "a/./b",
  // never reaches the check. ".." is never resolved. The byte \xff is not UTF-8 and shows in the
  // message as to_lossy_utf8 renders it.
  const Case cases[] = {
      {".", "", ""},
      {"./", "", ""},
      {"./.", "", ""},
      {"", "", ""},
      {"a/b", "a/b", ""},
      {"a//b/", "a/b", ""},
      {"a/./b", "a/b", ""},
      {"./a", std::nullopt, "Invalid component \".\" in repo-relative path \"./a\""},
      {"a/../b", std::nullopt, "Invalid component \"..\" in repo-relative path \"a/../b\""},
      {"/a", std::nullopt, "Invalid component \"/\" in repo-relative path \"/a\""},
      {"a/\xff/b", std::nullopt, "Not valid UTF-8 path \"a/\xEF\xBF\xBD/b\""},
  };
  for (const auto& c : cases) {
    auto r = RepoPathBuf::from_relative_path(c.input);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.input;
      EXPECT_EQ(r->as_internal_file_string(), *c.want) << c.input;
    } else {
      ASSERT_FALSE(r.has_value()) << c.input;
      EXPECT_EQ(r.error().message(), c.message);
      // The error keeps the input path unchanged.
      EXPECT_EQ(r.error().path, c.input);
    }
  }
}

TEST(RepoPathUiConverterTest, ParseFilePathFromSubdirectory) {
  // Working directory "/w/src" inside repo base "/w": relative inputs resolve under src, and ".."
  // reaches the root.
  const RepoPathUiConverter conv{"/w/src", "/w"};
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {"main.c", "src/main.c"}, {"../doc/x", "doc/x"}, {".", "src"}, {"", "src"},
      {"..", ""},               {"/w/doc", "doc"},     {"a/", "src/a"}, {"./x/../y", "src/y"},
  };
  for (const auto& c : cases) {
    auto r = conv.parse_file_path(c.input);
    ASSERT_TRUE(r.has_value()) << c.input;
    EXPECT_EQ(r->as_internal_file_string(), c.want) << c.input;
  }
  // "../../etc" normalises to "/etc", which is outside "/w". The error's base is the repo base
  // seen from the working directory, "..", and its source names the first refused component.
  auto outside = conv.parse_file_path("../../etc");
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error().fs.input, "../../etc");
  EXPECT_EQ(outside.error().fs.base, "..");
  EXPECT_EQ(outside.error().message(), "Path \"../../etc\" is not in the repo \"..\"");
  EXPECT_EQ(outside.error().fs.source.component, "..");
}

// A path within the base is read from its components directly, anything
// else the lexical way: both ways agree on the edges between them.
TEST(RepoPathUiConverterTest, ParseFilePathAtTheBaseEdges) {
  struct Case {
    RepoPathUiConverter conv;
    const char* input;
    const char* want;  // nullptr: outside the repo
  };
  // The cases cover doubled and trailing slashes, a base written with a trailing slash or an inner
  // ".", inputs that normalise onto the base, a base containing ".." that the direct way cannot
  // match, a sibling "/wx" that shares bytes but not the component "w", and the file-system root
  // as base.
  const Case cases[] = {
      {{"/w/src", "/w"}, "a//b/", "src/a/b"},
      {{"/w/src/", "/w/"}, "x", "src/x"},
      {{"/w/./src", "/w"}, "x", "src/x"},
      {{"/w", "/w"}, "src/..", ""},
      {{"/w", "/w"}, "/w", ""},
      {{"/w", "/w/src/.."}, "x", nullptr},
      {{"/w", "/w"}, "/wx/y", nullptr},
      {{"/", "/"}, "etc/x", "etc/x"},
  };
  for (const auto& c : cases) {
    auto r = c.conv.parse_file_path(c.input);
    if (c.want) {
      ASSERT_TRUE(r.has_value()) << c.input;
      EXPECT_EQ(r->as_internal_file_string(), c.want) << c.input;
    } else {
      EXPECT_FALSE(r.has_value()) << c.input;
    }
  }
  // The path is inside the base but not UTF-8, so the direct way gives up and the lexical way
  // returns the UTF-8 error.
  auto invalid = RepoPathUiConverter{"/w", "/w"}.parse_file_path("a/\xff");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().fs.source.kind, RelativePathParseError::Kind::kInvalidUtf8);
}

TEST(RepoPathUiConverterTest, ParseFilePathAtRoot) {
  const RepoPathUiConverter conv{"/w", "/w"};
  // "." at the base is the root.
  EXPECT_EQ(conv.parse_file_path(".").value(), RepoPathBuf::root());
  // "/" has fewer components than the base, so it cannot be inside. With the working directory
  // equal to the base, the error's base is ".".
  for (const char* outside : {"..", "/etc/passwd", "/"}) {
    auto r = conv.parse_file_path(outside);
    ASSERT_FALSE(r.has_value()) << outside;
    EXPECT_EQ(r.error().fs.base, ".");
  }
}

TEST(RepoPathTreeTest, AddAndGet) {
  RepoPathTree<int> tree;
  // add creates the missing nodes on the way, here "a" with the default value 0, and returns the
  // node for "a/b".
  tree.add(path("a/b")).value() = 5;
  // Adding a path that already exists returns the same node, not a new one.
  EXPECT_EQ(&tree.add(path("a/b")), tree.get(path("a/b")));
  EXPECT_EQ(tree.get(path("a/b"))->value(), 5);
  ASSERT_NE(tree.get(path("a")), nullptr);
  EXPECT_EQ(tree.get(path("a"))->value(), 0);
  EXPECT_EQ(tree.get(path("a/c")), nullptr);
  // The empty path is the tree itself.
  EXPECT_EQ(&tree.add(path("")), &tree);
  EXPECT_EQ(tree.get(path("")), &tree);

  RepoPathTree<std::monostate> shape;
  shape.add(path("b/x"));
  shape.add(path("a"));
  // "a" prints before "b" even though it was added after it.
  EXPECT_EQ(shape.debug_string(), "() {\"a\": () {}, \"b\": () {\"x\": () {}}}");
}

}  // namespace
}  // namespace vz_lib::repo_path
