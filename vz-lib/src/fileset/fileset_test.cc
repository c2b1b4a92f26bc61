/*
 * Tests the splitting of glob texts and the FilePattern constructors, the resolution of parsed
 * file-set text into expressions from a converter at the root and one in "sub", resolution errors
 * with their spans and source chains, the shape of matchers built from unions, and similar-name
 * scoring. The resolved() helper renders either the expression's debug form or the error as
 * "message @start..end" followed by each source in the chain. shape() reduces a matcher to the
 * sequence of its matcher type names.
 */
#include "vz_lib/fileset.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "vz_lib/dsl_util.h"

namespace vz_lib::fileset {
namespace {

using repo_path::RepoPath;
using repo_path::RepoPathUiConverter;

// Working directory first, then workspace root. With kInSub, cwd-relative text gains "sub/", so
// 'src' resolves to "sub/src".
const RepoPathUiConverter kAtRoot{"/w", "/w"};
const RepoPathUiConverter kInSub{"/w/sub", "/w"};

// value() throws if the text is not a valid internal path, which fails the test.
RepoPathBuf path(std::string_view text) { return RepoPathBuf::from_internal_string(std::string(text)).value(); }

std::string resolved(std::string_view text, const RepoPathUiConverter& converter = kAtRoot) {
  auto node = fileset_parser::parse_program(text);
  if (!node) return "parse error: " + node.error().located_error().message;
  FilesetDiagnostics diagnostics;
  auto expression = resolve_expression(diagnostics, converter, *node);
  if (!expression) {
    const auto& e = expression.error();
    std::string out = e.located_error().message + " @" + std::to_string(e.located_error().start) +
                      ".." + std::to_string(e.located_error().end);
    // Walks the whole cause chain, joining each message with " / ".
    for (auto source = e.source(); source; source = source->source()) {
      out += " / " + source->message();
    }
    return out;
  }
  return expression->debug_string();
}

// The matcher types of a matcher's debug form, in order.
std::string shape(const matchers::Matcher& m) {
  const std::string debug = m.debug_string();
  std::string out;
  const std::regex name(R"((\w+Matcher))");
  for (auto it = std::sregex_iterator(debug.begin(), debug.end(), name); it != std::sregex_iterator(); ++it) {
    if (!out.empty()) out += " ";
    out += (*it)[1];
  }
  return out;
}

std::unique_ptr<matchers::Matcher> matcher_of(std::string_view text) {
  auto node = fileset_parser::parse_program(text);
  EXPECT_TRUE(node) << text;
  FilesetDiagnostics diagnostics;
  auto expression = resolve_expression(diagnostics, kAtRoot, *node);
  EXPECT_TRUE(expression) << text;
  return std::move(expression->to_matcher().value());
}

TEST(FilePatterns, SplitGlobPath) {
  struct Case {
    std::string_view text, dir, glob;
  };
  // The directory keeps its trailing slash, text without glob characters is all directory, and a
  // backslash escape starts the glob.
  const Case cases[] = {
      {"src/lib/*.rs", "src/lib/", "*.rs"}, {"src/**/x.rs", "src/", "**/x.rs"},
      {"*/b", "", "*/b"},                   {"a/b", "a/b", ""},
      {"a/b/", "a/b/", ""},                 {"", "", ""},
      {"a/b*", "a/", "b*"},                 {"a/\\x", "a/", "\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_glob_path(c.text), std::pair(c.dir, c.glob)) << c.text;
  }
  // Case-insensitive splitting stops at the first letter, so "src/" moves into the glob while the
  // all-digit "2024/" stays literal.
  EXPECT_EQ(split_glob_path_i("src/*.rs"), std::pair(std::string_view(), std::string_view("src/*.rs")));
  EXPECT_EQ(split_glob_path_i("2024/*.RS"), std::pair(std::string_view("2024/"), std::string_view("*.RS")));
}

TEST(FilePatterns, Constructors) {
  // An empty glob yields the plain path kinds, not glob kinds.
  EXPECT_EQ(FilePattern::file_glob_at(path("d"), "", false)->debug_string(), R"(FilePath("d"))");
  EXPECT_EQ(FilePattern::prefix_glob_at(path("d"), "", false)->debug_string(), R"(PrefixPath("d"))");
  EXPECT_EQ(FilePattern::file_glob_at(path("d"), "a//*.rs/", true)->debug_string(),
            R"(FileGlob(dir: "d", pattern: "a/*.rs", case-insensitive))");
  auto up = FilePattern::file_glob_at(path(""), "../*.rs", false);
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message(), R"(Invalid component ".." in repo-relative path "../*.rs")");
  auto bracket = FilePattern::file_glob_at(path(""), "[", false);
  ASSERT_FALSE(bracket);
  // Only the first 22 characters are compared; the rest of the text comes from the glob library's
  // message.
  EXPECT_EQ(bracket.error().message().substr(0, 22), "error parsing glob '['");
  auto root = FilePattern::root_file_glob("../x/*");
  ASSERT_FALSE(root);
  // The failure comes from the directory part "../x/", not from the glob.
  EXPECT_TRUE(std::holds_alternative<repo_path::RelativePathParseError>(root.error().error));
  EXPECT_EQ(FilePattern::root_file_glob("a/b")->debug_string(), R"(FilePath("a/b"))");
}

// A file glob matches only entries directly under its directory. A prefix glob also matches
// everything below a matching entry, such as "src/b.rs/c.txt".
TEST(FilePatterns, GlobsSelectUnderTheirDirectory) {
  const auto select = [](const FilePattern& p, std::string_view file) {
    auto m = FilesetExpression::pattern(p).to_matcher().value();
    return m->matches(RepoPath::from_internal_string(file).value());
  };
  const auto file_glob = FilePattern::file_glob_at(path("src"), "*.rs", false).value();
  EXPECT_TRUE(select(file_glob, "src/a.rs"));
  EXPECT_FALSE(select(file_glob, "src/x/a.rs"));
  EXPECT_FALSE(select(file_glob, "src/b.rs/c.txt"));
  const auto prefix_glob = FilePattern::prefix_glob_at(path("src"), "*.rs", false).value();
  EXPECT_TRUE(select(prefix_glob, "src/a.rs"));
  EXPECT_TRUE(select(prefix_glob, "src/b.rs/c.txt"));
  EXPECT_FALSE(select(prefix_glob, "src/x/a.rs"));
  EXPECT_TRUE(select(FilePattern::file_glob_at(path(""), "*.RS", true).value(), "a.rs"));
}

TEST(FilesetResolution, PatternKindsFromRootAndSubdirectory) {
  struct Case {
    std::string_view text;
    const RepoPathUiConverter* converter;
    std::string_view want;
  };
  const Case cases[] = {
      {"foo", &kAtRoot, R"(Pattern(PrefixPath("foo")))"},
      {"src/*.rs", &kAtRoot, R"(Pattern(PrefixGlob(dir: "src", pattern: "*.rs")))"},
      {"'src'", &kInSub, R"(Pattern(PrefixPath("sub/src")))"},
      {"file:x", &kInSub, R"(Pattern(FilePath("sub/x")))"},
      {"cwd-file:x", &kInSub, R"(Pattern(FilePath("sub/x")))"},
      {"root-file:x", &kInSub, R"(Pattern(FilePath("x")))"},
      {"cwd:x", &kInSub, R"(Pattern(PrefixPath("sub/x")))"},
      {"root:.", &kInSub, R"(Pattern(PrefixPath("")))"},
      {"glob:*.rs", &kInSub, R"(Pattern(FileGlob(dir: "sub", pattern: "*.rs")))"},
      {"cwd-glob:a/*.rs", &kInSub, R"(Pattern(FileGlob(dir: "sub/a", pattern: "*.rs")))"},
      {"glob:a.rs", &kInSub, R"(Pattern(FilePath("sub/a.rs")))"},
      {"glob-i:Src/*.RS", &kInSub, R"(Pattern(FileGlob(dir: "sub", pattern: "Src/*.RS", case-insensitive)))"},
      {"cwd-glob-i:2024/*.rs", &kInSub, R"(Pattern(FileGlob(dir: "sub/2024", pattern: "*.rs", case-insensitive)))"},
      {"root-glob:'**/*.md'", &kInSub, R"(Pattern(FileGlob(dir: "", pattern: "**/*.md")))"},
      {"root-glob-i:d/*.md", &kInSub, R"(Pattern(FileGlob(dir: "", pattern: "d/*.md", case-insensitive)))"},
      {"prefix-glob:*.rs", &kInSub, R"(Pattern(PrefixGlob(dir: "sub", pattern: "*.rs")))"},
      {"cwd-prefix-glob:d", &kInSub, R"(Pattern(PrefixPath("sub/d")))"},
      {"prefix-glob-i:*.rs", &kInSub, R"(Pattern(PrefixGlob(dir: "sub", pattern: "*.rs", case-insensitive)))"},
      {"cwd-prefix-glob-i:1/*", &kInSub, R"(Pattern(PrefixGlob(dir: "sub/1", pattern: "*", case-insensitive)))"},
      {"root-prefix-glob:a/*", &kInSub, R"(Pattern(PrefixGlob(dir: "a", pattern: "*")))"},
      {"root-prefix-glob-i:a/*", &kInSub, R"(Pattern(PrefixGlob(dir: "", pattern: "a/*", case-insensitive)))"},
      {"~foo", &kAtRoot, R"(Difference(All, Pattern(PrefixPath("foo"))))"},
      {"none() | foo", &kAtRoot, R"(UnionAll([None, Pattern(PrefixPath("foo"))]))"},
      {"all() & foo", &kAtRoot, R"(Intersection(All, Pattern(PrefixPath("foo"))))"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(c.text, *c.converter), c.want) << c.text;
}

TEST(FilesetResolution, Errors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x | foo:bar", "Invalid file pattern @4..11 / Invalid file pattern kind `foo:`"},
      {"file:../outside",
       R"(Invalid file pattern @0..15 / Path "../outside" is not in the repo "." / Invalid component ".." in repo-relative path "../outside")"},
      {"root-glob:'['", "Invalid file pattern @0..13 / error parsing glob '[': unclosed character class; missing ']'"},
      {"file:f()", "Expected string @5..8"},
      {"alll()", "Function `alll` doesn't exist @0..4"},
      {"all(x)", "Function `all`: Expected 0 arguments @4..5"},
      {"none(x, y)", "Function `none`: Expected 0 arguments @5..9"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(resolved(text), want) << text;

  // The same diagnostics object is reused across both resolutions. "alll" suggests "all", while
  // "xyz" is close to no built-in name.
  auto node = fileset_parser::parse_program("alll() | xyz()");
  FilesetDiagnostics diagnostics;
  auto first = resolve_expression(diagnostics, kAtRoot, *node);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().kind().candidates, std::vector<std::string>{"all"});
  auto xyz = fileset_parser::parse_program("xyz()");
  auto second = resolve_expression(diagnostics, kAtRoot, *xyz);
  EXPECT_TRUE(second.error().kind().candidates.empty());
}

TEST(FilesetMatchers, GroupsAUnionIntoSharedMatchers) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"none()", "NothingMatcher"},
      {"all()", "EverythingMatcher"},
      {"file:a | file:b | file:c", "FilesMatcher"},
      {"a | b", "PrefixMatcher"},
      {"file:a | glob:'*.rs'", "UnionMatcher FilesMatcher GlobsMatcher"},
      {"all() | a", "UnionMatcher EverythingMatcher PrefixMatcher"},
      {"(file:a | file:b) & file:c", "IntersectionMatcher FilesMatcher FilesMatcher"},
      {"~x", "DifferenceMatcher EverythingMatcher PrefixMatcher"},
      {"glob:'*.rs' | glob-i:'*.md'", "GlobsMatcher"},
      {"glob:'*.rs' | prefix-glob:'*.md'", "UnionMatcher GlobsMatcher GlobsMatcher"},
      {"file:a | a | glob:'*.c' | prefix-glob:'*.d' | all()",
       "UnionMatcher UnionMatcher EverythingMatcher FilesMatcher UnionMatcher PrefixMatcher "
       "UnionMatcher GlobsMatcher GlobsMatcher"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shape(*matcher_of(text)), want) << text;

  const auto everything = matcher_of("all() | a");
  EXPECT_TRUE(everything->matches(RepoPath::from_internal_string("z/y").value()));
  // An empty union collapses to none(), whose matcher reports nothing below even the root.
  const auto none = FilesetExpression::union_all({}).to_matcher().value();
  EXPECT_EQ(none->visit(RepoPath::root()), matchers::Visit::nothing_below());
}

TEST(SimilarNames, Jaro) {
  // Duplicate candidates appear once and results come back sorted, so "Main" precedes "main" in
  // byte order.
  EXPECT_EQ(dsl_util::collect_similar("alll", {"none", "all", "all"}), std::vector<std::string>{"all"});
  EXPECT_EQ(dsl_util::collect_similar("mian", {"main", "zzz", "Main"}),
            (std::vector<std::string>{"Main", "main"}));
  EXPECT_NEAR(dsl_util::jaro_similarity("martha", "marhta"), 0.944, 0.001);
  // Two empty strings score 1.0, while one empty string against a non-empty one scores 0.0.
  EXPECT_DOUBLE_EQ(dsl_util::jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(dsl_util::jaro_similarity("a", ""), 0.0);
}

}  // namespace
}  // namespace vz_lib::fileset
