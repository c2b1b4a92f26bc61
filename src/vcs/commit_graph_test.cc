#include "vcs/commit_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <git2/oid.h>

#include "common/text_split.h"
#include "support/git_repo.h"
#include "vcs/commit_graph_test_bytes.h"
#include "vcs/merge_history_test_repo.h"

namespace ombrel_cli {
namespace {

using commit_graph_bytes::word;

std::string hex_of(const unsigned char* id) {
  git_oid oid;
  git_oid_fromraw(&oid, id);
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &oid);
  return text;
}

// A history with merges and an octopus, and the single graph file git
// writes for it.
struct GraphFixture {
  GraphFixture() {
    repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 260));
    repo.git({"commit-graph", "write", "--reachable"});
    bytes = commit_graph_bytes::file_bytes(repo.path() / ".git/objects/info/commit-graph");
  }
  testing::GitRepo repo;
  std::string bytes;
};

// A history with merges written in three parts, a layer of graph for each:
// the octopus and its extra edges in the middle layer.
struct ChainFixture {
  // The objects/info folder of `repo`, once the history and its layers are
  // written there.
  static std::filesystem::path written(const testing::GitRepo& repo) {
    repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 120));
    repo.git({"commit-graph", "write", "--reachable", "--split"});
    repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 1000, 240));
    repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
    repo.git({"fast-import", "--quiet"}, merge_history_stream("refs/heads/main^0", 2000, 60));
    repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
    return repo.path() / ".git/objects/info";
  }
  testing::GitRepo repo;
  commit_graph_bytes::Chain chain{written(repo)};
};

// The graph of chain layers `layers` named `ids` (as the chain file names
// them), none when parse_chain refuses it.
std::optional<CommitGraph> parse_chain(const std::vector<std::string>& ids, const std::vector<std::string>& layers) {
  const std::vector<std::string_view> id_views(ids.begin(), ids.end());
  const std::vector<std::string_view> layer_views(layers.begin(), layers.end());
  return CommitGraph::parse_chain(id_views, layer_views);
}

// Number of commits in a layer: the last count of its fan-out.
size_t layer_count(std::string_view layer) {
  const auto table = commit_graph_bytes::chunk_table(layer);
  return word(layer, commit_graph_bytes::start(layer, table.entry_of.at("OIDF")) + 255 * 4);
}

// Every commit git lists is in the graph, with the parents git names in
// their order, and a commit the graph does not hold is found nowhere; the
// number of octopus merges among them.
size_t expect_parents_as_git(const CommitGraph& graph, const testing::GitRepo& repo) {
  size_t commits = 0;
  size_t octopus = 0;
  // Held here: the lines are views into it.
  const std::string listing = repo.git({"rev-list", "--parents", "--all"});
  for (const std::string_view line : common::split_all(listing, "\n")) {
    if (line.empty()) continue;
    const std::vector<std::string_view> ids = common::split_all(line, " ");
    git_oid oid;
    EXPECT_EQ(git_oid_fromstrn(&oid, ids[0].data(), ids[0].size()), 0);
    const auto position = graph.position_of(oid.id);
    if (!position) {
      ADD_FAILURE() << "not in the graph: " << ids[0];
      continue;
    }
    EXPECT_EQ(hex_of(graph.id_at(*position)), ids[0]);
    for (size_t n = 0; n + 1 < ids.size(); ++n) {
      const auto parent = graph.parent(*position, n);
      EXPECT_TRUE(parent.has_value()) << line;
      if (parent) {
        EXPECT_EQ(hex_of(graph.id_at(*parent)), ids[n + 1]) << line;
      }
    }
    EXPECT_FALSE(graph.parent(*position, ids.size() - 1).has_value()) << line;
    if (ids.size() > 3) ++octopus;
    ++commits;
  }
  EXPECT_EQ(graph.size(), commits);
  const unsigned char absent[CommitGraph::kIdSize] = {0xff, 0xff, 0xff};
  EXPECT_FALSE(graph.position_of(absent).has_value());
  return octopus;
}

TEST(CommitGraph, HoldsTheParentsGitNames) {
  GraphFixture fixture;
  const auto graph = CommitGraph::parse(fixture.bytes);
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(expect_parents_as_git(*graph, fixture.repo), 1u);
}

// Positions run on across the layers: parents in the layer below and the
// octopus's edges in a middle layer are found as git names them.
TEST(CommitGraph, ChainHoldsTheParentsGitNames) {
  ChainFixture fixture;
  const auto& chain = fixture.chain;
  ASSERT_EQ(chain.ids.size(), 3u);
  const std::string text = commit_graph_bytes::file_bytes(chain.chain_path());
  const auto ids = CommitGraph::chain_ids(text);
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(std::vector<std::string>(ids->begin(), ids->end()), chain.ids);
  const auto graph = parse_chain(chain.ids, chain.layers);
  ASSERT_TRUE(graph.has_value());
  EXPECT_EQ(expect_parents_as_git(*graph, fixture.repo), 1u);
  // A layer is no single file: it stands on those below it.
  EXPECT_TRUE(CommitGraph::parse(chain.layers[0]).has_value());
  EXPECT_FALSE(CommitGraph::parse(chain.layers[1]).has_value());
}

// Every parent of every commit lies inside the graph, and a commit found by
// its id has that id: no lookup reads outside the files.
void expect_lookups_inside(const CommitGraph& graph, size_t changed_at) {
  for (uint32_t position = 0; position < graph.size(); ++position) {
    for (size_t n = 0;; ++n) {
      const auto parent = graph.parent(position, n);
      if (!parent) break;
      ASSERT_LT(*parent, graph.size()) << "byte " << changed_at;
    }
    const auto found = graph.position_of(graph.id_at(position));
    if (found) {
      ASSERT_EQ(std::memcmp(graph.id_at(*found), graph.id_at(position), CommitGraph::kIdSize), 0);
    }
  }
}

// One byte changed anywhere gives no graph, or one whose lookups all stay
// inside the file (its checksum is not computed, as git does not).
TEST(CommitGraph, AnyByteChangedKeepsEveryLookupInside) {
  GraphFixture fixture;
  const std::string& bytes = fixture.bytes;
  size_t refused = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    if (const auto graph = CommitGraph::parse(changed)) {
      expect_lookups_inside(*graph, at);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0u);
}

// The same of a byte changed in any layer of a chain.
TEST(CommitGraph, AnyByteChangedInAChainKeepsEveryLookupInside) {
  ChainFixture fixture;
  const auto& chain = fixture.chain;
  for (size_t layer = 0; layer < chain.layers.size(); ++layer) {
    SCOPED_TRACE(layer);
    size_t refused = 0;
    for (size_t at = 0; at < chain.layers[layer].size(); ++at) {
      std::vector<std::string> layers = chain.layers;
      layers[layer][at] = static_cast<char>(layers[layer][at] ^ 0x01);
      if (const auto graph = parse_chain(chain.ids, layers)) {
        expect_lookups_inside(*graph, at);
      } else {
        ++refused;
      }
    }
    EXPECT_GT(refused, 0u);
  }
}

// A file whose shape does not hold is refused whole.
TEST(CommitGraph, RefusesAFileOfTheWrongShape) {
  GraphFixture fixture;
  const std::string& bytes = fixture.bytes;
  ASSERT_TRUE(CommitGraph::parse(bytes).has_value());
  const auto [entry_of, terminator] = commit_graph_bytes::chunk_table(bytes);
  ASSERT_TRUE(entry_of.contains("CDAT") && entry_of.contains("OIDF") && entry_of.contains("EDGE") &&
              entry_of.contains("GDA2"));
  const auto start = [&](size_t entry) { return commit_graph_bytes::start(bytes, entry); };
  const size_t count = layer_count(bytes);
  const auto set = [&](size_t at, size_t value) { return commit_graph_bytes::with_word(bytes, at, value); };
  const auto replaced = [&](size_t at, std::string_view with) { return std::string(bytes).replace(at, with.size(), with); };
  const size_t first_parent = start(entry_of.at("CDAT")) + 36 * (count / 2) + 20;
  const size_t last_edge = start(entry_of.at("EDGE") + 12) - 4;
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"no signature", replaced(0, "XGPH")},
      {"version 2", replaced(4, "\x02")},
      {"SHA-256 ids", replaced(5, "\x02")},
      {"a base graph", replaced(7, "\x01")},
      {"a chunk starting past the file", set(entry_of.at("OIDF") + 8, 0x7fffffff)},
      {"no commit data chunk", replaced(entry_of.at("CDAT"), "XDAT")},
      {"a base-graph list", replaced(entry_of.at("GDA2"), "BASE")},
      {"fan-out counts that fall", set(start(entry_of.at("OIDF")) + 4 * 200, 0)},
      {"a first parent past the last commit", set(first_parent, count)},
      {"a second parent past the last commit", set(first_parent + 4, count)},
      {"an edge past the edge list", set(first_parent + 4, 0x80ffffff)},
      {"an edge past the last commit", set(start(entry_of.at("EDGE")), 0x80000000 | count)},
      {"an edge list without its last mark", set(last_edge, word(bytes, last_edge) & 0x7fffffff)},
      {"chunks ending before the checksum", set(terminator + 8, start(terminator) - 4)},
      {"cut before the checksum", bytes.substr(0, bytes.size() - 21)},
      {"cut in the checksum", bytes.substr(0, bytes.size() - 1)},
      {"grown by a byte", bytes + "x"},
      {"cut to its header", bytes.substr(0, 8)},
      {"empty", ""},
  };
  for (const auto& c : cases) EXPECT_FALSE(CommitGraph::parse(c.file).has_value()) << c.what;
}

// A chain whose layers do not make one graph is refused whole: each layer
// must be where the chain puts it, under its own checksum, on the layers
// its base-graph list names, with its parents at or below it.
TEST(CommitGraph, RefusesAChainOfTheWrongShape) {
  ChainFixture fixture;
  const auto& ids = fixture.chain.ids;
  const auto& layers = fixture.chain.layers;
  ASSERT_EQ(layers.size(), 3u);
  ASSERT_TRUE(parse_chain(ids, layers).has_value());
  // The middle layer: its first commit's first parent, the first entry of
  // its edge list (the octopus is in it), and the positions below its top.
  const std::string& middle = layers[1];
  const auto middle_table = commit_graph_bytes::chunk_table(middle);
  ASSERT_TRUE(middle_table.entry_of.contains("EDGE"));
  const size_t first_parent = commit_graph_bytes::start(middle, middle_table.entry_of.at("CDAT")) + 20;
  const size_t first_edge = commit_graph_bytes::start(middle, middle_table.entry_of.at("EDGE"));
  const size_t above = layer_count(layers[0]) + layer_count(middle);
  const std::string& top = layers[2];
  const size_t top_bases = commit_graph_bytes::start(top, commit_graph_bytes::chunk_table(top).entry_of.at("BASE"));
  const auto with_layer = [&](size_t layer, std::string bytes) {
    std::vector<std::string> changed = layers;
    changed[layer] = std::move(bytes);
    return changed;
  };
  const auto replaced = [](std::string bytes, size_t at, std::string_view with) {
    return bytes.replace(at, with.size(), with);
  };
  std::string other_id = ids[1];
  other_id[0] = other_id[0] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::vector<std::string> ids;
    std::vector<std::string> layers;
  } cases[] = {
      {"a middle layer left out", {ids[0], ids[2]}, {layers[0], layers[2]}},
      {"a layer file missing", ids, {layers[0], layers[2]}},
      {"the base left out", {ids[1], ids[2]}, {layers[1], layers[2]}},
      {"layers out of order", {ids[1], ids[0], ids[2]}, {layers[1], layers[0], layers[2]}},
      {"a layer twice", {ids[0], ids[0], ids[1], ids[2]}, {layers[0], layers[0], layers[1], layers[2]}},
      {"a layer under another's id", {ids[0], other_id, ids[2]}, layers},
      {"a base-graph list naming another layer", ids, with_layer(2, replaced(top, top_bases + 20, "\xff"))},
      {"a layer counting another number of layers below", ids, with_layer(1, replaced(middle, 7, "\x02"))},
      {"a parent in the layer above", ids, with_layer(1, commit_graph_bytes::with_word(middle, first_parent, above))},
      {"an edge into the layer above", ids,
       with_layer(1, commit_graph_bytes::with_word(middle, first_edge, (word(middle, first_edge) & 0x80000000) | above))},
      {"no layers", {}, {}},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_chain(c.ids, c.layers).has_value()) << c.what;
}

// The chain file is one layer id a line, each of 40 lower-case hex digits
// and a newline, and no more lines than a layer can count below it.
TEST(CommitGraph, ChainIdsAreLinesOfIds) {
  const std::string id(40, 'a');
  std::string most;
  for (int i = 0; i < 256; ++i) most += id + "\n";
  const struct {
    std::string text;
    size_t layers;  // 0: refused
  } cases[] = {
      {id + "\n", 1},
      {"0123456789abcdef0123456789abcdef01234567\n" + id + "\n", 2},
      {most, 256},
      {most + id + "\n", 0},
      {"", 0},
      {"\n", 0},
      {id, 0},
      {id + "\n\n", 0},
      {id + "\r\n", 0},
      {id.substr(1) + "\n", 0},
      {id + "a\n", 0},
      {std::string(40, 'A') + "\n", 0},
      {std::string(40, 'g') + "\n", 0},
      {id + "\n" + id.substr(0, 20) + "\n", 0},
  };
  for (const auto& c : cases) {
    const auto ids = CommitGraph::chain_ids(c.text);
    EXPECT_EQ(ids ? ids->size() : 0, c.layers) << c.text;
  }
}

}  // namespace
}  // namespace ombrel_cli
