/*
 * Evaluates resolved revset expressions against the composite index. evaluate dispatches on the
 * expression kind. Ancestors, ranges, forks, set operations and filters become lazy walks or
 * revsets. Other kinds collect their operands into position lists and compute an eager result.
 * Each step returns at its first error. A malformed form, such as a missing operand or predicate,
 * or an unknown kind, ends in invariant_failed. The helper methods share index_, and
 * take_latest_revset also reads commits through store_.
 */
#include "default_index/revset_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <queue>

#include "default_index/indexes.h"
#include "util/invariant.h"
#include "util/union_find.h"
#include "vz_lib/commit.h"
#include "vz_lib/store.h"

namespace vz_lib::default_index {
namespace {

using Kind = ResolvedExpression::Kind;
using Positions = std::vector<GlobalCommitPosition>;

RevsetEvaluationError other(std::string text) { return RevsetEvaluationError::other(make_error(std::move(text))); }

const ResolvedExpression& child(const ResolvedExpression& e, size_t i) {
  // An operand that is absent, or an index past the end, counts as a malformed form, not an
  // evaluation error.
  if (i >= e.children.size() || !e.children[i]) invariant_failed("engine form without its operand");
  return *e.children[i];
}

bool is_full(const revset::GenerationRange& g) { return g == revset::kGenerationFull; }

}  // namespace

EvalResult<Range<uint32_t>> to_u32_generation_range(const revset::GenerationRange& range) {
  // A start that does not fit in 32 bits is an error, while an end that does not fit is capped.
  // For example, {3, 2^40} becomes {3, UINT32_MAX}.
  if (range.start > UINT32_MAX) return std::unexpected(other(fmt::format("Lower bound of generation ({}) is too large", range.start)));
  return Range<uint32_t>{static_cast<uint32_t>(range.start), static_cast<uint32_t>(std::min<uint64_t>(range.end, UINT32_MAX))};
}

EvalResult<Positions> EvaluationContext::revset_for_commit_ids(std::span<const CommitId> ids) const {
  Positions out;
  out.reserve(ids.size());
  const CompositeCommitIndex commits = index_->commits();
  for (const CommitId& id : ids) {
    auto pos = commits.commit_id_to_pos(id);
    if (!pos) {
      // Any unknown id fails the whole lookup.
      return std::unexpected(
          other(fmt::format("Commit ID {} not found in index (index or view might be corrupted)", id.hex())));
    }
    out.push_back(*pos);
  }
  // The list is sorted highest first and duplicates are removed. For example, ids mapped to 4, 9,
  // 4 give 9, 4. A list of fewer than two positions is already in that form.
  if (out.size() >= 2) {
    std::sort(out.begin(), out.end(), std::greater<>());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

EvalResult<Positions> EvaluationContext::collect(const ResolvedExpression& expression) const {
  auto set = evaluate(expression);
  if (!set) return std::unexpected(std::move(set.error()));
  return collect_positions(**set, *index_);
}

EvalResult<std::pair<Positions, Positions>> EvaluationContext::roots_and_heads(const ResolvedExpression& roots,
                                                                               const ResolvedExpression& heads) const {
  auto root_list = collect(roots);
  if (!root_list) return std::unexpected(std::move(root_list.error()));
  auto head_set = evaluate(heads);
  if (!head_set) return std::unexpected(std::move(head_set.error()));
  // The heads are read lazily and any head that is also a root is dropped. The roots themselves
  // are returned fully collected.
  PositionsWalkPtr walk = difference_walk((*head_set)->positions(), eager_positions(*root_list));
  auto head_list = collect_positions(*walk, *index_);
  if (!head_list) return std::unexpected(std::move(head_list.error()));
  return std::pair{std::move(*root_list), std::move(*head_list)};
}

// Keeps the positions that have no parent in the set. Roots uses this with its connected set and
// merge point with its common set.
Positions EvaluationContext::without_parent_in(const Positions& list, const DensePositionSet& set) const {
  const CompositeCommitIndex commits = index_->commits();
  Positions out;
  for (GlobalCommitPosition pos : list) {
    const ParentPositions parents = commits.entry_by_pos(pos).parent_positions();
    if (std::none_of(parents.begin(), parents.end(), [&](GlobalCommitPosition p) { return set.contains(p); })) {
      out.push_back(pos);
    }
  }
  return out;
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate(const ResolvedExpression& e) const {
  const auto eager = [](Positions positions) -> InternalRevsetPtr {
    return std::make_unique<EagerRevset>(std::move(positions));
  };
  const auto walk_set = [](auto walk) -> InternalRevsetPtr {
    return std::make_unique<RevWalkRevset>(std::make_unique<decltype(walk)>(std::move(walk)));
  };
  // Ancestors of the builder's heads within the generation range.
  const auto ancestors = [&](const RevWalkBuilder& builder,
                             const revset::GenerationRange& generation) -> EvalResult<InternalRevsetPtr> {
    // A full generation range needs no depth tracking, so a plain ancestors walk from position 0
    // serves it.
    if (is_full(generation)) return walk_set(builder.ancestors_with_min_pos(GlobalCommitPosition{0}));
    auto range = to_u32_generation_range(generation);
    if (!range) return std::unexpected(std::move(range.error()));
    return walk_set(builder.ancestors_filtered_by_generation(range->start, range->end));
  };

  switch (e.kind) {
    case Kind::kCommits: {
      auto positions = revset_for_commit_ids(e.commit_ids);
      if (!positions) return std::unexpected(std::move(positions.error()));
      return eager(std::move(*positions));
    }
    case Kind::kAncestors: {
      auto heads = collect(child(e, 0));
      if (!heads) return std::unexpected(std::move(heads.error()));
      RevWalkBuilder builder(*index_);
      builder.wanted_heads(std::move(*heads)).wanted_parents_range(e.parents_range);
      return ancestors(builder, e.generation);
    }
    case Kind::kRange: {
      auto lists = roots_and_heads(child(e, 0), child(e, 1));
      if (!lists) return std::unexpected(std::move(lists.error()));
      RevWalkBuilder builder(*index_);
      builder.wanted_heads(std::move(lists->second))
          .wanted_parents_range(e.parents_range)
          .unwanted_roots(std::move(lists->first));
      return ancestors(builder, e.generation);
    }
    case Kind::kDagRange:
      return evaluate_dag_range(e);
    case Kind::kReachable:
      return evaluate_reachable(e);
    case Kind::kHeads: {
      auto candidates = collect(child(e, 0));
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      // The index picks the heads among the collected candidates.
      return eager(index_->commits().heads_pos(*candidates));
    }
    case Kind::kHeadsRange:
      return evaluate_heads_range(e);
    case Kind::kRoots: {
      auto candidates = collect(child(e, 0));
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      RevWalkBuilder builder(*index_);
      builder.wanted_heads(*candidates);
      // Connected holds the candidates and the ancestors of the candidates that descend from a
      // candidate. For candidates 9 and 7, with 9's parent 8 and 8's parent 7, 8 is in the set and
      // 9 is dropped.
      const DensePositionSet connected = builder.descendants(*candidates).set;
      return eager(without_parent_in(*candidates, connected));
    }
    case Kind::kForks: {
      auto candidates = collect(child(e, 0));
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      if (candidates->empty()) return EagerRevset::empty();
      // Parents lie below their children, so no walked ancestor can rise above the first collected
      // candidate. ChildrenCountWalk relies on this bound.
      const GlobalCommitPosition highest = candidates->front();
      RevWalkBuilder builder(*index_);
      builder.wanted_heads(std::move(*candidates));
      return walk_set(ChildrenCountWalk(builder.ancestors_with_min_pos(GlobalCommitPosition{0}), highest));
    }
    case Kind::kForkPoint: {
      auto set = evaluate(child(e, 0));
      if (!set) return std::unexpected(std::move(set.error()));
      PositionsWalkPtr walk = (*set)->positions();
      auto first = walk->next(*index_);
      if (!first) return EagerRevset::empty();
      // An error item stops the evaluation. An empty walk instead gives an empty result.
      if (!first->has_value()) return std::unexpected(std::move(first->error()));
      Positions result{**first};
      const CompositeCommitIndex commits = index_->commits();
      while (auto item = walk->next(*index_)) {
        if (!item->has_value()) return std::unexpected(std::move(item->error()));
        // The common ancestors are narrowed with one more candidate at a time.
        result = commits.common_ancestors_pos(std::move(result), Positions{**item});
      }
      return eager(std::move(result));
    }
    case Kind::kMergePoint:
      return evaluate_merge_point(e);
    case Kind::kBisect: {
      auto candidates = collect(child(e, 0));
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      if (candidates->empty()) return eager(std::move(*candidates));
      // The middle element is taken at index size / 2, so 5 candidates give index 2 and 4
      // candidates also give index 2.
      return eager(Positions{(*candidates)[candidates->size() / 2]});
    }
    case Kind::kExactly:
      return evaluate_exactly(e);
    case Kind::kLatest: {
      auto candidates = evaluate(child(e, 0));
      if (!candidates) return std::unexpected(std::move(candidates.error()));
      auto latest = take_latest_revset(**candidates, e.count);
      if (!latest) return std::unexpected(std::move(latest.error()));
      return eager(std::move(*latest));
    }
    case Kind::kCoalesce: {
      auto first = evaluate(child(e, 0));
      if (!first) return first;
      // Only the first item is pulled, and any item, an error item included, counts as non-empty.
      // The second operand is evaluated only when the first is empty.
      if ((*first)->positions()->next(*index_)) return first;
      return evaluate(child(e, 1));
    }
    case Kind::kUnion:
    case Kind::kIntersection:
    case Kind::kDifference: {
      auto set1 = evaluate(child(e, 0));
      if (!set1) return set1;
      auto set2 = evaluate(child(e, 1));
      if (!set2) return set2;
      const SetOp op = e.kind == Kind::kUnion          ? SetOp::kUnion
                       : e.kind == Kind::kIntersection ? SetOp::kIntersection
                                                       : SetOp::kDifference;
      // Both operands are evaluated before the lazy set operation is built, and an error in either
      // is returned.
      return std::make_unique<SetOpRevset>(op, std::move(*set1), std::move(*set2));
    }
    case Kind::kFiltered: {
      auto candidates = evaluate(child(e, 0));
      if (!candidates) return candidates;
      if (!e.predicate) invariant_failed("filtered engine form without its predicate");
      auto predicate = evaluate_predicate(*e.predicate);
      if (!predicate) return std::unexpected(std::move(predicate.error()));
      return std::make_unique<FilterRevset>(std::move(*candidates), std::move(*predicate));
    }
  }
  invariant_failed("unknown engine form");
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate_dag_range(const ResolvedExpression& e) const {
  auto roots = evaluate(child(e, 0));
  if (!roots) return roots;
  auto heads = collect(child(e, 1));
  if (!heads) return std::unexpected(std::move(heads.error()));
  RevWalkBuilder builder(*index_);
  builder.wanted_heads(std::move(*heads));
  auto root_list = collect_positions(**roots, *index_);
  if (!root_list) return std::unexpected(std::move(root_list.error()));
  // Exactly one step, the children of the roots, is answered lazily. It takes the ancestors of the
  // heads down to the lowest root, keeping those with a root among their parents.
  if (e.generation == revset::GenerationRange{1, 2}) {
    // The children of the roots among the ancestors of the heads.
    auto root_set = std::make_shared<const DensePositionSet>(DensePositionSet::of(*root_list));
    auto candidates = std::make_unique<RevWalkRevset>(
        std::make_unique<RevWalkImpl>(builder.ancestors_until_roots(*root_list)));
    auto predicate = std::make_unique<PurePredicateFn>(
        [root_set](const CompositeIndex& index, GlobalCommitPosition pos) -> BoolResult {
          const ParentPositions parents = index.commits().entry_by_pos(pos).parent_positions();
          return std::any_of(parents.begin(), parents.end(),
                             [&](GlobalCommitPosition p) { return root_set->contains(p); });
        });
    return std::make_unique<FilterRevset>(std::move(candidates), std::move(predicate));
  }
  Positions positions;
  if (is_full(e.generation)) {
    positions = builder.descendants(*root_list).ascending;
  } else {
    auto range = to_u32_generation_range(e.generation);
    if (!range) return std::unexpected(std::move(range.error()));
    positions = builder.descendants_filtered_by_generation(*root_list, range->start, range->end);
  }
  // Both descendant queries give ascending lists; the revset is built highest first.
  std::reverse(positions.begin(), positions.end());
  return std::make_unique<EagerRevset>(std::move(positions));
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate_reachable(const ResolvedExpression& e) const {
  auto domain = collect(child(e, 1));
  if (!domain) return std::unexpected(std::move(domain.error()));
  const DensePositionSet members = DensePositionSet::of(*domain);
  const CompositeCommitIndex commits = index_->commits();
  // The union-find joins the domain members that are linked by a parent edge inside the domain, so
  // each connected piece shares one root.
  UnionFind<GlobalCommitPosition> pieces;
  for (GlobalCommitPosition m : *domain) {
    for (GlobalCommitPosition p : commits.entry_by_pos(m).parent_positions()) {
      if (members.contains(p)) pieces.unite(m, p);
    }
  }
  Positions roots;
  roots.reserve(domain->size());
  for (GlobalCommitPosition m : *domain) roots.push_back(pieces.find_node(m).root);

  auto sources = evaluate(child(e, 0));
  if (!sources) return sources;
  PredicateFn is_source = (*sources)->to_predicate_fn();
  const auto [low, high] = std::minmax_element(roots.begin(), roots.end());
  // The set covers the range of piece roots; with an empty domain it stays empty.
  DensePositionSet marked = roots.empty() ? DensePositionSet() : DensePositionSet(*low, *high);
  for (size_t i = 0; i < domain->size(); ++i) {
    // Once a piece is marked, its other members are not tested, which saves predicate calls. For
    // domain 9, 8, 5 with 8 the parent of 9 and 8 a source, 5 is still tested.
    if (marked.contains(roots[i])) continue;
    auto answer = is_source(*index_, (*domain)[i]);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (*answer) marked.insert(roots[i]);
  }
  Positions out;
  for (size_t i = 0; i < domain->size(); ++i) {
    // Output keeps the domain order and every member of a marked piece.
    if (marked.contains(roots[i])) out.push_back((*domain)[i]);
  }
  return std::make_unique<EagerRevset>(std::move(out));
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate_heads_range(const ResolvedExpression& e) const {
  auto lists = roots_and_heads(child(e, 0), child(e, 1));
  if (!lists) return std::unexpected(std::move(lists.error()));
  const CompositeCommitIndex commits = index_->commits();
  std::function<BoolResult(GlobalCommitPosition)> filter;
  PredicateFn test;
  if (e.predicate) {
    auto predicate = evaluate_predicate(*e.predicate);
    if (!predicate) return std::unexpected(std::move(predicate.error()));
    test = (*predicate)->to_predicate_fn();
    // The filter captures test by reference, and test stays alive until this method returns, which
    // is after the index call below.
    filter = [&](GlobalCommitPosition pos) { return test(*index_, pos); };
  } else {
    // Without a predicate, every position passes.
    filter = [](GlobalCommitPosition) -> BoolResult { return true; };
  }
  auto found = commits.heads_from_range_and_filter<RevsetEvaluationError>(
      std::move(lists->first), std::move(lists->second), e.parents_range.start, e.parents_range.end, filter);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::make_unique<EagerRevset>(std::move(*found));
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate_merge_point(const ResolvedExpression& e) const {
  auto candidates = evaluate(child(e, 0));
  if (!candidates) return candidates;
  PositionsWalkPtr walk = (*candidates)->positions();
  auto first = walk->next(*index_);
  if (!first) return EagerRevset::empty();
  if (!first->has_value()) return std::unexpected(std::move(first->error()));
  // The heads are collected only once a first candidate exists.
  auto heads = collect(child(e, 1));
  if (!heads) return std::unexpected(std::move(heads.error()));
  RevWalkBuilder builder(*index_);
  builder.wanted_heads(std::move(*heads));
  const GlobalCommitPosition first_pos = **first;
  // Starts from the first candidate and its descendants within the ancestors of the heads, in
  // descending order.
  Positions common = builder.descendants(std::span(&first_pos, 1)).ascending;
  std::reverse(common.begin(), common.end());
  while (auto item = walk->next(*index_)) {
    if (!item->has_value()) return std::unexpected(std::move(item->error()));
    const GlobalCommitPosition p = **item;
    RevWalkBuilder narrowed(*index_);
    // Each later candidate narrows common to the members that are that candidate or descend from
    // it through common.
    narrowed.wanted_heads(common);
    const DensePositionSet reached = narrowed.descendants(std::span(&p, 1)).set;
    std::erase_if(common, [&](GlobalCommitPosition c) { return !reached.contains(c); });
    // Once common is empty no later candidate can refill it, so the walk stops early.
    if (common.empty()) return EagerRevset::empty();
  }
  const DensePositionSet set = DensePositionSet::of(common);
  // Only the lowest members of common are kept: those with no parent in common.
  return std::make_unique<EagerRevset>(without_parent_in(common, set));
}

EvalResult<InternalRevsetPtr> EvaluationContext::evaluate_exactly(const ResolvedExpression& e) const {
  auto candidates = evaluate(child(e, 0));
  if (!candidates) return candidates;
  const uint64_t count = e.count;
  // One extra item is pulled to detect too many, and UINT64_MAX saturates. With count 2, up to 3
  // items are pulled: 3 gives the too-many error and 1 gives "(got 1)".
  const uint64_t limit = count == UINT64_MAX ? UINT64_MAX : count + 1;
  PositionsWalkPtr walk = (*candidates)->positions();
  Positions pulled;
  while (pulled.size() < limit) {
    auto item = walk->next(*index_);
    if (!item) break;
    if (!item->has_value()) return std::unexpected(std::move(item->error()));
    pulled.push_back(**item);
  }
  if (pulled.size() == count) return std::make_unique<EagerRevset>(std::move(pulled));
  if (pulled.size() > count) {
    return std::unexpected(other(fmt::format("The revset has more than the expected {} revisions", count)));
  }
  return std::unexpected(
      other(fmt::format("The revset has fewer than the expected {} revisions (got {})", count, pulled.size())));
}

EvalResult<Positions> EvaluationContext::take_latest_revset(const InternalRevset& candidates, uint64_t count) const {
  // A count of zero needs no commits read.
  if (count == 0) return Positions{};
  struct Item {
    int64_t timestamp;
    GlobalCommitPosition pos;
    // Greater is later; the heap's top is the smallest.
    bool operator>(const Item& o) const { return std::tie(timestamp, pos) > std::tie(o.timestamp, o.pos); }
  };
  // The heap keeps the count latest items, with the earliest of them on top, ready to be evicted.
  // Ties on timestamp are broken by position.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  const CompositeCommitIndex commits = index_->commits();
  PositionsWalkPtr walk = candidates.positions();
  while (auto next = walk->next(*index_)) {
    if (!next->has_value()) return std::unexpected(std::move(next->error()));
    // Each candidate's commit is loaded from the store for its committer timestamp, and a load
    // failure becomes a backend error.
    auto commit = store_->get_commit(commits.entry_by_pos(**next).commit_id());
    if (!commit) return std::unexpected(RevsetEvaluationError::backend(commit.error()));
    const Item item{commit->committer().timestamp.timestamp.value, **next};
    if (heap.size() < count) {
      heap.push(item);
    } else if (item > heap.top()) {
      heap.pop();
      heap.push(item);
    }
  }
  if (heap.size() > count) invariant_failed("latest kept more than its count");
  Positions out;
  out.reserve(heap.size());
  while (!heap.empty()) {
    out.push_back(heap.top().pos);
    heap.pop();
  }
  // The result is ordered by position, highest first, not by timestamp.
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

}  // namespace vz_lib::default_index
