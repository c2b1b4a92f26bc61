// Globs, compiled by the engine's own translator into a regular expression
// over bytes (RE2 in Latin-1 mode, one character per byte), shared by string
// patterns and the file-set language.
//
// Syntax: ? one byte; * any run of bytes; ** as a whole path component
// (**/x, x/**, x/**/y, or ** alone) any run of components; [abc], [a-z],
// [!x] or [^x] classes of characters (negated classes match whole UTF-8
// characters); {a,b} alternatives, not nested, empty ones dropped; a
// backslash takes the next character literally. Non-ASCII characters match
// their UTF-8 bytes exactly, and case folding touches ASCII letters only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vz_lib::glob {

struct GlobOptions {
  // Fold ASCII letters.
  bool case_insensitive = false;
  // Wildcards and negated classes never match "/"; only ** crosses
  // directories. Off, "*" and "?" match "/" too.
  bool literal_separator = false;
};

// Why a glob does not compile. Displays as "error parsing glob '{glob}': {reason}".
struct GlobError {
  enum class Kind {
    kInvalidRecursive,
    kUnclosedClass,
    kInvalidRange,
    kUnopenedAlternates,
    kUnclosedAlternates,
    kNestedAlternates,
    kDanglingEscape,
  };
  std::string glob;
  Kind kind;
  std::string range_start;  // kInvalidRange: the two ends
  std::string range_end;

  std::string reason() const;
  std::string message() const;
};

// A parsed glob: its source text, options and regular-expression form.
class Glob {
 public:
  static std::expected<Glob, GlobError> parse(std::string_view text, GlobOptions options = {});

  const std::string& glob() const { return glob_; }
  const GlobOptions& options() const { return options_; }
  // The translation, matched against whole byte strings: "(?s)^" ... "$",
  // with every non-alphanumeric byte escaped. Compile it with
  // glob_regex_options semantics (Latin-1 bytes).
  const std::string& regex() const { return regex_; }

 private:
  Glob(std::string glob, GlobOptions options, std::string regex)
      : glob_(std::move(glob)), options_(options), regex_(std::move(regex)) {}
  std::string glob_;
  GlobOptions options_;
  std::string regex_;
};

// Whether `text` holds one of the glob metacharacters ? * [ ] { } and "\".
bool has_glob_metacharacter(std::string_view text);

}  // namespace vz_lib::glob
