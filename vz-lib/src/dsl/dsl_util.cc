/*
 * Helpers shared by the expression languages: the display text and equality of alias ids, the
 * wording of an argument-count error, and name suggestions. A suggestion is a candidate whose Jaro
 * similarity to the name, computed over Unicode scalar values, is above 0.7.
 */
#include "vz_lib/dsl_util.h"

#include <fmt/format.h>

#include <algorithm>

#include "dsl/utf8_scan.h"

namespace vz_lib::dsl_util {

// Symbols and parameters show their bare name, a pattern shows "name:parameter", and a function
// shows "name(a, b)", or "f()" with no parameters. The return after the switch covers a kind value
// outside the enumerators.
std::string AliasId::display() const {
  switch (kind) {
    case Kind::kSymbol:
    case Kind::kParameter:
      return std::string(name);
    case Kind::kPattern:
      return fmt::format("{}:{}", name, parameter);
    case Kind::kFunction:
      return fmt::format("{}({})", name, fmt::join(parameters, ", "));
  }
  return std::string(name);
}

// All fields must match. The four-iterator std::equal also requires the parameter lists to have
// the same length, so f(x) differs from f(x, y).
bool operator==(const AliasId& a, const AliasId& b) {
  return a.kind == b.kind && a.name == b.name && a.parameter == b.parameter &&
         std::equal(a.parameters.begin(), a.parameters.end(), b.parameters.begin(),
                    b.parameters.end());
}

// For example, (2, 2) gives "Expected 2 arguments" and (1, 2) gives "Expected 1 to 2 arguments".
std::string expected_arguments_message(size_t min, size_t max) {
  if (min == max) return fmt::format("Expected {} arguments", min);
  return fmt::format("Expected {} to {} arguments", min, max);
}

namespace {

// Scalar values; an invalid byte stands for itself, above the Unicode range.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  size_t i = 0;
  while (i < text.size()) {
    const dsl::Scalar s = dsl::decode_scalar(text, i);
    // A zero length is taken as an undecodable byte. Mapping it above 0x10FFFF keeps it from
    // equalling any valid scalar, while two equal invalid bytes still match each other.
    if (s.length == 0) {
      out.push_back(0x110000 + static_cast<uint8_t>(text[i]));
      ++i;
    } else {
      out.push_back(s.value);
      i += s.length;
    }
  }
  return out;
}

}  // namespace

// Counts matches, meaning equal scalars within `window` positions of each other, each b position
// used once. Then counts positions where the matched sequences disagree in order. For "martha" and
// "marhta": window 2, 6 matches, 2 out of order, so (6/6 + 6/6 + (6 - 1)/6) / 3 ≈ 0.944.
double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = scalars(a_text);
  const std::vector<char32_t> b = scalars(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const size_t longest = std::max(a.size(), b.size());
  // The window is half the longer length minus one, and 0 when the longer length is below 2. Then
  // only same-position scalars can match, so "ab" against "ba" scores 0.
  const size_t window = longest / 2 > 0 ? longest / 2 - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t lo = i > window ? i - window : 0;
    const size_t hi = std::min(b.size(), i + window + 1);
    for (size_t j = lo; j < hi; ++j) {
      if (!b_hit[j] && a[i] == b[j]) {
        a_hit[i] = b_hit[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Returning here also keeps the division by m below away from zero.
  if (matches == 0) return 0.0;
  size_t transpositions = 0;
  size_t j = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

// The threshold is strict: a score of exactly 0.7 is left out. The result is sorted and duplicate
// candidates appear once.
std::vector<std::string> collect_similar(std::string_view name,
                                         const std::vector<std::string_view>& candidates) {
  std::vector<std::string> out;
  for (const std::string_view c : candidates) {
    if (jaro_similarity(name, c) > 0.7) out.emplace_back(c);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vz_lib::dsl_util
