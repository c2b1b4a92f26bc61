// The evaluator against a brute-force evaluator over plain sets, on seeded
// random graphs with merges held in an in-memory index; and the evaluated
// set's operations.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "testing/resolved_node.h"
#include "default_index/indexes.h"
#include "default_index/revset_engine.h"
#include "vz_lib/revset_engine.h"

namespace vz_lib::default_index {
namespace {

using RE = revset::ResolvedExpression;
using RK = RE::Kind;
using PE = revset::ResolvedPredicateExpression;
using Set = std::vector<bool>;

using testing::node;

// A random commit graph: parallel per-commit ids, change ids and parent lists, where each parent
// entry is an index into `ids`, plus a mutable index holding the same commits in the same order.
// Each parent index is smaller than its child's, so index order is also a topological order.
struct Graph {
  std::vector<CommitId> ids;
  std::vector<ChangeId> change_ids;
  std::vector<std::vector<uint32_t>> parents;
  std::unique_ptr<DefaultMutableIndex> index;

  size_t size() const { return ids.size(); }
};

// Fills 20 bytes with `salt` and puts `n` big-endian in the first two, so ids stay distinct for n
// below 65536; for example n = 300 gives leading bytes 0x01, 0x2c.
CommitId salted_id(uint32_t n, uint8_t salt) {
  std::vector<uint8_t> bytes(20, salt);
  bytes[0] = static_cast<uint8_t>(n >> 8);
  bytes[1] = static_cast<uint8_t>(n);
  return CommitId(std::move(bytes));
}

// Commits are added to the index in order, so every parent already exists when its child is added.
// With n = 160, commits 0, 60 and 120 have no parents, which gives the graph three separate roots.
Graph random_graph(std::mt19937& rng, uint32_t n) {
  Graph g;
  g.index = DefaultMutableIndex::full(20, 16);
  for (uint32_t i = 0; i < n; ++i) {
    g.ids.push_back(salted_id(i, 0xc0));
    // Every fifth commit rewrites an earlier change.
    const uint32_t change = i % 5 == 4 ? static_cast<uint32_t>(rng() % i) : i;
    // Commits built from the same `change` get equal change ids, which is what the divergent
    // predicate counts. The i % 5 == 4 branch only runs for i >= 4, so its modulo never divides by
    // zero.
    std::vector<uint8_t> cb(16, 0xaa);
    cb[0] = static_cast<uint8_t>(change >> 8);
    cb[1] = static_cast<uint8_t>(change);
    g.change_ids.emplace_back(std::move(cb));
    std::vector<uint32_t> parents;
    if (i > 0 && i % 60 != 0) {
      // About a quarter of the commits draw two or three parents; the rest draw one.
      const uint32_t k = rng() % 4 == 0 ? 2 + rng() % 2 : 1;
      for (uint32_t j = 0; j < k; ++j) {
        // Parents come from the up to 20 commits just before i; because i > 0 here, the modulo
        // range i - low is at least 1.
        const uint32_t low = i > 20 ? i - 20 : 0;
        const uint32_t p = low + rng() % (i - low);
        // Repeated draws are dropped, so a commit that draws three parents may end with fewer. The
        // first-drawn parent stays at slot 0, which is the slot ParentsRange{0, 1} selects.
        if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
      }
    }
    std::vector<CommitId> parent_ids;
    for (uint32_t p : parents) parent_ids.push_back(g.ids[p]);
    g.index->add_commit_data(g.ids[i], g.change_ids[i], parent_ids);
    g.parents.push_back(std::move(parents));
  }
  return g;
}

// --- The brute-force evaluator ----------------------------------------------------

struct Oracle {
  // Sets are vectors of bools indexed by position in `g.ids`.
  const Graph& g;

  Set empty() const { return Set(g.size(), false); }
  Set of(const std::vector<CommitId>& ids) const {
    Set s = empty();
    // Each id is found by a linear search; a repeated id only sets the same entry again.
    for (const CommitId& id : ids) s[std::find(g.ids.begin(), g.ids.end(), id) - g.ids.begin()] = true;
    return s;
  }
  // Lists members from the highest index down, the order the test compares against the evaluated
  // set.
  std::vector<uint32_t> list(const Set& s) const {
    std::vector<uint32_t> out;
    for (uint32_t i = static_cast<uint32_t>(g.size()); i-- > 0;) {
      if (s[i]) out.push_back(i);
    }
    return out;
  }
  // Keeps the parents whose slot number lies in [start, end); for example {0, 1} keeps only the
  // first parent.
  std::vector<uint32_t> selected(uint32_t n, revset::ParentsRange r) const {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < g.parents[n].size(); ++i) {
      if (i >= r.start && i < r.end) out.push_back(g.parents[n][i]);
    }
    return out;
  }
  // Reached from `heads` in start <= d < end steps along selected parents.
  Set ancestors(const Set& heads, revset::GenerationRange gen, revset::ParentsRange r) const {
    const size_t n = g.size();
    // Bit d of reach[x]: x is reached in exactly d steps (d < 64); far[x]: in 64 or more.
    std::vector<uint64_t> reach(n, 0);
    std::vector<bool> far(n, false);
    for (size_t i = 0; i < n; ++i) {
      if (heads[i]) reach[i] |= 1;
    }
    // The walk runs from the highest index down, and each parent has a lower index than its child.
    // So every child's bits are complete before they are shifted into its parents. For example, a
    // head gets bit 0, its parent bit 1 and its grandparent bit 2.
    for (size_t i = n; i-- > 0;) {
      for (uint32_t p : selected(static_cast<uint32_t>(i), r)) {
        reach[p] |= reach[i] << 1;
        // A bit shifted out past 63 would be lost, so it is kept as `far` instead, and `far` then
        // carries on to further ancestors.
        far[p] = far[p] || far[i] || (reach[i] >> 63) != 0;
      }
    }
    Set out = empty();
    for (size_t i = 0; i < n; ++i) {
      // For {2, 5} a commit is kept if it is reached in 2, 3 or 4 steps. {3, 2} keeps nothing, and
      // commits reached only in 64 or more steps count whenever end exceeds 64.
      for (uint64_t d = gen.start; d < gen.end && d < 64; ++d) out[i] = out[i] || ((reach[i] >> d) & 1);
      if (gen.end > 64 && far[i]) out[i] = true;
    }
    return out;
  }
  Set all_ancestors(const Set& heads) const { return ancestors(heads, revset::kGenerationFull, revset::kParentsAll); }
  bool is_ancestor(uint32_t a, uint32_t d) const {
    Set h = empty();
    h[d] = true;
    return all_ancestors(h)[a];
  }
  // Reached from `roots` in start <= d < end child steps.
  Set descendants(const Set& roots, revset::GenerationRange gen) const {
    const size_t n = g.size();
    std::vector<uint64_t> reach(n, 0);
    std::vector<bool> far(n, false);
    for (size_t i = 0; i < n; ++i) {
      if (roots[i]) reach[i] |= 1;
      // Runs forward, the mirror of `ancestors`: parents have lower indices, so their bits are
      // final when read. All parents are followed, regardless of any parents range.
      for (uint32_t p : g.parents[i]) {
        reach[i] |= reach[p] << 1;
        far[i] = far[i] || far[p] || (reach[p] >> 63) != 0;
      }
    }
    Set out = empty();
    for (size_t i = 0; i < n; ++i) {
      for (uint64_t d = gen.start; d < gen.end && d < 64; ++d) out[i] = out[i] || ((reach[i] >> d) & 1);
      if (gen.end > 64 && far[i]) out[i] = true;
    }
    return out;
  }
  // Each member clears every one of its proper ancestors, leaving only the members that are not an
  // ancestor of another member.
  Set heads_of(const Set& s) const {
    Set out = s;
    for (size_t a = 0; a < g.size(); ++a) {
      if (!s[a]) continue;
      Set one = empty();
      one[a] = true;
      const Set anc = all_ancestors(one);
      for (size_t b = 0; b < a; ++b) {
        if (anc[b]) out[b] = false;
      }
    }
    return out;
  }
  // Drops every member that has another member among its proper ancestors.
  Set roots_of(const Set& s) const {
    Set out = s;
    for (size_t a = 0; a < g.size(); ++a) {
      if (!s[a]) continue;
      Set one = empty();
      one[a] = true;
      const Set anc = all_ancestors(one);
      for (size_t b = 0; b < a; ++b) {
        if (anc[b] && s[b]) out[a] = false;
      }
    }
    return out;
  }
  // Kind 0 is union, 1 is intersection and 2 is `a` minus `b`.
  static Set op(const Set& a, const Set& b, int kind) {
    Set out(a.size());
    for (size_t i = 0; i < a.size(); ++i) out[i] = kind == 0 ? (a[i] || b[i]) : kind == 1 ? (a[i] && b[i]) : (a[i] && !b[i]);
    return out;
  }

  // The evaluated set, or none when evaluation fails.
  std::optional<Set> eval(const RE& e) const {
    // A failed child makes the whole expression fail.
    const auto c = [&](size_t i) { return eval(*e.children[i]); };
    switch (e.kind) {
      case RK::kCommits:
        return of(e.commit_ids);
      case RK::kAncestors: {
        auto h = c(0);
        if (!h) return h;
        return ancestors(*h, e.generation, e.parents_range);
      }
      case RK::kRange: {
        auto r = c(0);
        auto h = c(1);
        if (!r || !h) return std::nullopt;
        // Ancestors of the heads, limited by generation and parents range, minus every ancestor of
        // the roots.
        return op(ancestors(*h, e.generation, e.parents_range), all_ancestors(*r), 2);
      }
      case RK::kDagRange: {
        auto r = c(0);
        auto h = c(1);
        if (!r || !h) return std::nullopt;
        // Descendants of the roots within the generation range that are also ancestors of the
        // heads; the parents range is not used here.
        return op(descendants(*r, e.generation), all_ancestors(*h), 1);
      }
      case RK::kReachable: {
        auto s = c(0);
        auto d = c(1);
        if (!s || !d) return std::nullopt;
        // Starts from the sources that lie inside the domain. It then spreads across any parent
        // edge whose two ends are both in the domain, in either direction, until a full pass adds
        // nothing.
        Set out = op(*s, *d, 1);
        for (bool grew = true; grew;) {
          grew = false;
          for (size_t i = 0; i < g.size(); ++i) {
            for (uint32_t p : g.parents[i]) {
              if ((*d)[i] && (*d)[p] && out[i] != out[p]) {
                out[i] = out[p] = true;
                grew = true;
              }
            }
          }
        }
        return out;
      }
      case RK::kHeads: {
        auto s = c(0);
        if (!s) return s;
        return heads_of(*s);
      }
      case RK::kHeadsRange: {
        auto r = c(0);
        auto h = c(1);
        if (!r || !h) return std::nullopt;
        // With no predicate every commit passes, so the walk stops at the heads themselves.
        Set filter = Set(g.size(), true);
        if (e.predicate) {
          auto f = eval(*e.predicate->set);
          if (!f) return std::nullopt;
          filter = *f;
        }
        const Set range = op(all_ancestors(*h), all_ancestors(*r), 2);
        // Reached from a head through commits that do not pass.
        Set reached = op(*h, range, 1);
        for (size_t i = g.size(); i-- > 0;) {
          if (!reached[i] || filter[i]) continue;
          for (uint32_t p : selected(static_cast<uint32_t>(i), e.parents_range)) reached[p] = reached[p] || range[p];
        }
        return heads_of(op(reached, filter, 1));
      }
      case RK::kRoots: {
        auto s = c(0);
        if (!s) return s;
        return roots_of(*s);
      }
      case RK::kForks: {
        auto s = c(0);
        if (!s) return s;
        const Set anc = all_ancestors(*s);
        // Children are counted only among the ancestors of the set, so a fork needs two children
        // inside those ancestors.
        std::vector<int> children(g.size(), 0);
        for (size_t i = 0; i < g.size(); ++i) {
          if (!anc[i]) continue;
          for (uint32_t p : g.parents[i]) ++children[p];
        }
        Set out = empty();
        for (size_t i = 0; i < g.size(); ++i) out[i] = anc[i] && children[i] >= 2;
        return out;
      }
      case RK::kForkPoint: {
        auto s = c(0);
        if (!s) return s;
        Set common = Set(g.size(), true);
        bool any = false;
        for (uint32_t m : list(*s)) {
          Set one = empty();
          one[m] = true;
          common = op(common, all_ancestors(one), 1);
          any = true;
        }
        // The common ancestors of every member, reduced to their heads; an empty operand gives an
        // empty result.
        return any ? heads_of(common) : empty();
      }
      case RK::kMergePoint: {
        auto s = c(0);
        if (!s) return s;
        // An empty first operand returns before the second child is evaluated, so a failure in
        // that child goes unseen.
        if (list(*s).empty()) return empty();
        auto h = c(1);
        if (!h) return h;
        Set common = all_ancestors(*h);
        for (uint32_t m : list(*s)) {
          Set one = empty();
          one[m] = true;
          common = op(common, descendants(one, revset::kGenerationFull), 1);
        }
        // Keeps the commits of `common` none of whose parents are in `common`.
        Set out = common;
        for (size_t i = 0; i < g.size(); ++i) {
          for (uint32_t p : g.parents[i]) {
            if (common[p]) out[i] = false;
          }
        }
        return out;
      }
      case RK::kBisect: {
        auto s = c(0);
        if (!s) return s;
        const auto l = list(*s);
        Set out = empty();
        // Picks the middle of the descending list; for example {9, 7, 4, 1} gives index 2, commit
        // 4.
        if (!l.empty()) out[l[l.size() / 2]] = true;
        return out;
      }
      case RK::kExactly: {
        auto s = c(0);
        // Fails unless the operand has exactly `count` members.
        if (!s || list(*s).size() != e.count) return std::nullopt;
        return s;
      }
      case RK::kCoalesce: {
        auto a = c(0);
        if (!a) return a;
        // The second operand is evaluated only when the first is empty, so its failure counts only
        // then.
        if (!list(*a).empty()) return a;
        return c(1);
      }
      case RK::kUnion:
      case RK::kIntersection:
      case RK::kDifference: {
        auto a = c(0);
        auto b = c(1);
        if (!a || !b) return std::nullopt;
        return op(*a, *b, e.kind == RK::kUnion ? 0 : e.kind == RK::kIntersection ? 1 : 2);
      }
      case RK::kFiltered: {
        auto s = c(0);
        if (!s) return s;
        auto f = eval_predicate(*e.predicate);
        if (!f) return f;
        return op(*s, *f, 1);
      }
      default:
        // Any kind without a case counts as a failure, and the test then expects the evaluator to
        // fail too.
        return std::nullopt;
    }
  }

  std::optional<Set> eval_predicate(const PE& p) const {
    switch (p.kind) {
      case PE::Kind::kSet:
        return eval(*p.set);
      case PE::Kind::kNotIn: {
        auto a = eval_predicate(*p.children[0]);
        if (!a) return a;
        // The complement of the operand over all commits.
        return op(Set(g.size(), true), *a, 2);
      }
      case PE::Kind::kUnion:
      case PE::Kind::kIntersection: {
        auto a = eval_predicate(*p.children[0]);
        auto b = eval_predicate(*p.children[1]);
        if (!a || !b) return std::nullopt;
        return op(*a, *b, p.kind == PE::Kind::kUnion ? 0 : 1);
      }
      case PE::Kind::kFilter: {
        // std::get requires the payload to hold a ParentsRange. It keeps commits whose parent
        // count is in [start, end); the generator's {2, UINT32_MAX} keeps merges.
        const auto range = std::get<revset::ParentsRange>(p.filter->payload);
        Set out = empty();
        for (size_t i = 0; i < g.size(); ++i) out[i] = range.start <= g.parents[i].size() && g.parents[i].size() < range.end;
        return out;
      }
      case PE::Kind::kDivergent: {
        // Each commit, visible or not, is kept when at least two commits among the ancestors of
        // the visible heads share its change id. A visible commit counts itself toward that total.
        const Set visible = all_ancestors(of(p.visible_heads));
        Set out = empty();
        for (size_t i = 0; i < g.size(); ++i) {
          int n = 0;
          for (size_t j = 0; j < g.size(); ++j) n += (g.change_ids[j] == g.change_ids[i] && visible[j]) ? 1 : 0;
          out[i] = n >= 2;
        }
        return out;
      }
    }
    return std::nullopt;
  }
};

// --- Random expressions -----------------------------------------------------------

struct Generator {
  std::mt19937& rng;
  const Graph& g;

  // `n` must be nonzero.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  RE::Ptr commits(uint32_t max) {
    std::vector<CommitId> ids;
    // From zero to `max` ids, picked with repetition, so commit lists may be empty or hold
    // duplicates.
    for (uint32_t k = below(max + 1); k > 0; --k) ids.push_back(g.ids[below(static_cast<uint32_t>(g.size()))]);
    return RE::commits(std::move(ids));
  }
  revset::GenerationRange generation() {
    switch (below(5)) {
      case 0:
        return {0, 1};
      case 1:
        return {1, 2};
      case 2:
        return {2, 5};
      case 3:
        // {3, 2} has its start past its end, so it is an empty range.
        return {3, 2};
      default:
        return revset::kGenerationFull;
    }
  }
  // One draw in three selects only the first parent.
  revset::ParentsRange parents() { return below(3) == 0 ? revset::ParentsRange{0, 1} : revset::kParentsAll; }
  PE::Ptr predicate(int depth) {
    auto p = std::make_unique<PE>();
    // At depth zero or below only the three leaf kinds are drawn. A kSet leaf then gets an
    // expression of negative depth, which is a plain commit list.
    const uint32_t k = depth <= 0 ? below(3) : below(6);
    if (k == 0) {
      p->kind = PE::Kind::kSet;
      p->set = expression(depth - 1);
    } else if (k == 1) {
      p->kind = PE::Kind::kFilter;
      p->filter = revset::RevsetFilterPredicate::parent_count({2, UINT32_MAX});
    } else if (k == 2) {
      p->kind = PE::Kind::kDivergent;
      for (uint32_t n = 1 + below(3); n > 0; --n) p->visible_heads.push_back(g.ids[below(static_cast<uint32_t>(g.size()))]);
    } else if (k == 3) {
      p->kind = PE::Kind::kNotIn;
      p->children.push_back(predicate(depth - 1));
    } else {
      p->kind = k == 4 ? PE::Kind::kUnion : PE::Kind::kIntersection;
      p->children.push_back(predicate(depth - 1));
      p->children.push_back(predicate(depth - 1));
    }
    return p;
  }
  RE::Ptr expression(int depth) {
    if (depth <= 0) return commits(4);
    const auto sub = [&] { return expression(depth - 1); };
    // The kind comes from the first 19 values of the enum. Values without their own case fall to
    // the default branch below and get two operands.
    const RK kind = static_cast<RK>(below(19));
    RE::Ptr e;
    switch (kind) {
      case RK::kCommits:
        return commits(6);
      case RK::kAncestors:
      case RK::kHeads:
      case RK::kRoots:
      case RK::kForks:
      case RK::kForkPoint:
      case RK::kBisect:
      case RK::kExactly:
        e = node(kind);
        e->children.push_back(sub());
        break;
      case RK::kLatest:
        // A latest node is replaced by its operand.
        return sub();
      case RK::kReachable:
      case RK::kMergePoint:
      case RK::kIntersection: {
        // A wide second operand, so that results are seldom empty.
        e = node(kind);
        e->children.push_back(sub());
        RE::Ptr wide = node(RK::kAncestors);
        wide->children.push_back(commits(3));
        wide->generation = revset::kGenerationFull;
        wide->parents_range = revset::kParentsAll;
        e->children.push_back(std::move(wide));
        return e;
      }
      case RK::kFiltered:
        e = node(kind);
        e->children.push_back(sub());
        e->predicate = predicate(depth - 1);
        return e;
      case RK::kHeadsRange:
        e = node(kind);
        e->children.push_back(sub());
        e->children.push_back(sub());
        if (below(2) == 0) {
          e->predicate = std::make_unique<PE>();
          e->predicate->kind = PE::Kind::kSet;
          e->predicate->set = sub();
        }
        break;
      default:
        e = node(kind);
        e->children.push_back(sub());
        e->children.push_back(sub());
        break;
    }
    // Every non-leaf node gets a generation range, a parents range and a count, even when its kind
    // does not read them.
    e->generation = generation();
    // With a predicate, a heads range always follows all parents.
    e->parents_range = kind == RK::kHeadsRange && e->predicate ? revset::kParentsAll : parents();
    // A dag range never keeps the empty {3, 2} generation; it is replaced by {1, 2}.
    if (kind == RK::kDagRange && e->generation == revset::GenerationRange{3, 2}) e->generation = {1, 2};
    // A count from 0 to 3, read by kExactly.
    e->count = below(4);
    return e;
  }
};

std::vector<uint32_t> evaluated(const revset::Revset& set, const Graph& g) {
  auto ids = set.collect_commit_ids();
  EXPECT_TRUE(ids) << ids.error().message();
  std::vector<uint32_t> out;
  // Maps each returned id back to its graph index by linear search, keeping the returned order.
  for (const CommitId& id : *ids) out.push_back(static_cast<uint32_t>(std::find(g.ids.begin(), g.ids.end(), id) - g.ids.begin()));
  return out;
}

TEST(RevsetEngineTest, EveryKindMatchesTheBruteForceEvaluator) {
  // Four seeds, each with a 160-commit graph and 300 expressions whose depth cycles through 1, 2
  // and 3.
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 rng(seed);
    const Graph g = random_graph(rng, 160);
    const Oracle oracle{g};
    Generator gen{rng, g};
    for (int round = 0; round < 300; ++round) {
      const RE::Ptr e = gen.expression(1 + round % 3);
      auto got = g.index->as_index().evaluate_revset(*e, nullptr);
      const auto want = oracle.eval(*e);
      // Both evaluators must agree on whether evaluation fails. On failure the evaluator's message
      // is printed.
      ASSERT_EQ(got.has_value(), want.has_value()) << e->debug_string() << (got ? "" : got.error().message());
      if (!got) continue;
      const std::vector<uint32_t> expected = oracle.list(*want);
      ASSERT_EQ(evaluated(**got, g), expected) << "seed " << seed << ": " << e->debug_string();
      // The set read again, counted and tested by id in a shuffled order.
      EXPECT_EQ(evaluated(**got, g), expected);
      // The first value of the count estimate must equal the exact size.
      EXPECT_EQ((*got)->count_estimate()->first, expected.size());
      EXPECT_EQ(*(*got)->is_empty(), expected.empty());
      auto contains = (*got)->containing_fn();
      std::vector<uint32_t> order(g.size());
      for (uint32_t i = 0; i < g.size(); ++i) order[i] = i;
      // Membership is checked for every commit in a random order, so the result must not depend on
      // querying ids in index order.
      std::shuffle(order.begin(), order.end(), rng);
      for (uint32_t i : order) ASSERT_EQ(*contains(g.ids[i]), bool((*want)[i])) << e->debug_string() << " at " << i;
    }
  }
}

}  // namespace
}  // namespace vz_lib::default_index
