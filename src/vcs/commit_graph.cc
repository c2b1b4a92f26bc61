#include "vcs/commit_graph.h"

#include <cstring>

namespace ombrel_cli {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kChunkEntrySize = 12;
constexpr size_t kFanoutSize = 256 * 4;
constexpr size_t kDataSize = CommitGraph::kIdSize + 16;  // tree, two parents, generation and time
constexpr uint32_t kNoParent = 0x70000000;
constexpr uint32_t kExtraEdges = 0x80000000;  // second parent word: an index into the edge list
constexpr uint32_t kLastEdge = 0x80000000;    // edge list: the commit's last parent

constexpr uint32_t chunk_id(const char (&name)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(name[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(name[2])) << 8 | static_cast<uint8_t>(name[3]);
}

uint32_t read32(std::string_view bytes, size_t offset) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + offset);
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t read64(std::string_view bytes, size_t offset) {
  return static_cast<uint64_t>(read32(bytes, offset)) << 32 | read32(bytes, offset + 4);
}

}  // namespace

std::optional<CommitGraph> CommitGraph::parse(std::string_view bytes) {
  CommitGraph graph;
  graph.bytes_ = bytes;
  const std::string_view b = bytes;
  if (b.size() < kHeaderSize + kChunkEntrySize + kIdSize) return std::nullopt;
  // "CGPH", version 1, SHA-1 ids, the chunk count, no base graphs.
  if (std::memcmp(b.data(), "CGPH\x01\x01", 6) != 0 || b[7] != 0) return std::nullopt;
  const size_t chunks = static_cast<uint8_t>(b[6]);
  const size_t content_end = b.size() - kIdSize;
  const size_t table_end = kHeaderSize + (chunks + 1) * kChunkEntrySize;
  if (table_end > content_end) return std::nullopt;

  size_t fanout_size = 0, ids_size = 0, data_size = 0, edges_size = 0;
  bool has_fanout = false, has_ids = false, has_data = false;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t entry = kHeaderSize + i * kChunkEntrySize;
    const uint64_t start = read64(b, entry + 4);
    const uint64_t end = read64(b, entry + kChunkEntrySize + 4);
    if (start < table_end || end < start || end > content_end) return std::nullopt;
    const size_t size = static_cast<size_t>(end - start);
    switch (read32(b, entry)) {
      case chunk_id("OIDF"): graph.fanout_ = start, fanout_size = size, has_fanout = true; break;
      case chunk_id("OIDL"): graph.ids_ = start, ids_size = size, has_ids = true; break;
      case chunk_id("CDAT"): graph.data_ = start, data_size = size, has_data = true; break;
      case chunk_id("EDGE"): graph.edges_ = start, edges_size = size; break;
      default: break;  // generation data, Bloom filters: nothing a walk through parents needs
    }
  }
  // The table ends with a zero id and the end of the last chunk, where the
  // trailing checksum starts: a file cut short or grown is no graph.
  const size_t terminator = kHeaderSize + chunks * kChunkEntrySize;
  if (read32(b, terminator) != 0 || read64(b, terminator + 4) != content_end) return std::nullopt;
  if (!has_fanout || !has_ids || !has_data || fanout_size != kFanoutSize || edges_size % 4 != 0) {
    return std::nullopt;
  }
  uint32_t previous = 0;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t below = graph.word(graph.fanout_ + 4 * i);
    if (below < previous) return std::nullopt;
    previous = below;
  }
  graph.count_ = previous;
  const uint64_t count = graph.count_;
  if (count >= kNoParent || ids_size != count * kIdSize || data_size != count * kDataSize) return std::nullopt;
  graph.edge_count_ = edges_size / 4;
  if (graph.edge_count_ > 0 && (graph.word(graph.edges_ + edges_size - 4) & kLastEdge) == 0) return std::nullopt;
  for (size_t i = 0; i < graph.edge_count_; ++i) {
    if ((graph.word(graph.edges_ + 4 * i) & ~kLastEdge) >= count) return std::nullopt;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t parents = graph.data_ + i * kDataSize + kIdSize;
    const uint32_t first = graph.word(parents);
    const uint32_t second = graph.word(parents + 4);
    if (first != kNoParent && first >= count) return std::nullopt;
    if (second == kNoParent) continue;
    if ((second & kExtraEdges) != 0 ? (second & ~kExtraEdges) >= graph.edge_count_ : second >= count) {
      return std::nullopt;
    }
  }
  return graph;
}

uint32_t CommitGraph::word(size_t offset) const { return read32(bytes_, offset); }

std::optional<uint32_t> CommitGraph::position_of(const unsigned char* id) const {
  uint32_t low = id[0] == 0 ? 0 : word(fanout_ + 4 * (id[0] - 1));
  uint32_t high = word(fanout_ + 4 * id[0]);
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    const int order = std::memcmp(id_at(middle), id, kIdSize);
    if (order == 0) return middle;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

const unsigned char* CommitGraph::id_at(uint32_t position) const {
  return reinterpret_cast<const unsigned char*>(bytes_.data() + ids_ + size_t{position} * kIdSize);
}

std::optional<uint32_t> CommitGraph::parent(uint32_t position, size_t n) const {
  const size_t parents = data_ + size_t{position} * kDataSize + kIdSize;
  const uint32_t first = word(parents);
  if (first == kNoParent) return std::nullopt;
  if (n == 0) return first;
  const uint32_t second = word(parents + 4);
  if (second == kNoParent) return std::nullopt;
  if ((second & kExtraEdges) == 0) {
    if (n == 1) return second;
    return std::nullopt;
  }
  // The second parent on: a run of the edge list that ends at a marked entry
  // (the list's last entry is marked, so every run ends inside it).
  for (size_t edge = second & ~kExtraEdges; edge < edge_count_; ++edge) {
    const uint32_t entry = word(edges_ + 4 * edge);
    if (--n == 0) return entry & ~kLastEdge;
    if ((entry & kLastEdge) != 0) break;
  }
  return std::nullopt;
}

}  // namespace ombrel_cli
