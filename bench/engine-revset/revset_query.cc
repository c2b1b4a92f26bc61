// revset-query: the engine's revision-set evaluation over a git repository,
// for bench/engine-revset/run only.
//   revset-query wrap GIT_DIR DIR
//     writes engine stores in DIR over GIT_DIR (git object store; one
//     operation whose view has each branch as a bookmark and a head) and
//     builds the commit index.
//   revset-query DIR KIND ARG... [--count]
//     evaluates a set built from bookmark names and prints its full commit
//     ids newest first, or their count. Kinds: all; ancestors B (::B);
//     range A B (A..B); dag-range A B (A::B); common A B (heads(::A & ::B));
//     roots A B (roots(A::B)); fork-point A B; merges B; description TEXT B
//     (substring, within ::B); latest B N.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "testing/git_wrap.h"
#include "vz_lib/revset_engine.h"

namespace {

namespace fs = std::filesystem;
using vz_lib::backend::CommitId;
using RE = vz_lib::revset::ResolvedExpression;
using RK = RE::Kind;

[[noreturn]] void fail(const std::string& what) {
  fmt::print(stderr, "revset-query: {}\n", what);
  std::exit(1);
}

std::string message_of(const std::string& text) { return text; }
template <typename E>
std::string message_of(const E& error) {
  return error.message();
}

template <typename T>
auto expect(T result) {
  if (!result) fail(message_of(result.error()));
  return std::move(*result);
}

int wrap(const fs::path& git_dir, const fs::path& dir) {
  expect(vz_lib::testing::WrappedGitRepo::wrap(git_dir, dir));
  return 0;
}

int query(const fs::path& dir, std::vector<std::string> args) {
  bool count = false;
  if (!args.empty() && args.back() == "--count") {
    count = true;
    args.pop_back();
  }
  if (args.empty()) fail("no kind");
  const auto repo = expect(vz_lib::testing::WrappedGitRepo::open(dir));
  const auto bookmark = [&](const std::string& name) {
    const CommitId* id = repo.bookmark(name);
    if (id == nullptr) fail("no bookmark " + name);
    return RE::commits({*id});
  };
  const auto arg = [&](size_t i) -> const std::string& {
    if (i >= args.size()) fail("missing argument");
    return args[i];
  };
  const auto ancestors = [](RE::Ptr heads) {
    auto e = RE::make(RK::kAncestors, {});
    e->children.push_back(std::move(heads));
    e->generation = vz_lib::revset::kGenerationFull;
    e->parents_range = vz_lib::revset::kParentsAll;
    return e;
  };
  const auto binary = [](RK kind, RE::Ptr a, RE::Ptr b) {
    auto e = RE::make(kind, {});
    e->children.push_back(std::move(a));
    e->children.push_back(std::move(b));
    e->generation = vz_lib::revset::kGenerationFull;
    e->parents_range = vz_lib::revset::kParentsAll;
    return e;
  };
  const auto unary = [](RK kind, RE::Ptr a) {
    auto e = RE::make(kind, {});
    e->children.push_back(std::move(a));
    return e;
  };
  const auto filtered = [&](RE::Ptr candidates, vz_lib::revset::RevsetFilterPredicate filter) {
    auto e = unary(RK::kFiltered, std::move(candidates));
    e->predicate = std::make_unique<vz_lib::revset::ResolvedPredicateExpression>();
    e->predicate->kind = vz_lib::revset::ResolvedPredicateExpression::Kind::kFilter;
    e->predicate->filter = std::move(filter);
    return e;
  };
  const std::string& kind = args[0];
  RE::Ptr e;
  if (kind == "all") {
    std::vector<CommitId> heads(repo.view.head_ids.begin(), repo.view.head_ids.end());
    e = ancestors(RE::commits(std::move(heads)));
  } else if (kind == "ancestors") {
    e = ancestors(bookmark(arg(1)));
  } else if (kind == "range") {
    e = binary(RK::kRange, bookmark(arg(1)), bookmark(arg(2)));
  } else if (kind == "dag-range") {
    e = binary(RK::kDagRange, bookmark(arg(1)), bookmark(arg(2)));
  } else if (kind == "common") {
    e = unary(RK::kHeads,
              binary(RK::kIntersection, ancestors(bookmark(arg(1))), ancestors(bookmark(arg(2)))));
  } else if (kind == "roots") {
    e = unary(RK::kRoots, binary(RK::kDagRange, bookmark(arg(1)), bookmark(arg(2))));
  } else if (kind == "fork-point") {
    e = unary(RK::kForkPoint, binary(RK::kUnion, bookmark(arg(1)), bookmark(arg(2))));
  } else if (kind == "merges") {
    e = filtered(ancestors(bookmark(arg(1))), vz_lib::revset::RevsetFilterPredicate::parent_count({2, UINT32_MAX}));
  } else if (kind == "description") {
    e = filtered(ancestors(bookmark(arg(2))),
                 vz_lib::revset::RevsetFilterPredicate::text(
                     vz_lib::revset::RevsetFilterPredicate::Kind::kDescription,
                     vz_lib::string_pattern::StringExpression::pattern(
                         vz_lib::string_pattern::StringPattern::substring(arg(1)))));
  } else if (kind == "latest") {
    e = unary(RK::kLatest, ancestors(bookmark(arg(1))));
    e->count = std::stoull(arg(2));
  } else {
    fail("unknown kind " + kind);
  }
  const auto set = expect(repo.index->as_index().evaluate_revset(*e, repo.store));
  if (count) {
    fmt::print("{}\n", expect(set->count_estimate()).first);
    return 0;
  }
  std::string out;
  const auto stream = set->stream();
  while (auto item = stream->next()) {
    out += expect(std::move(*item)).hex();
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "wrap") return wrap(args[1], args[2]);
  if (args.size() >= 2) return query(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  fmt::print(stderr, "usage: revset-query wrap GIT_DIR DIR | revset-query DIR KIND ARG... [--count]\n");
  return 2;
}
