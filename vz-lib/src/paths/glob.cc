/*
 * Translates a glob pattern into an RE2 regular expression meant for Latin-1 mode, so the regex
 * matches raw bytes. A Translator walks the text once, keeping a position: sequence dispatches
 * each character to literal_unit, recursive, char_class or alternates, and alternates calls
 * sequence again in a mode that stops at "," or "}". Glob characters are decoded as UTF-8 where
 * well formed and otherwise taken as single bytes. Literals become escaped byte atoms, and
 * character classes become alternations of byte-range sequences matching exactly the UTF-8
 * encodings of their code points. Failures return a GlobError holding the whole glob text and a
 * kind, which reason and message render.
 */
#include "vz_lib/glob.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/ascii_case.h"
#include "paths/glob_regex.h"
#include "util/text_util.h"

namespace vz_lib::glob {
namespace {

// Ranges are over Unicode scalar values: up to 0x10FFFF, leaving out the surrogate block, whose
// values have no UTF-8 encoding.
constexpr uint32_t kMaxCodePoint = 0x10FFFF;
constexpr uint32_t kSurrogateLo = 0xD800;
constexpr uint32_t kSurrogateHi = 0xDFFF;

// One character of the glob: a code point, or a byte that is not part of
// well-formed UTF-8 (then matched as that byte).
struct Unit {
  uint32_t value;
  bool raw_byte;
  size_t len;  // bytes taken from the text
};

// Needs a non-empty `s`, and every caller checks that input remains first. Returns a code point
// with its byte length, or else the first byte alone as raw, so the bytes after it are decoded
// separately.
Unit decode(std::string_view s) {
  const auto b0 = static_cast<uint8_t>(s[0]);
  if (b0 < 0x80) return {b0, false, 1};
  int need = 0;
  uint32_t cp = 0, min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and bytes from 0xF8 up start no sequence.
    return {b0, true, 1};
  }
  // Fewer bytes remain than the lead byte announces.
  if (s.size() <= static_cast<size_t>(need)) return {b0, true, 1};
  for (int i = 1; i <= need; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return {b0, true, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, values past the maximum and surrogates are refused: C0 80 decodes to 0, below
  // the 0x80 minimum, so C0 is taken as a raw byte and 80 is decoded next.
  if (cp < min || cp > kMaxCodePoint || (cp >= kSurrogateLo && cp <= kSurrogateHi)) {
    return {b0, true, 1};
  }
  return {cp, false, static_cast<size_t>(need + 1)};
}

std::string encode_utf8(uint32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::string unit_text(const Unit& u) {
  // A raw byte is reproduced as that one byte, so literal_unit emits exactly the bytes it
  // consumed.
  return u.raw_byte ? std::string(1, static_cast<char>(u.value)) : encode_utf8(u.value);
}

// One byte as a regex atom (Latin-1 mode): alphanumerics bare, the rest escaped.
void append_byte(std::string& out, uint8_t b) {
  // Escaping every other byte as \xHH keeps regex metacharacters and bytes from 0x80 up from
  // reaching the pattern bare.
  if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_') {
    out += static_cast<char>(b);
  } else {
    out += fmt::format("\\x{:02X}", b);
  }
}

void append_byte_range(std::string& out, uint8_t lo, uint8_t hi) {
  if (lo == hi) {
    append_byte(out, lo);
    return;
  }
  // Inside brackets both ends are escaped, as in [\x80-\xBF].
  out += fmt::format("[\\x{:02X}-\\x{:02X}]", lo, hi);
}

bool is_ascii_letter(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A literal byte, folded when asked.
void append_literal(std::string& out, uint8_t b, bool fold) {
  // Only ASCII letters fold: 'a' becomes [Aa], while bytes of multi-byte characters pass through
  // unfolded.
  if (fold && is_ascii_letter(b)) {
    const char lower = common::ascii_lower(static_cast<char>(b)), upper = common::ascii_upper(static_cast<char>(b));
    out += '[';
    out += upper;
    out += lower;
    out += ']';
    return;
  }
  append_byte(out, b);
}

using Range = std::pair<uint32_t, uint32_t>;

// Sorts the ranges and merges those that overlap or touch: (a,c) and (d,f) become (a,f) because d
// is c+1. The output is sorted and disjoint, as complement requires.
std::vector<Range> normalize(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> out;
  for (const Range& r : ranges) {
    if (!out.empty() && r.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// Expects sorted, disjoint ranges and returns the gaps between them within 0 to kMaxCodePoint:
// {(0x30,0x39)} gives (0,0x2F) and (0x3A,0x10FFFF).
std::vector<Range> complement(const std::vector<Range>& sorted) {
  std::vector<Range> out;
  uint32_t next = 0;
  for (const Range& r : sorted) {
    if (r.first > next) out.push_back({next, r.first - 1});
    next = r.second + 1;
  }
  // next passes the maximum only when the last range ends at it.
  if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
  return out;
}

// Byte-range sequences matching exactly the UTF-8 encodings of [lo, hi].
void utf8_sequences(uint32_t lo, uint32_t hi, std::vector<std::vector<std::pair<uint8_t, uint8_t>>>& out) {
  if (lo > hi) return;
  // Surrogates have no encoding, so a range across them is split around the block and the block
  // dropped.
  if (lo <= kSurrogateHi && hi >= kSurrogateLo) {
    if (lo < kSurrogateLo) utf8_sequences(lo, kSurrogateLo - 1, out);
    if (hi > kSurrogateHi) utf8_sequences(kSurrogateHi + 1, hi, out);
    return;
  }
  // A range whose ends need encodings of different lengths is split at the last value of each
  // length.
  for (const uint32_t bound : {0x7Fu, 0x7FFu, 0xFFFFu}) {
    if (lo <= bound && hi > bound) {
      utf8_sequences(lo, bound, out);
      utf8_sequences(bound + 1, hi, out);
      return;
    }
  }
  if (hi < 0x80) {
    out.push_back({{static_cast<uint8_t>(lo), static_cast<uint8_t>(hi)}});
    return;
  }
  // For each count i of trailing bytes, when lo and hi differ above their low 6*i bits, the range
  // is split until lo's low bits are all zero and hi's all one; then each byte position varies
  // independently, and one byte range per position is exact.
  for (int i = 1; i < 4; ++i) {
    const uint32_t m = (1u << (6 * i)) - 1;
    if ((lo & ~m) != (hi & ~m)) {
      if ((lo & m) != 0) {
        utf8_sequences(lo, lo | m, out);
        utf8_sequences((lo | m) + 1, hi, out);
        return;
      }
      if ((hi & m) != m) {
        utf8_sequences(lo, (hi & ~m) - 1, out);
        utf8_sequences(hi & ~m, hi, out);
        return;
      }
    }
  }
  // For example 0x80 to 0x7FF encode as C2 80 and DF BF, giving [C2-DF][80-BF].
  const std::string a = encode_utf8(lo), b = encode_utf8(hi);
  std::vector<std::pair<uint8_t, uint8_t>> seq;
  for (size_t i = 0; i < a.size(); ++i) {
    seq.push_back({static_cast<uint8_t>(a[i]), static_cast<uint8_t>(b[i])});
  }
  out.push_back(std::move(seq));
}

// Members of a bracket class: code point ranges, plus bytes that were not valid UTF-8 and match
// only themselves.
struct ClassSpec {
  bool negated = false;
  std::vector<Range> ranges;
  std::vector<uint8_t> raw_bytes;
};

void append_class(std::string& out, ClassSpec spec, const GlobOptions& options) {
  // For each part of a range inside a-z or A-Z, the same span in the other case is added; XOR with
  // 0x20 switches ASCII case, so [a-c] also gets A-C. Folding comes before negation, so [!a]
  // excludes both cases.
  if (options.case_insensitive) {
    std::vector<Range> extra;
    for (const Range& r : spec.ranges) {
      for (const auto& [from, to] : {Range{'a', 'z'}, Range{'A', 'Z'}}) {
        const uint32_t lo = std::max(r.first, from), hi = std::min(r.second, to);
        if (lo <= hi) extra.push_back({lo ^ 0x20, hi ^ 0x20});
      }
    }
    spec.ranges.insert(spec.ranges.end(), extra.begin(), extra.end());
  }
  std::vector<Range> ranges = normalize(std::move(spec.ranges));
  if (spec.negated) {
    // With literal_separator a negated class also never matches "/".
    if (options.literal_separator) ranges = normalize([&] {
      auto r = ranges;
      r.push_back({'/', '/'});
      return r;
    }());
    ranges = complement(ranges);
    spec.raw_bytes.clear();  // a negated class matches characters only
  }
  std::vector<std::vector<std::pair<uint8_t, uint8_t>>> seqs;
  for (const Range& r : ranges) utf8_sequences(r.first, r.second, seqs);
  for (const uint8_t b : spec.raw_bytes) seqs.push_back({{b, b}});
  // The list is empty only when a negated class covers every code point; the atom then matches no
  // byte in Latin-1 mode.
  if (seqs.empty()) {
    out += "[^\\x00-\\xFF]";  // matches nothing
    return;
  }
  // Each sequence is one alternative, a run of byte ranges matched in order.
  out += "(?:";
  for (size_t i = 0; i < seqs.size(); ++i) {
    if (i > 0) out += '|';
    for (const auto& [lo, hi] : seqs[i]) append_byte_range(out, lo, hi);
  }
  out += ')';
}

class Translator {
 public:
  Translator(std::string_view text, GlobOptions options) : text_(text), options_(options) {}

  // The body sits between ^ and $ so the whole text must match, and (?s) lets "." match a newline
  // too.
  std::expected<std::string, GlobError> run() {
    std::string body;
    if (auto r = sequence(body, /*in_alternates=*/false); !r) return std::unexpected(r.error());
    return "(?s)^" + body + "$";
  }

 private:
  // Every error carries the whole glob text; lo and hi are filled only for a reversed range.
  GlobError error(GlobError::Kind kind, std::string lo = {}, std::string hi = {}) const {
    return GlobError{std::string(text_), kind, std::move(lo), std::move(hi)};
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // Returns '\0' past the end, so look-ahead tests such as peek(1) == '*' simply fail there.
  char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  // In Latin-1 mode "." is one byte, so "?" matches one byte rather than one multi-byte character;
  // with literal_separator neither "?" nor "*" crosses a "/".
  std::string any_byte() const { return options_.literal_separator ? "[^/]" : "."; }

  // Reads a run of glob syntax up to the end (or, inside braces, up to ","
  // or "}", left unread). `body` receives the regex of what was read.
  std::expected<void, GlobError> sequence(std::string& body, bool in_alternates) {
    // Whether the last thing emitted was a literal "/" (its regex text
    // starts at slash_at), for recognising "/**".
    std::optional<size_t> slash_at;
    // Marks where this run's regex begins, so recursive can tell when "**" opens the glob or an
    // alternative.
    const size_t start = body.size();
    while (!at_end()) {
      const char c = peek();
      std::optional<size_t> this_slash;
      // The comma or brace is left unread for alternates to consume.
      if (in_alternates && (c == ',' || c == '}')) return {};
      if (c == '\\') {
        ++pos_;
        if (at_end()) return std::unexpected(error(GlobError::Kind::kDanglingEscape));
        // The escaped unit is emitted literally, whatever it is, a multi-byte character included.
        literal_unit(body);
      } else if (c == '?') {
        ++pos_;
        body += any_byte();
      } else if (c == '*') {
        if (peek(1) == '*') {
          if (auto r = recursive(body, start, slash_at, in_alternates); !r) return r;
        } else {
          ++pos_;
          body += any_byte() + "*";
        }
      } else if (c == '[') {
        if (auto r = char_class(body); !r) return r;
      } else if (c == '{') {
        if (in_alternates) return std::unexpected(error(GlobError::Kind::kNestedAlternates));
        if (auto r = alternates(body); !r) return r;
      } else if (c == '}') {
        return std::unexpected(error(GlobError::Kind::kUnopenedAlternates));
      } else if (c == '/') {
        ++pos_;
        this_slash = body.size();
        body += '/';
      } else {
        literal_unit(body);
      }
      // Reset on every pass, so slash_at is set only right after a "/".
      slash_at = this_slash;
    }
    return {};
  }

  void literal_unit(std::string& body) {
    const Unit u = decode(text_.substr(pos_));
    pos_ += u.len;
    const std::string bytes = unit_text(u);
    // Folding each byte changes ASCII letters only.
    for (const char b : bytes) append_literal(body, static_cast<uint8_t>(b), options_.case_insensitive);
  }

  // "**": valid only as a whole component.
  std::expected<void, GlobError> recursive(std::string& body, size_t start,
                                           std::optional<size_t> slash_at, bool in_alternates) {
    // Nothing has been emitted yet in this run.
    const bool at_start = body.size() == start;
    const bool after_slash = slash_at.has_value();
    pos_ += 2;
    const char next = peek();
    // "**" ends at the text's end or, inside braces, before "," or "}", so {**,x} is valid.
    const bool ends = at_end() || (in_alternates && (next == ',' || next == '}'));
    // Refuses "a**", which neither opens the run nor follows "/", and "**a", which is followed by
    // neither "/" nor an end.
    if ((!at_start && !after_slash) || (!ends && next != '/')) {
      return std::unexpected(error(GlobError::Kind::kInvalidRecursive));
    }
    if (at_start) {
      if (ends) {
        // Under (?s), ".*" matches anything, "/" and the empty string included.
        body += ".*";
      } else {
        ++pos_;  // the "/"
        body += "(?:/?|.*/)";
      }
      return {};
    }
    // slash_at points into this body, since it was set in the same run.
    body.resize(*slash_at);  // take the preceding "/" into the recursive form
    if (ends) {
      body += "/.*";
    } else {
      ++pos_;
      body += "(?:/|/.*/)";
    }
    return {};
  }

  std::expected<void, GlobError> char_class(std::string& body) {
    // On an unclosed class the position is put back on the "[" before the error is returned.
    const size_t open = pos_;
    ++pos_;
    ClassSpec spec;
    // "!" or "^" negates only right after "["; anywhere else it is a member.
    if (peek() == '!' || peek() == '^') {
      spec.negated = true;
      ++pos_;
    }
    bool first = true;
    for (;;) {
      if (at_end()) {
        pos_ = open;
        return std::unexpected(error(GlobError::Kind::kUnclosedClass));
      }
      // A "]" right after "[" or "[!" is a member, so "[]a]" holds "]" and "a".
      if (peek() == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      const Unit lo = decode(text_.substr(pos_));
      pos_ += lo.len;
      // "-" forms a range only when a character other than "]" follows: "[a-]" holds "a" and "-",
      // and so does "[a-", which is then reported unclosed.
      if (peek() == '-' && pos_ + 1 < text_.size() && peek(1) != ']') {
        ++pos_;
        const Unit hi = decode(text_.substr(pos_));
        pos_ += hi.len;
        // Such a pattern adds three members: lo, "-" and hi.
        if (lo.raw_byte || hi.raw_byte) {
          // Ranges are over characters; stray bytes count as themselves.
          if (lo.raw_byte) spec.raw_bytes.push_back(static_cast<uint8_t>(lo.value));
          else spec.ranges.push_back({lo.value, lo.value});
          spec.ranges.push_back({'-', '-'});
          if (hi.raw_byte) spec.raw_bytes.push_back(static_cast<uint8_t>(hi.value));
          else spec.ranges.push_back({hi.value, hi.value});
          continue;
        }
        // A reversed range such as "[z-a]" is refused, and both ends are reported as text.
        if (lo.value > hi.value) {
          return std::unexpected(error(GlobError::Kind::kInvalidRange, unit_text(lo), unit_text(hi)));
        }
        spec.ranges.push_back({lo.value, hi.value});
      } else if (lo.raw_byte) {
        spec.raw_bytes.push_back(static_cast<uint8_t>(lo.value));
      } else {
        spec.ranges.push_back({lo.value, lo.value});
      }
    }
    append_class(body, std::move(spec), options_);
    return {};
  }

  std::expected<void, GlobError> alternates(std::string& body) {
    ++pos_;  // "{"
    std::vector<std::string> alts;
    for (;;) {
      std::string alt;
      // Each alternative is parsed as its own run, so "**" may open it.
      if (auto r = sequence(alt, /*in_alternates=*/true); !r) return r;
      // Running out of text before "," or "}" means the group never closed.
      if (at_end()) return std::unexpected(error(GlobError::Kind::kUnclosedAlternates));
      // An empty alternative adds nothing to the group: {a,} gives (?:a).
      if (!alt.empty()) alts.push_back(std::move(alt));
      // Consumes the "," or "}" that ended the alternative.
      if (text_[pos_++] == '}') break;
    }
    // "{}" and "{,}" emit nothing at all.
    if (alts.empty()) return {};
    body += "(?:";
    for (size_t i = 0; i < alts.size(); ++i) {
      if (i > 0) body += '|';
      body += alts[i];
    }
    body += ')';
    return {};
  }

  std::string_view text_;
  GlobOptions options_;
  size_t pos_ = 0;
};

}  // namespace

std::string GlobError::reason() const {
  switch (kind) {
    case Kind::kInvalidRecursive:
      return "invalid use of **; must be one path component";
    case Kind::kUnclosedClass:
      return "unclosed character class; missing ']'";
    case Kind::kInvalidRange:
      return fmt::format("invalid range; '{}' > '{}'", range_start, range_end);
    case Kind::kUnopenedAlternates:
      return "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
    case Kind::kUnclosedAlternates:
      return "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
    case Kind::kNestedAlternates:
      return "nested alternate groups are not allowed";
    case Kind::kDanglingEscape:
      return "dangling '\\'";
  }
  // Reached only for a value outside the listed kinds, giving an empty reason.
  return {};
}

std::string GlobError::message() const {
  return fmt::format("error parsing glob '{}': {}", glob, reason());
}

std::expected<Glob, GlobError> Glob::parse(std::string_view text, GlobOptions options) {
  // The regex is built before the Glob, so a Glob exists only for text that translated.
  auto regex = Translator(text, options).run();
  if (!regex) return std::unexpected(std::move(regex.error()));
  return Glob(std::string(text), options, std::move(*regex));
}

// Only characters special outside brackets are looked for; "!", "^" and "-" matter only inside
// "[...]", which needs "[" anyway.
bool has_glob_metacharacter(std::string_view text) {
  return text.find_first_of("?*[]{}\\") != std::string_view::npos;
}

RE2::Options glob_re2_options(int64_t max_mem) {
  RE2::Options options;
  // Latin-1 makes each byte one character, matching the byte atoms the translator writes, so paths
  // that are not UTF-8 can match too.
  options.set_encoding(RE2::Options::EncodingLatin1);
  // Stops RE2 from logging pattern errors itself.
  options.set_log_errors(false);
  options.set_max_mem(max_mem);
  return options;
}

}  // namespace vz_lib::glob
