// String patterns (exact, substring, glob and regular expression, each also
// ignoring ASCII case), their boolean combinations, and the compiled matcher
// that filters names and lines. All matching is over byte strings.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vz_lib/glob.h"

namespace re2 {
class RE2;
}

namespace vz_lib::string_pattern {

// The error of building a pattern.
// kInvalidKind: "Invalid string pattern kind `{word}:`"; kGlobPattern: the
// glob compiler's text ("error parsing glob '...': ..."); kRegex: the
// regular-expression compiler's text.
struct StringPatternParseError {
  enum class Kind { kInvalidKind, kGlobPattern, kRegex };
  Kind kind;
  std::string text;  // the kind word, or the compiler's message

  std::string message() const;
};

// The largest compiled regular expression accepted, in bytes.
inline constexpr int64_t kRegexSizeLimit = 10 * 1024 * 1024;

using MatchFn = std::function<bool(std::string_view)>;

// One pattern of one kind. Copies share compiled expressions.
class StringPattern {
 public:
  enum class Kind { kExact, kExactI, kSubstring, kSubstringI, kGlob, kGlobI, kRegex, kRegexI };

  static StringPattern exact(std::string text) { return StringPattern(Kind::kExact, std::move(text)); }
  static StringPattern exact_i(std::string text) { return StringPattern(Kind::kExactI, std::move(text)); }
  static StringPattern substring(std::string text) {
    return StringPattern(Kind::kSubstring, std::move(text));
  }
  static StringPattern substring_i(std::string text) {
    return StringPattern(Kind::kSubstringI, std::move(text));
  }
  // An exact pattern when `text` holds no glob metacharacter, else a
  // case-sensitive glob in which "*" and "?" also match "/".
  static std::expected<StringPattern, StringPatternParseError> glob(std::string_view text);
  // Always a glob, ignoring ASCII case.
  static std::expected<StringPattern, StringPatternParseError> glob_i(std::string_view text);
  // A regular expression searched anywhere in the string.
  static std::expected<StringPattern, StringPatternParseError> regex(std::string_view text);
  static std::expected<StringPattern, StringPatternParseError> regex_i(std::string_view text);
  // By kind word: "exact", "exact-i", "substring", "substring-i", "glob",
  // "glob-i", "regex", "regex-i"; any other word is kInvalidKind.
  static std::expected<StringPattern, StringPatternParseError> from_kind(std::string_view kind,
                                                                          std::string_view text);

  Kind kind() const { return kind_; }
  // The kind word, e.g. "glob-i".
  std::string_view kind_word() const;
  // The pattern text as given.
  const std::string& as_str() const { return text_; }

  // The predicate of this pattern's kind.
  MatchFn to_match_fn() const;

 private:
  friend class StringExpression;
  StringPattern(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::optional<glob::Glob> glob_;          // glob kinds
  std::shared_ptr<const re2::RE2> regex_;  // glob and regex kinds, compiled once
};

// A compiled expression: all, one exact text, the texts that start with one
// text, or a predicate.
class StringMatcher {
 public:
  enum class Kind { kAll, kExact, kPrefix, kPredicate };

  static StringMatcher all() { return StringMatcher(Kind::kAll, {}, {}); }
  static StringMatcher exact(std::string text) { return StringMatcher(Kind::kExact, std::move(text), {}); }
  static StringMatcher prefix(std::string text) { return StringMatcher(Kind::kPrefix, std::move(text), {}); }
  static StringMatcher predicate(MatchFn fn) { return StringMatcher(Kind::kPredicate, {}, std::move(fn)); }

  Kind kind() const { return kind_; }
  bool is_match(std::string_view text) const;
  MatchFn into_match_fn() &&;

  // The entries of an ordered map keyed by names, in key order, whose key
  // (as bytes, through `key_text`) matches. An exact matcher does one
  // lookup; the all matcher takes every entry; a prefix matcher over keys
  // that are their own texts, in byte order, reads only the entries from
  // the first with the prefix to the last.
  template <typename Map, typename KeyText = std::identity>
  std::vector<typename Map::const_iterator> filter_btree_map_with(const Map& map,
                                                                  KeyText key_text = {}) const {
    std::vector<typename Map::const_iterator> out;
    switch (kind_) {
      case Kind::kAll:
        for (auto it = map.begin(); it != map.end(); ++it) out.push_back(it);
        break;
      case Kind::kExact:
        if (auto it = map.find(typename Map::key_type(exact_)); it != map.end()) out.push_back(it);
        break;
      case Kind::kPrefix:
        if constexpr (std::is_same_v<KeyText, std::identity> && std::is_same_v<typename Map::key_type, std::string>) {
          for (auto it = map.lower_bound(exact_); it != map.end() && it->first.starts_with(exact_); ++it) {
            out.push_back(it);
          }
        } else {
          for (auto it = map.begin(); it != map.end(); ++it) {
            if (std::string_view(key_text(it->first)).starts_with(exact_)) out.push_back(it);
          }
        }
        break;
      case Kind::kPredicate:
        for (auto it = map.begin(); it != map.end(); ++it) {
          if (fn_(std::string_view(key_text(it->first)))) out.push_back(it);
        }
        break;
    }
    return out;
  }

  // The lines of `text` (cut after each "\n") whose bytes without the "\n"
  // match, concatenated with their line ends.
  std::string match_lines(std::string_view text) const;

 private:
  StringMatcher(Kind kind, std::string exact, MatchFn fn)
      : kind_(kind), exact_(std::move(exact)), fn_(std::move(fn)) {}
  Kind kind_;
  std::string exact_;  // kExact: the text; kPrefix: the prefix
  MatchFn fn_;
};

// A boolean combination of patterns. Copies are deep (compiled expressions
// are shared, nothing is recompiled).
class StringExpression {
 public:
  static StringExpression pattern(StringPattern pattern);
  static StringExpression negated(StringExpression expression);
  static StringExpression union_(StringExpression a, StringExpression b);
  static StringExpression intersection(StringExpression a, StringExpression b);
  // Matches nothing: the negation of the empty substring.
  static StringExpression none();

  // Compiles once; never fails (patterns were compiled when built).
  StringMatcher to_matcher() const;

  // exact:"foo", ~x, (a | b), (a & b); for tests and diagnostics.
  std::string debug_string() const;

 private:
  enum class Op { kPattern, kNot, kUnion, kIntersection };
  StringExpression(Op op, std::optional<StringPattern> pattern, std::vector<StringExpression> children)
      : op_(op), pattern_(std::move(pattern)), children_(std::move(children)) {}
  Op op_;
  std::optional<StringPattern> pattern_;
  std::vector<StringExpression> children_;
};

// The union of all expressions as a balanced tree (first half on the left);
// none() for an empty list.
StringExpression to_binary_expression(std::vector<StringExpression> expressions);

}  // namespace vz_lib::string_pattern
