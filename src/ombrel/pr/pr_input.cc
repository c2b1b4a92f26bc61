/*
 * Turns user text into a PrReference. A bare number becomes a reference without repository. An
 * http(s) address is split on "/" and scanned for its first "pull" or "pulls" segment, whose two
 * preceding segments give owner and repo and whose next segment gives the number. Both paths use
 * parse_number, so an address's number obeys the same digit and range rules as a bare one.
 */
#include "ombrel/pr/pr_input.h"

#include <charconv>
#include <vector>

namespace ombrel_cli {
namespace {

// An optional "+" then decimal digits only, fitting in 64 unsigned bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  // The sign is dropped before the digit check, which would otherwise reject "+42".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value past 64 bits, e.g. "18446744073709551616", makes from_chars report
  // result_out_of_range, so the result is none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<PrReference> parse_address(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    const size_t slash = text.find('/', start);
    segments.push_back(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() < 2) return std::nullopt;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (segments[i] != "pull" && segments[i] != "pulls") continue;
    // Only the first such segment counts.
    if (i + 1 >= segments.size() || i < 2) return std::nullopt;
    const auto number = parse_number(segments[i + 1]);
    // A query glued to the number, as in "42?diff=split", fails the digit check here.
    if (!number) return std::nullopt;
    return PrReference{*number, std::string(segments[i - 2]), std::string(segments[i - 1])};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PrReference> parse_pr_input(std::string_view text) {
  if (text.starts_with("http://") || text.starts_with("https://")) return parse_address(text);
  const auto number = parse_number(text);
  if (!number) return std::nullopt;
  return PrReference{*number, std::nullopt, std::nullopt};
}

}  // namespace ombrel_cli
