// The built-in functions of the revision-set language.
#include <mutex>

#include "revset/lowering_util.h"
#include "util/hex_util.h"
#include "vz_lib/revset.h"

namespace vz_lib::revset {

namespace {

namespace rp = revset_parser;
using E = UserRevsetExpression;
using Result = std::expected<UserExpressionPtr, RevsetParseError>;
using Node = ExpressionNode;
using PKind = RevsetFilterPredicate::Kind;
using RKind = RevsetCommitRef::Kind;

// Turns an argument-count or argument-shape error into a parse error, so every builtin reports
// failures as the same type.
RevsetParseError arguments_error(const dsl_util::InvalidArguments& e) { return RevsetParseError::from(e); }

// Argument lists hold node pointers; this dereferences one and lowers it recursively in the same
// context.
Result lower(RevsetDiagnostics& d, const Node* node, const LoweringContext& c) { return lower_expression(d, *node, c); }

UserExpressionPtr commit_ref(RevsetCommitRef r) { return E::commit_ref(std::move(r)); }

// One revision-set argument.
template <UserExpressionPtr (*Build)(UserExpressionPtr)>
Result one_rev(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // Exactly one argument is required. It is lowered, and the result goes to Build; for example,
  // heads(x) becomes a Heads node over the lowered x. A lowering error is returned unchanged.
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto x = lower(d, (*args)[0], c);
  if (!x) return x;
  return Build(std::move(*x));
}

// Puts a unary node of kind K around the lowered argument; the table uses it for heads, roots,
// fork_point, merge_point, bisect and present.
template <ExprKind K>
UserExpressionPtr wrap(UserExpressionPtr x) {
  return E::unary(K, std::move(x));
}
// connected(x) is the DAG range whose start and end are both the same lowered x.
UserExpressionPtr connected(UserExpressionPtr x) { return E::dag_range_to(x, x); }

// No arguments.
template <UserExpressionPtr (*Build)(const LoweringContext&)>
Result no_args(RevsetDiagnostics&, const FunctionCallNode& call, const LoweringContext& c) {
  // Any argument is an error; Build receives only the lowering context.
  if (auto ok = call.expect_no_arguments(); !ok) return std::unexpected(arguments_error(ok.error()));
  return Build(c);
}

template <ExprKind K>
UserExpressionPtr leaf(const LoweringContext&) {
  return E::leaf(K);
}
UserExpressionPtr working_copies(const LoweringContext&) { return commit_ref(RevsetCommitRef::working_copies()); }
// At least two parents, bounded above by kParentsMax.
UserExpressionPtr merges(const LoweringContext&) {
  return E::filter(RevsetFilterPredicate::parent_count({2, kParentsMax}));
}
UserExpressionPtr signed_commits(const LoweringContext&) { return E::filter(RevsetFilterPredicate::signed_()); }
UserExpressionPtr conflicts(const LoweringContext&) { return E::filter(RevsetFilterPredicate::has_conflict()); }
UserExpressionPtr divergent(const LoweringContext&) {
  // The Divergent leaf is wrapped in AsFilter instead of being returned bare.
  return E::unary(ExprKind::kAsFilter, E::leaf(ExprKind::kDivergent));
}
UserExpressionPtr mine(const LoweringContext& c) {
  // Matches commits whose author email fits an exact_i pattern built from the context's
  // user_email.
  return E::filter(RevsetFilterPredicate::text(
      PKind::kAuthorEmail,
      string_pattern::StringExpression::pattern(string_pattern::StringPattern::exact_i(c.user_email))));
}
UserExpressionPtr empty(const LoweringContext&) {
  // The negation of "touches any file": commits that the all-files file filter does not match.
  return E::negated(E::filter(RevsetFilterPredicate::file(fileset::FilesetExpression::all())));
}

// A revision-set argument and an optional integer: depth or count.
enum class Shape { kParents, kChildren, kAncestors, kDescendants, kFirstParent, kFirstAncestors, kLatest };

template <Shape S>
Result rev_and_integer(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // One required revision-set argument and one optional integer; second[0] is null when the
  // integer is left out.
  auto args = call.expect_arguments(1, 1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto x = lower(d, args->first[0], c);
  if (!x) return x;
  std::optional<uint64_t> n;
  if (const Node* arg = args->second[0]) {
    // The integer must be a literal; an expression in that position is a parse error.
    auto value = rp::expect_integer_literal("integer", *arg);
    if (!value) return std::unexpected(std::move(value.error()));
    n = *value;
  }
  const uint64_t depth = n.value_or(1);
  // For parents, children, first_parent and latest, the count selects a single generation.
  // parents(x) gives depth 1 and the range 1..2, which is generation 1 only. parents(x, 3) gives
  // 3..4.
  const GenerationRange one{depth, sat_add(depth, 1)};
  // For ancestors, descendants and first_ancestors, the count is an upper bound starting at
  // generation 0. ancestors(x) covers 0..kGenerationMax. ancestors(x, 2) covers 0..2, which is x
  // itself and its parents.
  const GenerationRange up_to{0, n.value_or(kGenerationMax)};
  switch (S) {
    case Shape::kParents:
      return E::ancestors_range(std::move(*x), one);
    case Shape::kChildren:
      return E::descendants_range(std::move(*x), one);
    case Shape::kAncestors:
      return E::ancestors_range(std::move(*x), up_to);
    case Shape::kDescendants:
      return E::descendants_range(std::move(*x), up_to);
    case Shape::kFirstParent:
      // The extra range 0..1 keeps only the parent at index 0, the first parent, at every step.
      return E::ancestors_range(std::move(*x), one, {0, 1});
    case Shape::kFirstAncestors:
      return E::ancestors_range(std::move(*x), up_to, {0, 1});
    case Shape::kLatest:
      // latest uses the same default, so latest(x) asks for one commit.
      return E::counted(ExprKind::kLatest, std::move(*x), depth);
  }
  // Every Shape is handled above, so this return is reached only for a value outside the enum.
  return x;
}

Result exactly(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // exactly(x, n) requires both arguments; x is lowered before n is checked, so a bad x is
  // reported first.
  auto args = call.expect_exact_arguments(2);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto x = lower(d, (*args)[0], c);
  if (!x) return x;
  auto count = rp::expect_integer_literal("integer", *(*args)[1]);
  if (!count) return std::unexpected(std::move(count.error()));
  return E::counted(ExprKind::kExactly, std::move(*x), *count);
}

Result reachable(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  auto args = call.expect_exact_arguments(2);
  if (!args) return std::unexpected(arguments_error(args.error()));
  // Sources are lowered before the domain, and the first error found is the one returned.
  auto sources = lower(d, (*args)[0], c);
  if (!sources) return sources;
  auto domain = lower(d, (*args)[1], c);
  if (!domain) return domain;
  return E::binary(ExprKind::kReachable, std::move(*sources), std::move(*domain));
}

// change_id and commit_id.
template <bool Change>
Result id_prefix(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext&) {
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  // Change IDs are read as reverse hex and commit IDs as forward hex. Text that is not a valid
  // prefix gets an error spanning the argument node.
  constexpr std::string_view kType = Change ? "change ID prefix" : "commit ID prefix";
  // The string literal is read inside the callback given to with_alias_wrapping, together with the
  // argument node.
  return with_alias_wrapping(d, *(*args)[0], [&](RevsetDiagnostics&, const Node& node) -> Result {
    auto text = rp::expect_string_literal(kType, node);
    if (!text) return std::unexpected(std::move(text.error()));
    auto prefix = Change ? HexPrefix::try_from_reverse_hex(*text) : HexPrefix::try_from_hex(*text);
    if (!prefix) {
      return std::unexpected(RevsetParseError::with_span(
          rp::RevsetParseErrorKind::expression(Change ? "Invalid change ID prefix" : "Invalid commit ID prefix"),
          node.span));
    }
    return commit_ref(Change ? RevsetCommitRef::change_id_prefix(std::move(*prefix))
                             : RevsetCommitRef::commit_id_prefix(std::move(*prefix)));
  });
}

// bookmarks and tags.
template <RKind K>
Result local_refs(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext&) {
  // bookmarks() and tags() take zero or one argument. With no argument, the substring pattern
  // built on the next lines is used as the name filter.
  auto args = call.expect_arguments(0, 1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  string_pattern::StringExpression name =
      string_pattern::StringExpression::pattern(string_pattern::StringPattern::substring(""));
  if (const Node* arg = args->second[0]) {
    auto e = expect_string_expression(d, *arg);
    if (!e) return std::unexpected(std::move(e.error()));
    name = std::move(*e);
  }
  return commit_ref(RevsetCommitRef::local_refs(K, std::move(name)));
}

// The remote-ref functions; State: -1 no filter, else the state.
template <RKind K, int State>
Result remote_refs(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // Name and remote patterns come from parse_remote_refs_arguments, which is given the context's
  // default_ignored_remote.
  auto pair = parse_remote_refs_arguments(d, call, c.default_ignored_remote);
  if (!pair) return std::unexpected(std::move(pair.error()));
  std::optional<RemoteRefState> state;
  // State -1 means no state filter. Otherwise the number is cast to RemoteRefState; the table
  // passes 1 for the tracked_ names and 0 for the untracked_ names, so this mapping depends on the
  // enum's numeric values.
  if (State >= 0) state = static_cast<RemoteRefState>(State);
  return commit_ref(RevsetCommitRef::remote_refs(
      K, RevsetCommitRef::RemoteRefs{std::move(pair->first), std::move(pair->second), state}));
}

// One string expression: description, subject, author_name, ...
template <PKind K>
Result text_filter(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext&) {
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto e = expect_string_expression(d, *(*args)[0]);
  if (!e) return std::unexpected(std::move(e.error()));
  return E::filter(RevsetFilterPredicate::text(K, std::move(*e)));
}

// author and committer: the name filter, then the e-mail filter.
template <PKind Name, PKind Email>
Result person_filter(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext&) {
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto e = expect_string_expression(d, *(*args)[0]);
  if (!e) return std::unexpected(std::move(e.error()));
  // The string expression is copied for the name filter and then moved into the email filter.
  // author(p) is thus the union of commits whose name matches p and commits whose email matches p.
  auto name = E::filter(RevsetFilterPredicate::text(Name, *e));
  return E::union_(std::move(name), E::filter(RevsetFilterPredicate::text(Email, std::move(*e))));
}

template <PKind K>
Result date_filter(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  // The date text is parsed with the context's date_pattern_context; a parse failure is returned
  // as is.
  auto p = expect_date_pattern(d, *(*args)[0], c.date_pattern_context);
  if (!p) return std::unexpected(std::move(p.error()));
  return E::filter(RevsetFilterPredicate::date(K, *p));
}

RevsetParseError no_workspace(const dsl_util::Span& span) {
  return RevsetParseError::with_span(
      rp::RevsetParseErrorKind::simple(rp::RevsetParseErrorKind::Tag::kFsPathWithoutWorkspace), span);
}

Result files(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // The workspace is checked before the argument count, so files() outside a workspace reports the
  // missing workspace, spanning the arguments, even when the count is also wrong.
  if (!c.workspace) return std::unexpected(no_workspace(call.args_span));
  auto args = call.expect_exact_arguments(1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  // When the context has no fileset aliases, this function-local empty map stands in; being
  // static, it outlives the call that borrows it.
  static const dsl_util::AliasesMap kNoAliases;
  auto set = expect_fileset_expression(d, *(*args)[0], c.fileset_aliases_map ? *c.fileset_aliases_map : kNoAliases,
                                       *c.workspace->path_converter);
  if (!set) return std::unexpected(std::move(set.error()));
  return E::filter(RevsetFilterPredicate::file(std::move(*set)));
}

// diff_lines (also as diff_contains, which warns first), diff_lines_added,
// diff_lines_removed.
template <DiffLineSide Side>
Result diff_lines(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // diff_contains is registered with this same function, so only call.name tells them apart. The
  // deprecation note goes into the diagnostics, and lowering then continues normally.
  if (Side == DiffLineSide::kAny && call.name != "diff_lines") {
    d.add(RevsetParseError::with_span(
        rp::RevsetParseErrorKind::expression("diff_contains() is deprecated; use diff_lines() instead"),
        call.name_span));
  }
  auto args = call.expect_arguments(1, 1);
  if (!args) return std::unexpected(arguments_error(args.error()));
  auto text = expect_string_expression(d, *args->first[0]);
  if (!text) return std::unexpected(std::move(text.error()));
  fileset::FilesetExpression set = fileset::FilesetExpression::all();
  if (const Node* arg = args->second[0]) {
    // A workspace is needed only when a file argument is given; without the argument, the filter
    // covers all files.
    if (!c.workspace) return std::unexpected(no_workspace(arg->span));
    static const dsl_util::AliasesMap kNoAliases;
    auto read = expect_fileset_expression(d, *arg, c.fileset_aliases_map ? *c.fileset_aliases_map : kNoAliases,
                                          *c.workspace->path_converter);
    if (!read) return std::unexpected(std::move(read.error()));
    set = std::move(*read);
  }
  return E::filter(RevsetFilterPredicate::diff_lines(std::move(*text), std::move(set), Side));
}

Result at_operation(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  auto args = call.expect_exact_arguments(2);
  if (!args) return std::unexpected(arguments_error(args.error()));
  // The first argument is not lowered. After alias unwrapping, its raw source text is kept as the
  // operation string, and only the second argument is lowered.
  const auto where = dsl::unwrap_aliases(*(*args)[0]);
  std::string operation(where.node->span.as_str());
  auto x = lower(d, (*args)[1], c);
  if (!x) return x;
  return E::make(ExprKind::kAtOperation, {std::move(*x)}, std::move(operation));
}

Result coalesce(RevsetDiagnostics& d, const FunctionCallNode& call, const LoweringContext& c) {
  // Bounds of 0 and the actual count accept any number of arguments.
  if (auto ok = call.check_counts(0, call.args.size()); !ok) return std::unexpected(arguments_error(ok.error()));
  auto items = lower_all(d, call.args, c);
  if (!items) return std::unexpected(std::move(items.error()));
  // With no arguments the result is none(); otherwise the lowered items are joined pairwise with
  // coalesce2.
  return to_binary_expression<UserExpressionPtr>(*items, [] { return E::none(); }, &E::coalesce2);
}

// Maps each builtin name to its lowering function; several names share one template with different
// parameters.
FunctionMap build_table() {
  FunctionMap m;
  m.emplace("parents", &rev_and_integer<Shape::kParents>);
  m.emplace("children", &rev_and_integer<Shape::kChildren>);
  m.emplace("ancestors", &rev_and_integer<Shape::kAncestors>);
  m.emplace("descendants", &rev_and_integer<Shape::kDescendants>);
  m.emplace("first_parent", &rev_and_integer<Shape::kFirstParent>);
  m.emplace("first_ancestors", &rev_and_integer<Shape::kFirstAncestors>);
  m.emplace("connected", &one_rev<&connected>);
  m.emplace("reachable", &reachable);
  m.emplace("none", &no_args<&leaf<ExprKind::kNone>>);
  m.emplace("all", &no_args<&leaf<ExprKind::kAll>>);
  m.emplace("working_copies", &no_args<&working_copies>);
  m.emplace("heads", &one_rev<&wrap<ExprKind::kHeads>>);
  m.emplace("roots", &one_rev<&wrap<ExprKind::kRoots>>);
  m.emplace("visible_heads", &no_args<&leaf<ExprKind::kVisibleHeads>>);
  m.emplace("root", &no_args<&leaf<ExprKind::kRoot>>);
  m.emplace("change_id", &id_prefix<true>);
  m.emplace("commit_id", &id_prefix<false>);
  m.emplace("bookmarks", &local_refs<RKind::kBookmarks>);
  m.emplace("remote_bookmarks", &remote_refs<RKind::kRemoteBookmarks, -1>);
  m.emplace("tracked_remote_bookmarks", &remote_refs<RKind::kRemoteBookmarks, 1>);
  m.emplace("untracked_remote_bookmarks", &remote_refs<RKind::kRemoteBookmarks, 0>);
  m.emplace("tags", &local_refs<RKind::kTags>);
  m.emplace("remote_tags", &remote_refs<RKind::kRemoteTags, -1>);
  m.emplace("tracked_remote_tags", &remote_refs<RKind::kRemoteTags, 1>);
  m.emplace("untracked_remote_tags", &remote_refs<RKind::kRemoteTags, 0>);
  m.emplace("latest", &rev_and_integer<Shape::kLatest>);
  m.emplace("fork_point", &one_rev<&wrap<ExprKind::kForkPoint>>);
  m.emplace("merge_point", &one_rev<&wrap<ExprKind::kMergePoint>>);
  m.emplace("bisect", &one_rev<&wrap<ExprKind::kBisect>>);
  m.emplace("exactly", &exactly);
  m.emplace("merges", &no_args<&merges>);
  m.emplace("forks", &no_args<&leaf<ExprKind::kForks>>);
  m.emplace("description", &text_filter<PKind::kDescription>);
  m.emplace("subject", &text_filter<PKind::kSubject>);
  m.emplace("author", &person_filter<PKind::kAuthorName, PKind::kAuthorEmail>);
  m.emplace("author_name", &text_filter<PKind::kAuthorName>);
  m.emplace("author_email", &text_filter<PKind::kAuthorEmail>);
  m.emplace("author_date", &date_filter<PKind::kAuthorDate>);
  m.emplace("signed", &no_args<&signed_commits>);
  m.emplace("mine", &no_args<&mine>);
  m.emplace("committer", &person_filter<PKind::kCommitterName, PKind::kCommitterEmail>);
  m.emplace("committer_name", &text_filter<PKind::kCommitterName>);
  m.emplace("committer_email", &text_filter<PKind::kCommitterEmail>);
  m.emplace("committer_date", &date_filter<PKind::kCommitterDate>);
  m.emplace("empty", &no_args<&empty>);
  m.emplace("files", &files);
  m.emplace("diff_lines", &diff_lines<DiffLineSide::kAny>);
  m.emplace("diff_lines_added", &diff_lines<DiffLineSide::kAdded>);
  m.emplace("diff_lines_removed", &diff_lines<DiffLineSide::kRemoved>);
  // diff_contains copies the already-inserted diff_lines entry, so it must come after that
  // emplace, or at() would throw.
  m.emplace("diff_contains", m.at("diff_lines"));
  m.emplace("conflicts", &no_args<&conflicts>);
  m.emplace("divergent", &no_args<&divergent>);
  m.emplace("present", &one_rev<&wrap<ExprKind::kPresent>>);
  m.emplace("at_operation", &at_operation);
  m.emplace("coalesce", &coalesce);
  return m;
}

}  // namespace

const FunctionMap& builtin_function_map() {
  // Built once, on the first call. Function-local static initialisation in C++ is thread-safe, and
  // later calls return the same table.
  static const FunctionMap table = build_table();
  return table;
}

}  // namespace vz_lib::revset
