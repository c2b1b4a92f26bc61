/*
 * Parses a search query into terms and scores a text against them. parse_fuzzy_query splits the
 * query at unescaped spaces and reads each term's markers and its case and diacritic rules.
 * FuzzyMatcher::match rejects the text if any negated term matches, then requires every other
 * term, summing their scores and appending the matched positions. Fuzzy terms run a dynamic
 * program over a window of the text; the other kinds look for a contiguous run. The matcher's
 * member buffers are scratch space reused on every call.
 */
#include "command/diff/fuzzy_matcher.h"

#include <utf8proc.h>

#include <algorithm>
#include <limits>

#include "base/unicode_case.h"
#include "base/unicode_space.h"
#include "base/utf8.h"

namespace ombrel_cli {
namespace {

// Each matched character earns kScoreMatch plus a bonus set by its class and the class before it;
// a gap costs kGapStart for the first skipped character and kGapExtension for each further one.
constexpr int kScoreMatch = 16;
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kBonusBoundary = 8;
constexpr int kBonusWhite = 10;
constexpr int kBonusDelimiter = 9;
constexpr int kBonusCamel = 7;
constexpr int kBonusNonWord = 8;
// This works out to 4, the cost of a two-character gap.
constexpr int kBonusConsecutive = -(kGapStart + kGapExtension);
constexpr int kFirstCharMultiplier = 2;
// Marks unreachable cells; taking half the minimum leaves room to add penalties without int32
// overflow.
constexpr int32_t kNone = std::numeric_limits<int32_t>::min() / 2;

// The order matters: is_word counts Lower and every class after it as word characters.
enum class CharClass : uint8_t { White, Delimiter, NonWord, Lower, Upper, Letter, Number };

CharClass class_of(char32_t c) {
  if (c < 128) {
    if (c >= 'a' && c <= 'z') return CharClass::Lower;
    if (c >= 'A' && c <= 'Z') return CharClass::Upper;
    if (c >= '0' && c <= '9') return CharClass::Number;
    if (c == ' ' || (c >= 9 && c <= 13)) return CharClass::White;
    if (c == '/' || c == ',' || c == ':' || c == ';' || c == '|') return CharClass::Delimiter;
    return CharClass::NonWord;
  }
  if (is_white_space(c)) return CharClass::White;
  if (is_unicode_lowercase(c)) return CharClass::Lower;
  if (is_unicode_uppercase(c)) return CharClass::Upper;
  // A non-ASCII character that is neither white space nor cased, a digit of another script
  // included, is Letter.
  return CharClass::Letter;
}

bool is_word(CharClass c) { return c >= CharClass::Lower; }

// Examples: 'b' after '/' gets 9, 'B' after 'a' gets 7, '1' after 'x' gets 7, and a letter after a
// letter gets 0.
int bonus_for(CharClass prev, CharClass cur) {
  if (is_word(cur)) {
    if (prev == CharClass::White) return kBonusWhite;
    if (prev == CharClass::Delimiter) return kBonusDelimiter;
    if (prev == CharClass::NonWord) return kBonusBoundary;
  }
  if ((prev == CharClass::Lower && cur == CharClass::Upper) || (prev != CharClass::Number && cur == CharClass::Number)) {
    return kBonusCamel;
  }
  if (cur == CharClass::NonWord || cur == CharClass::Delimiter) return kBonusNonWord;
  if (cur == CharClass::White) return kBonusWhite;
  return 0;
}

char32_t lower(char32_t c) {
  if (c < 128) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t fold(char32_t c, bool case_sensitive, bool normalize) {
  if (c < 128) return case_sensitive ? c : lower(c);
  if (normalize) c = strip_diacritic(c);
  return case_sensitive ? c : lower(c);
}

uint16_t clamp_score(int s) { return static_cast<uint16_t>(std::clamp(s, 0, 65535)); }

// Splits at unescaped spaces; "\ " becomes a space, other backslashes stay.
std::vector<std::string> split_terms(std::string_view query) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] == '\\' && i + 1 < query.size() && query[i + 1] == ' ') {
      current += ' ';
      ++i;
    } else if (query[i] == ' ') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += query[i];
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

// Returns the first code point when the canonical decomposition is that code point followed only
// by nonspacing marks; a failed or too-long decomposition leaves c unchanged.
char32_t strip_diacritic(char32_t c) {
  if (c < 0xC0) return c;
  utf8proc_int32_t parts[8];
  int last_boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts, 8,
                                                     UTF8PROC_DECOMPOSE, &last_boundclass);
  if (n < 2 || n > 8) return c;
  for (utf8proc_ssize_t i = 1; i < n; ++i) {
    if (utf8proc_category(parts[i]) != UTF8PROC_CATEGORY_MN) return c;
  }
  return static_cast<char32_t>(parts[0]);
}

void decode_code_points(std::string_view text, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Utf8Char c = decode_utf8_at(text, i);
    out.push_back(c.code_point);
    i += c.length;
  }
}

FuzzyQuery parse_fuzzy_query(std::string_view query) {
  FuzzyQuery q;
  for (std::string raw : split_terms(query)) {
    QueryTerm term;
    std::string_view t = raw;
    bool marked = false;
    // A leading backslash before !, ^ or ' is dropped and the marker is kept as text.
    if (t.starts_with('!')) {
      term.negated = true;
      t.remove_prefix(1);
    } else if (t.starts_with("\\!")) {
      t.remove_prefix(1);
    }
    bool prefix = false;
    bool suffix = false;
    if (t.starts_with('^')) {
      prefix = true;
      t.remove_prefix(1);
    } else if (t.starts_with('\'')) {
      marked = true;
      t.remove_prefix(1);
    } else if (t.starts_with("\\^") || t.starts_with("\\'")) {
      t.remove_prefix(1);
    }
    std::string body(t);
    // A trailing "\$" keeps a literal $ by erasing the backslash before it.
    if (body.ends_with("\\$")) {
      body.erase(body.size() - 2, 1);
    } else if (body.ends_with('$')) {
      suffix = true;
      body.pop_back();
    }
    // A term that its markers leave empty, such as a lone "^" or "!", is dropped.
    if (body.empty()) continue;
    if (prefix && suffix) {
      term.kind = TermKind::Exact;
    } else if (prefix) {
      term.kind = TermKind::Prefix;
    } else if (suffix) {
      term.kind = TermKind::Suffix;
    } else if (marked || term.negated) {
      term.kind = TermKind::Substring;
    }
    decode_code_points(body, term.text);
    // Any uppercase character makes the term case-sensitive, and any character strip_diacritic
    // changes turns normalization off.
    for (char32_t c : term.text) {
      if (is_unicode_uppercase(c)) term.case_sensitive = true;
      if (strip_diacritic(c) != c) term.normalize = false;
    }
    if (!term.case_sensitive) {
      for (char32_t& c : term.text) c = lower(c);
    }
    q.terms.push_back(std::move(term));
  }
  return q;
}

// Fills bonus_ only over [from, to), taking the class before from from the text or as white space
// at the start; entries outside that range are left as they were.
void FuzzyMatcher::compute_bonuses(std::u32string_view text, std::size_t from, std::size_t to) {
  bonus_.resize(text.size());
  CharClass prev = from == 0 ? CharClass::White : class_of(text[from - 1]);
  for (std::size_t j = from; j < to; ++j) {
    const CharClass cur = class_of(text[j]);
    bonus_[j] = static_cast<int16_t>(bonus_for(prev, cur));
    prev = cur;
  }
}

std::optional<uint32_t> FuzzyMatcher::match(std::u32string_view text, const FuzzyQuery& query,
                                            std::vector<uint32_t>& positions) {
  uint32_t total = 0;
  // Inverted terms first: they reject without any scoring work.
  for (const QueryTerm& term : query.terms) {
    if (term.negated && match_term(text, term, nullptr)) return std::nullopt;
  }
  for (const QueryTerm& term : query.terms) {
    if (term.negated) continue;
    // Positions are appended without clearing, and scores are summed into uint32_t after each term
    // is clamped to 65535.
    const auto s = match_term(text, term, &positions);
    if (!s) return std::nullopt;
    total += *s;
  }
  return total;
}

std::optional<uint16_t> FuzzyMatcher::match_term(std::u32string_view text, const QueryTerm& term,
                                                 std::vector<uint32_t>* positions) {
  // The text is folded again for each term because each term has its own case and diacritic rules.
  folded_.resize(text.size());
  for (std::size_t j = 0; j < text.size(); ++j) folded_[j] = fold(text[j], term.case_sensitive, term.normalize);
  if (term.kind == TermKind::Fuzzy) return match_fuzzy(text, term, positions);
  return match_contiguous(text, term, positions);
}

std::optional<uint16_t> FuzzyMatcher::match_contiguous(std::u32string_view text, const QueryTerm& term,
                                                       std::vector<uint32_t>* positions) {
  const std::u32string_view pattern = term.text;
  const std::u32string_view hay = folded_;
  const std::size_t m = pattern.size();
  // Prefix and exact terms pin the last start to 0, and suffix and exact terms pin the first start
  // to the end; e.g. a 3-character exact term on 5 characters gives first 2 > last 0, so no match.
  if (m > hay.size()) return std::nullopt;
  std::size_t first = 0;
  std::size_t last = hay.size() - m;
  if (term.kind == TermKind::Prefix || term.kind == TermKind::Exact) last = 0;
  if (term.kind == TermKind::Suffix || term.kind == TermKind::Exact) first = hay.size() - m;
  if (first > last) return std::nullopt;
  std::optional<std::size_t> best_at;
  int best = kNone;
  for (std::size_t p = first; p <= last; ++p) {
    if (hay.compare(p, m, pattern) != 0) continue;
    // Negated checks pass no positions and stop at the first hit with score 0.
    if (!positions) return uint16_t{0};
    compute_bonuses(text, p, p + m);
    int chunk = bonus_[p];
    int s = kScoreMatch + chunk * kFirstCharMultiplier;
    for (std::size_t k = 1; k < m; ++k) {
      const int b = bonus_[p + k];
      // The chunk carries the highest boundary-level bonus through the run, so later characters
      // score at least that much.
      if (b >= kBonusBoundary && b > chunk) chunk = b;
      s += kScoreMatch + std::max({chunk, b, kBonusConsecutive});
    }
    if (s > best) {
      best = s;
      best_at = p;
    }
  }
  if (!best_at) return std::nullopt;
  for (std::size_t k = 0; k < m; ++k) positions->push_back(static_cast<uint32_t>(*best_at + k));
  return clamp_score(best);
}

std::optional<uint16_t> FuzzyMatcher::match_fuzzy(std::u32string_view text, const QueryTerm& term,
                                                  std::vector<uint32_t>* positions) {
  const std::u32string_view pattern = term.text;
  const std::u32string_view hay = folded_;
  const std::size_t m = pattern.size();
  const std::size_t n = hay.size();
  // The characters in order at all, and the narrowest window that can
  // hold them: from the first place of the first character to the last
  // place of the last one.
  std::size_t lo = 0;
  {
    std::size_t i = 0;
    std::size_t j = 0;
    for (; j < n && i < m; ++j) {
      if (hay[j] == pattern[i]) {
        if (i == 0) lo = j;
        ++i;
      }
    }
    if (i < m) return std::nullopt;
  }
  // Negated checks stop here once the characters occur in order.
  if (!positions) return uint16_t{0};
  std::size_t hi = n;
  while (hi > lo && hay[hi - 1] != pattern[m - 1]) --hi;
  const std::size_t w = hi - lo;
  compute_bonuses(text, lo, hi);

  // A one-character term takes its best-scoring place in the window, and ties keep the leftmost.
  if (m == 1) {
    int best = kNone;
    std::size_t at = lo;
    for (std::size_t j = lo; j < hi; ++j) {
      if (hay[j] != pattern[0]) continue;
      const int s = kScoreMatch + bonus_[j] * kFirstCharMultiplier;
      if (s > best) {
        best = s;
        at = j;
      }
    }
    positions->push_back(static_cast<uint32_t>(at));
    return clamp_score(best);
  }

  // Tables of m rows by w columns: score_ holds the best score with character i at column j,
  // chunk_ the carried run bonus, and from_ the column of character i-1 for the walk back.
  score_.assign(m * w, kNone);
  chunk_.assign(m * w, 0);
  from_.assign(m * w, 0);
  for (std::size_t j = 0; j < w; ++j) {
    if (hay[lo + j] != pattern[0]) continue;
    score_[j] = kScoreMatch + bonus_[lo + j] * kFirstCharMultiplier;
    chunk_[j] = bonus_[lo + j];
  }
  for (std::size_t i = 1; i < m; ++i) {
    const int32_t* prev = &score_[(i - 1) * w];
    const int16_t* prev_chunk = &chunk_[(i - 1) * w];
    int32_t* row = &score_[i * w];
    int16_t* row_chunk = &chunk_[i * w];
    uint32_t* row_from = &from_[i * w];
    // Best predecessor at least one character back, with its gap paid.
    int32_t gap_best = kNone;
    uint32_t gap_from = 0;
    for (std::size_t j = i; j < w; ++j) {
      if (j >= 2) {
        // Every carried gap grows by kGapExtension per column, and a fresh gap from column j-2
        // costs kGapStart; ties prefer the nearer predecessor.
        gap_best = gap_best == kNone ? kNone : gap_best + kGapExtension;
        if (prev[j - 2] != kNone && prev[j - 2] + kGapStart >= gap_best) {
          gap_best = prev[j - 2] + kGapStart;
          gap_from = static_cast<uint32_t>(j - 2);
        }
      }
      // The gap is updated before this test so that it keeps growing across non-matching columns.
      if (hay[lo + j] != pattern[i]) continue;
      const int b = bonus_[lo + j];
      int32_t best = kNone;
      if (gap_best != kNone) {
        best = gap_best + kScoreMatch + b;
        row_chunk[j] = static_cast<int16_t>(b);
        row_from[j] = gap_from;
      }
      if (prev[j - 1] != kNone) {
        int chunk = prev_chunk[j - 1];
        if (b >= kBonusBoundary && b > chunk) chunk = b;
        const int32_t s = prev[j - 1] + kScoreMatch + std::max({chunk, b, kBonusConsecutive});
        // On a tie the adjacent predecessor beats one across a gap.
        if (s >= best) {
          best = s;
          row_chunk[j] = static_cast<int16_t>(chunk);
          row_from[j] = static_cast<uint32_t>(j - 1);
        }
      }
      row[j] = best;
    }
  }
  const int32_t* last = &score_[(m - 1) * w];
  int32_t best = kNone;
  std::size_t end = 0;
  // The best cell of the last row ends the match, and ties keep the leftmost end.
  for (std::size_t j = m - 1; j < w; ++j) {
    if (last[j] > best) {
      best = last[j];
      end = j;
    }
  }
  if (best == kNone) return std::nullopt;
  const std::size_t start = positions->size();
  positions->resize(start + m);
  std::size_t j = end;
  // Follows from_ back from the end column, filling the positions from last to first.
  for (std::size_t i = m; i-- > 0;) {
    (*positions)[start + i] = static_cast<uint32_t>(lo + j);
    if (i > 0) j = from_[i * w + j];
  }
  return clamp_score(best);
}

}  // namespace ombrel_cli
