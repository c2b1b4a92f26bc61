/*
 * Classifies JSON member names for the human renderer by comparing their normal form (Unicode
 * lower case with spaces, hyphens and underscores removed) against fixed word lists. Each is_*_key
 * predicate normalises the key and searches one list; is_timestamp_key first tries suffix rules on
 * the raw name and then on the normal form.
 */
#include "output/keys.h"

#include <algorithm>
#include <array>

#include "base/unicode_case.h"

namespace ombrel_cli {

namespace {

template <size_t N>
bool normalized_in(std::string_view key, const std::array<std::string_view, N>& words) {
  const std::string normal = normalize_key(key);
  return std::find(words.begin(), words.end(), normal) != words.end();
}

constexpr std::array<std::string_view, 4> kStatusKeys = {"state", "status", "result", "conclusion"};

constexpr std::array<std::string_view, 17> kHeavyKeys = {
    "log",     "raw",     "body",     "diff",     "logs",         "patch",          "stdout",
    "stderr",  "tokens",  "apikey",   "secret",   "content",      "request",        "settings",
    "password", "eventpayload", "workflowcontent"};

constexpr std::array<std::string_view, 4> kMetadataKeys = {"meta", "pageinfo", "metadata", "pagination"};

constexpr std::array<std::string_view, 11> kTimestampKeys = {
    "dueat",     "closedat",   "mergedat",   "pushedat",    "createdat",  "updatedat",
    "startedat", "expiresat",  "finishedat", "submittedat", "publishedat"};

}  // namespace

std::string normalize_key(std::string_view key) {
  std::string lower = unicode_lower(key);
  std::erase_if(lower, [](char c) { return c == ' ' || c == '-' || c == '_'; });
  return lower;
}

bool is_status_key(std::string_view key) { return normalized_in(key, kStatusKeys); }

bool is_heavy_key(std::string_view key) { return normalized_in(key, kHeavyKeys); }

bool is_metadata_key(std::string_view key) { return normalized_in(key, kMetadataKeys); }

bool is_timestamp_key(std::string_view key) {
  // The raw suffixes are tested before normalising because lower-casing erases the case of "At":
  // createdAt and closed_at match here, while Format, which ends in a lowercase "at", does not.
  if ((key.size() >= 3 && key.ends_with("_at")) || (key.size() >= 2 && key.ends_with("At"))) return true;
  const std::string normal = normalize_key(key);
  // Build-Timestamp normalises to buildtimestamp and matches; a bare timestamp also matches at
  // exactly 9 bytes.
  if (normal.size() >= 9 && normal.ends_with("timestamp")) return true;
  return std::find(kTimestampKeys.begin(), kTimestampKeys.end(), normal) != kTimestampKeys.end();
}

}  // namespace ombrel_cli
