// The fuzzy matcher of the viewer's search over all files.
//
// A query is split into terms at spaces ("\ " keeps a space in its term).
// A term matches fuzzily (its characters in order, gaps allowed) unless it
// is marked: "'" before it asks for a contiguous substring, "^" before it
// for a match at the start, "$" after it for a match at the end, both
// anchors for the whole text; "!" before it inverts it (a bare "!term" is a
// substring that must not occur). A backslash before a leading "!", "^" or
// "'" or a trailing "$" makes the character part of the term.
//
// Smart case: a term holding an upper-case letter matches case-sensitively.
// Smart normalisation: a letter with a diacritic in the text also matches
// its base letter, unless the term itself holds such a letter.
//
// Scoring aligns each fuzzy term with the text for the best score: every
// matched character earns 16, the first one twice its boundary bonus, a
// match after white space (or at the start) 10, after one of / , : ; | 9,
// after other punctuation 8, at a lower-to-upper or digit boundary 7;
// consecutive matches keep the bonus of their run (at least 4); a gap
// costs 3 plus 1 per further character. Term scores (16 bits each) add up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli {

enum class TermKind : uint8_t { Fuzzy, Substring, Prefix, Suffix, Exact };

struct QueryTerm {
  std::u32string text;  // lower-cased unless case_sensitive
  TermKind kind = TermKind::Fuzzy;
  bool negated = false;
  bool case_sensitive = false;
  bool normalize = true;

  friend bool operator==(const QueryTerm&, const QueryTerm&) = default;
};

struct FuzzyQuery {
  std::vector<QueryTerm> terms;
};

// The terms of `query`; empty terms (such as "!" alone) are dropped.
FuzzyQuery parse_fuzzy_query(std::string_view query);

// `text` as code points into `out` (replaced); bad UTF-8 becomes U+FFFD.
void decode_code_points(std::string_view text, std::u32string& out);

// The base letter of a letter with a diacritic ("é" gives "e"); any other
// character is returned as it is.
char32_t strip_diacritic(char32_t c);

// No text scores more than this for `query`.
uint32_t max_fuzzy_score(const FuzzyQuery& query);

// Whether every text that matches `after` also matches `before`, judged
// from the two queries alone: `after` extends `before` and only narrows
// it (a longer term, more terms). False when unsure, such as when the
// last term of `before` is inverted, ends in "$" or a backslash, or
// gains a letter with a diacritic.
bool query_narrows(std::string_view before, std::string_view after);

// A text to match. For an all-ASCII text the caller may give its ASCII
// lower-case form, made once beforehand; otherwise the matcher finds out
// and folds the text itself.
struct MatchText {
  MatchText(std::string_view text) : text(text) {}  // NOLINT(google-explicit-constructor)
  MatchText(std::string_view text, std::string_view ascii_lower) : text(text), ascii_lower(ascii_lower) {}

  std::string_view text;
  std::optional<std::string_view> ascii_lower;
};

struct FuzzyScratch;

// One matcher keeps its scratch memory from call to call.
class FuzzyMatcher {
 public:
  FuzzyMatcher();
  ~FuzzyMatcher();
  FuzzyMatcher(const FuzzyMatcher&) = delete;
  FuzzyMatcher& operator=(const FuzzyMatcher&) = delete;

  // The score of UTF-8 `text` for `query`, or none when it does not match.
  // The positions (code-point indices into `text`) of each term's matched
  // characters are appended to `positions`, ascending within a term, term
  // after term. A query without terms matches everything with score 0.
  std::optional<uint32_t> match(MatchText text, const FuzzyQuery& query, std::vector<uint32_t>& positions);
  // The same score without the positions.
  std::optional<uint32_t> score(MatchText text, const FuzzyQuery& query);
  // Whether `text` matches `query`, without scoring it.
  bool matches(MatchText text, const FuzzyQuery& query);

 private:
  std::unique_ptr<FuzzyScratch> scratch_;
};

}  // namespace ombrel_cli
