/*
 * Parses and evaluates string patterns of eight kinds: exact, substring, glob and regex, each with
 * a case-insensitive twin. `StringPattern::from_kind` validates the text, compiling regexes with
 * RE2 under a memory cap, and translates globs to regexes. Common one-star globs are kept
 * uncompiled and matched as prefix or suffix tests. Patterns turn into self-contained `MatchFn`
 * closures. `StringExpression` trees of patterns, negation, union and intersection lower through
 * `to_matcher` into a `StringMatcher`, which keeps cheap all/exact/prefix forms where it can and a
 * predicate otherwise.
 */
#include "vz_lib/string_pattern.h"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

#include "common/ascii_case.h"
#include "paths/glob_regex.h"

namespace vz_lib::string_pattern {
namespace {

// RE2 reports an over-large pattern as `ErrorPatternTooLarge`, which gets its own message naming
// the limit; every other failure shows RE2's error and the offending fragment.
StringPatternParseError regex_error(const re2::RE2& re) {
  if (re.error_code() == RE2::ErrorPatternTooLarge) {
    return {StringPatternParseError::Kind::kRegex,
            fmt::format("Compiled regex exceeds size limit of {} bytes.", kRegexSizeLimit)};
  }
  return {StringPatternParseError::Kind::kRegex,
          fmt::format("regex parse error: {}: {}", re.error(), re.error_arg())};
}

// RE2 objects cannot be copied, so the compiled regex is held behind a `shared_ptr` to a const
// RE2. Pattern copies and match closures then share one compiled program.
std::expected<std::shared_ptr<const re2::RE2>, StringPatternParseError> compile(
    std::string_view text, const RE2::Options& options) {
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(text.data(), text.size()), options);
  if (!re->ok()) return std::unexpected(regex_error(*re));
  return re;
}

RE2::Options regex_options(bool case_sensitive) {
  RE2::Options options;
  // Failures are returned to the caller as `StringPatternParseError` rather than logged by RE2.
  options.set_log_errors(false);
  // Caps the memory RE2 may use for the compiled program, so a huge pattern fails with
  // `ErrorPatternTooLarge` instead of compiling.
  options.set_max_mem(kRegexSizeLimit);
  options.set_case_sensitive(case_sensitive);
  return options;
}

// Glob translations carry their own anchors, so a search is a whole match.
bool search(const re2::RE2& re, std::string_view text) {
  // `PartialMatch` finds a match anywhere in the text, so a user regex without anchors acts as a
  // search.
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

// The usual globs, "feature-*" or "*.c": one "*" at either end of plain
// ASCII text, which the regex would match as a prefix or suffix test (its "*"
// takes any bytes, newlines too), here without the regex. Their regex is
// never compiled: it cannot fail at this length.
struct PlainStarGlob {
  bool leading;             // "*" first: a suffix test; else a prefix test
  std::string_view literal;
};
// Texts longer than this fall back to the compiled-regex path.
constexpr size_t kPlainStarGlobMax = 4096;
std::optional<PlainStarGlob> plain_star_glob(std::string_view glob) {
  // A single "*" (size 1) is excluded, so the literal is never empty.
  if (glob.size() < 2 || glob.size() > kPlainStarGlobMax) return std::nullopt;
  const bool leading = glob.front() == '*';
  if (!leading && glob.back() != '*') return std::nullopt;
  // For "*.c" this gives leading=true and literal ".c"; for "feature-*" it gives leading=false and
  // literal "feature-". The literal views the caller's string, so callers copy it before keeping
  // it.
  const std::string_view literal = leading ? glob.substr(1) : glob.substr(0, glob.size() - 1);
  for (const char c : literal) {
    // Only printable ASCII without glob metacharacters qualifies. "*a*" keeps "a*" as literal and
    // is rejected here; so is any "\\" escape.
    if (c < 0x20 || c > 0x7e || std::string_view("?*[]{}\\").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return PlainStarGlob{leading, literal};
}

}  // namespace

// For an unknown kind the stored text is the kind word itself; for other kinds the text is already
// the full message.
std::string StringPatternParseError::message() const {
  if (kind == Kind::kInvalidKind) return fmt::format("Invalid string pattern kind `{}:`", text);
  return text;
}

// Kind words in the order of StringPattern::Kind.
constexpr std::string_view kKindWords[] = {"exact", "exact-i", "substring", "substring-i",
                                           "glob",  "glob-i",  "regex",     "regex-i"};

// The enum value indexes `kKindWords`, so the array must list the words in the enum's order.
std::string_view StringPattern::kind_word() const { return kKindWords[static_cast<int>(kind_)]; }

std::expected<StringPattern, StringPatternParseError> StringPattern::from_kind(
    std::string_view kind, std::string_view text) {
  const auto* it = std::find(std::begin(kKindWords), std::end(kKindWords), kind);
  if (it == std::end(kKindWords)) {
    return std::unexpected(StringPatternParseError{StringPatternParseError::Kind::kInvalidKind,
                                                   std::string(kind)});
  }
  // The position of the found word is the enum value, again relying on the two orders matching.
  const auto k = static_cast<Kind>(it - std::begin(kKindWords));
  switch (k) {
    case Kind::kExact:
    case Kind::kExactI:
    case Kind::kSubstring:
    case Kind::kSubstringI:
      // Exact and substring texts need no validation and are stored as given.
      return StringPattern(k, std::string(text));
    case Kind::kGlob:
    case Kind::kGlobI: {
      glob::GlobOptions options;
      // Only "glob-i" folds case; the glob syntax is validated before anything else, and its
      // errors are reported as `kGlobPattern`.
      options.case_insensitive = k == Kind::kGlobI;
      auto parsed = glob::Glob::parse(text, options);
      if (!parsed) {
        return std::unexpected(StringPatternParseError{StringPatternParseError::Kind::kGlobPattern,
                                                       parsed.error().message()});
      }
      StringPattern p(k, std::string(text));
      // A case-sensitive plain star glob keeps its parsed glob but no regex. `to_match_fn` and
      // `to_matcher` apply the same `plain_star_glob` test to the same text, so they never reach
      // the empty `regex_`.
      if (k == Kind::kGlob && plain_star_glob(text)) {
        p.glob_ = std::move(*parsed);
        return p;
      }
      // Every other glob, including any glob-i, is matched through its translated regex, which
      // carries its own anchors.
      auto re = compile(parsed->regex(), glob::glob_re2_options(kRegexSizeLimit));
      if (!re) return std::unexpected(std::move(re.error()));
      p.glob_ = std::move(*parsed);
      p.regex_ = std::move(*re);
      return p;
    }
    case Kind::kRegex:
    case Kind::kRegexI: {
      // Case sensitivity of regex kinds is set on RE2 itself rather than with an inline flag.
      auto re = compile(text, regex_options(k == Kind::kRegex));
      if (!re) return std::unexpected(std::move(re.error()));
      StringPattern p(k, std::string(text));
      p.regex_ = std::move(*re);
      return p;
    }
  }
  // Reached only for an enum value outside the listed cases.
  return std::unexpected(StringPatternParseError{StringPatternParseError::Kind::kInvalidKind,
                                                 std::string(kind)});
}

std::expected<StringPattern, StringPatternParseError> StringPattern::glob(std::string_view text) {
  // Text without glob metacharacters becomes an exact pattern, so no regex is built; `glob_i` has
  // no such short cut.
  if (!glob::has_glob_metacharacter(text)) return exact(std::string(text));
  return from_kind("glob", text);
}

std::expected<StringPattern, StringPatternParseError> StringPattern::glob_i(std::string_view text) {
  return from_kind("glob-i", text);
}

std::expected<StringPattern, StringPatternParseError> StringPattern::regex(std::string_view text) {
  return from_kind("regex", text);
}

std::expected<StringPattern, StringPatternParseError> StringPattern::regex_i(std::string_view text) {
  return from_kind("regex-i", text);
}

// Every closure captures its data by value, or shares the regex, so it stays valid after this
// pattern is destroyed.
MatchFn StringPattern::to_match_fn() const {
  switch (kind_) {
    case Kind::kExact:
      return [text = text_](std::string_view s) { return s == text; };
    case Kind::kExactI:
      return [text = text_](std::string_view s) { return common::equals_ignoring_ascii_case(s, text); };
    case Kind::kSubstring:
      return [text = text_](std::string_view s) { return s.find(text) != std::string_view::npos; };
    case Kind::kSubstringI:
      // The needle is lowercased once; the text is lowercased on every call, which builds a new
      // string each time.
      return [needle = common::ascii_lowercase(text_)](std::string_view s) {
        return common::ascii_lowercase(s).find(needle) != std::string::npos;
      };
    case Kind::kGlob:
      // "*.c" becomes `ends_with(".c")` and "feature-*" becomes `starts_with("feature-")`.
      if (const auto plain = plain_star_glob(text_)) {
        if (plain->leading) {
          return [suffix = std::string(plain->literal)](std::string_view s) { return s.ends_with(suffix); };
        }
        return [prefix = std::string(plain->literal)](std::string_view s) { return s.starts_with(prefix); };
      }
      [[fallthrough]];
    case Kind::kGlobI:
    case Kind::kRegex:
    case Kind::kRegexI:
      return [re = regex_](std::string_view s) { return search(*re, s); };
  }
  // Reached only for an enum value outside the listed cases.
  return [](std::string_view) { return false; };
}

bool StringMatcher::is_match(std::string_view text) const {
  switch (kind_) {
    case Kind::kAll:
      return true;
    case Kind::kExact:
      return text == exact_;
    case Kind::kPrefix:
      // In the prefix form `exact_` holds the prefix.
      return text.starts_with(exact_);
    case Kind::kPredicate:
      return fn_(text);
  }
  return false;
}

// Rvalue-qualified because it moves `exact_` or `fn_` out, leaving this matcher emptied;
// `to_matcher` calls it only on temporaries.
MatchFn StringMatcher::into_match_fn() && {
  switch (kind_) {
    case Kind::kAll:
      return [](std::string_view) { return true; };
    case Kind::kExact:
      return [text = std::move(exact_)](std::string_view s) { return s == text; };
    case Kind::kPrefix:
      return [prefix = std::move(exact_)](std::string_view s) { return s.starts_with(prefix); };
    case Kind::kPredicate:
      return std::move(fn_);
  }
  return [](std::string_view) { return false; };
}

// Keeps each whole line, newline included, whose text without the newline matches. For "a\nbb\nc"
// the lines tested are "a", "bb" and "c", and a kept last line stays without a newline.
std::string StringMatcher::match_lines(std::string_view text) const {
  std::string out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // The piece runs to just past the newline, or to the end of the text when no newline is left.
    const size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    const std::string_view piece = text.substr(0, len);
    const std::string_view line = nl == std::string_view::npos ? piece : piece.substr(0, nl);
    if (is_match(line)) out += piece;
    text.remove_prefix(len);
  }
  return out;
}

StringExpression StringExpression::pattern(StringPattern pattern) {
  return StringExpression(Op::kPattern, std::move(pattern), {});
}

// A negation has one child, while union and intersection have exactly two, which `to_matcher` and
// `debug_string` index directly.
StringExpression StringExpression::negated(StringExpression expression) {
  std::vector<StringExpression> children;
  children.push_back(std::move(expression));
  return StringExpression(Op::kNot, std::nullopt, std::move(children));
}

StringExpression StringExpression::union_(StringExpression a, StringExpression b) {
  std::vector<StringExpression> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return StringExpression(Op::kUnion, std::nullopt, std::move(children));
}

StringExpression StringExpression::intersection(StringExpression a, StringExpression b) {
  std::vector<StringExpression> children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return StringExpression(Op::kIntersection, std::nullopt, std::move(children));
}

StringExpression StringExpression::none() {
  // An empty substring is found in every string, so its negation matches none. `to_matcher` lowers
  // it to a negated all-matcher.
  return negated(pattern(StringPattern::substring("")));
}

// Lowers the tree bottom-up. A pattern picks the cheapest `StringMatcher` form its text allows;
// otherwise it wraps the pattern's `MatchFn`. Operators combine the children's closures, moved out
// of the temporary child matchers.
StringMatcher StringExpression::to_matcher() const {
  using K = StringPattern::Kind;
  switch (op_) {
    case Op::kPattern: {
      const StringPattern& p = *pattern_;
      const std::string& text = p.as_str();
      switch (p.kind()) {
        case K::kExact:
          return StringMatcher::exact(text);
        case K::kSubstring:
        case K::kSubstringI:
          // The empty substring occurs in every string, so all strings match.
          if (text.empty()) return StringMatcher::all();
          break;
        case K::kGlob:
          // A case-sensitive trailing-star plain glob is exactly a prefix test. Leading-star globs
          // fall through and end up as a suffix predicate via `to_match_fn`.
          if (const auto plain = plain_star_glob(text); plain && !plain->leading) {
            return StringMatcher::prefix(std::string(plain->literal));
          }
          [[fallthrough]];
        case K::kGlobI:
          if (text == "*") return StringMatcher::all();
          break;
        case K::kRegex:
        case K::kRegexI:
          // An empty regex matches at position zero of any text under a partial match.
          if (text.empty()) return StringMatcher::all();
          break;
        case K::kExactI:
          break;
      }
      return StringMatcher::predicate(p.to_match_fn());
    }
    case Op::kNot:
      return StringMatcher::predicate(
          [fn = children_[0].to_matcher().into_match_fn()](std::string_view s) { return !fn(s); });
    case Op::kUnion:
      return StringMatcher::predicate([a = children_[0].to_matcher().into_match_fn(),
                                       b = children_[1].to_matcher().into_match_fn()](
                                          std::string_view s) { return a(s) || b(s); });
    case Op::kIntersection:
      return StringMatcher::predicate([a = children_[0].to_matcher().into_match_fn(),
                                       b = children_[1].to_matcher().into_match_fn()](
                                          std::string_view s) { return a(s) && b(s); });
  }
  return StringMatcher::all();
}

std::string StringExpression::debug_string() const {
  switch (op_) {
    case Op::kPattern:
      // Prints the kind word and the debug-quoted text, as in glob:"*.c"; operators print as ~x,
      // (x | y) and (x & y).
      return fmt::format("{}:{:?}", pattern_->kind_word(), pattern_->as_str());
    case Op::kNot:
      return "~" + children_[0].debug_string();
    case Op::kUnion:
      return "(" + children_[0].debug_string() + " | " + children_[1].debug_string() + ")";
    case Op::kIntersection:
      return "(" + children_[0].debug_string() + " & " + children_[1].debug_string() + ")";
  }
  return {};
}

// An empty list becomes `none()`, so it matches nothing. A single expression is returned
// unchanged.
StringExpression to_binary_expression(std::vector<StringExpression> expressions) {
  if (expressions.empty()) return StringExpression::none();
  if (expressions.size() == 1) return std::move(expressions[0]);
  // Splitting in halves keeps the union tree balanced, with depth about log2 of the count, which
  // bounds recursion in `to_matcher` and at match time. For three items, half=1 gives union(e0,
  // union(e1, e2)).
  const size_t half = expressions.size() / 2;
  std::vector<StringExpression> right(std::make_move_iterator(expressions.begin() + half),
                                      std::make_move_iterator(expressions.end()));
  expressions.erase(expressions.begin() + half, expressions.end());
  return StringExpression::union_(to_binary_expression(std::move(expressions)),
                                  to_binary_expression(std::move(right)));
}

}  // namespace vz_lib::string_pattern
