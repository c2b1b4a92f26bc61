/*
 * Tests the graph walks on small named graphs. Graph hands out neighbour functions that log each
 * node whose parents are requested, so a test can check exactly when a walk reads parents. A
 * parent named "!" injects an error result, and Graph::fail makes whole_neighbors_fn fail for one
 * node. drain turns a walk's output into names, with errors written as "error: ...", for
 * comparison.
 */
#include "vz_lib/dag_walk_async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace vz_lib::dag_walk_async {
namespace {

// A node of a test graph: its name, ordered by a rank (the greatest rank is
// expanded first).
struct Node {
  std::string name;
  int rank = 0;
  // Equality uses only the name, while the ordering uses rank first. The two agree because Graph
  // gives each name a single rank.
  friend bool operator==(const Node& a, const Node& b) { return a.name == b.name; }
  friend auto operator<=>(const Node& a, const Node& b) {
    if (auto c = a.rank <=> b.rank; c != 0) return c;
    return a.name <=> b.name;
  }
};

using Result = std::expected<Node, std::string>;

// A graph given as name -> parents, ranked by declaration order (the first
// name has the greatest rank), whose neighbour function logs every request.
class Graph {
 public:
  Graph(std::vector<std::pair<std::string, std::vector<std::string>>> edges) {
    // Ranks count down from the number of entries: with five entries the first name gets 5 and the
    // last gets 1.
    int rank = static_cast<int>(edges.size());
    for (auto& [name, parents] : edges) {
      ranks_[name] = rank--;
      parents_[name] = std::move(parents);
    }
  }
  // ranks_.at throws for a name that was never declared, such as "!", so results tests for "!"
  // before calling node.
  Node node(const std::string& name) const { return {name, ranks_.at(name)}; }
  std::vector<Result> results(const std::vector<std::string>& names) const {
    std::vector<Result> out;
    for (const auto& n : names) out.push_back(n == "!" ? Result(std::unexpect, "broken") : Result(node(n)));
    return out;
  }
  std::vector<Node> nodes(const std::vector<std::string>& names) const {
    std::vector<Node> out;
    for (const auto& n : names) out.push_back(node(n));
    return out;
  }
  auto id_fn() const {
    return [](const Node& n) { return n.name; };
  }
  // Neighbours as results; a parent named "!" is an error.
  auto neighbors_fn() {
    // The lambda captures this, so the Graph must outlive any walk using it. The request is logged
    // before the parents are looked up, so the log records every expansion in order.
    return [this](const Node& n) {
      log.push_back(n.name);
      return results(parents_.at(n.name));
    };
  }
  auto whole_neighbors_fn() {
    return [this](const Node& n) -> std::expected<std::vector<Node>, std::string> {
      log.push_back(n.name);
      // fail is compared against the requested node's name, so an empty fail never matches a named
      // node and reading always succeeds.
      if (fail == n.name) return std::unexpected("cannot read " + n.name);
      return nodes(parents_.at(n.name));
    };
  }
  // The error names the node where the walk met the cycle.
  static auto cycle_fn() {
    return [](const Node& n) { return "cycle at " + n.name; };
  }

  std::vector<std::string> log;
  std::string fail;

 private:
  std::map<std::string, int> ranks_;
  std::map<std::string, std::vector<std::string>> parents_;
};

std::vector<std::string> drain(auto& walk) {
  std::vector<std::string> out;
  while (auto item = walk.next()) out.push_back(*item ? (*item)->name : "error: " + item->error());
  return out;
}

using Names = std::vector<std::string>;

// Ranks are M 5, P1 4, P2 3, R 2, Q 1. Nothing is read before the first next. Emitting M reads
// only M's parents. Emitting P1 reads P1, P2 and R, because below a merge the walk expands until
// the branches meet at R, which keeps R from coming before P2. Q is read only while draining.
TEST(TopoOrderReverseLazyTest, ExpandsBelowAMergeUntilThePathsMeet) {
  Graph g({{"M", {"P1", "P2"}}, {"P1", {"R"}}, {"P2", {"R"}}, {"R", {"Q"}}, {"Q", {}}});
  auto walk = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"M"}), g.id_fn(), g.neighbors_fn(),
                                                                       Graph::cycle_fn());
  EXPECT_EQ(g.log, Names{});
  EXPECT_EQ(walk.next().value()->name, "M");
  EXPECT_EQ(g.log, Names{"M"});
  EXPECT_EQ(walk.next().value()->name, "P1");
  EXPECT_EQ(g.log, (Names{"M", "P1", "P2", "R"}));
  EXPECT_EQ(drain(walk), (Names{"P2", "R", "Q"}));
  EXPECT_EQ(g.log, (Names{"M", "P1", "P2", "R", "Q"}));
}

// An empty start yields nothing and reads nothing. A chain reads each node once, as it is emitted.
// Starting from C and A yields each node once, in rank order, even though C is listed first.
TEST(TopoOrderReverseLazyTest, LinearStretchesAndStarts) {
  Graph g({{"A", {"B"}}, {"B", {"C"}}, {"C", {}}});
  auto none = topo_order_reverse_lazy<Node, std::string, std::string>({}, g.id_fn(), g.neighbors_fn(), Graph::cycle_fn());
  EXPECT_EQ(drain(none), Names{});
  EXPECT_EQ(g.log, Names{});
  auto chain = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"A"}), g.id_fn(), g.neighbors_fn(),
                                                                        Graph::cycle_fn());
  EXPECT_EQ(drain(chain), (Names{"A", "B", "C"}));
  EXPECT_EQ(g.log, (Names{"A", "B", "C"}));
  auto two = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"C", "A"}), g.id_fn(),
                                                                      g.neighbors_fn(), Graph::cycle_fn());
  EXPECT_EQ(drain(two), (Names{"A", "B", "C"}));
}

// A failing parent is reported after the nodes already due. The merge M comes out before the error
// found below it through X. An error among the starts comes alone: Y and M never appear.
TEST(TopoOrderReverseLazyTest, ErrorsComeAfterWhatIsPending) {
  Graph g({{"A", {"!"}}, {"M", {"X", "Y"}}, {"X", {"!"}}, {"Y", {}}});
  auto linear = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"A"}), g.id_fn(),
                                                                         g.neighbors_fn(), Graph::cycle_fn());
  EXPECT_EQ(drain(linear), (Names{"A", "error: broken"}));
  auto look_ahead = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"M"}), g.id_fn(),
                                                                             g.neighbors_fn(), Graph::cycle_fn());
  EXPECT_EQ(drain(look_ahead), (Names{"M", "error: broken"}));
  auto start = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"Y", "!", "M"}), g.id_fn(),
                                                                        g.neighbors_fn(), Graph::cycle_fn());
  EXPECT_EQ(drain(start), (Names{"error: broken"}));
}

// B and C are each other's parents. Which node the cycle error names is left open, so only the
// prefix is checked.
TEST(TopoOrderReverseLazyTest, ACycleEndsTheWalk) {
  Graph g({{"A", {"B", "C"}}, {"B", {"C"}}, {"C", {"B"}}});
  auto walk = topo_order_reverse_lazy<Node, std::string, std::string>(g.results({"A"}), g.id_fn(), g.neighbors_fn(),
                                                                       Graph::cycle_fn());
  const Names out = drain(walk);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], "A");
  EXPECT_TRUE(out[1].starts_with("error: cycle at ")) << out[1];
}

// Each call returns the next chunk and leaves in list the nodes to go on from, highest rank first.
// After M, list holds P1 and P2. The merge stretch P1, P2, R then comes as one chunk, Q as the
// next, and an empty chunk once list is exhausted.
TEST(TopoOrderReverseChunkedTest, OneChunkPerCall) {
  Graph g({{"M", {"P1", "P2"}}, {"P1", {"R"}}, {"P2", {"R"}}, {"R", {"Q"}}, {"Q", {}}});
  auto id_fn = g.id_fn();
  auto neighbors_fn = g.neighbors_fn();
  auto cycle_fn = Graph::cycle_fn();
  std::vector<Node> list = g.nodes({"M"});
  const auto chunk = [&] {
    auto c = topo_order_reverse_chunked<Node, std::string, std::string>(list, id_fn, neighbors_fn, cycle_fn);
    Names out;
    for (const auto& n : *c) out.push_back(n.name);
    return out;
  };
  EXPECT_EQ(chunk(), Names{"M"});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "P1");
  EXPECT_EQ(chunk(), (Names{"P1", "P2", "R"}));
  EXPECT_EQ(chunk(), Names{"Q"});
  EXPECT_EQ(chunk(), Names{});
}

TEST(TopoOrderForwardTest, ParentsBeforeChildren) {
  // The third argument builds the cycle error. In the first call it just returns the id and is
  // never used.
  std::map<std::string, std::vector<std::string>> parents{{"M", {"A", "B"}}, {"A", {"R"}}, {"B", {"R"}}, {"R", {}}};
  auto sorted = topo_order_forward<std::string, std::string>(
      {"M"}, [&](const std::string& id) -> const std::vector<std::string>& { return parents.at(id); },
      [](const std::string& id) { return id; });
  // Parents come before children: R first and M last. Adding R -> M then closes a cycle, which is
  // reported at M.
  EXPECT_EQ(*sorted, (Names{"R", "B", "A", "M"}));
  parents["R"] = {"M"};
  auto cycle = topo_order_forward<std::string, std::string>(
      {"M"}, [&](const std::string& id) -> const std::vector<std::string>& { return parents.at(id); },
      [](const std::string& id) { return "cycle at " + id; });
  EXPECT_EQ(cycle.error(), "cycle at M");
}

TEST(DfsTest, LastNeighbourFirstEachNodeOnce) {
  Graph g({{"X", {"Z"}}, {"Y", {"X", "W"}}, {"W", {"Z"}}, {"Z", {}}});
  auto walk = dfs<Node, std::string, std::string>(g.results({"X", "Y"}), g.id_fn(), g.neighbors_fn());
  // From the starts X and Y, Y is taken first, and of Y's parents X and W, W is taken first. Z is
  // reached twice and X appears both as a start and as a parent, yet each is emitted once.
  EXPECT_EQ(drain(walk), (Names{"Y", "W", "Z", "X"}));
  auto failing = dfs<Node, std::string, std::string>(g.results({"!", "Z"}), g.id_fn(), g.neighbors_fn());
  // Z is taken first because it is the last start, so it comes out before the "!" error.
  EXPECT_EQ(drain(failing), (Names{"Z", "error: broken"}));
}

// A and B share the parent P, which is the result.
TEST(ClosestCommonNodesTest, FindsTheMergeBases) {
  Graph g({{"A", {"P"}}, {"B", {"P"}}, {"P", {"R"}}, {"R", {}}});
  auto id_fn = g.id_fn();
  auto neighbors_fn = g.whole_neighbors_fn();
  auto common = closest_common_nodes<Node, std::string, std::string>(g.nodes({"A"}), g.nodes({"B"}), id_fn, neighbors_fn);
  ASSERT_EQ(common->size(), 1u);
  EXPECT_EQ((*common)[0].name, "P");
  EXPECT_EQ(g.log, (Names{"A", "B", "P"}));  // P's parents read, not followed

  // When one side is an ancestor of the other, that ancestor is itself the closest common node.
  auto ancestor = closest_common_nodes<Node, std::string, std::string>(g.nodes({"A"}), g.nodes({"P"}), id_fn, neighbors_fn);
  ASSERT_EQ(ancestor->size(), 1u);
  EXPECT_EQ((*ancestor)[0].name, "P");

  g.fail = "B";
  auto failed = closest_common_nodes<Node, std::string, std::string>(g.nodes({"A"}), g.nodes({"B"}), id_fn, neighbors_fn);
  // A failed read of B's parents ends the search with that error.
  EXPECT_EQ(failed.error(), "cannot read B");
}

TEST(HeadsTest, DropsAncestorsOfOtherMembers) {
  Graph g({{"A", {"B0"}}, {"S", {"B0"}}, {"B0", {"B"}}, {"B", {"C"}}, {"C", {}}});
  auto id_fn = g.id_fn();
  auto neighbors_fn = g.whole_neighbors_fn();
  const auto names = [](std::vector<Node> nodes) {
    Names out;
    for (auto& n : nodes) out.push_back(n.name);
    // The names are sorted so the checks do not depend on the order heads returns them in.
    std::sort(out.begin(), out.end());
    return out;
  };
  // The duplicate A collapses, B is dropped as an ancestor of A, and the siblings A and S are both
  // kept.
  EXPECT_EQ(names(*heads<Node, std::string, std::string>(g.nodes({"A", "B", "A"}), id_fn, neighbors_fn)), Names{"A"});
  EXPECT_EQ(names(*heads<Node, std::string, std::string>(g.nodes({"A", "S"}), id_fn, neighbors_fn)), (Names{"A", "S"}));
  g.log.clear();
  // A single candidate comes back without any parent being read.
  EXPECT_EQ(names(*heads<Node, std::string, std::string>(g.nodes({"C"}), id_fn, neighbors_fn)), Names{"C"});
  EXPECT_EQ(g.log, Names{});
}

}  // namespace
}  // namespace vz_lib::dag_walk_async
