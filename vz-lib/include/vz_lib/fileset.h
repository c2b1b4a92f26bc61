// Resolved file sets: file patterns (a file, a directory with everything
// under it, or a glob anchored at a directory), their boolean combinations,
// the resolution of parsed file-set trees into them, and path matchers.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/dsl_util.h"
#include "vz_lib/error.h"
#include "vz_lib/fileset_parser.h"
#include "vz_lib/glob.h"
#include "vz_lib/matchers.h"
#include "vz_lib/repo_path.h"

namespace vz_lib::fileset {

using repo_path::RepoPathBuf;

// (literal directory text, glob text): the directory is the longest run of
// leading whole components (each with its "/") free of ? * [ ] { } and "\".
std::pair<std::string_view, std::string_view> split_glob_path(std::string_view text);
// As split_glob_path, but an ASCII letter also ends the literal run.
std::pair<std::string_view, std::string_view> split_glob_path_i(std::string_view text);

// Why a pattern cannot be built.
struct FilePatternParseError {
  struct InvalidKind {
    std::string word;
  };
  std::variant<InvalidKind, repo_path::UiPathParseError, repo_path::RelativePathParseError,
               glob::GlobError>
      error;

  // "Invalid file pattern kind `{}:`", the path error's own text, or
  // "error parsing glob '{}': {}".
  std::string message() const;
  // For a typed path outside the workspace, the path error beneath it.
  ErrorPtr source() const;
};

class FilePattern {
 public:
  enum class Kind { kFilePath, kPrefixPath, kFileGlob, kPrefixGlob };

  static FilePattern file_path(RepoPathBuf path) { return {Kind::kFilePath, std::move(path), {}}; }
  static FilePattern prefix_path(RepoPathBuf path) {
    return {Kind::kPrefixPath, std::move(path), {}};
  }
  // FilePath of `dir` for an empty glob, else FileGlob: the glob text must
  // be a relative path; it compiles from its normalised form with "*" and
  // "?" not matching "/".
  static std::expected<FilePattern, FilePatternParseError> file_glob_at(RepoPathBuf dir,
                                                                        std::string_view glob,
                                                                        bool case_insensitive);
  // As file_glob_at, with PrefixPath and PrefixGlob.
  static std::expected<FilePattern, FilePatternParseError> prefix_glob_at(RepoPathBuf dir,
                                                                          std::string_view glob,
                                                                          bool case_insensitive);
  // A case-sensitive file glob relative to the repository root.
  static std::expected<FilePattern, FilePatternParseError> root_file_glob(std::string_view text);

  Kind kind() const { return kind_; }
  // The path (FilePath, PrefixPath) or the directory (globs).
  const RepoPathBuf& path() const { return path_; }
  const std::optional<glob::Glob>& pattern() const { return pattern_; }
  std::string debug_string() const;

 private:
  FilePattern(Kind kind, RepoPathBuf path, std::optional<glob::Glob> pattern)
      : kind_(kind), path_(std::move(path)), pattern_(std::move(pattern)) {}
  static std::expected<FilePattern, FilePatternParseError> glob_at(RepoPathBuf dir,
                                                                   std::string_view glob,
                                                                   bool case_insensitive,
                                                                   bool prefix);
  Kind kind_;
  RepoPathBuf path_;
  std::optional<glob::Glob> pattern_;
};

class FilesetExpression;
struct NoPaths {};
struct AllPaths {};
struct UnionAllSets {
  std::vector<FilesetExpression> items;
};
struct IntersectionSet {
  dsl_util::Box<FilesetExpression> left;
  dsl_util::Box<FilesetExpression> right;
};
struct DifferenceSet {
  dsl_util::Box<FilesetExpression> left;
  dsl_util::Box<FilesetExpression> right;
};

// A boolean combination of file patterns. Constructors do not simplify.
class FilesetExpression {
 public:
  using Value =
      std::variant<NoPaths, AllPaths, FilePattern, UnionAllSets, IntersectionSet, DifferenceSet>;

  static FilesetExpression none() { return FilesetExpression(NoPaths{}); }
  static FilesetExpression all() { return FilesetExpression(AllPaths{}); }
  static FilesetExpression pattern(FilePattern p) { return FilesetExpression(std::move(p)); }
  // None for no item, the item itself for one, else UnionAll in order.
  static FilesetExpression union_all(std::vector<FilesetExpression> items);
  static FilesetExpression intersection(FilesetExpression a, FilesetExpression b);
  static FilesetExpression difference(FilesetExpression a, FilesetExpression b);

  const Value& value() const { return value_; }

  // The matcher of the set. The plain patterns of a union share one
  // FilesMatcher, one PrefixMatcher and one GlobsMatcher per flavour, joined
  // by a balanced tree of unions. Fails only when a directory's globs are
  // too large for the regular-expression engine.
  std::expected<std::unique_ptr<matchers::Matcher>, matchers::GlobsMatcherError> to_matcher() const;

  // None, All, Pattern(FilePath "a"), UnionAll([...]), Intersection(a, b), ...
  std::string debug_string() const;

 private:
  explicit FilesetExpression(Value value) : value_(std::move(value)) {}
  Value value_;
};

using FilesetDiagnostics = dsl_util::Diagnostics<fileset_parser::FilesetParseError>;

// A parsed, alias-expanded file-set tree as file patterns: bare words and
// strings are prefix globs relative to the current directory; patterns go
// by their kind word; functions come from the built-in table.
std::expected<FilesetExpression, fileset_parser::FilesetParseError> resolve_expression(
    FilesetDiagnostics& diagnostics, const repo_path::RepoPathUiConverter& converter,
    const fileset_parser::ExpressionNode& node);

// The names of the built-in functions ("all", "none").
std::vector<std::string_view> builtin_function_names();

}  // namespace vz_lib::fileset
