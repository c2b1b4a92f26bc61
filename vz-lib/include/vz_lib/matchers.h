// Path matchers: whether a file path is selected (`matches`) and, for a
// directory, which of its entries can lead to selected paths (`visit`), so
// that tree walks can prune. Matchers are immutable once built and may be
// queried from several threads at once.
#pragma once

#include <concepts>
#include <expected>
#include <ranges>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vz_lib/glob.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::matchers {

using repo_path::RepoPath;
using repo_path::RepoPathComponentBuf;
using repo_path::RepoPathTree;

using NameSet =
    std::unordered_set<RepoPathComponentBuf, repo_path::ComponentHash, repo_path::ComponentEq>;

// Which entries of a directory (subdirectories, or files) an answer lets
// through: every name, or only the names in a set.
class NameSelection {
 public:
  static NameSelection any_name() { return NameSelection(true, {}); }
  static NameSelection named(NameSet names) { return NameSelection(false, std::move(names)); }

  bool is_any_name() const { return any_; }
  // The names; empty for AnyName.
  const NameSet& names() const { return names_; }
  bool lets_through(std::string_view name) const { return any_ || names_.contains(name); }

  // AnyName if either side is; else the union of the names.
  static NameSelection union_of(const NameSelection& a, const NameSelection& b);
  // AnyName if both sides are; the Named side if only one is; else the
  // intersection of the names.
  static NameSelection intersection_of(const NameSelection& a, const NameSelection& b);

  bool operator==(const NameSelection& other) const = default;
  std::string debug_string() const;

 private:
  NameSelection(bool any, NameSet names) : any_(any), names_(std::move(names)) {}
  bool any_;
  NameSet names_;
};

using DirSelection = NameSelection;
using FileSelection = NameSelection;

// The answer of `visit` for one directory.
struct Visit {
  enum class Kind {
    // Every file at any depth below is selected; no `matches` call needed.
    kEverythingBelow,
    // Only the subdirectories in `dir_names` can hold selected files, and
    // only the files in `file_names` directly here can be selected; each
    // file is still tested with `matches`.
    kSelected,
    // Nothing below is selected; skip the directory.
    kNothingBelow,
  };
  Kind kind;
  DirSelection dir_names = DirSelection::any_name();
  FileSelection file_names = FileSelection::any_name();

  static Visit everything_below() { return {Kind::kEverythingBelow}; }
  static Visit nothing_below() { return {Kind::kNothingBelow}; }
  static Visit selected(DirSelection dirs, FileSelection files) {
    return {Kind::kSelected, std::move(dirs), std::move(files)};
  }
  // Selected with AnyName for both: nothing can be pruned.
  static Visit open() { return selected(DirSelection::any_name(), FileSelection::any_name()); }
  // NothingBelow when both sets are empty, else Selected with both Named.
  static Visit from_name_sets(NameSet dirs, NameSet files);

  bool operator==(const Visit& other) const;
  std::string debug_string() const;
};

// The interface of every path matcher.
class Matcher {
 public:
  virtual ~Matcher() = default;
  // A diagnostic rendering.
  virtual std::string debug_string() const = 0;
  // Whether the file at `path` is selected.
  virtual bool matches(RepoPath path) const = 0;
  // What below the directory `dir` can be selected. Every answer covers
  // every selected path.
  virtual Visit visit(RepoPath dir) const = 0;
};

// Selects every path, the root included.
class EverythingMatcher final : public Matcher {
 public:
  std::string debug_string() const override { return "EverythingMatcher"; }
  bool matches(RepoPath) const override { return true; }
  Visit visit(RepoPath) const override { return Visit::everything_below(); }
};

// Selects nothing.
class NothingMatcher final : public Matcher {
 public:
  std::string debug_string() const override { return "NothingMatcher"; }
  bool matches(RepoPath) const override { return false; }
  Visit visit(RepoPath) const override { return Visit::nothing_below(); }
};

template <typename R>
concept RepoPathRange = std::ranges::input_range<R> &&
                        std::convertible_to<std::ranges::range_reference_t<R>, RepoPath>;

enum class FilesNodeKind { kDir, kFile };
enum class PrefixNodeKind { kDir, kPrefix };
std::string repo_path_tree_debug_value(FilesNodeKind kind);
std::string repo_path_tree_debug_value(PrefixNodeKind kind);

// Selects exactly the listed paths (not the directories on the way, nor
// anything below a listed path). Never answers EverythingBelow.
class FilesMatcher final : public Matcher {
 public:
  template <RepoPathRange R>
  explicit FilesMatcher(const R& paths) {
    for (const auto& p : paths) add(RepoPath(p));
  }

  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;

 private:
  void add(RepoPath path);
  RepoPathTree<FilesNodeKind> tree_;
};

// Selects every listed path and everything under one.
class PrefixMatcher final : public Matcher {
 public:
  template <RepoPathRange R>
  explicit PrefixMatcher(const R& paths) {
    for (const auto& p : paths) add(RepoPath(p));
  }

  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;

 private:
  void add(RepoPath path);
  RepoPathTree<PrefixNodeKind> tree_;
};

// The compiled globs of one directory, tested as one set.
class GlobSet;
std::string repo_path_tree_debug_value(const std::shared_ptr<const GlobSet>& set);

// Selects the paths that a glob of an ancestor directory matches, as a path
// relative to that directory (strictly below it); with matches_prefix_paths
// also everything under such a path.
class GlobsMatcher final : public Matcher {
 public:
  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;

 private:
  friend class GlobsMatcherBuilder;
  GlobsMatcher(RepoPathTree<std::shared_ptr<const GlobSet>> tree, bool matches_prefix_paths)
      : tree_(std::move(tree)), matches_prefix_paths_(matches_prefix_paths) {}
  RepoPathTree<std::shared_ptr<const GlobSet>> tree_;  // null: no globs at this node
  bool matches_prefix_paths_;
};

// A directory's globs that the regular-expression engine refuses, for
// instance over its size limit. "glob regex should be valid: {cause}".
struct GlobsMatcherError {
  std::string cause;
  std::string message() const { return "glob regex should be valid: " + cause; }
};

// Collects (directory, glob) entries and builds a GlobsMatcher that groups
// them by directory. It borrows both members of each entry until build.
class GlobsMatcherBuilder {
 public:
  explicit GlobsMatcherBuilder(bool matches_prefix_paths) : prefix_(matches_prefix_paths) {}

  void add_glob(RepoPath dir, const glob::Glob& glob) { entries_.push_back({dir, &glob}); }
  bool has_globs() const { return !entries_.empty(); }
  // An empty builder gives a matcher that selects nothing.
  std::expected<GlobsMatcher, GlobsMatcherError> build() &&;

 private:
  struct Entry {
    RepoPath dir;
    const glob::Glob* glob;
  };
  std::vector<Entry> entries_;
  bool prefix_;
};

// An operand of a combinator: owned (through the interface or moved in by
// value) or borrowed (the caller keeps it alive longer than the combinator).
class MatcherRef {
 public:
  MatcherRef(std::unique_ptr<Matcher> owned)  // NOLINT: implicit on purpose
      : owned_(std::move(owned)), ptr_(owned_.get()) {}
  template <typename M>
    requires std::derived_from<M, Matcher>
  MatcherRef(M&& concrete)  // NOLINT: takes a concrete matcher by value
      : owned_(std::make_unique<M>(std::move(concrete))), ptr_(owned_.get()) {}
  static MatcherRef borrow(const Matcher& matcher) { return MatcherRef(&matcher); }

  const Matcher& operator*() const { return *ptr_; }
  const Matcher* operator->() const { return ptr_; }

 private:
  explicit MatcherRef(const Matcher* borrowed) : ptr_(borrowed) {}
  std::unique_ptr<Matcher> owned_;
  const Matcher* ptr_;
};

// The two operands of a combinator, in field order (input1 and input2; for
// the difference, wanted and unwanted).
class BinaryMatcher : public Matcher {
 public:
  BinaryMatcher(MatcherRef first, MatcherRef second)
      : first_(std::move(first)), second_(std::move(second)) {}

 protected:
  MatcherRef first_;
  MatcherRef second_;
};

// Selected by either operand.
class UnionMatcher final : public BinaryMatcher {
 public:
  using BinaryMatcher::BinaryMatcher;
  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;
};

// Selected by both operands.
class IntersectionMatcher final : public BinaryMatcher {
 public:
  using BinaryMatcher::BinaryMatcher;
  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;
};

// Selected by the first operand (wanted) and not by the second (unwanted).
class DifferenceMatcher final : public BinaryMatcher {
 public:
  using BinaryMatcher::BinaryMatcher;
  std::string debug_string() const override;
  bool matches(RepoPath path) const override;
  Visit visit(RepoPath dir) const override;
};

}  // namespace vz_lib::matchers
