// The one text diff of the client: a minimal diff of two sequences (lines
// of a file, or the words of a line) by Myers's algorithm with no time limit,
// followed by a compaction that slides runs of changes along identical
// neighbours so that runs of the same kind join up where they can.
//
// Elements are compared as integers: texts are interned first so that equal
// texts, and only equal texts, get equal ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ombrel_cli {

enum class DiffOpKind : std::uint8_t { Equal, Delete, Insert };

// A run of `length` elements of one kind, starting at `old_start` in the old
// sequence and `new_start` in the new one. Equal runs cover both sides, a
// Delete run only the old side and an Insert run only the new side (the other
// start is where the run sits in that side). Runs come in sequence order, and
// in a changed block the Delete run comes before the Insert run.
struct DiffRun {
  DiffOpKind kind;
  std::size_t old_start;
  std::size_t new_start;
  std::size_t length;

  friend bool operator==(const DiffRun&, const DiffRun&) = default;
};

// A minimal edit script from `old_ids` to `new_ids`, compacted.
std::vector<DiffRun> diff_ids(std::span<const std::uint32_t> old_ids,
                              std::span<const std::uint32_t> new_ids);

// Gives every distinct text one id; the texts must outlive the interner.
class TextInterner {
 public:
  std::uint32_t id(std::string_view text);
  std::vector<std::uint32_t> ids(std::span<const std::string_view> texts);

 private:
  std::unordered_map<std::string_view, std::uint32_t> ids_;
};

// Diff of two lists of texts (lines or words), compared byte for byte.
std::vector<DiffRun> diff_texts(std::span<const std::string_view> old_texts,
                                std::span<const std::string_view> new_texts);

// Lines that end at "\n" (kept with the line); a last piece without one is a
// line too. The empty text has no lines.
std::vector<std::string_view> split_lines_lf(std::string_view text);

// Lines that end at "\n", "\r\n" or a lone "\r" (kept with the line); a last
// piece without a terminator is a line too.
std::vector<std::string_view> split_lines_any_eol(std::string_view text);

}  // namespace ombrel_cli
