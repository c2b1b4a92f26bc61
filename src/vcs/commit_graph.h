// The commit-graph file git writes beside a repository's objects
// (objects/info/commit-graph, by `git gc` and `git commit-graph write`):
// the commits it covers, sorted by id, each with the positions of its
// parents in the same order, so that a walk through first parents reads one
// number a commit instead of inflating and parsing every commit object.
//
// The file is outside input, so nothing of it is used unless its shape
// holds: the signature, version and hash, a chunk table inside the file whose
// chunks end where the trailing checksum starts, the chunks a walk needs
// with the sizes their counts give, fan-out counts that
// never fall, and every parent position inside the graph; no lookup then
// reads outside the file. Its trailing checksum is not computed, as git does
// not compute it when it reads the file (`git commit-graph verify` does): on
// a history of 30,000 commits it cost more than twice the rest of reading
// the file, and git replaces the file whole, renaming a new one over it. A
// file changed inside where its shape still holds names the parents it
// holds, to this reader as to git. Graphs that stand on other graphs (a
// split chain) are not taken. libgit2's own reader refuses the whole file
// for the generation-data chunks git now writes by default, so it cannot
// serve here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ombrel_cli {

class CommitGraph {
 public:
  static constexpr size_t kIdSize = 20;

  // The graph held by `bytes`, the whole file, which outlive it; none unless
  // its shape holds as above.
  static std::optional<CommitGraph> parse(std::string_view bytes);

  // Number of commits in the graph.
  uint32_t size() const { return count_; }
  // Position of the commit with the 20-byte id `id`; none when the graph
  // does not cover it.
  std::optional<uint32_t> position_of(const unsigned char* id) const;
  // The 20-byte id of the commit at `position` (below size()).
  const unsigned char* id_at(uint32_t position) const;
  // Position of parent `n` (0 the first) of the commit at `position`; none
  // when the commit has no more than `n` parents.
  std::optional<uint32_t> parent(uint32_t position, size_t n) const;

 private:
  CommitGraph() = default;
  // Big-endian 32-bit word at `offset` of the file.
  uint32_t word(size_t offset) const;

  std::string_view bytes_;
  uint32_t count_ = 0;
  size_t fanout_ = 0;  // offsets into bytes_ of the chunks
  size_t ids_ = 0;
  size_t data_ = 0;
  size_t edges_ = 0;
  size_t edge_count_ = 0;
};

}  // namespace ombrel_cli
