// File-set expressions and the matchers built from them.
#include <fmt/format.h>

#include "vz_lib/fileset.h"

namespace vz_lib::fileset {
namespace {

using matchers::Matcher;
using MatcherPtr = std::unique_ptr<Matcher>;
using MatcherResult = std::expected<MatcherPtr, matchers::GlobsMatcherError>;

// The matchers of [begin, end) joined by a balanced tree of unions.
MatcherPtr union_all_matchers(std::vector<MatcherPtr>& list, size_t begin, size_t end) {
  // An empty range (from none() or an empty union) matches nothing.
  if (begin == end) return std::make_unique<matchers::NothingMatcher>();
  // Each index is reached exactly once, so moving the entry out leaves a null pointer that is
  // never read again.
  if (end - begin == 1) return std::move(list[begin]);
  // Splitting at the midpoint keeps the tree depth logarithmic. With 5 matchers, mid = 2 gives
  // Union(Union(m0, m1), Union(m2, Union(m3, m4))).
  const size_t mid = begin + (end - begin) / 2;
  MatcherPtr first = union_all_matchers(list, begin, mid);
  MatcherPtr second = union_all_matchers(list, mid, end);
  return std::make_unique<matchers::UnionMatcher>(std::move(first), std::move(second));
}

MatcherResult build_union_matcher(const std::vector<const FilesetExpression*>& expressions);

// A top-level union is flattened into one grouped build, so its paths and globs share matchers.
// NoPaths builds from an empty list, which yields a NothingMatcher, and any other expression is
// built as a one-item union.
MatcherResult to_matcher_of(const FilesetExpression& e) {
  if (const auto* all = std::get_if<UnionAllSets>(&e.value())) {
    std::vector<const FilesetExpression*> items;
    for (const auto& item : all->items) items.push_back(&item);
    return build_union_matcher(items);
  }
  if (std::holds_alternative<NoPaths>(e.value())) return build_union_matcher({});
  return build_union_matcher({&e});
}

// Builds `a` before `b`. The first error is returned, and `b` is not built if `a` fails.
template <typename M>
MatcherResult combine(const FilesetExpression& a, const FilesetExpression& b) {
  auto first = to_matcher_of(a);
  if (!first) return first;
  auto second = to_matcher_of(b);
  if (!second) return second;
  return std::make_unique<M>(std::move(*first), std::move(*second));
}

// Groups the items by kind: all plain files go into one FilesMatcher, all prefixes into one
// PrefixMatcher, and file and prefix globs into one GlobsMatcher each. Other items become their
// own matchers. The list holds those per-item matchers in expression order, followed by the
// grouped ones in that fixed order, and is then joined into a balanced union.
MatcherResult build_union_matcher(const std::vector<const FilesetExpression*>& expressions) {
  std::vector<MatcherPtr> list;
  std::vector<repo_path::RepoPath> file_paths, prefix_paths;
  // File globs go to the builder constructed with false and prefix globs to the one with true.
  // Globs with differing case sensitivity share a builder, so "glob:'*.rs' | glob-i:'*.md'" yields
  // a single GlobsMatcher.
  matchers::GlobsMatcherBuilder file_globs(false), prefix_globs(true);
  for (const FilesetExpression* e : expressions) {
    const auto& v = e->value();
    if (std::holds_alternative<NoPaths>(v)) {
      list.push_back(std::make_unique<matchers::NothingMatcher>());
    } else if (std::holds_alternative<AllPaths>(v)) {
      list.push_back(std::make_unique<matchers::EverythingMatcher>());
    } else if (const auto* p = std::get_if<FilePattern>(&v)) {
      switch (p->kind()) {
        case FilePattern::Kind::kFilePath: file_paths.push_back(p->path()); break;
        case FilePattern::Kind::kPrefixPath: prefix_paths.push_back(p->path()); break;
        case FilePattern::Kind::kFileGlob: file_globs.add_glob(p->path(), *p->pattern()); break;
        case FilePattern::Kind::kPrefixGlob: prefix_globs.add_glob(p->path(), *p->pattern()); break;
      }
    } else {
      MatcherResult m = [&]() -> MatcherResult {
        // A union nested in the list gets its own grouped build; its paths are not merged with the
        // outer union's.
        if (const auto* u = std::get_if<UnionAllSets>(&v)) {
          std::vector<const FilesetExpression*> items;
          for (const auto& item : u->items) items.push_back(&item);
          return build_union_matcher(items);
        }
        if (const auto* i = std::get_if<IntersectionSet>(&v)) {
          return combine<matchers::IntersectionMatcher>(*i->left, *i->right);
        }
        // NoPaths, AllPaths, FilePattern and UnionAllSets have all been handled, so only a
        // difference can remain here.
        const auto& d = std::get<DifferenceSet>(v);
        return combine<matchers::DifferenceMatcher>(*d.left, *d.right);
      }();
      // The first nested build that fails aborts the whole union.
      if (!m) return m;
      list.push_back(std::move(*m));
    }
  }
  if (!file_paths.empty()) list.push_back(std::make_unique<matchers::FilesMatcher>(file_paths));
  if (!prefix_paths.empty()) {
    list.push_back(std::make_unique<matchers::PrefixMatcher>(prefix_paths));
  }
  // Empty builders are skipped, so no GlobsMatcher is built without globs. build() consumes the
  // builder.
  for (auto* builder : {&file_globs, &prefix_globs}) {
    if (!builder->has_globs()) continue;
    auto built = std::move(*builder).build();
    if (!built) return std::unexpected(std::move(built.error()));
    list.push_back(std::make_unique<matchers::GlobsMatcher>(std::move(*built)));
  }
  return union_all_matchers(list, 0, list.size());
}

}  // namespace

// Collapses trivial unions: no items gives none(), and a single item is returned as itself without
// a wrapper.
FilesetExpression FilesetExpression::union_all(std::vector<FilesetExpression> items) {
  if (items.empty()) return none();
  if (items.size() == 1) return std::move(items[0]);
  return FilesetExpression(UnionAllSets{std::move(items)});
}

FilesetExpression FilesetExpression::intersection(FilesetExpression a, FilesetExpression b) {
  return FilesetExpression(IntersectionSet{dsl_util::Box(std::move(a)), dsl_util::Box(std::move(b))});
}

FilesetExpression FilesetExpression::difference(FilesetExpression a, FilesetExpression b) {
  return FilesetExpression(DifferenceSet{dsl_util::Box(std::move(a)), dsl_util::Box(std::move(b))});
}

std::expected<std::unique_ptr<matchers::Matcher>, matchers::GlobsMatcherError>
FilesetExpression::to_matcher() const {
  return to_matcher_of(*this);
}

std::string FilesetExpression::debug_string() const {
  struct Visitor {
    std::string operator()(const NoPaths&) const { return "None"; }
    std::string operator()(const AllPaths&) const { return "All"; }
    std::string operator()(const FilePattern& p) const { return "Pattern(" + p.debug_string() + ")"; }
    std::string operator()(const UnionAllSets& u) const {
      std::vector<std::string> items;
      for (const auto& item : u.items) items.push_back(item.debug_string());
      return fmt::format("UnionAll([{}])", fmt::join(items, ", "));
    }
    std::string operator()(const IntersectionSet& i) const {
      return "Intersection(" + i.left->debug_string() + ", " + i.right->debug_string() + ")";
    }
    std::string operator()(const DifferenceSet& d) const {
      return "Difference(" + d.left->debug_string() + ", " + d.right->debug_string() + ")";
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace vz_lib::fileset
