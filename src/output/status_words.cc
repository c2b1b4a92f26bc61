/*
 * Maps status strings to display words and decorations. Known words sit in kStatusGroups, where
 * each group pairs an emoji marker with a tone. status_decoration normalises the text and returns
 * the first group that lists it, format_status rebuilds the words independently, and
 * decorated_status joins the two.
 */
#include "output/status_words.h"

#include <algorithm>
#include <initializer_list>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "common/ascii_case.h"
#include "output/keys.h"

namespace ombrel_cli {

namespace {

struct StatusGroup {
  std::string_view marker;
  StatusTone tone;
  std::initializer_list<std::string_view> words;
};

const StatusGroup kStatusGroups[] = {
    {"\u2705", StatusTone::Success,
     {"ready", "clear", "passed", "merged", "success", "healthy", "complete", "resolved", "succeeded",
      "completed", "successful"}},
    {"\U0001F7E2", StatusTone::Success, {"open", "active", "ontrack"}},
    {"\U0001F534", StatusTone::Failure,
     {"error", "failed", "failure", "errored", "blocked", "rejected", "timedout", "unhealthy"}},
    {"\U0001F7E1", StatusTone::Pending,
     {"queued", "atrisk", "pending", "waiting", "partial", "requested", "attention"}},
    {"\U0001F535", StatusTone::Active, {"review", "running", "inreview", "inprogress", "processing"}},
    {"\U0001F4DD", StatusTone::Active, {"draft"}},
    {"\u26AA", StatusTone::Muted, {"closed", "skipped", "canceled", "disabled", "cancelled"}},
};

}  // namespace

std::string format_status(std::string_view text) {
  std::string out;
  size_t start = 0;
  // The bound is inclusive so that the piece after the last separator is read; adjacent or
  // trailing separators give empty pieces, which are skipped, so "A__b-" gives "A B".
  while (start <= text.size()) {
    size_t end = text.find_first_of("_- ", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      if (!out.empty()) out.push_back(' ');
      const Utf8Char first = decode_utf8_at(piece, 0);
      // A first byte that is not valid UTF-8 becomes an upper-cased U+FFFD; later bytes are only
      // ASCII lower-cased, so "ÉTAT" gives "État".
      out.append(unicode_upper(first.valid ? first.code_point : kReplacementChar));
      out.append(common::ascii_lowercase(piece.substr(first.length)));
    }
    start = end + 1;
  }
  return out;
}

std::optional<StatusDecoration> status_decoration(std::string_view text) {
  const std::string normal = normalize_key(text);
  for (const StatusGroup& group : kStatusGroups) {
    if (std::find(group.words.begin(), group.words.end(), normal) != group.words.end()) {
      return StatusDecoration{group.marker, group.tone};
    }
  }
  return std::nullopt;
}

std::string decorated_status(std::string_view text) {
  std::string words = format_status(text);
  // Example: IN_PROGRESS gives the blue-circle marker and "In Progress", while weird_state gives
  // "Weird State" with no marker.
  const std::optional<StatusDecoration> decoration = status_decoration(text);
  if (!decoration) return words;
  std::string out(decoration->marker);
  out.push_back(' ');
  out.append(words);
  return out;
}

}  // namespace ombrel_cli
