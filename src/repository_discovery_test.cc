/*
 * Builds marker layouts under a fresh temporary directory and checks which marker
 * find_repository_marker reports and where, including files, links, nested repositories and a walk
 * that ends at the root.
 */
#include "repository_discovery.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;

class Discovery : public ::testing::Test {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/omb-discovery-XXXXXX";
    // Canonical, so expected paths built from root_ compare equal to the directories the walk
    // returns even when a component of the temporary path is a link.
    root_ = fs::canonical(mkdtemp(tmpl));
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path dir(const std::string& rel) {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  void file(const std::string& rel) {
    fs::create_directories((root_ / rel).parent_path());
    FILE* f = std::fopen((root_ / rel).c_str(), "w");
    std::fclose(f);
  }
  fs::path root_;
};

TEST_F(Discovery, MarkerRules) {
  using K = RepositoryMarker::Kind;
  struct Case {
    const char* name;
    std::function<void(Discovery&)> setup;
    std::string start;
    std::optional<std::pair<K, std::string>> expected;
  };
  const Case cases[] = {
      {"engine workspace in an ancestor", [](Discovery& d) { d.dir("w/.vz"); d.dir("w/a/b"); }, "w/a/b",
       std::pair{K::Engine, "w"}},
      {"vz file is ignored, git beside it counts",
       [](Discovery& d) { d.file("w/.vz"); d.dir("w/.git"); }, "w", std::pair{K::Git, "w"}},
      {"git file counts", [](Discovery& d) { d.file("w/.git"); }, "w", std::pair{K::Git, "w"}},
      {"nearer git wins over parent engine", [](Discovery& d) { d.dir("w/.vz"); d.dir("w/sub/.git"); }, "w/sub",
       std::pair{K::Git, "w/sub"}},
      {"both markers: engine wins", [](Discovery& d) { d.dir("w/.vz"); d.dir("w/.git"); }, "w",
       std::pair{K::Engine, "w"}},
      {"dangling git link is absent",
       [](Discovery& d) {
         d.dir("w/.git");
         d.dir("w/inner");
         // inner/.git points at nothing, so the walk passes inner and finds the real .git in w.
         fs::create_symlink(d.root_ / "nowhere", d.root_ / "w/inner/.git");
       },
       "w/inner", std::pair{K::Git, "w"}},
      {"link to a directory named .vz counts",
       [](Discovery& d) {
         d.dir("store");
         d.dir("w");
         // A link to a directory passes the directory test, so it marks w as an engine workspace.
         fs::create_directory_symlink(d.root_ / "store", d.root_ / "w/.vz");
       },
       "w", std::pair{K::Engine, "w"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root so no marker from an earlier case lies on the walk.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.setup(*this);
    auto m = find_repository_marker(root_ / c.start);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, c.expected->first);
    EXPECT_EQ(m->dir, root_ / c.expected->second);
  }
}

TEST_F(Discovery, NoMarkerUpToTheRoot) {
  // /tmp itself is not inside a repository on a sane machine; the walk must
  // end at the root without finding anything.
  if (find_repository_marker("/").has_value()) GTEST_SKIP() << "the root holds a marker";
  // The root holds no marker here, so a result could only come from /tmp or the temporary tree,
  // and none is expected.
  EXPECT_EQ(find_repository_marker(dir("x/y")), std::nullopt);
}

}  // namespace
}  // namespace ombrel_cli
