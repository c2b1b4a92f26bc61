// The typed tree of a revision-set expression in its two states: as lowered
// from text (commit references and operation texts still unresolved) and as
// resolved against one repository. Nodes are immutable and shared by atomic
// reference count; a rewrite builds new nodes and shares unchanged children.
// Also the per-commit filter predicates that several built-in functions make.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/fileset.h"
#include "vz_lib/object_id.h"
#include "vz_lib/op_store.h"
#include "vz_lib/string_pattern.h"
#include "vz_lib/time_util.h"

namespace vz_lib::commit {
class Commit;
}

namespace vz_lib::revset {

using backend::ChangeId;
using backend::CommitId;
using object_id::HexPrefix;

// A half-open range [start, end).
template <typename T>
struct Range {
  T start = 0;
  T end = 0;
  bool empty() const { return start >= end; }
  friend bool operator==(const Range&, const Range&) = default;
};
using GenerationRange = Range<uint64_t>;
using ParentsRange = Range<uint32_t>;

inline constexpr uint64_t kGenerationMax = std::numeric_limits<uint64_t>::max();
inline constexpr uint32_t kParentsMax = std::numeric_limits<uint32_t>::max();
inline constexpr GenerationRange kGenerationFull{0, kGenerationMax};
inline constexpr ParentsRange kParentsAll{0, kParentsMax};

inline uint64_t sat_add(uint64_t a, uint64_t b) { return a > kGenerationMax - b ? kGenerationMax : a + b; }

// --- Filter predicates -------------------------------------------------------------

enum class DiffLineSide : uint8_t { kAny = 0, kRemoved = 1, kAdded = 2 };

// A filter an extension supplies; shared, never copied.
class FilterExtension {
 public:
  virtual ~FilterExtension() = default;
  virtual std::string debug_string() const = 0;
  // Whether the commit passes the filter.
  virtual bool matches_commit(const commit::Commit& commit) const = 0;
};

struct RevsetFilterPredicate {
  enum class Kind : uint8_t {
    kParentCount,
    kDescription,
    kSubject,
    kAuthorName,
    kAuthorEmail,
    kAuthorDate,
    kCommitterName,
    kCommitterEmail,
    kCommitterDate,
    kFile,
    kDiffLines,
    kHasConflict,
    kSigned,
    kExtension,
  };
  struct DiffLines {
    string_pattern::StringExpression text;
    fileset::FilesetExpression files;
    DiffLineSide side;
  };

  Kind kind;
  std::variant<std::monostate, ParentsRange, string_pattern::StringExpression, time_util::DatePattern,
               fileset::FilesetExpression, DiffLines, std::shared_ptr<const FilterExtension>>
      payload;

  static RevsetFilterPredicate parent_count(ParentsRange range) { return {Kind::kParentCount, range}; }
  // kDescription, kSubject, kAuthorName, kAuthorEmail, kCommitterName, kCommitterEmail.
  static RevsetFilterPredicate text(Kind kind, string_pattern::StringExpression e) { return {kind, std::move(e)}; }
  // kAuthorDate, kCommitterDate.
  static RevsetFilterPredicate date(Kind kind, time_util::DatePattern p) { return {kind, p}; }
  static RevsetFilterPredicate file(fileset::FilesetExpression files) { return {Kind::kFile, std::move(files)}; }
  static RevsetFilterPredicate diff_lines(string_pattern::StringExpression text, fileset::FilesetExpression files,
                                          DiffLineSide side) {
    return {Kind::kDiffLines, DiffLines{std::move(text), std::move(files), side}};
  }
  static RevsetFilterPredicate has_conflict() { return {Kind::kHasConflict, std::monostate{}}; }
  static RevsetFilterPredicate signed_() { return {Kind::kSigned, std::monostate{}}; }
  static RevsetFilterPredicate extension(std::shared_ptr<const FilterExtension> e) {
    return {Kind::kExtension, std::move(e)};
  }

  // ParentCount(2..4294967295), AuthorName(<string expression>), ...
  std::string debug_string() const;
};

// --- Commit references ---------------------------------------------------------------

enum class RemoteRefState : uint8_t { kUntracked = 0, kTracked = 1 };

struct RevsetCommitRef {
  enum class Kind : uint8_t {
    kWorkspaceWorkingCopy,
    kWorkingCopies,
    kSymbol,
    kRemoteSymbol,
    kChangeIdPrefix,
    kCommitIdPrefix,
    kBookmarks,
    kRemoteBookmarks,
    kTags,
    kRemoteTags,
  };
  struct RemoteRefs {
    string_pattern::StringExpression name;
    string_pattern::StringExpression remote;
    std::optional<RemoteRefState> remote_ref_state;
  };

  Kind kind;
  // kWorkspaceWorkingCopy, kSymbol: the name; kRemoteSymbol: the ref name.
  std::string name;
  std::string remote;  // kRemoteSymbol
  // The pattern kinds' filters are boxed, which keeps the common symbols small.
  std::variant<std::monostate, HexPrefix, std::shared_ptr<const string_pattern::StringExpression>,
               std::shared_ptr<const RemoteRefs>>
      payload;

  // The names are made once, right in the reference (see commit_ref_made).
  static RevsetCommitRef workspace_working_copy(std::string_view name) {
    return {Kind::kWorkspaceWorkingCopy, std::string(name), {}, {}};
  }
  static RevsetCommitRef working_copies() { return {Kind::kWorkingCopies, {}, {}, {}}; }
  static RevsetCommitRef symbol(std::string_view name) { return {Kind::kSymbol, std::string(name), {}, {}}; }
  static RevsetCommitRef remote_symbol(std::string name, std::string remote) {
    return {Kind::kRemoteSymbol, std::move(name), std::move(remote), {}};
  }
  static RevsetCommitRef change_id_prefix(HexPrefix p) { return {Kind::kChangeIdPrefix, {}, {}, std::move(p)}; }
  static RevsetCommitRef commit_id_prefix(HexPrefix p) { return {Kind::kCommitIdPrefix, {}, {}, std::move(p)}; }
  // kBookmarks, kTags.
  static RevsetCommitRef local_refs(Kind kind, string_pattern::StringExpression name) {
    return {kind, {}, {}, std::make_shared<const string_pattern::StringExpression>(std::move(name))};
  }
  // kRemoteBookmarks, kRemoteTags.
  static RevsetCommitRef remote_refs(Kind kind, RemoteRefs refs) {
    return {kind, {}, {}, std::make_shared<const RemoteRefs>(std::move(refs))};
  }

  const HexPrefix& prefix() const { return std::get<HexPrefix>(payload); }
  const string_pattern::StringExpression& name_expression() const {
    return *std::get<std::shared_ptr<const string_pattern::StringExpression>>(payload);
  }
  const RemoteRefs& remote_ref_filter() const { return *std::get<std::shared_ptr<const RemoteRefs>>(payload); }

  std::string debug_string() const;
};

// --- Expression nodes ------------------------------------------------------------------

// The variants, in declaration order.
enum class ExprKind : uint8_t {
  kNone,
  kAll,
  kVisibleHeads,
  kVisibleHeadsOrReferenced,
  kRoot,
  kCommits,
  kCommitRef,
  kAncestors,
  kDescendants,
  kRange,
  kDagRange,
  kReachable,
  kHeads,
  kHeadsRange,
  kRoots,
  kForks,
  kForkPoint,
  kMergePoint,
  kBisect,
  kExactly,
  kLatest,
  kFilter,
  kAsFilter,
  kDivergent,
  kAtOperation,
  kWithinReference,
  kWithinVisibility,
  kCoalesce,
  kPresent,
  kNotIn,
  kUnion,
  kIntersection,
  kDifference,
};

// The number of child nodes of a variant, in traversal order:
// Ancestors (heads), Descendants (roots), Range/DagRange (roots, heads),
// Reachable (sources, domain), HeadsRange (roots, heads, filter), the
// one-candidate variants (candidates), NotIn (complement), the binary ones.
constexpr int child_count(ExprKind kind) {
  constexpr uint8_t kCounts[] = {
      0, 0, 0, 0, 0, 0, 0,           // None .. CommitRef
      1, 1, 2, 2, 2, 1, 3, 1, 0,     // Ancestors .. Forks
      1, 1, 1, 1, 1, 0, 1, 0, 1,     // ForkPoint .. AtOperation
      1, 1, 2, 1, 1, 2, 2, 2,        // WithinReference .. Difference
  };
  static_assert(std::size(kCounts) == static_cast<size_t>(ExprKind::kDifference) + 1);
  return kCounts[static_cast<size_t>(kind)];
}
std::string_view kind_name(ExprKind kind);

// A set of variants in 32 bits: a variant's bit is its number modulo 32,
// so Difference shares None's bit. A set may thus seem to hold a variant it
// lacks, never the other way round, which is all a walk that skips the
// subtrees without some variants needs.
using ExprKindSet = uint32_t;
constexpr ExprKindSet kind_bit(ExprKind kind) { return ExprKindSet{1} << (static_cast<unsigned>(kind) % 32); }
template <typename... Kinds>
constexpr ExprKindSet kind_set(Kinds... kinds) {
  return (kind_bit(kinds) | ... | ExprKindSet{0});
}
// In resolved trees, which hold no CommitRef node, CommitRef's bit marks a
// Commits node without ids: a walk that acts on empty lists only need not
// visit every Commits node.
inline constexpr ExprKindSet kEmptyCommitsBit = kind_bit(ExprKind::kCommitRef);
inline constexpr ExprKindSet kEveryKind = ~ExprKindSet{0};

// Stops the process: a node's payload was read as another variant's.
[[noreturn]] void payload_kind_mismatch(ExprKind kind);

// A payload type without values: commit references and operation texts do
// not exist in resolved trees.
struct Unresolvable {
  Unresolvable() = delete;
  std::string debug_string() const { return {}; }
};

struct UserExpressionState {
  using CommitRef = RevsetCommitRef;
  using Operation = std::string;
};
struct ResolvedExpressionState {
  using CommitRef = Unresolvable;
  using Operation = Unresolvable;
};

template <typename State>
class RevsetExpression {
 public:
  using Ptr = std::shared_ptr<const RevsetExpression>;
  // The payload a node is made with: Commits, WithinReference and
  // WithinVisibility take the commit ids, Filter the predicate, CommitRef
  // the reference and AtOperation the operation text.
  using Payload = std::variant<std::monostate, std::vector<CommitId>, RevsetFilterPredicate,
                               typename State::CommitRef, typename State::Operation>;

  // Any node; `children` must have child_count(kind) non-null entries.
  static Ptr make(ExprKind kind, std::array<Ptr, 3> children = {}, Payload payload = {},
                  GenerationRange generation = {}, ParentsRange parents_range = {}, uint64_t count = 0) {
    const ExprKind expected = payload_kind(kind);
    return std::visit(
        [&]<typename T>(T&& value) -> Ptr {
          if constexpr (std::is_same_v<T, std::monostate>) {
            if (expected != ExprKind::kNone) payload_kind_mismatch(kind);
            return build(kind, std::move(children), nullptr, generation, parents_range, count);
          } else {
            if (expected != payload_kind_of<T>()) payload_kind_mismatch(kind);
            if (child_count(kind) == 0) return inline_node(kind, std::move(value), generation, parents_range, count);
            return build(kind, std::move(children), std::make_shared<const T>(std::move(value)), generation,
                         parents_range, count);
          }
        },
        std::move(payload));
  }
  static Ptr leaf(ExprKind kind) { return build(kind, {}, nullptr); }
  static Ptr none() { return leaf(ExprKind::kNone); }
  static Ptr all() { return leaf(ExprKind::kAll); }
  static Ptr root() { return leaf(ExprKind::kRoot); }
  static Ptr visible_heads() { return leaf(ExprKind::kVisibleHeads); }
  // The nodes with a payload, made without going through the Payload variant
  // (the commonest nodes: every symbol and every resolved reference).
  static Ptr commits(std::vector<CommitId> ids) { return with_payload(ExprKind::kCommits, {}, std::move(ids)); }
  static Ptr filter(RevsetFilterPredicate p) { return with_payload(ExprKind::kFilter, {}, std::move(p)); }
  static Ptr commit_ref(typename State::CommitRef ref) { return with_payload(ExprKind::kCommitRef, {}, std::move(ref)); }
  // A CommitRef node whose reference `make()` returns, made right in the
  // node's block rather than moved there (its two names and filter):
  // lowering makes one for every name an expression holds.
  template <typename Make>
    requires std::is_same_v<std::invoke_result_t<Make>, typename State::CommitRef>
  static Ptr commit_ref_made(Make&& make) {
    using Block = InlinePayload<typename State::CommitRef>;
    auto block = std::make_shared<const Block>(std::in_place, ExprKind::kCommitRef, std::forward<Make>(make));
    const RevsetExpression* node = &block->node;
    return Ptr(std::move(block), node);
  }
  // A node with one child (Heads, Roots, ForkPoint, MergePoint, Bisect,
  // AsFilter, Present, NotIn).
  static Ptr unary(ExprKind kind, Ptr child) { return build(kind, {std::move(child)}, nullptr); }
  // A node with two children (Reachable, DagRange, Coalesce, Union, ...).
  static Ptr binary(ExprKind kind, Ptr a, Ptr b) { return build(kind, {std::move(a), std::move(b)}, nullptr); }

  static Ptr union_(Ptr a, Ptr b) { return binary(ExprKind::kUnion, std::move(a), std::move(b)); }
  static Ptr intersection(Ptr a, Ptr b) { return binary(ExprKind::kIntersection, std::move(a), std::move(b)); }
  static Ptr minus(Ptr a, Ptr b) { return binary(ExprKind::kDifference, std::move(a), std::move(b)); }
  static Ptr coalesce2(Ptr a, Ptr b) { return binary(ExprKind::kCoalesce, std::move(a), std::move(b)); }
  static Ptr negated(Ptr x) { return unary(ExprKind::kNotIn, std::move(x)); }
  static Ptr ancestors_range(Ptr heads, GenerationRange g, ParentsRange p = kParentsAll) {
    return build(ExprKind::kAncestors, {std::move(heads)}, nullptr, g, p);
  }
  static Ptr descendants_range(Ptr roots, GenerationRange g) {
    return build(ExprKind::kDescendants, {std::move(roots)}, nullptr, g);
  }
  static Ptr range(Ptr roots, Ptr heads, GenerationRange g = kGenerationFull, ParentsRange p = kParentsAll) {
    return build(ExprKind::kRange, {std::move(roots), std::move(heads)}, nullptr, g, p);
  }
  static Ptr dag_range_to(Ptr roots, Ptr heads) { return binary(ExprKind::kDagRange, std::move(roots), std::move(heads)); }
  static Ptr heads_range(Ptr roots, Ptr heads, ParentsRange p, Ptr filter) {
    return build(ExprKind::kHeadsRange, {std::move(roots), std::move(heads), std::move(filter)}, nullptr, {}, p);
  }
  // Exactly, Latest.
  static Ptr counted(ExprKind kind, Ptr candidates, uint64_t count) {
    return build(kind, {std::move(candidates)}, nullptr, {}, {}, count);
  }
  // WithinReference (commits), WithinVisibility (visible heads).
  static Ptr within(ExprKind kind, Ptr candidates, std::vector<CommitId> ids) {
    if (payload_kind(kind) != ExprKind::kCommits) payload_kind_mismatch(kind);
    return with_payload(kind, {std::move(candidates)}, std::move(ids));
  }
  // `node` in this state with other children, sharing its payload; not for
  // CommitRef and AtOperation, whose payloads differ between the states.
  template <typename OtherState>
  static Ptr converted(const RevsetExpression<OtherState>& node, std::array<Ptr, 3>&& children) {
    if (node.is(ExprKind::kCommitRef) || node.is(ExprKind::kAtOperation)) payload_kind_mismatch(node.kind());
    if (node.payload_is_inline()) return copy_of_inline(node);
    return build(node.kind(), std::move(children), std::shared_ptr<const void>(node.payload_), node.generation(),
                 node.parents_range(), node.count());
  }

  ExprKind kind() const { return static_cast<ExprKind>(size_and_kind_ & 0xff); }
  bool is(ExprKind k) const { return kind() == k; }
  const Ptr& child(int i) const { return children_[i]; }
  const std::array<Ptr, 3>& children() const { return children_; }
  const GenerationRange& generation() const { return generation_; }
  const ParentsRange& parents_range() const { return parents_range_; }
  uint64_t count() const { return count_; }
  // Commits, WithinReference, WithinVisibility.
  const std::vector<CommitId>& commit_ids() const { return payload_as<std::vector<CommitId>>(); }
  const RevsetFilterPredicate& predicate() const { return payload_as<RevsetFilterPredicate>(); }
  const typename State::CommitRef& commit_ref() const { return payload_as<typename State::CommitRef>(); }
  const typename State::Operation& operation() const { return payload_as<typename State::Operation>(); }

  // The number of nodes with every shared subtree counted once per parent,
  // which is what a rebuilding walk visits; it stops growing at kTreeSizeMax.
  static constexpr uint32_t kTreeSizeMax = (uint32_t{1} << 24) - 1;
  uint32_t tree_size() const { return size_and_kind_ >> 8; }
  // Whether this node or one below it may be of one of `kinds` (see
  // ExprKindSet).
  bool contains_any(ExprKindSet kinds) const { return (kinds_below_ & kinds) != 0; }

  // The same variant and fields (the payload shared) with other children.
  Ptr with_children(std::array<Ptr, 3>&& children) const {
    if (payload_is_inline()) return copy_of_inline(*this);
    return build(kind(), std::move(children), std::shared_ptr<const void>(payload_), generation_, parents_range_,
                 count_);
  }

  struct Private {};
  // The children and payload are taken by reference and moved once, into
  // the node: every node is made through here.
  RevsetExpression(Private, ExprKind kind, std::array<Ptr, 3>&& children, std::shared_ptr<const void>&& payload,
                   GenerationRange g, ParentsRange p, uint64_t count)
      : children_(std::move(children)), payload_(std::move(payload)), generation_(g), count_(count),
        parents_range_(p), kinds_below_(kind_bit(kind)) {
    uint64_t size = 1;
    for (const Ptr& c : children_) {
      if (!c) continue;
      size += c->tree_size();
      kinds_below_ |= c->kinds_below_;
    }
    size_and_kind_ = static_cast<uint32_t>(std::min<uint64_t>(size, kTreeSizeMax)) << 8 | static_cast<uint8_t>(kind);
  }

 private:
  template <typename>
  friend class RevsetExpression;

  static Ptr build(ExprKind kind, std::array<Ptr, 3>&& children, std::shared_ptr<const void>&& payload,
                   GenerationRange generation = {}, ParentsRange parents_range = {}, uint64_t count = 0) {
    return std::make_shared<const RevsetExpression>(Private{}, kind, std::move(children), std::move(payload),
                                                    generation, parents_range, count);
  }

  template <typename T>
  static Ptr with_payload(ExprKind kind, std::array<Ptr, 3> children, T&& value) {
    static_assert(!std::is_reference_v<T>, "a payload is moved in");
    if (child_count(kind) == 0) return inline_node(kind, std::move(value));
    return build(kind, std::move(children), std::make_shared<const T>(std::move(value)));
  }

  // A node without children keeps its payload in its own allocation: one
  // allocation instead of two for the commonest nodes (symbols, resolved
  // references, filters). The node refers to that payload without owning it
  // (owning it would keep the block alive forever), so a node made from it
  // takes a copy of the payload rather than a share.
  template <typename T>
  struct InlinePayload {
    template <typename V>
    InlinePayload(ExprKind kind, V&& v, GenerationRange g, ParentsRange p, uint64_t count)
        : value(std::forward<V>(v)),
          node(Private{}, kind, {}, std::shared_ptr<const void>(std::shared_ptr<const void>(), &value), g, p, count) {
      // Every Commits node keeps its ids here, having no children.
      if constexpr (std::is_same_v<State, ResolvedExpressionState> && std::is_same_v<T, std::vector<CommitId>>) {
        if (kind == ExprKind::kCommits && value.empty()) node.kinds_below_ |= kEmptyCommitsBit;
      }
    }
    // The payload made by `make`, in place (a commit reference: no Commits
    // node to mark).
    template <typename Make>
    InlinePayload(std::in_place_t, ExprKind kind, Make&& make)
        : value(std::forward<Make>(make)()),
          node(Private{}, kind, {}, std::shared_ptr<const void>(std::shared_ptr<const void>(), &value), {}, {}, 0) {}
    T value;
    RevsetExpression node;
  };
  template <typename T>
  static Ptr inline_node(ExprKind kind, T&& value, GenerationRange g = {}, ParentsRange p = {}, uint64_t count = 0) {
    using Value = std::remove_cvref_t<T>;
    auto block = std::make_shared<const InlinePayload<Value>>(kind, std::forward<T>(value), g, p, count);
    const RevsetExpression* node = &block->node;
    return Ptr(std::move(block), node);
  }
  // Whether the payload lives in the node's own allocation (see InlinePayload):
  // a pointer without an owner.
  bool payload_is_inline() const { return payload_ && payload_.use_count() == 0; }
  template <typename OtherState>
  static Ptr copy_of_inline(const RevsetExpression<OtherState>& node) {
    const auto fields = [&]<typename T>(const T& value) {
      return inline_node(node.kind(), value, node.generation(), node.parents_range(), node.count());
    };
    switch (payload_kind(node.kind())) {
      case ExprKind::kCommits:
        return fields(node.commit_ids());
      case ExprKind::kFilter:
        return fields(node.predicate());
      default:
        if constexpr (std::is_same_v<OtherState, State>) return fields(node.commit_ref());
        payload_kind_mismatch(node.kind());
    }
  }

  // The variant whose payload is a T (None for no payload); the
  // commit-id variants all answer Commits.
  template <typename T>
  static constexpr ExprKind payload_kind_of() {
    if constexpr (std::is_same_v<T, std::vector<CommitId>>) return ExprKind::kCommits;
    if constexpr (std::is_same_v<T, RevsetFilterPredicate>) return ExprKind::kFilter;
    if constexpr (std::is_same_v<T, typename State::CommitRef>) return ExprKind::kCommitRef;
    if constexpr (std::is_same_v<T, typename State::Operation>) return ExprKind::kAtOperation;
    return ExprKind::kNone;
  }
  static constexpr ExprKind payload_kind(ExprKind kind) {
    switch (kind) {
      case ExprKind::kCommits:
      case ExprKind::kWithinReference:
      case ExprKind::kWithinVisibility:
        return ExprKind::kCommits;
      case ExprKind::kFilter:
      case ExprKind::kCommitRef:
      case ExprKind::kAtOperation:
        return kind;
      default:
        return ExprKind::kNone;
    }
  }
  template <typename T>
  const T& payload_as() const {
    if (payload_kind(kind()) != payload_kind_of<T>() || !payload_) payload_kind_mismatch(kind());
    return *static_cast<const T*>(payload_.get());
  }

  // Ordered for a small node (104 bytes): its payload is typed by its
  // variant and either inline (without children) or boxed and shared by
  // every node rebuilt from it.
  std::array<Ptr, 3> children_;
  std::shared_ptr<const void> payload_;
  GenerationRange generation_;
  uint64_t count_;
  ParentsRange parents_range_;
  ExprKindSet kinds_below_;
  uint32_t size_and_kind_;  // tree size << 8 | variant
};

using UserRevsetExpression = RevsetExpression<UserExpressionState>;
using ResolvedRevsetExpression = RevsetExpression<ResolvedExpressionState>;
using UserExpressionPtr = UserRevsetExpression::Ptr;
using ResolvedExpressionPtr = ResolvedRevsetExpression::Ptr;

// The list folded into a balanced tree: `empty()` for none, the element
// itself for one, else combine(fold(first n/2), fold(rest)).
template <typename Ptr, typename Empty, typename Combine>
Ptr to_binary_expression(std::span<const Ptr> items, Empty empty, Combine combine) {
  if (items.empty()) return empty();
  if (items.size() == 1) return items[0];
  const size_t half = items.size() / 2;
  return combine(to_binary_expression<Ptr>(items.first(half), empty, combine),
                 to_binary_expression<Ptr>(items.subspan(half), empty, combine));
}

// A structural rendering for tests and the driver, e.g.
// Union(CommitRef(Symbol("a")), Ancestors(Root, 0..18446744073709551615, 0..4294967295)).
std::string debug_string(const UserRevsetExpression& e);
std::string debug_string(const ResolvedRevsetExpression& e);

}  // namespace vz_lib::revset
