#include "vcs/commit_graph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <git2/oid.h>

#include "common/text_split.h"
#include "support/git_repo.h"
#include "vcs/commit_graph_test_bytes.h"
#include "vcs/merge_history_test_repo.h"

namespace ombrel_cli {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string hex_of(const unsigned char* id) {
  git_oid oid;
  git_oid_fromraw(&oid, id);
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &oid);
  return text;
}

// A history with merges and an octopus, and the graph git writes for it.
struct GraphFixture {
  GraphFixture() {
    repo.git({"fast-import", "--quiet"}, merge_history_stream("", 1, 260));
    repo.git({"commit-graph", "write", "--reachable"});
    bytes = file_bytes(repo.path() / ".git/objects/info/commit-graph");
  }
  testing::GitRepo repo;
  std::string bytes;
};

// Every commit git lists is in the graph, with the parents git names in
// their order, and a commit the graph does not hold is found nowhere.
TEST(CommitGraph, HoldsTheParentsGitNames) {
  GraphFixture fixture;
  const auto graph = CommitGraph::parse(fixture.bytes);
  ASSERT_TRUE(graph.has_value());
  size_t commits = 0;
  size_t octopus = 0;
  // Held here: the lines are views into it.
  const std::string listing = fixture.repo.git({"rev-list", "--parents", "--all"});
  for (const std::string_view line : common::split_all(listing, "\n")) {
    if (line.empty()) continue;
    const std::vector<std::string_view> ids = common::split_all(line, " ");
    git_oid oid;
    ASSERT_EQ(git_oid_fromstrn(&oid, ids[0].data(), ids[0].size()), 0);
    const auto position = graph->position_of(oid.id);
    ASSERT_TRUE(position.has_value()) << ids[0];
    EXPECT_EQ(hex_of(graph->id_at(*position)), ids[0]);
    for (size_t n = 0; n + 1 < ids.size(); ++n) {
      const auto parent = graph->parent(*position, n);
      ASSERT_TRUE(parent.has_value()) << line;
      EXPECT_EQ(hex_of(graph->id_at(*parent)), ids[n + 1]) << line;
    }
    EXPECT_FALSE(graph->parent(*position, ids.size() - 1).has_value()) << line;
    if (ids.size() > 3) ++octopus;
    ++commits;
  }
  EXPECT_EQ(graph->size(), commits);
  EXPECT_EQ(octopus, 1u);
  const unsigned char absent[CommitGraph::kIdSize] = {0xff, 0xff, 0xff};
  EXPECT_FALSE(graph->position_of(absent).has_value());
}

// Every parent of every commit lies inside the graph, and a commit found by
// its id has that id: no lookup reads outside the file.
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

// A file whose shape does not hold is refused whole.
TEST(CommitGraph, RefusesAFileOfTheWrongShape) {
  GraphFixture fixture;
  const std::string& bytes = fixture.bytes;
  ASSERT_TRUE(CommitGraph::parse(bytes).has_value());
  using commit_graph_bytes::word;
  const auto [entry_of, terminator] = commit_graph_bytes::chunk_table(bytes);
  ASSERT_TRUE(entry_of.contains("CDAT") && entry_of.contains("OIDF") && entry_of.contains("EDGE"));
  const auto start = [&](size_t entry) { return commit_graph_bytes::start(bytes, entry); };
  const size_t count = word(bytes, start(entry_of.at("OIDF")) + 255 * 4);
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

}  // namespace
}  // namespace ombrel_cli
