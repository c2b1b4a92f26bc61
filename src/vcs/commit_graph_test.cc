#include "vcs/commit_graph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <git2/oid.h>

#include "common/text_split.h"
#include "support/git_repo.h"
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

// A file changed anywhere, by one byte or cut short, is refused whole: a
// parent it names wrongly would name a wrong commit.
TEST(CommitGraph, RefusesAFileChangedOrCutAnywhere) {
  GraphFixture fixture;
  const std::string& bytes = fixture.bytes;
  ASSERT_TRUE(CommitGraph::parse(bytes).has_value());
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(CommitGraph::parse(changed).has_value()) << "byte " << at;
  }
  for (const size_t size : {size_t{0}, size_t{7}, size_t{8}, size_t{40}, bytes.size() / 2, bytes.size() - 20,
                            bytes.size() - 1}) {
    EXPECT_FALSE(CommitGraph::parse(bytes.substr(0, size)).has_value()) << "size " << size;
  }
  EXPECT_FALSE(CommitGraph::parse(bytes + "x").has_value());
}

}  // namespace
}  // namespace ombrel_cli
