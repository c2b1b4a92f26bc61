// Repository paths: workspace-relative names of files and directories, held
// as one UTF-8 string of components joined by "/" (the empty string is the
// root), ordered component by component; their conversions from and to
// file-system paths; and a trie keyed by components.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace vz_lib::repo_path {

class RepoPathBuf;
class RepoPathComponentBuf;

// --- Errors ---------------------------------------------------------------

// A string that breaks the validity rule of internal paths.
// "Invalid repo path input "{value}"".
struct InvalidNewRepoPathError {
  std::string value;
  std::string message() const;
};

// A text that cannot be one component (empty, or holding "/").
// "Invalid repo path component "{value}"".
struct InvalidRepoPathComponentError {
  std::string value;
  std::string message() const;
};

// A component that cannot serve as a file name ("", ".", "..").
struct InvalidFsNameError {
  std::string component;
  std::string message() const;
};

// A repository path with a component that cannot serve as a file name.
struct InvalidFsPathError {
  std::string path;  // the whole repository path (internal form)
  std::string component;
  std::string message() const;
};

// A relative file-system path that is not a plain repository path.
// InvalidComponent: "Invalid component "{component}" in repo-relative path "{path}"";
// InvalidUtf8: "Not valid UTF-8 path "{path}"".
struct RelativePathParseError {
  enum class Kind { kInvalidComponent, kInvalidUtf8 };
  Kind kind;
  std::string component;  // shown lossily; empty for kInvalidUtf8
  std::filesystem::path path;
  std::string message() const;
};

// A typed path that lies outside the workspace.
// "Path "{input}" is not in the repo "{base}"", caused by `source`.
struct FsPathParseError {
  std::filesystem::path base;  // the workspace root relative to the current directory
  std::string input;           // the text as typed
  RelativePathParseError source;
  std::string message() const;
};

// The error of RepoPathUiConverter::parse_file_path; its one alternative
// holds an FsPathParseError and shows its message.
struct UiPathParseError {
  FsPathParseError fs;
  std::string message() const { return fs.message(); }
};

// --- Components ------------------------------------------------------------

// A borrowed component: one entry name, non-empty, without "/". Compared by
// bytes, a proper prefix first.
class RepoPathComponent {
 public:
  // Refuses the empty text and any text holding "/".
  static std::expected<RepoPathComponent, InvalidRepoPathComponentError> from_text(
      std::string_view text);

  std::string_view as_internal_str() const { return value_; }
  // The text as one file name; refuses "", "." and ".." (and "/" or NUL inside).
  std::expected<std::string_view, InvalidFsNameError> to_fs_name() const;
  RepoPathComponentBuf to_owned() const;
  // The name in double quotes with escapes.
  std::string debug_string() const;

  friend bool operator==(RepoPathComponent a, RepoPathComponent b) { return a.value_ == b.value_; }
  friend std::strong_ordering operator<=>(RepoPathComponent a, RepoPathComponent b) {
    return a.value_.compare(b.value_) <=> 0;
  }

 private:
  friend class RepoPath;
  friend class RepoPathComponentsIter;
  friend class RepoPathComponentBuf;
  explicit RepoPathComponent(std::string_view value) : value_(value) {}
  std::string_view value_;
};

// The owned form of a component.
class RepoPathComponentBuf {
 public:
  static std::expected<RepoPathComponentBuf, InvalidRepoPathComponentError> from_text(
      std::string text);

  RepoPathComponent as_ref() const { return RepoPathComponent(value_); }
  operator RepoPathComponent() const { return as_ref(); }  // NOLINT: borrowing is free
  std::string_view as_internal_str() const { return value_; }
  std::string debug_string() const { return as_ref().debug_string(); }

  friend bool operator==(const RepoPathComponentBuf& a, const RepoPathComponentBuf& b) = default;
  friend std::strong_ordering operator<=>(const RepoPathComponentBuf& a,
                                          const RepoPathComponentBuf& b) {
    return a.as_ref() <=> b.as_ref();
  }

 private:
  friend class RepoPathComponent;
  explicit RepoPathComponentBuf(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

// Hash and equality for maps and sets keyed by owned components that accept
// borrowed names in lookups without copying.
struct ComponentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  size_t operator()(RepoPathComponent c) const { return (*this)(c.as_internal_str()); }
  size_t operator()(const RepoPathComponentBuf& c) const { return (*this)(c.as_internal_str()); }
};
struct ComponentEq {
  using is_transparent = void;
  static std::string_view text(std::string_view s) { return s; }
  static std::string_view text(RepoPathComponent c) { return c.as_internal_str(); }
  static std::string_view text(const RepoPathComponentBuf& c) { return c.as_internal_str(); }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return text(a) == text(b);
  }
};

// The components of a path from the outermost directory to the entry's own
// name; the root has none.
class RepoPathComponentsIter {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = RepoPathComponent;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = RepoPathComponent;

  RepoPathComponentsIter() = default;
  RepoPathComponent operator*() const { return RepoPathComponent(rest_.substr(0, len_)); }
  RepoPathComponentsIter& operator++();
  RepoPathComponentsIter operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  friend bool operator==(const RepoPathComponentsIter& a, const RepoPathComponentsIter& b) {
    return a.rest_.data() == b.rest_.data() && a.rest_.size() == b.rest_.size();
  }

 private:
  friend class RepoPath;
  explicit RepoPathComponentsIter(std::string_view rest);
  std::string_view rest_;  // the current component and everything after it
  size_t len_ = 0;         // length of the current component
};

struct RepoPathComponents {
  RepoPathComponentsIter first;
  RepoPathComponentsIter last;
  RepoPathComponentsIter begin() const { return first; }
  RepoPathComponentsIter end() const { return last; }
};

// --- Paths -----------------------------------------------------------------

// Whether `value` is a valid internal path: empty, or not starting or ending
// with "/" and without "//". Nothing else is checked.
bool is_valid_repo_path_str(std::string_view value);

// A borrowed repository path: a view of a valid internal string, which must
// outlive it. Equality and hashing by bytes; order component by component
// (the root, a, a/b, a/b/c, a/c, a-b, a.b, ab, b).
class RepoPath {
 public:
  // The root.
  constexpr RepoPath() = default;
  static constexpr RepoPath root() { return RepoPath(); }
  // A view of `value` itself, or an error holding a copy of it.
  static std::expected<RepoPath, InvalidNewRepoPathError> from_internal_string(
      std::string_view value);

  bool is_root() const { return value_.empty(); }
  std::string_view as_internal_file_string() const { return value_; }
  RepoPathComponents components() const;

  // The path before the last "/" (the root for a single component); none for the root.
  std::optional<RepoPath> parent() const;
  // The parent and the last component; none for the root.
  std::optional<std::pair<RepoPath, RepoPathComponent>> split() const;
  // This directory's entry `name`.
  RepoPathBuf join(RepoPathComponent name) const;
  RepoPathBuf to_owned() const;
  // `base` joined with every component; "." for the root under an empty
  // base. Fails on the first component that is no file name.
  std::expected<std::filesystem::path, InvalidFsPathError> to_fs_path(
      const std::filesystem::path& base) const;

  // The quoted internal string.
  std::string debug_string() const;

  friend bool operator==(RepoPath a, RepoPath b) { return a.value_ == b.value_; }
  friend std::strong_ordering operator<=>(RepoPath a, RepoPath b);

 private:
  friend class RepoPathBuf;
  explicit constexpr RepoPath(std::string_view value) : value_(value) {}
  std::string_view value_;
};

// The owned form of a path.
class RepoPathBuf {
 public:
  // The root.
  RepoPathBuf() = default;
  static RepoPathBuf root() { return RepoPathBuf(); }
  // Takes the string, or hands it to the error when invalid.
  static std::expected<RepoPathBuf, InvalidNewRepoPathError> from_internal_string(
      std::string value);
  // A relative file-system path, read the platform's way ("a//b/" is a/b,
  // "a/./b" is a/b; ".", "./" and "./." are the root); every component must
  // be a plain UTF-8 name.
  static std::expected<RepoPathBuf, RelativePathParseError> from_relative_path(
      const std::filesystem::path& relative_path);

  RepoPath as_ref() const { return RepoPath(value_); }
  operator RepoPath() const { return as_ref(); }  // NOLINT: borrowing is free

  bool is_root() const { return value_.empty(); }
  std::string_view as_internal_file_string() const { return value_; }
  RepoPathComponents components() const { return as_ref().components(); }
  std::optional<RepoPath> parent() const { return as_ref().parent(); }
  RepoPathBuf join(RepoPathComponent name) const { return as_ref().join(name); }
  std::expected<std::filesystem::path, InvalidFsPathError> to_fs_path(
      const std::filesystem::path& base) const {
    return as_ref().to_fs_path(base);
  }
  std::string debug_string() const { return as_ref().debug_string(); }
  // Gives up the internal string.
  std::string into_internal_string() && { return std::move(value_); }

  friend bool operator==(const RepoPathBuf& a, const RepoPathBuf& b) = default;
  friend std::strong_ordering operator<=>(const RepoPathBuf& a, const RepoPathBuf& b) {
    return a.as_ref() <=> b.as_ref();
  }

 private:
  friend class RepoPath;
  explicit RepoPathBuf(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

// How paths typed by a user are read: relative to the current directory,
// then expressed relative to the workspace root. Both are absolute.
struct RepoPathUiConverter {
  std::filesystem::path cwd;
  std::filesystem::path base;

  // Purely lexical ("." and ".." resolved on the text, no symbolic links).
  // With base /w and cwd /w/src: "main.c" is src/main.c, "../doc/x" is
  // doc/x, "" and "." are src, ".." is the root, "/w/doc" is doc; a path
  // outside the workspace fails.
  std::expected<RepoPathBuf, UiPathParseError> parse_file_path(std::string_view input) const;
};

// --- Trie ------------------------------------------------------------------

// The debug form of a trie node's unit value.
inline std::string repo_path_tree_debug_value(std::monostate) { return "()"; }

// A node of a trie keyed by components, holding a value of type V; a
// default node has no children and a default V. The children's iteration
// order is unspecified.
template <typename V>
class RepoPathTree {
 public:
  using Children =
      std::unordered_map<RepoPathComponentBuf, std::unique_ptr<RepoPathTree>, ComponentHash, ComponentEq>;

  RepoPathTree() = default;
  RepoPathTree(RepoPathTree&&) noexcept = default;
  RepoPathTree& operator=(RepoPathTree&&) noexcept = default;

  const V& value() const { return value_; }
  V& value() { return value_; }
  const Children& children() const { return children_; }
  bool has_children() const { return !children_.empty(); }

  // The child named `name`, or null.
  const RepoPathTree* child(std::string_view name) const {
    auto it = children_.find(name);
    return it == children_.end() ? nullptr : it->second.get();
  }

  // The node of `path`, created with its missing ancestors (default values);
  // this node itself for the root. A component is copied only for a new child.
  RepoPathTree& add(RepoPath path) {
    RepoPathTree* node = this;
    for (const RepoPathComponent name : path.components()) {
      auto it = node->children_.find(name.as_internal_str());
      if (it == node->children_.end()) {
        it = node->children_.emplace(name.to_owned(), std::make_unique<RepoPathTree>()).first;
      }
      node = it->second.get();
    }
    return *node;
  }

  // The node of `path`, or null when a component has no child.
  const RepoPathTree* get(RepoPath path) const {
    const RepoPathTree* node = this;
    for (const RepoPathComponent name : path.components()) {
      node = node->child(name.as_internal_str());
      if (node == nullptr) return nullptr;
    }
    return node;
  }
  RepoPathTree* get(RepoPath path) {
    return const_cast<RepoPathTree*>(std::as_const(*this).get(path));
  }

  // "{value} {"a": {child}, ...}", children sorted by name.
  std::string debug_string() const {
    std::string out = repo_path_tree_debug_value(value_);
    out += " {";
    std::vector<const typename Children::value_type*> sorted;
    sorted.reserve(children_.size());
    for (const auto& entry : children_) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    bool first = true;
    for (const auto* entry : sorted) {
      if (!first) out += ", ";
      first = false;
      out += entry->first.debug_string();
      out += ": ";
      out += entry->second->debug_string();
    }
    out += "}";
    return out;
  }

 private:
  Children children_;
  V value_{};
};

}  // namespace vz_lib::repo_path

template <>
struct std::hash<vz_lib::repo_path::RepoPath> {
  size_t operator()(vz_lib::repo_path::RepoPath p) const {
    return std::hash<std::string_view>{}(p.as_internal_file_string());
  }
};
template <>
struct std::hash<vz_lib::repo_path::RepoPathBuf> {
  size_t operator()(const vz_lib::repo_path::RepoPathBuf& p) const {
    return std::hash<std::string_view>{}(p.as_internal_file_string());
  }
};
template <>
struct std::hash<vz_lib::repo_path::RepoPathComponentBuf> {
  size_t operator()(const vz_lib::repo_path::RepoPathComponentBuf& c) const {
    return std::hash<std::string_view>{}(c.as_internal_str());
  }
};
