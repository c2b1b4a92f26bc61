#include "vcs/commit_parents.h"

#include <algorithm>

#include "common/hex_digits.h"

namespace ombrel_cli {
namespace {

constexpr size_t kHexIdSize = GIT_OID_HEXSZ;

// The id written in the first 40 bytes of `text`; none when they are not
// all hexadecimal digits or there are fewer. (libgit2's own reading of a
// hexadecimal id reports a failure through the library's error state, which
// needs the library started.)
std::optional<git_oid> id_at_start(std::string_view text) {
  if (text.size() < kHexIdSize) return std::nullopt;
  unsigned char raw[GIT_OID_RAWSZ];
  for (size_t i = 0; i < GIT_OID_RAWSZ; ++i) {
    const auto high = common::hex_digit_value(text[2 * i]);
    const auto low = common::hex_digit_value(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    raw[i] = static_cast<unsigned char>(*high << 4 | *low);
  }
  git_oid id;
  git_oid_fromraw(&id, raw);
  return id;
}

// The 40 bytes after `field` and a space when `text` starts with a line of
// that shape ("parent 1f0e...\n"), whatever they are; none otherwise.
std::optional<std::string_view> header_line_value(std::string_view text, std::string_view field) {
  const size_t line = field.size() + 1 + kHexIdSize + 1;
  if (text.size() < line || !text.starts_with(field) || text[field.size()] != ' ' || text[line - 1] != '\n') {
    return std::nullopt;
  }
  return text.substr(field.size() + 1, kHexIdSize);
}

bool id_less(const git_oid& a, const git_oid& b) { return git_oid_cmp(&a, &b) < 0; }

}  // namespace

std::optional<git_oid> parent_in_commit_text(std::string_view text, size_t n) {
  constexpr std::string_view kTree = "tree", kParent = "parent";
  const auto tree = header_line_value(text, kTree);
  if (n == 0 || !tree || !id_at_start(*tree)) return std::nullopt;
  text.remove_prefix(kTree.size() + 1 + kHexIdSize + 1);
  // As in git, the parents end at the first line of another shape, and one
  // of this shape without an id spoils the commit, whichever parent is asked.
  std::optional<git_oid> asked;
  size_t seen = 0;
  for (auto value = header_line_value(text, kParent); value; value = header_line_value(text, kParent)) {
    const auto parent = id_at_start(*value);
    if (!parent) return std::nullopt;
    if (++seen == n) asked = parent;
    text.remove_prefix(kParent.size() + 1 + kHexIdSize + 1);
  }
  return asked;
}

std::optional<std::vector<git_oid>> shallow_ids_of(std::string_view text) {
  std::vector<git_oid> ids;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const auto id = id_at_start(text.substr(0, end));
    if (!id) return std::nullopt;
    ids.push_back(*id);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  std::sort(ids.begin(), ids.end(), id_less);
  return ids;
}

bool shallow_ids_hold(const std::vector<git_oid>& ids, const git_oid& id) {
  return std::binary_search(ids.begin(), ids.end(), id, id_less);
}

}  // namespace ombrel_cli
