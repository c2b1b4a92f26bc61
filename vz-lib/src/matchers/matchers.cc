/*
 * Answers, for paths given as exact files, prefixes or globs, whether a path matches and what a
 * directory walk must still visit. Each leaf matcher keeps a RepoPathTree keyed by path
 * components. FilesMatcher and PrefixMatcher mark nodes, while GlobsMatcher stores at each
 * directory one GlobSet of regexes tested against the rest of the path. visit returns a Visit
 * (everything, nothing, or selected dir and file names), and the union, intersection and
 * difference matchers combine their inputs' Visits so a walker can skip subtrees.
 * GlobsMatcherBuilder groups the globs by directory and yields the matcher.
 */
#include "vz_lib/matchers.h"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include "paths/glob_regex.h"
#include "util/text_util.h"

namespace vz_lib::matchers {

// All globs of one directory in one RE2 set, so a path tail is tested once
// per directory. When the set's automaton runs out of memory on some input,
// the globs are tried one by one, so an answer is never wrong.
class GlobSet {
 public:
  // Room for sets of many globs; RE2 stays linear in time regardless.
  static constexpr int64_t kMaxMem = 64 << 20;

  // Each regex goes both into the shared set and into its own RE2, so the fallback in matches has
  // one compiled regex per glob. The first regex that either of them rejects fails the whole
  // build.
  static std::expected<std::shared_ptr<const GlobSet>, GlobsMatcherError> compile(
      std::vector<std::string> regexes) {
    auto set = std::shared_ptr<GlobSet>(new GlobSet(std::move(regexes)));
    for (const std::string& regex : set->regexes_) {
      std::string error;
      if (set->set_.Add(regex, &error) < 0) return std::unexpected(GlobsMatcherError{error});
      auto single = std::make_unique<RE2>(regex, glob::glob_re2_options(kMaxMem));
      if (!single->ok()) return std::unexpected(GlobsMatcherError{single->error()});
      set->singles_.push_back(std::move(single));
    }
    // The set can be compiled only after all regexes are added; a failure here is reported as a
    // set too large.
    if (!set->set_.Compile()) return std::unexpected(GlobsMatcherError{"pattern set too large"});
    return set;
  }

  bool matches(std::string_view tail) const {
    const re2::StringPiece text(tail.data(), tail.size());
    RE2::Set::ErrorInfo info{};
    // ErrorInfo separates a real no-match from a run the set could not finish, such as running out
    // of memory. Only the latter falls back to the single regexes.
    if (set_.Match(text, nullptr, &info)) return true;
    if (info.kind == RE2::Set::kNoError) return false;
    return std::any_of(singles_.begin(), singles_.end(),
                       [&](const auto& re) { return RE2::PartialMatch(text, *re); });
  }

  const std::vector<std::string>& regexes() const { return regexes_; }

 private:
  explicit GlobSet(std::vector<std::string> regexes)
      : regexes_(std::move(regexes)), set_(glob::glob_re2_options(kMaxMem), RE2::UNANCHORED) {}

  std::vector<std::string> regexes_;
  RE2::Set set_;
  std::vector<std::unique_ptr<RE2>> singles_;
};

namespace {

// The first component of a non-empty tail and the rest after its "/".
std::pair<std::string_view, std::string_view> split_first(std::string_view tail) {
  // For "a/b/c" this gives "a" and "b/c". With no slash the rest is empty, which ends the callers'
  // walks.
  const size_t slash = tail.find('/');
  if (slash == std::string_view::npos) return {tail, {}};
  return {tail.substr(0, slash), tail.substr(slash + 1)};
}

template <typename V>
NameSet all_child_names(const RepoPathTree<V>& node) {
  NameSet names;
  // Every child counts as a name, whatever its value.
  for (const auto& [name, child] : node.children()) names.insert(name);
  return names;
}

std::string sorted_names_debug(const NameSet& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back(n.debug_string());
  // Sorting after quoting keeps the debug text independent of the set's iteration order.
  std::sort(quoted.begin(), quoted.end());
  return fmt::format("{{{}}}", fmt::join(quoted, ", "));
}

}  // namespace

// --- Answers ---------------------------------------------------------------

NameSelection NameSelection::union_of(const NameSelection& a, const NameSelection& b) {
  // AnyName absorbs any other selection in a union.
  if (a.any_ || b.any_) return any_name();
  NameSet names = a.names_;
  names.insert(b.names_.begin(), b.names_.end());
  return named(std::move(names));
}

NameSelection NameSelection::intersection_of(const NameSelection& a, const NameSelection& b) {
  if (a.any_ && b.any_) return any_name();
  // AnyName is the identity for intersection, so the other side is returned as it is.
  if (a.any_) return b;
  if (b.any_) return a;
  // The smaller set is iterated and looked up in the larger one, so the work follows the smaller
  // size.
  const NameSet& small = a.names_.size() <= b.names_.size() ? a.names_ : b.names_;
  const NameSet& large = &small == &a.names_ ? b.names_ : a.names_;
  NameSet names;
  for (const auto& n : small) {
    if (large.contains(n.as_internal_str())) names.insert(n);
  }
  return named(std::move(names));
}

std::string NameSelection::debug_string() const {
  return any_ ? "AnyName" : "Named(" + sorted_names_debug(names_) + ")";
}

Visit Visit::from_name_sets(NameSet dirs, NameSet files) {
  // Two empty name sets become nothing below, never an empty selection.
  if (dirs.empty() && files.empty()) return nothing_below();
  return selected(DirSelection::named(std::move(dirs)), FileSelection::named(std::move(files)));
}

bool Visit::operator==(const Visit& other) const {
  if (kind != other.kind) return false;
  // Only selected answers carry names. Two everything answers, or two nothing answers, are equal
  // whatever their name fields hold.
  return kind != Kind::kSelected || (dir_names == other.dir_names && file_names == other.file_names);
}

std::string Visit::debug_string() const {
  switch (kind) {
    case Kind::kEverythingBelow:
      return "EverythingBelow";
    case Kind::kNothingBelow:
      return "NothingBelow";
    case Kind::kSelected:
      return fmt::format("Selected {{ dir_names: {}, file_names: {} }}", dir_names.debug_string(),
                         file_names.debug_string());
  }
  // Reached only for a kind value outside the three cases.
  return {};
}

// --- Files and prefixes ----------------------------------------------------

std::string repo_path_tree_debug_value(FilesNodeKind kind) {
  return kind == FilesNodeKind::kFile ? "File" : "Dir";
}

std::string repo_path_tree_debug_value(PrefixNodeKind kind) {
  return kind == PrefixNodeKind::kPrefix ? "Prefix" : "Dir";
}

// add creates any missing intermediate nodes, and only the final node is marked kFile.
void FilesMatcher::add(RepoPath path) { tree_.add(path).value() = FilesNodeKind::kFile; }

std::string FilesMatcher::debug_string() const {
  return "FilesMatcher { tree: " + tree_.debug_string() + " }";
}

bool FilesMatcher::matches(RepoPath path) const {
  const auto* node = tree_.get(path);
  // A path that is only an ancestor of added files does not match.
  return node != nullptr && node->value() == FilesNodeKind::kFile;
}

Visit FilesMatcher::visit(RepoPath dir) const {
  const auto* node = tree_.get(dir);
  if (node == nullptr) return Visit::nothing_below();
  NameSet dirs, files;
  for (const auto& [name, child] : node->children()) {
    // A name can be in both sets: adding "a" and "a/b" puts "a" among dirs and among files.
    if (child->has_children()) dirs.insert(name);
    if (child->value() == FilesNodeKind::kFile) files.insert(name);
  }
  return Visit::from_name_sets(std::move(dirs), std::move(files));
}

void PrefixMatcher::add(RepoPath path) { tree_.add(path).value() = PrefixNodeKind::kPrefix; }

std::string PrefixMatcher::debug_string() const {
  return "PrefixMatcher { tree: " + tree_.debug_string() + " }";
}

bool PrefixMatcher::matches(RepoPath path) const {
  const auto* node = &tree_;
  // A prefix on the root node, the empty path, matches every path.
  if (node->value() == PrefixNodeKind::kPrefix) return true;
  // A match comes from any ancestor marked as a prefix, or from the path itself.
  for (const auto name : path.components()) {
    node = node->child(name.as_internal_str());
    if (node == nullptr) return false;
    if (node->value() == PrefixNodeKind::kPrefix) return true;
  }
  return false;
}

Visit PrefixMatcher::visit(RepoPath dir) const {
  const auto* node = &tree_;
  // Once the walk reaches a prefix at or above dir, every path below it matches.
  if (node->value() == PrefixNodeKind::kPrefix) return Visit::everything_below();
  for (const auto name : dir.components()) {
    node = node->child(name.as_internal_str());
    if (node == nullptr) return Visit::nothing_below();
    if (node->value() == PrefixNodeKind::kPrefix) return Visit::everything_below();
  }
  NameSet files;
  for (const auto& [name, child] : node->children()) {
    // Children marked kPrefix are matched files as well; every child is also listed as a dir,
    // because a prefix child or an inner node can lead to matches below it.
    if (child->value() == PrefixNodeKind::kPrefix) files.insert(name);
  }
  return Visit::from_name_sets(all_child_names(*node), std::move(files));
}

// --- Globs -----------------------------------------------------------------

std::string repo_path_tree_debug_value(const std::shared_ptr<const GlobSet>& set) {
  if (!set) return "None";
  std::vector<std::string> quoted;
  for (const auto& r : set->regexes()) quoted.push_back(debug_quote(r));
  return fmt::format("Some([{}])", fmt::join(quoted, ", "));
}

std::string GlobsMatcher::debug_string() const {
  return fmt::format("GlobsMatcher {{ tree: {}, matches_prefix_paths: {} }}", tree_.debug_string(),
                     matches_prefix_paths_);
}

bool GlobsMatcher::matches(RepoPath path) const {
  const auto* node = &tree_;
  std::string_view tail = path.as_internal_file_string();
  while (!tail.empty()) {
    // Each directory's globs see the part of the path below that directory. For "a/b/c.txt" the
    // root set tests "a/b/c.txt", the set at "a" tests "b/c.txt", and the set at "a/b" tests
    // "c.txt".
    if (node->value() && node->value()->matches(tail)) return true;
    const auto [name, rest] = split_first(tail);
    node = node->child(name);
    if (node == nullptr) return false;
    tail = rest;
  }
  // The node named by the whole path is never tested, because the tail is empty by then.
  return false;
}

Visit GlobsMatcher::visit(RepoPath dir) const {
  Visit answer = Visit::nothing_below();
  const auto* node = &tree_;
  std::string_view tail = dir.as_internal_file_string();
  for (;;) {
    if (node->value()) {
      // Without the prefix flag the first directory carrying globs decides:
      // anything below it may match.
      if (!matches_prefix_paths_) return Visit::open();
      // With the prefix flag, a glob that matches dir's tail from here also covers everything
      // inside dir.
      if (node->value()->matches(tail)) return Visit::everything_below();
      // Otherwise the walk goes on, since globs deeper down may still take everything.
      answer = Visit::open();
    } else if (tail.empty() && answer.kind == Visit::Kind::kNothingBelow) {
      // No globs here or above: only subdirectories can lead to globs.
      return Visit::from_name_sets(all_child_names(*node), {});
    }
    // By this point some directory at or above dir has carried globs, so answer is open.
    if (tail.empty()) return answer;
    const auto [name, rest] = split_first(tail);
    node = node->child(name);
    // dir lies outside the tree, so only globs met above it can still match, and answer already
    // records whether any were met.
    if (node == nullptr) return answer;
    tail = rest;
  }
}

std::expected<GlobsMatcher, GlobsMatcherError> GlobsMatcherBuilder::build() && {
  // Group by directory; the order of one directory's globs changes nothing.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.dir < b.dir; });
  RepoPathTree<std::shared_ptr<const GlobSet>> tree;
  for (size_t i = 0; i < entries_.size();) {
    size_t j = i;
    std::vector<std::string> regexes;
    // Entries with an equal dir are contiguous after the sort, so j stops at the first entry of
    // the next directory.
    for (; j < entries_.size() && entries_[j].dir == entries_[i].dir; ++j) {
      std::string regex = entries_[j].glob->regex();
      if (prefix_) {
        // Accept the tail the glob matches whole, and any tail that goes on
        // with "/" after it: the glob then selects everything under it.
        regex.pop_back();  // the final "$" every translation ends with
        // With the flag, a glob for "foo" accepts the tail "foo" and "foo/bar" but not "foobar".
        regex += "(?:/|$)";
      }
      regexes.push_back(std::move(regex));
    }
    auto set = GlobSet::compile(std::move(regexes));
    // One bad glob fails the whole build.
    if (!set) return std::unexpected(std::move(set.error()));
    // Each directory gets one set, stored at that directory's node.
    tree.add(entries_[i].dir).value() = std::move(*set);
    i = j;
  }
  return GlobsMatcher(std::move(tree), prefix_);
}

// --- Combinators -----------------------------------------------------------

std::string UnionMatcher::debug_string() const {
  return fmt::format("UnionMatcher {{ input1: {}, input2: {} }}", first_->debug_string(),
                     second_->debug_string());
}

bool UnionMatcher::matches(RepoPath path) const {
  return first_->matches(path) || second_->matches(path);
}

Visit UnionMatcher::visit(RepoPath dir) const {
  Visit v1 = first_->visit(dir);
  // Everything below from the first input settles the union without asking the second.
  if (v1.kind == Visit::Kind::kEverythingBelow) return v1;
  // If the first input wants nothing, the second input's answer stands as it is.
  if (v1.kind == Visit::Kind::kNothingBelow) return second_->visit(dir);
  Visit v2 = second_->visit(dir);
  switch (v2.kind) {
    case Visit::Kind::kEverythingBelow:
      return v2;
    case Visit::Kind::kNothingBelow:
      return v1;
    case Visit::Kind::kSelected:
      return Visit::selected(NameSelection::union_of(v1.dir_names, v2.dir_names),
                             NameSelection::union_of(v1.file_names, v2.file_names));
  }
  // Reached only for a kind value outside the three cases.
  return v1;
}

std::string IntersectionMatcher::debug_string() const {
  return fmt::format("IntersectionMatcher {{ input1: {}, input2: {} }}", first_->debug_string(),
                     second_->debug_string());
}

bool IntersectionMatcher::matches(RepoPath path) const {
  return first_->matches(path) && second_->matches(path);
}

Visit IntersectionMatcher::visit(RepoPath dir) const {
  Visit v1 = first_->visit(dir);
  // If the first input takes everything, the second input's answer decides alone.
  if (v1.kind == Visit::Kind::kEverythingBelow) return second_->visit(dir);
  if (v1.kind == Visit::Kind::kNothingBelow) return v1;
  Visit v2 = second_->visit(dir);
  switch (v2.kind) {
    case Visit::Kind::kEverythingBelow:
      return v1;
    case Visit::Kind::kNothingBelow:
      return v2;
    case Visit::Kind::kSelected: {
      DirSelection dirs = NameSelection::intersection_of(v1.dir_names, v2.dir_names);
      FileSelection files = NameSelection::intersection_of(v1.file_names, v2.file_names);
      // An intersection that leaves no names at all becomes nothing below, as from_name_sets would
      // give.
      if (!dirs.is_any_name() && !files.is_any_name() && dirs.names().empty() && files.names().empty()) {
        return Visit::nothing_below();
      }
      return Visit::selected(std::move(dirs), std::move(files));
    }
  }
  return v1;
}

std::string DifferenceMatcher::debug_string() const {
  return fmt::format("DifferenceMatcher {{ wanted: {}, unwanted: {} }}", first_->debug_string(),
                     second_->debug_string());
}

bool DifferenceMatcher::matches(RepoPath path) const {
  return first_->matches(path) && !second_->matches(path);
}

Visit DifferenceMatcher::visit(RepoPath dir) const {
  Visit unwanted = second_->visit(dir);
  // If every path below is unwanted, nothing below is wanted.
  if (unwanted.kind == Visit::Kind::kEverythingBelow) return Visit::nothing_below();
  Visit wanted = first_->visit(dir);
  // A partial unwanted answer removes nothing from wanted's answer; where
  // wanted takes everything, per-file tests can no longer be skipped.
  if (unwanted.kind == Visit::Kind::kSelected && wanted.kind == Visit::Kind::kEverythingBelow) {
    return Visit::open();
  }
  // Nothing-below and selected answers from wanted pass through unchanged, even when they name
  // paths that are unwanted; matches still filters each path.
  return wanted;
}

}  // namespace vz_lib::matchers
