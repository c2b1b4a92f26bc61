// The bytes of git commit and tree objects, read and written here rather
// than by a library, so that what the store reads leniently (times, offsets,
// unknown header fields) is read the same way everywhere. Every reader is a
// pure function from bytes to a value or a text naming the fault.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/calendar.h"

namespace vz_lib::git_format {

// One header field: its name and its value with continuation lines joined
// (each continuation line's leading space removed); `begin` and `end` are the
// field's extent in the raw bytes, from its first byte through the newline
// that ends its last line.
struct HeaderField {
  std::string name;
  std::string value;
  size_t begin = 0;
  size_t end = 0;
};

// A commit's header fields in order, and the message after the blank line.
struct RawCommit {
  std::vector<HeaderField> fields;
  std::string message;

  // The first field of that name, or null.
  const HeaderField* find(std::string_view name) const;
};

// Splits a commit object into fields and message. Fails when the object
// does not start with a "tree" field holding hex of `id_hex_len` digits,
// when a "parent" field is not such hex, when "author" or "committer" is
// missing, or when a line has no field name.
std::expected<RawCommit, std::string> parse_commit(std::string_view bytes, size_t id_hex_len);

// An author or committer line's parts.
struct GitSignature {
  std::string name;
  std::string email;
  int64_t seconds = 0;
  int32_t offset_seconds = 0;  // east of UTC

  friend bool operator==(const GitSignature&, const GitSignature&) = default;
};

// "Name <email> seconds +hhmm": name and e-mail trimmed of spaces; a time
// text without a number gives time 0 and offset 0; a missing or malformed
// offset ("+hhmm" or "+hhmmss") gives offset 0 with the seconds kept. Fails
// without "<" and a later ">".
std::expected<GitSignature, std::string> parse_signature(std::string_view line);
// "Name <email> seconds +hhmm" (the offset in whole minutes, rounded down).
std::string format_signature(const GitSignature& signature);

// What a commit is written from. Extra headers follow the committer line in
// the given order; a value spanning several lines is written in the
// continuation form.
struct CommitParts {
  std::string tree_hex;
  std::vector<std::string> parent_hexes;
  GitSignature author;
  GitSignature committer;
  std::vector<std::pair<std::string, std::string>> extra_headers;
  std::string message;
};
std::string format_commit(const CommitParts& parts);

// One tree entry.
struct TreeEntry {
  uint32_t mode = 0;
  std::string name;
  std::string id;  // raw bytes

  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// The entries in stored order; fails on a mode that is not octal, a missing
// NUL, an id cut short, or a name that is empty or holds "/".
std::expected<std::vector<TreeEntry>, std::string> parse_tree(std::string_view bytes, size_t id_len);
// Sorts into git's tree order (a sub-tree's name compared as if it ended
// with "/") and writes the object bytes; modes in git's spelling (40000 for
// sub-trees).
std::string format_tree(std::vector<TreeEntry> entries);

using common::calendar::floor_div;

inline constexpr uint32_t kModeTree = 040000;
inline constexpr uint32_t kModeFile = 0100644;
inline constexpr uint32_t kModeExecutable = 0100755;
inline constexpr uint32_t kModeSymlink = 0120000;
inline constexpr uint32_t kModeSubmodule = 0160000;

}  // namespace vz_lib::git_format
