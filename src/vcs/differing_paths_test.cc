#include "vcs/differing_paths.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/git_repo.h"
#include "vcs/git_backend.h"
#include "vcs/tree_patch_handle.h"

namespace ombrel_cli {
namespace {

using testing::GitRepo;

struct TreeFree {
  void operator()(git_tree* tree) const { git_tree_free(tree); }
};
using Tree = std::unique_ptr<git_tree, TreeFree>;

RepositoryHandle open_repository(const GitRepo& repo) {
  ensure_libgit2_initialized();
  git_repository* opened = nullptr;
  EXPECT_EQ(git_repository_open(&opened, repo.path().c_str()), 0);
  return RepositoryHandle(opened);
}

Tree tree_of(git_repository* repo, const std::string& rev) {
  git_object* object = nullptr;
  EXPECT_EQ(git_revparse_single(&object, repo, (rev + "^{tree}").c_str()), 0) << rev;
  return Tree(reinterpret_cast<git_tree*>(object));
}

// Every delta of the diff from `from` to `to`, restricted to `paths` when
// given, and its patch text: what a patch made from it would show.
std::string diff_text(git_repository* repo, git_tree* from, git_tree* to,
                      const std::optional<std::vector<std::string>>& paths) {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags |= GIT_DIFF_SHOW_BINARY;
  const LiteralPathspec restricted(opts, paths);
  git_diff* diff = nullptr;
  EXPECT_EQ(git_diff_tree_to_tree(&diff, repo, from, to, restricted.options()), 0);
  git_buf text = GIT_BUF_INIT;
  EXPECT_EQ(git_diff_to_buf(&text, diff, GIT_DIFF_FORMAT_PATCH), 0);
  std::string out = std::to_string(git_diff_num_deltas(diff)) + " deltas\n" + text.ptr;
  git_buf_dispose(&text);
  git_diff_free(diff);
  return out;
}

struct Case {
  const char* name;
  // Make the working tree of the first commit, then of the second (from
  // an emptied one).
  std::function<void(GitRepo&)> first;
  std::function<void(GitRepo&)> second;
  // The paths found; none when the whole trees are to be diffed.
  std::optional<std::vector<std::string>> paths;
};

void files(GitRepo& repo, const std::vector<std::pair<std::string, std::string>>& contents) {
  for (const auto& [path, text] : contents) repo.write(path, text);
}

// A first commit every case starts from: three folders, one deep, and
// files beside them whose names sort around a folder's.
void base(GitRepo& r) {
  files(r, {{"a/x.txt", "x\n"}, {"a/y.txt", "y\n"}, {"a-b", "ab\n"}, {"a.txt", "a\n"},
            {"deep/er/z.txt", "z\n"}, {"deep/er/w.txt", "w\n"}, {"deep/v.txt", "v\n"},
            {"other/o.txt", "o\n"}, {"top.txt", "top\n"}});
}

// The paths found where two commits differ, and the restricted diff the
// same, to the byte, as the whole one.
TEST(DifferingPaths, NameWhatDiffersAndDiffAsTheWholeTrees) {
  const std::vector<Case> cases = {
      {"one file deep down", base,
       [](GitRepo& r) {
         base(r);
         r.write("deep/er/z.txt", "Z\n");
       },
       std::vector<std::string>{"deep/er/z.txt"}},
      {"every entry of a folder", base,
       [](GitRepo& r) {
         base(r);
         r.write("a/x.txt", "X\n");
         r.write("a/y.txt", "Y\n");
       },
       std::vector<std::string>{"a/"}},
      {"files beside a folder of the same stem", base,
       [](GitRepo& r) {
         base(r);
         r.write("a-b", "AB\n");
         r.write("a.txt", "A\n");
         r.write("a/x.txt", "X\n");
       },
       std::vector<std::string>{"a-b", "a.txt", "a/x.txt"}},
      {"a file that becomes a folder, and a folder a file", base,
       [](GitRepo& r) {
         base(r);
         r.remove("top.txt");
         r.write("top.txt/inner.txt", "inner\n");
         r.remove("other");
         r.write("other", "now a file\n");
       },
       std::vector<std::string>{"other", "other/", "top.txt", "top.txt/"}},
      {"a folder added and one removed", base,
       [](GitRepo& r) {
         base(r);
         r.remove("deep/er");
         r.write("new/sub/n.txt", "n\n");
       },
       std::vector<std::string>{"deep/er/", "new/"}},
      {"a folder added beside files of its stem",
       [](GitRepo& r) {
         base(r);
         files(r, {{"s/t.cc", "c\n"}, {"s/t.h", "h\n"}, {"s/u.txt", "u\n"}});
       },
       [](GitRepo& r) {
         base(r);
         files(r, {{"s/t.cc", "C\n"}, {"s/t.h", "H\n"}, {"s/u.txt", "u\n"}, {"s/t/x.cc", "x\n"},
                   {"s/t/y.cc", "y\n"}});
       },
       std::vector<std::string>{"s/t.cc", "s/t.h", "s/t/"}},
      {"a mode alone", base,
       [](GitRepo& r) {
         base(r);
         r.set_executable("deep/v.txt", true);
       },
       std::vector<std::string>{"deep/v.txt"}},
      {"a link's target", [](GitRepo& r) { base(r); r.symlink("link", "a.txt"); },
       [](GitRepo& r) {
         base(r);
         r.symlink("link", "top.txt");
       },
       std::vector<std::string>{"link"}},
      {"the same entries", base, base, std::vector<std::string>{}},
      {"nothing the same", [](GitRepo& r) { files(r, {{"one.txt", "1\n"}, {"d/two.txt", "2\n"}}); },
       [](GitRepo& r) { files(r, {{"one.txt", "one\n"}, {"d/two.txt", "two\n"}}); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepo repo;
    c.first(repo);
    repo.commit_all("first");
    repo.git({"rm", "-rq", "."});
    c.second(repo);
    repo.add();
    repo.git({"commit", "-q", "--allow-empty", "-m", "second"});

    const RepositoryHandle lib = open_repository(repo);
    const Tree from = tree_of(lib.get(), "HEAD~1");
    const Tree to = tree_of(lib.get(), "HEAD");
    const auto paths = differing_paths(lib.get(), from.get(), to.get());
    EXPECT_EQ(paths, c.paths);
    if (paths && !paths->empty()) {
      EXPECT_EQ(diff_text(lib.get(), from.get(), to.get(), paths),
                diff_text(lib.get(), from.get(), to.get(), std::nullopt));
    }
  }
}

// A file or folder of a generated tree.
struct Node {
  bool folder = false;
  bool executable = false;
  std::string text;
  std::map<std::string, Node> entries;
};

// Names whose byte order and git's order of files and folders disagree:
// "a" as a folder comes after "a.b", "a-b" and "a b", and before "a0".
constexpr const char* kNames[] = {"a", "a.b", "a-b", "a b", "a0", "b"};

class Generator {
 public:
  explicit Generator(uint32_t seed) : state_(seed) {}

  uint32_t below(uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }

  Node file() { return Node{false, below(4) == 0, "text " + std::to_string(below(1000)) + "\n", {}}; }

  Node folder(int depth) {
    Node node{true, false, "", {}};
    for (const char* name : kNames) {
      const uint32_t pick = below(5);
      if (pick == 0 || (pick == 1 && depth < 3)) node.entries[name] = pick == 0 ? file() : folder(depth + 1);
    }
    return node;
  }

  // `from` with some entries changed, removed, added or turned from a
  // file into a folder or back; the rest kept, some whole folders among
  // them.
  Node changed(const Node& from, int depth) {
    Node to{true, false, "", {}};
    for (const char* name : kNames) {
      const auto it = from.entries.find(name);
      const uint32_t pick = below(10);
      if (it == from.entries.end()) {
        if (pick == 0) to.entries[name] = file();
        if (pick == 1 && depth < 3) to.entries[name] = folder(depth + 1);
      } else if (pick == 0) {
        // removed
      } else if (pick == 1) {
        to.entries[name] = it->second.folder ? file() : folder(depth + 1);
      } else if (pick == 2 && !it->second.folder) {
        to.entries[name] = file();
      } else if (pick == 3 && !it->second.folder) {
        to.entries[name] = it->second;
        to.entries[name].executable = !it->second.executable;
      } else if (pick <= 6 && it->second.folder) {
        to.entries[name] = changed(it->second, depth + 1);
      } else {
        to.entries[name] = it->second;
      }
    }
    return to;
  }

 private:
  uint32_t state_;
};

// The fast-import commands that give a commit on `ref` the files of `tree`.
void import_commit(std::string& stream, const std::string& ref, const Node& tree) {
  stream += "commit " + ref + "\ncommitter t <t@example.com> 1600000000 +0000\ndata 0\ndeleteall\n";
  const std::function<void(const Node&, const std::string&)> put = [&](const Node& node,
                                                                       const std::string& prefix) {
    for (const auto& [name, entry] : node.entries) {
      if (entry.folder) {
        put(entry, prefix + name + "/");
      } else {
        stream += std::string(entry.executable ? "M 100755" : "M 100644") + " inline \"" + prefix + name +
                  "\"\ndata " + std::to_string(entry.text.size()) + "\n" + entry.text + "\n";
      }
    }
  };
  put(tree, "");
}

// Pairs of generated trees, diffed restricted to the paths found and
// whole: the same deltas and patch every time.
TEST(DifferingPaths, GeneratedTreesDiffAsTheWholeTrees) {
  constexpr int kPairs = 150;
  GitRepo repo;
  Generator generate(49);
  std::string stream;
  for (int pair = 0; pair < kPairs; ++pair) {
    const Node first = generate.folder(0);
    const std::string ref = "refs/heads/p" + std::to_string(pair);
    import_commit(stream, ref, first);
    import_commit(stream, ref, generate.changed(first, 0));
  }
  repo.git({"fast-import", "--quiet"}, stream);

  const RepositoryHandle lib = open_repository(repo);
  int restricted = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    const std::string ref = "p" + std::to_string(pair);
    SCOPED_TRACE(ref);
    const Tree from = tree_of(lib.get(), ref + "~1");
    const Tree to = tree_of(lib.get(), ref);
    const auto paths = differing_paths(lib.get(), from.get(), to.get());
    if (!paths) continue;
    const std::string whole = diff_text(lib.get(), from.get(), to.get(), std::nullopt);
    if (paths->empty()) {
      EXPECT_TRUE(whole.starts_with("0 deltas\n")) << whole;
      continue;
    }
    ++restricted;
    EXPECT_EQ(diff_text(lib.get(), from.get(), to.get(), paths), whole);
  }
  // Most pairs share something, and are diffed restricted.
  EXPECT_GT(restricted, kPairs / 2);
}

// A submodule's commit is an entry like a file's.
TEST(DifferingPaths, ASubmoduleCommitIsAnEntry) {
  GitRepo repo;
  base(repo);
  repo.commit_all("first");
  const std::string first = repo.head();
  repo.git({"update-index", "--add", "--cacheinfo", "160000," + first + ",deep/module"});
  repo.commit("second");

  const RepositoryHandle lib = open_repository(repo);
  const Tree from = tree_of(lib.get(), "HEAD~1");
  const Tree to = tree_of(lib.get(), "HEAD");
  const auto paths = differing_paths(lib.get(), from.get(), to.get());
  EXPECT_EQ(paths, (std::vector<std::string>{"deep/module"}));
  EXPECT_EQ(diff_text(lib.get(), from.get(), to.get(), paths),
            diff_text(lib.get(), from.get(), to.get(), std::nullopt));
}

// A tree written by hand that holds a name twice, or a name with a "/",
// is diffed whole: no pathspec could name its entries apart.
TEST(DifferingPaths, ANameTwiceOrWithASlashDiffsTheWholeTrees) {
  for (const std::string& name : {std::string("twice"), std::string("with/slash")}) {
    SCOPED_TRACE(name);
    GitRepo repo;
    base(repo);
    repo.commit_all("first");
    const std::string blob = repo.git({"hash-object", "-w", "--stdin"}, "blob\n");
    std::string raw_id;
    for (size_t i = 0; i + 1 < 41; i += 2) raw_id += static_cast<char>(std::stoi(blob.substr(i, 2), nullptr, 16));
    std::string entries;
    if (name == "twice") {
      entries = "100644 twice" + std::string(1, '\0') + raw_id + "100644 twice" + std::string(1, '\0') + raw_id;
    } else {
      entries = "100644 with/slash" + std::string(1, '\0') + raw_id;
    }
    std::string odd = repo.git({"hash-object", "-w", "-t", "tree", "--literally", "--stdin"}, entries);
    odd.resize(40);
    const std::string deep = repo.rev_parse("HEAD:deep");
    std::string top = repo.git({"ls-tree", "HEAD"});
    top += "040000 tree " + odd + "\todd\n";
    std::string second_top = repo.git({"mktree"}, top);
    second_top.resize(40);
    std::string first_top = repo.git({"mktree"}, repo.git({"ls-tree", "HEAD"}) + "040000 tree " + deep + "\todd\n");
    first_top.resize(40);

    const RepositoryHandle lib = open_repository(repo);
    const Tree from = tree_of(lib.get(), first_top);
    const Tree to = tree_of(lib.get(), second_top);
    EXPECT_EQ(differing_paths(lib.get(), from.get(), to.get()), std::nullopt);
  }
}

}  // namespace
}  // namespace ombrel_cli
