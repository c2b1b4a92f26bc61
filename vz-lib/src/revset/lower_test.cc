/*
 * Checks that revset text lowers to the expected user expressions by comparing each result's debug
 * string, or the messages of its error and causes, against literal text. The fixture builds parse
 * settings from its own alias maps, the default extensions, an optional ignored remote and, on
 * request, a workspace scope with a path converter. Each test can therefore change one of these
 * before parsing. Every parse starts from empty diagnostics, so warning counts belong to that
 * parse alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dsl/tree_building.h"
#include "revset/lowering_util.h"
#include "vz_lib/revset.h"

namespace vz_lib::revset {
namespace {

// The printed form of kGenerationFull, the generation range of `::a` and `a::`.
constexpr std::string_view kFull = "0..18446744073709551615";
// The printed parents range when every parent is followed; first_parent prints 0..1 instead.
constexpr std::string_view kAll = "0..4294967295";

class LowerTest : public ::testing::Test {
 protected:
  // Without the workspace flag there is no scope, so `@` and file patterns fail; with it, the
  // workspace is named "default". The date context fixes the current time, so `before:now` lowers
  // to that same number.
  RevsetParseSettings settings(bool workspace = false) const {
    std::optional<RevsetWorkspaceScope> scope;
    if (workspace) scope = RevsetWorkspaceScope{&converter_, "default"};
    // Points at the fixture's alias map and passes no local variables.
    return {&aliases_, nullptr,
            LoweringContext{"me@example.com", &fileset_aliases_, &extensions_, ignored_remote_, scope,
                            time_util::DatePatternContext{{1700000000000}, 0}}};
  }
  std::expected<UserExpressionPtr, RevsetParseError> parse_text(std::string_view text, bool workspace = false) {
    diagnostics_ = {};
    return parse(diagnostics_, text, settings(workspace));
  }
  std::string lowered(std::string_view text, bool workspace = false) {
    auto e = parse_text(text, workspace);
    // A failure becomes `error: ` followed by its message, so success and failure compare as one
    // string.
    if (!e) return "error: " + e.error().kind().message_text();
    return debug_string(**e);
  }
  // The error's own text, then each cause's, joined by " <- ".
  std::string error_chain(std::string_view text, bool workspace = false) {
    auto e = parse_text(text, workspace);
    if (e) return "ok";
    std::string out = e.error().kind().message_text();
    // Follows the cause links until one is null.
    for (ErrorPtr s = e.error().source(); s; s = s->source()) {
      out += " <- ";
      const std::string m = s->message();
      // Each cause keeps only what follows its last `= `, or its whole message when there is none.
      const size_t eq = m.rfind("= ");
      out += eq == std::string::npos ? m : m.substr(eq + 2);
    }
    return out;
  }

  // The current directory sits one level below the workspace root, so a relative file pattern
  // `foo` becomes sub/foo.
  repo_path::RepoPathUiConverter converter_{"/ws/sub", "/ws"};
  RevsetExtensions extensions_ = RevsetExtensions::default_extensions();
  dsl_util::AliasesMap aliases_;
  dsl_util::AliasesMap fileset_aliases_;
  // Stays empty unless a test sets it; once set, remote patterns exclude that remote.
  std::optional<std::string> ignored_remote_;
  RevsetDiagnostics diagnostics_;
};

// One case per syntax form, each compared with the unoptimised tree. `a--` stays two nested
// Ancestors nodes, and unions of three and four operands show the balanced nesting.
TEST_F(LowerTest, NodesAndOperators) {
  const std::string a = "CommitRef(Symbol(\"a\"))";
  const std::string b = "CommitRef(Symbol(\"b\"))";
  const std::string c = "CommitRef(Symbol(\"c\"))";
  const std::string d = "CommitRef(Symbol(\"d\"))";
  // Builds the printed Ancestors node for generation text g with the all-parents range.
  const auto anc = [&](const std::string& x, std::string_view g) {
    return "Ancestors(" + x + ", " + std::string(g) + ", " + std::string(kAll) + ")";
  };
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"a", a},
      {"\"a\"", a},
      {"main@origin", "CommitRef(RemoteSymbol(\"main\"@\"origin\"))"},
      {"ws@", "CommitRef(WorkspaceWorkingCopy(\"ws\"))"},
      {"::", "All"},
      {"..", "NotIn(Root)"},
      {"~a", "NotIn(" + a + ")"},
      {"::a", anc(a, kFull)},
      {"a::", "Descendants(" + a + ", " + std::string(kFull) + ")"},
      {"..a", "Range(Root, " + a + ", " + std::string(kFull) + ", " + std::string(kAll) + ")"},
      {"a..", "NotIn(" + anc(a, kFull) + ")"},
      {"a-", anc(a, "1..2")},
      {"a--", anc(anc(a, "1..2"), "1..2")},
      {"a+", "Descendants(" + a + ", 1..2)"},
      {"a & b", "Intersection(" + a + ", " + b + ")"},
      {"a ~ b", "Difference(" + a + ", " + b + ")"},
      {"a::b", "DagRange(" + a + ", " + b + ")"},
      {"a..b", "Range(" + a + ", " + b + ", " + std::string(kFull) + ", " + std::string(kAll) + ")"},
      {"a | b | c", "Union(" + a + ", Union(" + b + ", " + c + "))"},
      {"a | b | c | d", "Union(Union(" + a + ", " + b + "), Union(" + c + ", " + d + "))"},
  };
  // Streaming the text names the failing case.
  for (const auto& tc : cases) EXPECT_EQ(lowered(tc.text), tc.expected) << tc.text;
}

// The same `@` fails without a workspace scope and resolves to the scope's name with one.
TEST_F(LowerTest, WorkingCopyNeedsWorkspace) {
  EXPECT_EQ(lowered("@"), "error: Cannot resolve `@` without workspace");
  EXPECT_EQ(lowered("@", true), "CommitRef(WorkspaceWorkingCopy(\"default\"))");
}

// A top-level pattern fails, and the error also carries the similar operator and its description
// for the message.
TEST_F(LowerTest, TopLevelPatternIsNotAnOperator) {
  auto e = parse_text("author:alice");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind().message_text(), "`:` is not an infix operator");
  EXPECT_EQ(e.error().kind().similar_op, "::");
  EXPECT_EQ(e.error().kind().description, "DAG range");
}

// The missing `heads2` gets the builtin `heads` and the aliases `heads3` and `heads` as
// candidates, merged, sorted and with the duplicate dropped. An alias with two parameters counts
// as well.
TEST_F(LowerTest, UnknownFunctionListsBuiltinsAndFunctionAliases) {
  aliases_.function_aliases["heads3"].push_back({{"x"}, "heads(x)", {}});
  aliases_.function_aliases["heads"].push_back({{"x", "y"}, "heads(x)", {}});
  auto e = parse_text("heads2(x)");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().kind().message_text(), "Function `heads2` doesn't exist");
  EXPECT_EQ(e.error().kind().candidates, (std::vector<std::string>{"heads", "heads3"}));

  // Inside an alias body the error is the alias's, and no names are added.
  aliases_.symbol_aliases["s"] = {"heads2(x)", {}};
  // The same call inside an alias body surfaces as the alias's error, with the missing function as
  // its cause.
  auto inner = parse_text("s");
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().kind().message_text(), "In alias `s`");
  EXPECT_EQ(error_chain("s"), "In alias `s` <- Function `heads2` doesn't exist");
}

// The deprecation warning of diff_contains, raised inside alias `dc`, reaches the caller as one
// alias warning that carries the original as its source.
TEST_F(LowerTest, WarningsInsideAliasesAreWrapped) {
  aliases_.symbol_aliases["dc"] = {"diff_contains(x)", {}};
  ASSERT_TRUE(parse_text("dc"));
  ASSERT_EQ(diagnostics_.size(), 1u);
  const RevsetParseError& w = *diagnostics_.begin();
  EXPECT_EQ(w.kind().message_text(), "In alias `dc`");
  ASSERT_TRUE(w.source());
  EXPECT_NE(w.source()->message().find("diff_contains() is deprecated; use diff_lines() instead"), std::string::npos);
}

// Shapes before optimisation. A parents or children count n gives n..n+1, and at the largest count
// start equals end; ancestors and descendants counts give 0..n. Commit ID prefixes are lowercased,
// and author and committer match name or email. mine() matches the context's email
// case-insensitively. coalesce of nothing is None, and of one item is the item itself.
TEST_F(LowerTest, BuiltinShapes) {
  const std::string x = "CommitRef(Symbol(\"x\"))";
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"parents(x)", "Ancestors(" + x + ", 1..2, 0..4294967295)"},
      {"parents(x, 0)", "Ancestors(" + x + ", 0..1, 0..4294967295)"},
      {"parents(x, 18446744073709551615)",
       "Ancestors(" + x + ", 18446744073709551615..18446744073709551615, 0..4294967295)"},
      {"parents(x, \"3\")", "Ancestors(" + x + ", 3..4, 0..4294967295)"},
      {"children(x, \"+2\")", "Descendants(" + x + ", 2..3)"},
      {"ancestors(x)", "Ancestors(" + x + ", 0..18446744073709551615, 0..4294967295)"},
      {"ancestors(x, 0)", "Ancestors(" + x + ", 0..0, 0..4294967295)"},
      {"descendants(x, 2)", "Descendants(" + x + ", 0..2)"},
      {"first_parent(x, 3)", "Ancestors(" + x + ", 3..4, 0..1)"},
      {"first_ancestors(x)", "Ancestors(" + x + ", 0..18446744073709551615, 0..1)"},
      {"connected(x)", "DagRange(" + x + ", " + x + ")"},
      {"reachable(x, y)", "Reachable(" + x + ", CommitRef(Symbol(\"y\")))"},
      {"none()", "None"},
      {"all()", "All"},
      {"working_copies()", "CommitRef(WorkingCopies)"},
      {"heads(x)", "Heads(" + x + ")"},
      {"roots(x)", "Roots(" + x + ")"},
      {"visible_heads()", "VisibleHeads"},
      {"root()", "Root"},
      {"change_id(zzz)", "CommitRef(ChangeIdPrefix(zzz))"},
      {"commit_id(ABC)", "CommitRef(CommitIdPrefix(abc))"},
      {"bookmarks()", "CommitRef(Bookmarks(substring:\"\"))"},
      {"tags(v*)", "CommitRef(Tags(glob:\"v*\"))"},
      {"tracked_remote_bookmarks(main, origin)",
       "CommitRef(RemoteBookmarks(exact:\"main\", exact:\"origin\", Tracked))"},
      {"untracked_remote_tags()", "CommitRef(RemoteTags(substring:\"\", substring:\"\", Untracked))"},
      {"latest(x)", "Latest(" + x + ", 1)"},
      {"exactly(x, 3)", "Exactly(" + x + ", 3)"},
      {"fork_point(x)", "ForkPoint(" + x + ")"},
      {"merge_point(x)", "MergePoint(" + x + ")"},
      {"bisect(x)", "Bisect(" + x + ")"},
      {"merges()", "Filter(ParentCount(2..4294967295))"},
      {"forks()", "Forks"},
      {"description(foo)", "Filter(Description(exact:\"foo\"))"},
      {"subject(substring:foo)", "Filter(Subject(substring:\"foo\"))"},
      {"author(alice)", "Union(Filter(AuthorName(exact:\"alice\")), Filter(AuthorEmail(exact:\"alice\")))"},
      {"committer(bob)",
       "Union(Filter(CommitterName(exact:\"bob\")), Filter(CommitterEmail(exact:\"bob\")))"},
      {"author_date(after:\"2023-11-14\")", "Filter(AuthorDate(AtOrAfter(1699920000000)))"},
      {"committer_date(before:now)", "Filter(CommitterDate(Before(1700000000000)))"},
      {"signed()", "Filter(Signed)"},
      {"mine()", "Filter(AuthorEmail(exact-i:\"me@example.com\"))"},
      {"empty()", "NotIn(Filter(File(All)))"},
      {"diff_lines(x)", "Filter(DiffLines(exact:\"x\", All, Any))"},
      {"diff_lines_added(x)", "Filter(DiffLines(exact:\"x\", All, Added))"},
      {"diff_lines_removed(x)", "Filter(DiffLines(exact:\"x\", All, Removed))"},
      {"conflicts()", "Filter(HasConflict)"},
      {"divergent()", "AsFilter(Divergent)"},
      {"present(x)", "Present(" + x + ")"},
      {"at_operation(@-, x)", "AtOperation(\"@-\", " + x + ")"},
      {"coalesce()", "None"},
      {"coalesce(x)", x},
      {"coalesce(a, b, c)",
       "Coalesce(CommitRef(Symbol(\"a\")), Coalesce(CommitRef(Symbol(\"b\")), CommitRef(Symbol(\"c\"))))"},
  };
  for (const auto& tc : cases) EXPECT_EQ(lowered(tc.text), tc.expected) << tc.text;
}

// There are 55 builtins, with diff_contains bound to the same entry as diff_lines, so the
// deprecated name lowers identically.
TEST_F(LowerTest, TableHoldsEveryBuiltin) {
  const FunctionMap& table = builtin_function_map();
  EXPECT_EQ(table.size(), 55u);
  EXPECT_EQ(table.at("diff_contains"), table.at("diff_lines"));
}

// Both children of the DagRange are the one lowered argument node, not two copies.
TEST_F(LowerTest, ConnectedSharesItsArgument) {
  auto e = parse_text("connected(x)");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->child(0).get(), (*e)->child(1).get());
}

// Errors from arity, keywords and argument kinds, each with its causes. File patterns need a
// workspace even for files() with no argument, and string and date patterns report the bad kind as
// a cause.
TEST_F(LowerTest, ArgumentErrors) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"parents(x, y())", "Expected integer"},
      {"exactly(x)", "Function `exactly`: Expected 2 arguments"},
      {"heads()", "Function `heads`: Expected 1 arguments"},
      {"heads(x, y)", "Function `heads`: Expected 1 arguments"},
      {"heads(x=y)", "Function `heads`: Unexpected keyword arguments"},
      {"ancestors()", "Function `ancestors`: Expected 1 to 2 arguments"},
      {"empty(x)", "Function `empty`: Expected 0 arguments"},
      {"change_id(abc)", "Invalid change ID prefix"},
      {"commit_id(xyz)", "Invalid commit ID prefix"},
      {"commit_id(heads(x))", "Expected commit ID prefix"},
      {"files(x)", "Cannot resolve file pattern without workspace"},
      {"files()", "Cannot resolve file pattern without workspace"},
      {"diff_lines(x, y)", "Cannot resolve file pattern without workspace"},
      {"coalesce(a, x=b)", "Function `coalesce`: Unexpected keyword arguments"},
      {"remote_bookmarks(a, b, c)", "Function `remote_bookmarks`: Expected 0 to 2 arguments"},
      {"remote_bookmarks(main, origin, remote=x)",
       "Function `remote_bookmarks`: Got multiple values for keyword \"remote\""},
      {"remote_bookmarks(main, remote=a, remote=b)",
       "Function `remote_bookmarks`: Got multiple values for keyword \"remote\""},
      {"remote_bookmarks(name=main)", "Function `remote_bookmarks`: Unexpected keyword argument \"name\""},
      {"author(fuzzy:foo)", "Invalid string pattern <- Invalid string pattern kind `fuzzy:`"},
      {"author(foo::bar)", "Invalid string expression"},
      {"author(foo@origin)", "Invalid string expression"},
      {"author(@)", "Invalid string expression"},
      {"author(heads(x))", "Invalid string expression"},
      {"author(exact:heads(x))", "Expected string"},
      {"author_date(yesterday)", "Date pattern must specify 'after' or 'before'"},
      {"author_date(since:\"2024-01-01\")", "Invalid date pattern <- Invalid date pattern kind `since:`"},
      {"author_date(since:\"next blursday\")", "Invalid date pattern <- date could not be parsed from input"},
      {"author_date(heads(x))", "Expected date pattern"},
  };
  for (const auto& tc : cases) EXPECT_EQ(error_chain(tc.text), tc.expected) << tc.text;
}

// How string arguments lower: a bare name is exact, and a quoted text with a wildcard is glob,
// while `glob:` on text without one turns exact. `~` between strings becomes & with a negation,
// and a union of three nests to the right.
TEST_F(LowerTest, StringExpressions) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {"description(foo)", "exact:\"foo\""},
      {"description('foo*')", "glob:\"foo*\""},
      {"description(exact:'foo*')", "exact:\"foo*\""},
      {"description(glob:foo)", "exact:\"foo\""},
      {"description(glob-i:foo)", "glob-i:\"foo\""},
      {"description(bar & ~foo)", "(exact:\"bar\" & ~exact:\"foo\")"},
      {"description(bar ~ foo)", "(exact:\"bar\" & ~exact:\"foo\")"},
      {"description(a | b | c)", "(exact:\"a\" | (exact:\"b\" | exact:\"c\"))"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(lowered(tc.text), "Filter(Description(" + tc.expected + "))") << tc.text;
  }
}

// In `x:: & fuzzy:y`, the left operand fails first, so the pattern kind is never read. In
// `fuzzy:y::`, the operand is read, and fails, before the postfix operator is rejected.
TEST_F(LowerTest, AStringOperandErrorComesBeforeTheOperatorError) {
  EXPECT_EQ(error_chain("author(x:: & fuzzy:y)"), "Invalid string expression");
  EXPECT_EQ(error_chain("author(fuzzy:y::)"), "Invalid string pattern <- Invalid string pattern kind `fuzzy:`");
}

// Named and positional remote arguments lower alike. The defaults match any text, and an ignored
// remote adds its exclusion to the remote pattern.
TEST_F(LowerTest, RemoteRefArguments) {
  EXPECT_EQ(lowered("remote_bookmarks(main, remote=origin)"), lowered("remote_bookmarks(main, origin)"));
  EXPECT_EQ(lowered("remote_bookmarks()"),
            "CommitRef(RemoteBookmarks(substring:\"\", substring:\"\", None))");
  ignored_remote_ = "git";
  EXPECT_EQ(lowered("remote_bookmarks()"),
            "CommitRef(RemoteBookmarks(substring:\"\", ~exact:\"git\", None))");
}

TEST_F(LowerTest, FilesetArguments) {
  EXPECT_EQ(lowered("files(foo)", true), "Filter(File(Pattern(PrefixPath(\"sub/foo\"))))");
  EXPECT_EQ(lowered("files(\"a b\")", true), "Filter(File(Pattern(PrefixPath(\"sub/a b\"))))");
  // Only the prefix is compared, since the fileset parser's cause follows it.
  EXPECT_EQ(error_chain("files(a::b)", true).substr(0, 24), "In fileset expression <-");
  EXPECT_EQ(lowered("diff_lines(x, foo)", true), "Filter(DiffLines(exact:\"x\", Pattern(PrefixPath(\"sub/foo\")), Any))");
}

// The deprecation warning is recorded before arity is checked, so the failing `diff_contains()`
// still leaves one warning.
TEST_F(LowerTest, DiffContainsWarnsBeforeItsCheck) {
  EXPECT_EQ(lowered("diff_contains(x)"), lowered("diff_lines(x)"));
  ASSERT_TRUE(parse_text("diff_contains(x)"));
  EXPECT_EQ(diagnostics_.size(), 1u);
  EXPECT_EQ(error_chain("diff_contains()"), "Function `diff_contains`: Expected 1 to 2 arguments");
  EXPECT_EQ(diagnostics_.size(), 1u);
}

// An alias used as an argument wraps the argument's error in the alias. An alias standing for an
// operation resolves to its text.
TEST_F(LowerTest, AliasedArgumentsAreWrapped) {
  aliases_.symbol_aliases["bad"] = {"fuzzy:x", {}};
  EXPECT_EQ(error_chain("author(bad)"),
            "In alias `bad` <- Invalid string pattern <- Invalid string pattern kind `fuzzy:`");
  aliases_.symbol_aliases["op"] = {"@-", {}};
  EXPECT_EQ(lowered("at_operation(op, x)"), "AtOperation(\"@-\", CommitRef(Symbol(\"x\")))");
}

// Lowering recurses once per tree level, through the string and file-set
// argument readers too: a tree as deep as the parser takes lowers, and one
// level more is refused by the parser.
TEST_F(LowerTest, TheDeepestTreesLower) {
  const auto repeat = [](std::string_view piece, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += piece;
    return s;
  };
  // One level goes to the innermost operand, so this many operators make the deepest tree the
  // parser takes. Inside description() and files() the call itself takes a level, hence one
  // operator fewer there.
  const int levels = dsl::kMaxTreeDepth - 1;  // operators above the innermost operand
  const struct {
    std::string deepest, deeper;
  } cases[] = {
      {"x" + repeat("-", levels), "x" + repeat("-", levels + 1)},
      {repeat("~", levels) + "x", repeat("~", levels + 1) + "x"},
      {repeat("x & ", levels) + "x", repeat("x & ", levels + 1) + "x"},
      {"description(" + repeat("~", levels - 1) + "x)", "description(" + repeat("~", levels) + "x)"},
      {"files(" + repeat("x & ", levels - 1) + "x)", "files(" + repeat("x & ", levels) + "x)"},
      {"files(" + repeat("~", levels - 1) + "x)", "files(" + repeat("~", levels) + "x)"},
  };
  for (const auto& c : cases) {
    // Only the first 20 characters name a failing case, since the texts run long.
    EXPECT_TRUE(parse_text(c.deepest, true)) << c.deepest.substr(0, 20);
    EXPECT_EQ(error_chain(c.deeper, true), "Expression is nested too deeply") << c.deeper.substr(0, 20);
  }
}

// A long union shares one node among the repeats of a name; it lowers to
// what its operands lowered one by one make.
TEST_F(LowerTest, LongUnionsLowerAsTheirOperands) {
  // An alias operand is never shared, being an alias-expanded node, yet it must still lower as it
  // does alone.
  aliases_.symbol_aliases["al"] = {"b-", {}};
  const std::vector<std::string_view> cases[] = {
      {"a", "b", "a", "\"a\"", "'b'", "c"},
      {"a", "al", "a", "al", "b"},
      {"a-", "~a", "a", "x@y", "a", "present(a)", "root()"},
  };
  for (const auto& operands : cases) {
    std::string text;
    std::vector<UserExpressionPtr> one_by_one;
    // Forty operands exceed the sharing threshold of 32 by cycling through the case; each operand
    // is also parsed alone to build the expected union.
    for (int i = 0; i < 40; ++i) {
      const std::string_view operand = operands[i % operands.size()];
      text += (i ? " | " : "") + std::string(operand);
      auto e = parse_text(operand);
      ASSERT_TRUE(e) << operand;
      one_by_one.push_back(*e);
    }
    auto whole = parse_text(text);
    ASSERT_TRUE(whole) << text;
    // The shared and the one-by-one lowerings must print alike.
    EXPECT_EQ(debug_string(**whole), debug_string(*union_all(one_by_one))) << text;
  }
}

// Each connected() refers to its argument twice, so the counted size can outgrow the node count:
// 25 nested calls are refused as too large, while 10 lower.
TEST_F(LowerTest, NestedSharingIsBounded) {
  std::string text = "x";
  for (int i = 0; i < 25; ++i) text = "connected(" + text + ")";
  EXPECT_EQ(error_chain(text), "Expression is too large");
  std::string small = "x";
  for (int i = 0; i < 10; ++i) small = "connected(" + small + ")";
  EXPECT_TRUE(parse_text(small));
}

}  // namespace
}  // namespace vz_lib::revset
