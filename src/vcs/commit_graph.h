// The commit-graph git writes beside a repository's objects: the commits it
// covers, sorted by id, each with the positions of its parents, so that a
// walk through first parents reads one number a commit instead of inflating
// and parsing every commit object. It is one file (objects/info/commit-graph,
// by `git gc` and `git commit-graph write`), or a chain of layer files
// (objects/info/commit-graphs/, by `git commit-graph write --split` and
// `git maintenance`): the chain file names the layers from the base up, one
// id of 40 hex digits a line, the layer named X is graph-X.graph, and each
// layer holds newer commits than those below it and lists the ids of all of
// them in its base-graph chunk. Positions run on across the layers: a
// layer's first commit comes after all commits of the layers below, and a
// parent position may point into any layer at or below the commit's own.
//
// The files are outside input, so nothing of them is used unless their shape
// holds: in every layer the signature, version and hash, a chunk table
// inside the file whose chunks end where the trailing checksum starts, the
// chunks a walk needs with the sizes their counts give, fan-out counts that
// never fall, and every parent position inside the layer or below it; in a
// chain, each layer where the chain file puts it, its trailing checksum the
// id the chain names it by, and its base-graph list the ids of the layers
// below it in their order. No lookup then reads outside the files. The
// checksums are not computed, as git does not compute them when it reads
// the files (`git commit-graph verify` does): on a history of 30,000 commits
// it cost more than twice the rest of reading the file, and git replaces the
// single file by renaming a new one over it and writes a layer once under a
// name of its own. Files changed inside where their shape still holds name
// the parents they hold, to this reader as to git. libgit2's own reader
// refuses the whole file for the generation-data chunks git now writes by
// default, and takes no chain, so it cannot serve here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ombrel_cli {

class CommitGraph {
 public:
  static constexpr size_t kIdSize = 20;

  // The graph held by `bytes`, the whole single file, which outlive it; none
  // unless its shape holds as above.
  static std::optional<CommitGraph> parse(std::string_view bytes);

  // The layer ids a chain file's text names, base first, as the 40 hex
  // digits of its lines (views into `text`); none unless the text is one or
  // more lines of 40 lower-case hex digits each, and no more lines than a
  // layer's header can count bases below it.
  static std::optional<std::vector<std::string_view>> chain_ids(std::string_view text);

  // The graph held by the layers `layers`, the whole files the chain `ids`
  // (from chain_ids) names, in its order; the bytes outlive the graph. None
  // unless each layer and the chain hold as above.
  static std::optional<CommitGraph> parse_chain(std::span<const std::string_view> ids,
                                                std::span<const std::string_view> layers);

  // Number of commits in the graph, in all its layers.
  uint32_t size() const { return layers_.back().base + layers_.back().count; }
  // Position of the commit with the 20-byte id `id`; none when the graph
  // does not cover it.
  std::optional<uint32_t> position_of(const unsigned char* id) const;
  // The 20-byte id of the commit at `position` (below size()).
  const unsigned char* id_at(uint32_t position) const;
  // Position of parent `n` (0 the first) of the commit at `position`; none
  // when the commit has no more than `n` parents.
  std::optional<uint32_t> parent(uint32_t position, size_t n) const;

 private:
  // One file of the graph: its bytes, the commits of the layers below it,
  // and the offsets into its bytes of the chunks a walk reads.
  struct Layer {
    // Big-endian 32-bit word at `offset` of the file.
    uint32_t word(size_t offset) const;
    // The 20-byte id of the layer's commit `local` (below count).
    const unsigned char* id_at(uint32_t local) const;
    // The trailing checksum, the id a chain names the layer by.
    std::string_view checksum() const { return bytes.substr(bytes.size() - kIdSize); }

    std::string_view bytes;
    uint32_t base = 0;   // commits in the layers below
    uint32_t count = 0;  // commits in this layer
    size_t fanout = 0;
    size_t ids = 0;
    size_t data = 0;
    size_t edges = 0;
    size_t edge_count = 0;
  };

  CommitGraph() = default;
  // The layer `bytes` on top of the layers `below`, base first; none unless
  // its shape holds and its base-graph list names `below`.
  static std::optional<Layer> parse_layer(std::string_view bytes, std::span<const Layer> below);
  // The layer holding the commit at `position`.
  const Layer& layer_of(uint32_t position) const;

  std::vector<Layer> layers_;  // base first, never empty
};

}  // namespace ombrel_cli
