#include "vcs/commit_graph.h"

#include <cstring>
#include <string>

#include "common/hex_digits.h"

namespace ombrel_cli {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr size_t kChunkEntrySize = 12;
constexpr size_t kFanoutSize = 256 * 4;
constexpr size_t kDataSize = CommitGraph::kIdSize + 16;  // tree, two parents, generation and time
constexpr uint32_t kNoParent = 0x70000000;
constexpr uint32_t kExtraEdges = 0x80000000;  // second parent word: an index into the edge list
constexpr uint32_t kLastEdge = 0x80000000;    // edge list: the commit's last parent
// A layer's header counts the layers below it in one byte.
constexpr size_t kMostLayers = 256;
// A line of the chain file: a layer's id in hex and a newline.
constexpr size_t kChainLineSize = 2 * CommitGraph::kIdSize + 1;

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
  auto layer = parse_layer(bytes, {});
  if (!layer) return std::nullopt;
  CommitGraph graph;
  graph.layers_.push_back(*layer);
  return graph;
}

std::optional<std::vector<std::string_view>> CommitGraph::chain_ids(std::string_view text) {
  if (text.empty() || text.size() % kChainLineSize != 0 || text.size() / kChainLineSize > kMostLayers) {
    return std::nullopt;
  }
  std::vector<std::string_view> ids;
  for (size_t at = 0; at < text.size(); at += kChainLineSize) {
    const std::string_view id = text.substr(at, kChainLineSize - 1);
    if (!common::is_lower_hex_text(id) || text[at + kChainLineSize - 1] != '\n') return std::nullopt;
    ids.push_back(id);
  }
  return ids;
}

std::optional<CommitGraph> CommitGraph::parse_chain(std::span<const std::string_view> ids,
                                                    std::span<const std::string_view> layers) {
  if (ids.empty() || ids.size() != layers.size() || ids.size() > kMostLayers) return std::nullopt;
  CommitGraph graph;
  graph.layers_.reserve(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    auto layer = parse_layer(layers[i], graph.layers_);
    // A layer is named by its trailing checksum: another file under its
    // name is not the layer the chain means.
    if (!layer) return std::nullopt;
    const std::string_view checksum = layer->checksum();
    if (common::hex_text(reinterpret_cast<const uint8_t*>(checksum.data()), checksum.size()) != ids[i]) {
      return std::nullopt;
    }
    graph.layers_.push_back(*layer);
  }
  return graph;
}

std::optional<CommitGraph::Layer> CommitGraph::parse_layer(std::string_view bytes, std::span<const Layer> below) {
  Layer layer;
  layer.bytes = bytes;
  layer.base = below.empty() ? 0 : below.back().base + below.back().count;
  const std::string_view b = bytes;
  if (b.size() < kHeaderSize + kChunkEntrySize + kIdSize) return std::nullopt;
  // "CGPH", version 1, SHA-1 ids, the chunk count, the layers below.
  if (std::memcmp(b.data(), "CGPH\x01\x01", 6) != 0 || static_cast<uint8_t>(b[7]) != below.size()) {
    return std::nullopt;
  }
  const size_t chunks = static_cast<uint8_t>(b[6]);
  const size_t content_end = b.size() - kIdSize;
  const size_t table_end = kHeaderSize + (chunks + 1) * kChunkEntrySize;
  if (table_end > content_end) return std::nullopt;

  size_t fanout_size = 0, ids_size = 0, data_size = 0, edges_size = 0, bases = 0, bases_size = 0;
  bool has_fanout = false, has_ids = false, has_data = false;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t entry = kHeaderSize + i * kChunkEntrySize;
    const uint64_t start = read64(b, entry + 4);
    const uint64_t end = read64(b, entry + kChunkEntrySize + 4);
    if (start < table_end || end < start || end > content_end) return std::nullopt;
    const size_t size = static_cast<size_t>(end - start);
    switch (read32(b, entry)) {
      case chunk_id("OIDF"): layer.fanout = start, fanout_size = size, has_fanout = true; break;
      case chunk_id("OIDL"): layer.ids = start, ids_size = size, has_ids = true; break;
      case chunk_id("CDAT"): layer.data = start, data_size = size, has_data = true; break;
      case chunk_id("EDGE"): layer.edges = start, edges_size = size; break;
      case chunk_id("BASE"): bases = start, bases_size = size; break;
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
  // The base-graph list: the ids of the layers below, base first.
  if (bases_size != below.size() * kIdSize) return std::nullopt;
  for (size_t i = 0; i < below.size(); ++i) {
    if (b.substr(bases + i * kIdSize, kIdSize) != below[i].checksum()) return std::nullopt;
  }
  uint32_t previous = 0;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t under = layer.word(layer.fanout + 4 * i);
    if (under < previous) return std::nullopt;
    previous = under;
  }
  layer.count = previous;
  const uint64_t count = layer.count;
  // Positions of this layer's commits and those below.
  const uint64_t positions = layer.base + count;
  if (positions >= kNoParent || ids_size != count * kIdSize || data_size != count * kDataSize) return std::nullopt;
  layer.edge_count = edges_size / 4;
  if (layer.edge_count > 0 && (layer.word(layer.edges + edges_size - 4) & kLastEdge) == 0) return std::nullopt;
  for (size_t i = 0; i < layer.edge_count; ++i) {
    if ((layer.word(layer.edges + 4 * i) & ~kLastEdge) >= positions) return std::nullopt;
  }
  for (size_t i = 0; i < count; ++i) {
    const size_t parents = layer.data + i * kDataSize + kIdSize;
    const uint32_t first = layer.word(parents);
    const uint32_t second = layer.word(parents + 4);
    if (first != kNoParent && first >= positions) return std::nullopt;
    if (second == kNoParent) continue;
    if ((second & kExtraEdges) != 0 ? (second & ~kExtraEdges) >= layer.edge_count : second >= positions) {
      return std::nullopt;
    }
  }
  return layer;
}

uint32_t CommitGraph::Layer::word(size_t offset) const { return read32(bytes, offset); }

const unsigned char* CommitGraph::Layer::id_at(uint32_t local) const {
  return reinterpret_cast<const unsigned char*>(bytes.data() + ids + size_t{local} * kIdSize);
}

const CommitGraph::Layer& CommitGraph::layer_of(uint32_t position) const {
  // The topmost layer starting at or below the position: one with no
  // commits shares its start with the layer above it.
  for (size_t i = layers_.size() - 1; i > 0; --i) {
    if (position >= layers_[i].base) return layers_[i];
  }
  return layers_[0];
}

std::optional<uint32_t> CommitGraph::position_of(const unsigned char* id) const {
  // From the top, as git searches: a commit is in one layer only.
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    uint32_t low = id[0] == 0 ? 0 : layer->word(layer->fanout + 4 * (id[0] - 1));
    uint32_t high = layer->word(layer->fanout + 4 * id[0]);
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      const int order = std::memcmp(layer->id_at(middle), id, kIdSize);
      if (order == 0) return layer->base + middle;
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
  }
  return std::nullopt;
}

const unsigned char* CommitGraph::id_at(uint32_t position) const {
  const Layer& layer = layer_of(position);
  return layer.id_at(position - layer.base);
}

std::optional<uint32_t> CommitGraph::parent(uint32_t position, size_t n) const {
  const Layer& layer = layer_of(position);
  const size_t parents = layer.data + size_t{position - layer.base} * kDataSize + kIdSize;
  const uint32_t first = layer.word(parents);
  if (first == kNoParent) return std::nullopt;
  if (n == 0) return first;
  const uint32_t second = layer.word(parents + 4);
  if (second == kNoParent) return std::nullopt;
  if ((second & kExtraEdges) == 0) {
    if (n == 1) return second;
    return std::nullopt;
  }
  // The second parent on: a run of the layer's edge list that ends at a
  // marked entry (the list's last entry is marked, so every run ends inside
  // it).
  for (size_t edge = second & ~kExtraEdges; edge < layer.edge_count; ++edge) {
    const uint32_t entry = layer.word(layer.edges + 4 * edge);
    if (--n == 0) return entry & ~kLastEdge;
    if ((entry & kLastEdge) != 0) break;
  }
  return std::nullopt;
}

}  // namespace ombrel_cli
