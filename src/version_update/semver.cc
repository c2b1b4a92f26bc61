/*
 * Parses, prints and orders semantic versions. A small cursor class walks the text left to right:
 * three dot-separated numbers, then an optional "-" pre-release list and an optional "+" build
 * list of dot-separated identifiers, each step failing with an English reason that names where it
 * stopped. Ordering compares the three numbers, ranks a version without a pre-release above one
 * with it, then compares pre-release and finally build identifiers by one shared rule.
 */
#include "version_update/semver.h"

#include <charconv>

#include <fmt/format.h>

#include "base/ascii_digits.h"

namespace ombrel_cli::version_update {
namespace {

bool is_identifier_char(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
// An empty string is not counted as digits, so an empty identifier is never treated as numeric.
bool all_digits(std::string_view s) { return !s.empty() && all_ascii_digits(s); }

// Names the character at `pos`, or the end of input when the cursor has passed the last character.
std::string describe_position(std::string_view text, size_t pos) {
  if (pos >= text.size()) return "unexpected end of input";
  return fmt::format("unexpected character '{}'", text[pos]);
}

// Holds the text and a cursor that only moves forward; each method consumes what it accepts and
// leaves the cursor at the first character it could not use.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads the longest run of ASCII digits at the cursor; none at all is an error naming the
  // character found there.
  std::expected<uint64_t, std::string> number(const char* what) {
    const size_t start = pos_;
    while (pos_ < text_.size() && is_ascii_digit(text_[pos_])) ++pos_;
    if (pos_ == start) return std::unexpected(fmt::format("{} while parsing {}", describe_position(text_, pos_), what));
    const std::string_view digits = text_.substr(start, pos_ - start);
    // A lone "0" is allowed, but "01" is refused, so "01.2.3" fails on the major number.
    if (digits.size() > 1 && digits[0] == '0') {
      return std::unexpected(fmt::format("invalid leading zero in {}", what));
    }
    uint64_t value = 0;
    // from_chars fails on a value above 2^64-1, such as "18446744073709551616", and that is
    // reported as an overflow.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec != std::errc{}) {
      return std::unexpected(fmt::format("value of {} exceeds u64::MAX", what));
    }
    return value;
  }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Dot-separated identifiers up to the end or `stop`.
  std::expected<std::vector<std::string>, std::string> identifiers(const char* what, bool numeric_rules,
                                                                   char stop) {
    std::vector<std::string> out;
    while (true) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      if (id.empty()) {
        return std::unexpected(fmt::format("empty identifier segment in {}", what));
      }
      // Leading zeros are refused only for all-digit identifiers and only where numeric rules
      // apply, so "1.2.3-01" fails while "0a" or build metadata "01" pass.
      if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id)) {
        return std::unexpected(fmt::format("invalid leading zero in {} identifier", what));
      }
      out.emplace_back(id);
      // A dot always demands another identifier, so a trailing "." reaches the empty-identifier
      // error.
      if (take('.')) continue;
      // For the pre-release the stop is "+", leaving the build part to the caller; for "1.2.3+a+b"
      // the second "+" is neither a dot, the end nor the stop, so parsing fails there.
      if (pos_ == text_.size() || text_[pos_] == stop) return out;
      return std::unexpected(fmt::format("{} while parsing {}", describe_position(text_, pos_), what));
    }
  }

  bool at_end() const { return pos_ == text_.size(); }
  std::string rest_error(const char* after) const {
    return fmt::format("{} after {}", describe_position(text_, pos_), after);
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Pre-release and build identifiers: numeric ones numerically and below
// alphanumeric ones, those in ASCII order; a prefix ranks below.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Walks both lists in step and decides on the first pair that differs; if none differs, the
  // shorter list ranks lower, so "alpha" < "alpha.1".
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    if (an && bn) {
      // Without leading zeros a longer number is a larger one.
      if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below an alphanumeric one, so "alpha.1" < "alpha.beta".
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  return a.size() <=> b.size();
}

}  // namespace

std::string SemVer::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  // Appends the lead character and the dot-joined identifiers, or nothing for an empty list, so
  // "1.2.3" carries no trailing "-" or "+".
  auto join = [&text](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    text += lead;
    for (size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) text += '.';
      text += ids[i];
    }
  };
  join('-', pre);
  join('+', build);
  return text;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // With equal numbers, having no pre-release ranks higher: 1.0.0-rc.1 < 1.0.0.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  // Build metadata breaks ties last; an empty list is a prefix of any other, so 1.0.0 < 1.0.0+1 <
  // 1.0.0+1.a < 1.0.0+build.
  return compare_identifiers(a.build, b.build);
}

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  // Empty input gets its own message before the reader runs.
  if (text.empty()) return std::unexpected("empty string, expected a semver version");
  Reader r(text);
  SemVer v;
  auto major = r.number("major version number");
  if (!major) return std::unexpected(major.error());
  // For "1.2" this gives "unexpected end of input after minor version number" at the second dot
  // check.
  if (!r.take('.')) return std::unexpected(r.rest_error("major version number"));
  auto minor = r.number("minor version number");
  if (!minor) return std::unexpected(minor.error());
  if (!r.take('.')) return std::unexpected(r.rest_error("minor version number"));
  auto patch = r.number("patch version number");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  // The pre-release is read only after a "-" right after the patch number, and stops at a "+" so
  // the build part can follow.
  if (r.take('-')) {
    auto pre = r.identifiers("pre-release", true, '+');
    if (!pre) return std::unexpected(pre.error());
    v.pre = std::move(*pre);
  }
  if (r.take('+')) {
    auto build = r.identifiers("build metadata", false, '\0');
    if (!build) return std::unexpected(build.error());
    v.build = std::move(*build);
  }
  // Reached with text left over only when no "-" or "+" follows the patch number, as in "1.2.3x".
  if (!r.at_end()) return std::unexpected(r.rest_error("patch version number"));
  return v;
}

}  // namespace ombrel_cli::version_update
