// Resolved expressions to the engine form, with visibility made explicit.
#include <fmt/format.h>

#include "revset/debug_text.h"

#include "util/invariant.h"
#include "vz_lib/backend.h"
#include "vz_lib/error_value.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::revset {

namespace {

using RE = ResolvedExpression;
using RK = ResolvedExpression::Kind;
using PE = ResolvedPredicateExpression;
using PK = ResolvedPredicateExpression::Kind;
using K = ExprKind;

// Referenced commits come first, then visible heads, with duplicates kept. For example, referenced
// [11] and heads [aa, bb] give [11, aa, bb], the head set that "all" and the descendant-based
// kinds are bounded by.
std::vector<CommitId> domain_heads(const VisibilityResolutionContext& c) {
  std::vector<CommitId> out;
  out.reserve(c.referenced_commits.size() + c.visible_heads.size());
  out.insert(out.end(), c.referenced_commits.begin(), c.referenced_commits.end());
  out.insert(out.end(), c.visible_heads.begin(), c.visible_heads.end());
  return out;
}

// A node of `kind` over `operands`.
template <typename... T>
RE::Ptr node(RK kind, T&&... operands) {
  // All fields start empty. The fold expression appends each operand to children in argument
  // order.
  RE::Ptr e(new RE{.kind = kind,
                   .children = {},
                   .commit_ids = {},
                   .generation = {},
                   .parents_range = {},
                   .count = 0,
                   .predicate = nullptr});
  (e->children.push_back(std::forward<T>(operands)), ...);
  return e;
}

// The ranges are set after the operands are attached. Callers pass {} for a range the engine kind
// does not print or use, e.g. parents on DagRange.
template <typename... T>
RE::Ptr with_fields(RK kind, GenerationRange g, ParentsRange p, T&&... operands) {
  RE::Ptr e = node(kind, std::forward<T>(operands)...);
  e->generation = g;
  e->parents_range = p;
  return e;
}

// A Filtered node has one child, the candidate set, with the predicate tested against it.
RE::Ptr filtered(RE::Ptr candidates, PE::Ptr predicate) {
  RE::Ptr e = node(RK::kFiltered, std::move(candidates));
  e->predicate = std::move(predicate);
  return e;
}

// Only the kind is set. Each caller fills filter, set, children or visible_heads as that kind
// needs.
PE::Ptr predicate(PK kind) {
  auto p = std::make_unique<PE>();
  p->kind = kind;
  return p;
}

}  // namespace

// Fails an invariant when an engine-form node is given more operands than it holds; the message
// names a third one.
void RE::Operands::overflow() { invariant_failed("a third operand of an engine-form node"); }

RE::Ptr RE::make(Kind kind) { return node(kind); }

// Children are moved in, in vector order.
RE::Ptr RE::make(Kind kind, std::vector<Ptr> children) {
  RE::Ptr e = node(kind);
  for (Ptr& child : children) e->children.push_back(std::move(child));
  return e;
}

// An empty id list is the empty set, which is how kNone resolves.
RE::Ptr RE::commits(std::vector<CommitId> ids) {
  RE::Ptr e = make(Kind::kCommits);
  e->commit_ids = std::move(ids);
  return e;
}

// "All" is every ancestor of the referenced commits and visible heads, with full generation and
// all parents. The test prints it as Ancestors(Commits([11, aa, bb]), 0..18446744073709551615,
// 0..4294967295).
RE::Ptr VisibilityResolutionContext::resolve_all() const {
  return with_fields(RK::kAncestors, kGenerationFull, kParentsAll, RE::commits(domain_heads(*this)));
}

// Recursively maps each resolved kind to an engine node. Context fields supply the implicit
// operands: the head domain for all, descendants, forks and merge points, and the heads for
// divergence.
RE::Ptr VisibilityResolutionContext::resolve(const ResolvedRevsetExpression& e) const {
  const auto child = [&](int i) { return resolve(*e.child(i)); };
  switch (e.kind()) {
    case K::kNone:
      return RE::commits({});
    case K::kAll:
      return resolve_all();
    case K::kVisibleHeads: {
      RE::Ptr heads = RE::commits({visible_heads.begin(), visible_heads.end()});
      // Normalized heads are used as given. Otherwise they are wrapped in Heads so the engine
      // reduces them.
      if (visible_heads_normalized) return heads;
      return node(RK::kHeads, std::move(heads));
    }
    case K::kVisibleHeadsOrReferenced:
      return RE::commits(domain_heads(*this));
    case K::kRoot:
      // root_commit_id is dereferenced, so it must be non-null whenever a root node is resolved.
      return RE::commits({*root_commit_id});
    case K::kCommits:
      return RE::commits(e.commit_ids());
    case K::kAncestors:
      return with_fields(RK::kAncestors, e.generation(), e.parents_range(), child(0));
    case K::kDescendants:
      // Descendants become a DagRange from the child to every domain head, keeping the generation,
      // e.g. DagRange(Commits([01]), Commits([11, aa, bb]), 0..3).
      return with_fields(RK::kDagRange, e.generation(), {}, child(0), RE::commits(domain_heads(*this)));
    case K::kRange:
      return with_fields(RK::kRange, e.generation(), e.parents_range(), child(0), child(1));
    case K::kDagRange:
      return with_fields(RK::kDagRange, kGenerationFull, {}, child(0), child(1));
    case K::kReachable:
      return node(RK::kReachable, child(0), child(1));
    case K::kHeads:
      return node(RK::kHeads, child(0));
    case K::kHeadsRange: {
      RE::Ptr r = with_fields(RK::kHeadsRange, {}, e.parents_range(), child(0), child(1));
      // A third child of kAll means no filter, so the predicate stays null and prints as None. Any
      // other child becomes a predicate, e.g. a plain set becomes Set(...).
      if (!e.child(2)->is(K::kAll)) r->predicate = resolve_predicate(*e.child(2));
      return r;
    }
    case K::kRoots:
      return node(RK::kRoots, child(0));
    case K::kForks:
      return node(RK::kForks, RE::commits(domain_heads(*this)));
    case K::kForkPoint:
      return node(RK::kForkPoint, child(0));
    case K::kMergePoint:
      return node(RK::kMergePoint, child(0), RE::commits(domain_heads(*this)));
    case K::kBisect:
      return node(RK::kBisect, child(0));
    case K::kExactly:
    case K::kLatest: {
      RE::Ptr r = node(e.is(K::kExactly) ? RK::kExactly : RK::kLatest, child(0));
      r->count = e.count();
      return r;
    }
    case K::kFilter:
    case K::kAsFilter:
      // A bare filter has no candidates of its own, so it is applied to "all".
      return filtered(resolve_all(), resolve_predicate(e));
    case K::kDivergent: {
      PE::Ptr p = predicate(PK::kDivergent);
      // Divergence is judged against this context's visible heads, copied in, so a surrounding
      // within-visibility node changes them.
      p->visible_heads.assign(visible_heads.begin(), visible_heads.end());
      return filtered(resolve_all(), std::move(p));
    }
    case K::kWithinReference: {
      // The change of context applies only to this subtree; *this is left untouched for siblings.
      VisibilityResolutionContext inner = *this;
      inner.referenced_commits = e.commit_ids();
      return inner.resolve(*e.child(0));
    }
    case K::kWithinVisibility: {
      VisibilityResolutionContext inner = *this;
      inner.visible_heads = e.commit_ids();
      return inner.resolve(*e.child(0));
    }
    case K::kCoalesce:
      return node(RK::kCoalesce, child(0), child(1));
    case K::kPresent:
      // Present adds nothing at this stage, so its child is returned unchanged.
      return child(0);
    case K::kNotIn:
      // A negation becomes all minus the child.
      return node(RK::kDifference, resolve_all(), child(0));
    case K::kUnion:
      return node(RK::kUnion, child(0), child(1));
    case K::kIntersection:
      // A filter on the right becomes a predicate over the left set, so it is tested only on the
      // left's commits. A filter on the left is not rewritten and is resolved over all, as the
      // tests show.
      if (e.child(1)->is(K::kFilter) || e.child(1)->is(K::kAsFilter)) {
        return filtered(child(0), resolve_predicate(*e.child(1)));
      }
      return node(RK::kIntersection, child(0), child(1));
    case K::kDifference:
      return node(RK::kDifference, child(0), child(1));
    // These kinds must be resolved away before this stage; reaching them fails the invariant.
    case K::kCommitRef:
    case K::kAtOperation:
      break;
  }
  invariant_failed("unresolved node in a resolved expression");
}

// Builds the predicate tree for a filter expression. Difference becomes Intersection(a, NotIn(b)).
// Any kind not handled as a filter becomes a Set predicate over its resolved set, tested by
// membership.
PE::Ptr VisibilityResolutionContext::resolve_predicate(const ResolvedRevsetExpression& e) const {
  switch (e.kind()) {
    case K::kFilter: {
      PE::Ptr p = predicate(PK::kFilter);
      p->filter = e.predicate();
      return p;
    }
    case K::kAsFilter:
    // AsFilter and Present are transparent inside a predicate.
    case K::kPresent:
      return resolve_predicate(*e.child(0));
    case K::kDivergent: {
      PE::Ptr p = predicate(PK::kDivergent);
      p->visible_heads.assign(visible_heads.begin(), visible_heads.end());
      return p;
    }
    case K::kNotIn: {
      PE::Ptr p = predicate(PK::kNotIn);
      p->children.push_back(resolve_predicate(*e.child(0)));
      return p;
    }
    case K::kUnion:
    case K::kIntersection: {
      PE::Ptr p = predicate(e.is(K::kUnion) ? PK::kUnion : PK::kIntersection);
      p->children.push_back(resolve_predicate(*e.child(0)));
      p->children.push_back(resolve_predicate(*e.child(1)));
      return p;
    }
    case K::kDifference: {
      PE::Ptr p = predicate(PK::kIntersection);
      p->children.push_back(resolve_predicate(*e.child(0)));
      PE::Ptr n = predicate(PK::kNotIn);
      n->children.push_back(resolve_predicate(*e.child(1)));
      p->children.push_back(std::move(n));
      return p;
    }
    default: {
      PE::Ptr p = predicate(PK::kSet);
      p->set = resolve(e);
      return p;
    }
  }
}

std::string RE::debug_string() const {
  // Indexed by the numeric value of kind, so this list must follow the declaration order of
  // ResolvedExpression::Kind, and any new kind needs a name here.
  static constexpr std::string_view kNames[] = {
      "Commits", "Ancestors", "Range",   "DagRange", "Reachable", "Heads",    "HeadsRange",
      "Roots",   "Forks",     "ForkPoint", "MergePoint", "Bisect", "Exactly", "Latest",
      "Coalesce", "Union",    "Filtered", "Intersection", "Difference",
  };
  std::vector<std::string> parts;
  // Children are printed first, then the kind's own fields, all joined with ", " inside Name(...).
  for (const Ptr& c : children) parts.push_back(c->debug_string());
  switch (kind) {
    case Kind::kCommits:
      parts.push_back(commit_ids_text(commit_ids));
      break;
    case Kind::kAncestors:
    case Kind::kRange:
      // Ranges print as start..end, e.g. 0..3, or the type maximum for an open end.
      parts.push_back(fmt::format("{}..{}", generation.start, generation.end));
      parts.push_back(fmt::format("{}..{}", parents_range.start, parents_range.end));
      break;
    case Kind::kDagRange:
      parts.push_back(fmt::format("{}..{}", generation.start, generation.end));
      break;
    case Kind::kHeadsRange:
      parts.push_back(fmt::format("{}..{}", parents_range.start, parents_range.end));
      parts.push_back(predicate ? predicate->debug_string() : "None");
      break;
    case Kind::kExactly:
    case Kind::kLatest:
      parts.push_back(std::to_string(count));
      break;
    case Kind::kFiltered:
      // Dereferenced without a check, because filtered() always sets a predicate, unlike
      // HeadsRange.
      parts.push_back(predicate->debug_string());
      break;
    default:
      break;
  }
  std::string out(kNames[static_cast<size_t>(kind)]);
  out += "(";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out + ")";
}

std::string PE::debug_string() const {
  switch (kind) {
    case Kind::kFilter:
      return "Filter(" + filter->debug_string() + ")";
    case Kind::kDivergent:
      return "Divergent(" + commit_ids_text(visible_heads) + ")";
    case Kind::kSet:
      return "Set(" + set->debug_string() + ")";
    case Kind::kNotIn:
      return "NotIn(" + children[0]->debug_string() + ")";
    case Kind::kUnion:
      return "Union(" + children[0]->debug_string() + ", " + children[1]->debug_string() + ")";
    case Kind::kIntersection:
      return "Intersection(" + children[0]->debug_string() + ", " + children[1]->debug_string() + ")";
  }
  // Reached only for a kind value outside the enum, giving an empty string.
  return {};
}

// Keeps the backend error as the carried value, so to_backend_error can return it unchanged.
RevsetEvaluationError RevsetEvaluationError::backend(const backend::BackendError& e) {
  return {Kind::kBackend, to_error_ptr(e)};
}

backend::BackendError RevsetEvaluationError::to_backend_error() const {
  if (kind == Kind::kBackend) {
    // The original BackendError comes back only when the carried error is an
    // ErrorValue<BackendError>, as backend() builds it. Anything else is wrapped whole as
    // BackendError::other, which keeps its message.
    if (const auto* carried = dynamic_cast<const ErrorValue<backend::BackendError>*>(error.get())) {
      return carried->value();
    }
  }
  return backend::BackendError::other(error);
}

std::string RevsetEvaluationError::message() const {
  // A Backend error shows a fixed message and exposes the wrapped error as its source. Any other
  // error forwards the wrapped error's own message and source, so it adds no layer to the chain.
  if (kind == Kind::kBackend) return "Unexpected error from commit backend";
  return error ? error->message() : std::string();
}

ErrorPtr RevsetEvaluationError::source() const {
  if (kind == Kind::kBackend) return error;
  return error ? error->source() : nullptr;
}

std::string RevsetEvaluationError::debug_string() const {
  // For example, "Other(bad set)"; a null error prints as "Other()".
  return fmt::format("{}({})", kind == Kind::kBackend ? "Backend" : "Other", error ? error->message() : "");
}

}  // namespace vz_lib::revset
