#include "viewer/fuzzy_matcher.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "common/white_space.h"

namespace ombrel_cli {
namespace {

constexpr int kScoreMatch = 16;
constexpr int kGapStart = -3;
constexpr int kGapExtension = -1;
constexpr int kBonusBoundary = 8;
constexpr int kBonusWhite = 10;
constexpr int kBonusDelimiter = 9;
constexpr int kBonusCamel = 7;
constexpr int kBonusNonWord = 8;
constexpr int kBonusConsecutive = -(kGapStart + kGapExtension);
constexpr int kFirstCharMultiplier = 2;
constexpr int32_t kNone = std::numeric_limits<int32_t>::min() / 2;

enum class CharClass : uint8_t { White, Delimiter, NonWord, Lower, Upper, Letter, Number };

constexpr CharClass ascii_class(char32_t c) {
  if (c >= 'a' && c <= 'z') return CharClass::Lower;
  if (c >= 'A' && c <= 'Z') return CharClass::Upper;
  if (c >= '0' && c <= '9') return CharClass::Number;
  if (c == ' ' || (c >= 9 && c <= 13)) return CharClass::White;
  if (c == '/' || c == ',' || c == ':' || c == ';' || c == '|') return CharClass::Delimiter;
  return CharClass::NonWord;
}

constexpr auto kAsciiClasses = [] {
  std::array<CharClass, 128> out{};
  for (char32_t c = 0; c < 128; ++c) out[c] = ascii_class(c);
  return out;
}();

CharClass class_of(char32_t c) {
  if (c < 128) return kAsciiClasses[c];
  if (common::is_white_space(c)) return CharClass::White;
  if (is_unicode_lowercase(c)) return CharClass::Lower;
  if (is_unicode_uppercase(c)) return CharClass::Upper;
  return CharClass::Letter;
}

bool is_word(CharClass c) { return c >= CharClass::Lower; }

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
  if (c < 128) return common::ascii_lower(c);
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

namespace {

// One term as split from the query (escaped spaces already spaces); none
// when nothing is left of it once its markers are taken off.
std::optional<QueryTerm> parse_term(std::string_view raw) {
  QueryTerm term;
  std::string_view t = raw;
  bool marked = false;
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
  if (body.ends_with("\\$")) {
    body.erase(body.size() - 2, 1);
  } else if (body.ends_with('$')) {
    suffix = true;
    body.pop_back();
  }
  if (body.empty()) return std::nullopt;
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
  for (char32_t c : term.text) {
    if (is_unicode_uppercase(c)) term.case_sensitive = true;
    if (strip_diacritic(c) != c) term.normalize = false;
  }
  if (!term.case_sensitive) {
    for (char32_t& c : term.text) c = lower(c);
  }
  return term;
}

}  // namespace

FuzzyQuery parse_fuzzy_query(std::string_view query) {
  FuzzyQuery q;
  for (const std::string& raw : split_terms(query)) {
    if (auto term = parse_term(raw)) q.terms.push_back(std::move(*term));
  }
  return q;
}

uint32_t max_fuzzy_score(const FuzzyQuery& query) {
  // A first character earns at most twice the largest bonus, every other
  // one at most the largest bonus.
  uint32_t total = 0;
  for (const QueryTerm& term : query.terms) {
    if (term.negated || term.text.empty()) continue;
    const std::size_t m = term.text.size();
    const std::size_t most = kScoreMatch + kBonusWhite * kFirstCharMultiplier + (m - 1) * (kScoreMatch + kBonusWhite);
    total += std::min<std::size_t>(most, 65535);
  }
  return total;
}

bool query_narrows(std::string_view before, std::string_view after) {
  if (before.empty() || !after.starts_with(before) || before.ends_with('\\')) return false;
  // A finished last term: the extension only adds terms.
  if (before.back() == ' ' && (before.size() < 2 || before[before.size() - 2] != '\\')) return true;
  const std::vector<std::string> old_terms = split_terms(before);
  const std::vector<std::string> new_terms = split_terms(after);
  if (old_terms.empty() || new_terms.size() < old_terms.size()) return false;
  const std::string& last = old_terms.back();
  const std::optional<QueryTerm> old_term = parse_term(last);
  // A term that was dropped as empty matched everything.
  if (!old_term) return true;
  if (old_term->negated || last.ends_with('$')) return false;
  const std::optional<QueryTerm> new_term = parse_term(new_terms[old_terms.size() - 1]);
  return new_term && new_term->normalize == old_term->normalize;
}

// One scored place of a term character: its column in the text, the
// best score of the term up to it, the bonus of the run it ends, and the
// cell of the previous character it comes from.
struct FuzzyCell {
  uint32_t col;
  int32_t score;
  int16_t chunk;
  uint32_t from;
};

// The scored places of one term character, by column.
struct FuzzyRow {
  std::vector<FuzzyCell> cells;
};

// The matcher's scratch memory, kept from one text to the next.
struct FuzzyScratch {
  std::u32string chars;
  std::u32string folded32;
  std::string folded8;
  // The lower-case form of the ASCII text at hand, once made or given.
  std::span<const unsigned char> lower8;
  bool lower8_ready = false;
  std::vector<int16_t> bonus;
  std::vector<std::size_t> first;
  std::vector<std::size_t> last;
  std::vector<FuzzyRow> rows;
};

namespace {

// What a term match is asked for: whether it matches, its score, or its
// score and positions.
enum class Want : uint8_t { Test, Score, Positions };

template <typename Ch>
void compute_bonuses(std::span<const Ch> text, std::size_t from, std::size_t to, std::vector<int16_t>& bonus) {
  if (bonus.size() < text.size()) bonus.resize(text.size());
  CharClass prev = from == 0 ? CharClass::White : class_of(text[from - 1]);
  for (std::size_t j = from; j < to; ++j) {
    const CharClass cur = class_of(text[j]);
    bonus[j] = static_cast<int16_t>(bonus_for(prev, cur));
    prev = cur;
  }
}

template <typename Ch>
std::optional<uint16_t> match_contiguous(std::span<const Ch> text, std::span<const Ch> hay, const QueryTerm& term,
                                         Want want, std::vector<uint32_t>* positions, FuzzyScratch& s) {
  const std::u32string_view pattern = term.text;
  const std::size_t m = pattern.size();
  if (m > hay.size()) return std::nullopt;
  std::size_t first = 0;
  std::size_t last = hay.size() - m;
  if (term.kind == TermKind::Prefix || term.kind == TermKind::Exact) last = 0;
  if (term.kind == TermKind::Suffix || term.kind == TermKind::Exact) first = hay.size() - m;
  if (first > last) return std::nullopt;
  std::optional<std::size_t> best_at;
  int best = kNone;
  for (std::size_t p = first; p <= last; ++p) {
    if (!std::equal(pattern.begin(), pattern.end(), hay.begin() + static_cast<std::ptrdiff_t>(p))) continue;
    if (want == Want::Test) return uint16_t{0};
    compute_bonuses(text, p, p + m, s.bonus);
    int chunk = s.bonus[p];
    int sc = kScoreMatch + chunk * kFirstCharMultiplier;
    for (std::size_t k = 1; k < m; ++k) {
      const int b = s.bonus[p + k];
      if (b >= kBonusBoundary && b > chunk) chunk = b;
      sc += kScoreMatch + std::max({chunk, b, kBonusConsecutive});
    }
    if (sc > best) {
      best = sc;
      best_at = p;
    }
  }
  if (!best_at) return std::nullopt;
  if (want == Want::Positions) {
    for (std::size_t k = 0; k < m; ++k) positions->push_back(static_cast<uint32_t>(*best_at + k));
  }
  return clamp_score(best);
}

// The first place of c in hay[from, to), or `to`.
std::size_t find_forward(std::span<const unsigned char> hay, char32_t c, std::size_t from, std::size_t to) {
  if (c >= 0x80 || from >= to) return to;
  const void* at = std::memchr(hay.data() + from, static_cast<int>(c), to - from);
  return at ? static_cast<std::size_t>(static_cast<const unsigned char*>(at) - hay.data()) : to;
}

std::size_t find_forward(std::span<const char32_t> hay, char32_t c, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  return static_cast<std::size_t>(std::find(hay.begin() + static_cast<std::ptrdiff_t>(from),
                                            hay.begin() + static_cast<std::ptrdiff_t>(to), c) -
                                  hay.begin());
}

// The last place of c in hay[0, to); c is known to occur there.
std::size_t find_backward(std::span<const unsigned char> hay, char32_t c, std::size_t to) {
  const void* at = memrchr(hay.data(), static_cast<int>(c), to);
  return static_cast<std::size_t>(static_cast<const unsigned char*>(at) - hay.data());
}

std::size_t find_backward(std::span<const char32_t> hay, char32_t c, std::size_t to) {
  while (hay[to - 1] != c) --to;
  return to - 1;
}

// The best alignment of the term's characters, in order, with the text:
// every matched character earns its score and bonus, a run of consecutive
// matches keeps its bonus, a gap costs a start and a cost per further
// character; of equal alignments, a consecutive step beats a gap and a
// gap from a later place beats one from an earlier place. Only the places
// where term character i can sit in some complete alignment are scored:
// where the text holds it, from its earliest place (the greedy match from
// the left) to its latest (the greedy match from the right).
template <typename Ch>
std::optional<uint16_t> match_fuzzy(std::span<const Ch> text, std::span<const Ch> hay, const QueryTerm& term,
                                    Want want, std::vector<uint32_t>* positions, FuzzyScratch& s) {
  const std::u32string_view pattern = term.text;
  const std::size_t m = pattern.size();
  const std::size_t n = hay.size();
  s.first.resize(m);
  s.last.resize(m);
  std::size_t from = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t at = find_forward(hay, pattern[i], from, n);
    if (at == n) return std::nullopt;
    s.first[i] = at;
    from = at + 1;
  }
  if (want == Want::Test) return uint16_t{0};
  std::size_t to = n;
  for (std::size_t i = m; i-- > 0;) {
    s.last[i] = find_backward(hay, pattern[i], to);
    to = s.last[i];
  }
  if (s.rows.size() < m) s.rows.resize(m);
  auto bonus_at = [&](std::size_t j) {
    return bonus_for(j == 0 ? CharClass::White : class_of(text[j - 1]), class_of(text[j]));
  };
  for (std::size_t i = 0; i < m; ++i) {
    std::vector<FuzzyCell>& cells = s.rows[i].cells;
    cells.clear();
    const std::size_t end = s.last[i] + 1;
    if (i == 0) {
      for (std::size_t j = s.first[0]; j < end; j = find_forward(hay, pattern[0], j + 1, end)) {
        const int b = bonus_at(j);
        cells.push_back({static_cast<uint32_t>(j), kScoreMatch + b * kFirstCharMultiplier, static_cast<int16_t>(b), 0});
      }
      continue;
    }
    const std::vector<FuzzyCell>& prev = s.rows[i - 1].cells;
    // The best earlier cell for a gap so far, as its score plus its column
    // (a gap from column k to j costs kGapStart plus kGapExtension for each
    // of its j - k - 2 further characters), and the cells taken into it.
    int32_t gap_value = kNone;
    uint32_t gap_cell = 0;
    std::size_t taken = 0;
    for (std::size_t j = s.first[i]; j < end; j = find_forward(hay, pattern[i], j + 1, end)) {
      for (; taken < prev.size() && prev[taken].col + 2 <= j; ++taken) {
        const int32_t v = prev[taken].score + static_cast<int32_t>(prev[taken].col);
        if (gap_value == kNone || v >= gap_value) {
          gap_value = v;
          gap_cell = static_cast<uint32_t>(taken);
        }
      }
      const int b = bonus_at(j);
      int32_t best = kNone;
      int16_t chunk = 0;
      uint32_t came_from = 0;
      if (gap_value != kNone) {
        best = gap_value - static_cast<int32_t>(j) - 1 + kScoreMatch + b;
        chunk = static_cast<int16_t>(b);
        came_from = gap_cell;
      }
      if (taken < prev.size() && prev[taken].col + 1 == j) {
        const FuzzyCell& c = prev[taken];
        int run = c.chunk;
        if (b >= kBonusBoundary && b > run) run = b;
        const int32_t sc = c.score + kScoreMatch + std::max({run, b, kBonusConsecutive});
        if (sc >= best) {
          best = sc;
          chunk = static_cast<int16_t>(run);
          came_from = static_cast<uint32_t>(taken);
        }
      }
      if (best != kNone) cells.push_back({static_cast<uint32_t>(j), best, chunk, came_from});
    }
  }
  const std::vector<FuzzyCell>& last = s.rows[m - 1].cells;
  int32_t best = kNone;
  std::size_t end = 0;
  for (std::size_t k = 0; k < last.size(); ++k) {
    if (last[k].score > best) {
      best = last[k].score;
      end = k;
    }
  }
  if (best == kNone) return std::nullopt;
  if (want == Want::Positions) {
    const std::size_t start = positions->size();
    positions->resize(start + m);
    std::size_t k = end;
    for (std::size_t i = m; i-- > 0;) {
      const FuzzyCell& c = s.rows[i].cells[k];
      (*positions)[start + i] = c.col;
      k = c.from;
    }
  }
  return clamp_score(best);
}

// The text as the term compares it: case folded unless the term is
// case-sensitive, diacritics stripped when the term normalises. An ASCII
// text needs at most lower-casing, shared by every term of one text.
std::span<const unsigned char> folded_for(std::span<const unsigned char> text, const QueryTerm& term,
                                          FuzzyScratch& s) {
  if (term.case_sensitive) return text;
  if (!s.lower8_ready) {
    s.folded8.resize(text.size());
    for (std::size_t j = 0; j < text.size(); ++j) s.folded8[j] = common::ascii_lower(static_cast<char>(text[j]));
    s.lower8 = {reinterpret_cast<const unsigned char*>(s.folded8.data()), s.folded8.size()};
    s.lower8_ready = true;
  }
  return s.lower8;
}

std::span<const char32_t> folded_for(std::span<const char32_t> text, const QueryTerm& term, FuzzyScratch& s) {
  s.folded32.resize(text.size());
  for (std::size_t j = 0; j < text.size(); ++j) s.folded32[j] = fold(text[j], term.case_sensitive, term.normalize);
  return {s.folded32.data(), s.folded32.size()};
}

template <typename Ch>
std::optional<uint16_t> match_term(std::span<const Ch> text, const QueryTerm& term, Want want,
                                   std::vector<uint32_t>* positions, FuzzyScratch& s) {
  const std::span<const Ch> hay = folded_for(text, term, s);
  if (term.kind == TermKind::Fuzzy) return match_fuzzy(text, hay, term, want, positions, s);
  return match_contiguous(text, hay, term, want, positions, s);
}

template <typename Ch>
std::optional<uint32_t> match_all(std::span<const Ch> text, const FuzzyQuery& query, Want want,
                                  std::vector<uint32_t>* positions, FuzzyScratch& s) {
  // Inverted terms first, then whether every other term matches at all:
  // both reject without any scoring work.
  for (const QueryTerm& term : query.terms) {
    if (term.negated && match_term(text, term, Want::Test, nullptr, s)) return std::nullopt;
  }
  if (query.terms.size() > 1 || want == Want::Test) {
    for (const QueryTerm& term : query.terms) {
      if (!term.negated && !match_term(text, term, Want::Test, nullptr, s)) return std::nullopt;
    }
  }
  if (want == Want::Test) return 0;
  uint32_t total = 0;
  for (const QueryTerm& term : query.terms) {
    if (term.negated) continue;
    const auto sc = match_term(text, term, want, positions, s);
    if (!sc) return std::nullopt;
    total += *sc;
  }
  return total;
}

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::optional<uint32_t> match_text(const MatchText& text, const FuzzyQuery& query, Want want,
                                   std::vector<uint32_t>* positions, FuzzyScratch& s) {
  if (text.ascii_lower) {
    s.lower8 = bytes_of(*text.ascii_lower);
    s.lower8_ready = true;
    return match_all(bytes_of(text.text), query, want, positions, s);
  }
  if (common::is_ascii(text.text)) {
    s.lower8_ready = false;
    return match_all(bytes_of(text.text), query, want, positions, s);
  }
  decode_code_points(text.text, s.chars);
  return match_all(std::span<const char32_t>(s.chars.data(), s.chars.size()), query, want, positions, s);
}

}  // namespace

FuzzyMatcher::FuzzyMatcher() : scratch_(std::make_unique<FuzzyScratch>()) {}
FuzzyMatcher::~FuzzyMatcher() = default;

std::optional<uint32_t> FuzzyMatcher::match(MatchText text, const FuzzyQuery& query,
                                            std::vector<uint32_t>& positions) {
  return match_text(text, query, Want::Positions, &positions, *scratch_);
}

std::optional<uint32_t> FuzzyMatcher::score(MatchText text, const FuzzyQuery& query) {
  return match_text(text, query, Want::Score, nullptr, *scratch_);
}

bool FuzzyMatcher::matches(MatchText text, const FuzzyQuery& query) {
  return match_text(text, query, Want::Test, nullptr, *scratch_).has_value();
}

}  // namespace ombrel_cli
