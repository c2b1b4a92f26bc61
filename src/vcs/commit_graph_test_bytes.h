// For tests: the bytes of git's commit-graph files read and changed in chosen
// places, to damage a real graph where a test wants it damaged.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli::commit_graph_bytes {

// The whole file at `path` ("" when it cannot be read).
inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// `bytes` put in place of the file at `path`, which git leaves read-only.
inline void replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

// The chain of graph layers git left in the repository whose objects/info
// folder is `info`: the chain file's lines, base first, and the layer files.
struct Chain {
  explicit Chain(const std::filesystem::path& info) : folder(info / "commit-graphs") {
    const std::string text = file_bytes(folder / "commit-graph-chain");
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      ids.push_back(text.substr(at, end - at));
      layers.push_back(file_bytes(layer_path(ids.size() - 1)));
      at = end + 1;
    }
  }
  std::filesystem::path layer_path(size_t layer) const { return folder / ("graph-" + ids[layer] + ".graph"); }
  std::filesystem::path chain_path() const { return folder / "commit-graph-chain"; }

  std::filesystem::path folder;
  std::vector<std::string> ids;
  std::vector<std::string> layers;
};

// The big-endian 32-bit word at `at`.
inline size_t word(std::string_view bytes, size_t at) {
  return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
         static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
}

// `bytes` with the word at `at` set to `value`.
inline std::string with_word(std::string_view bytes, size_t at, size_t value) {
  std::string changed(bytes);
  for (int i = 0; i < 4; ++i) changed[at + i] = static_cast<char>(value >> (24 - 8 * i));
  return changed;
}

// The chunk table: each chunk's table entry by its name, and the entry that
// ends the table.
struct ChunkTable {
  std::map<std::string, size_t> entry_of;
  size_t terminator = 0;
};

inline ChunkTable chunk_table(std::string_view bytes) {
  ChunkTable table;
  for (table.terminator = 8; word(bytes, table.terminator) != 0; table.terminator += 12) {
    table.entry_of[std::string(bytes.substr(table.terminator, 4))] = table.terminator;
  }
  return table;
}

// Where the chunk or terminator whose table entry is at `entry` starts: the
// low word of the entry's 64-bit offset.
inline size_t start(std::string_view bytes, size_t entry) { return word(bytes, entry + 8); }

// Where the commit with the 20-byte id `id` is in the graph whose files are
// `layers`, base first: its layer (layers.size() when none holds it), its
// place in that layer and its position across the layers.
struct Place {
  size_t layer = 0;
  size_t local = 0;
  size_t position = 0;
};

inline Place place_of(const std::vector<std::string>& layers, std::string_view id) {
  Place place;
  for (; place.layer < layers.size(); ++place.layer) {
    const std::string& bytes = layers[place.layer];
    const size_t entry = chunk_table(bytes).entry_of.at("OIDL");
    const size_t count = (start(bytes, entry + 12) - start(bytes, entry)) / id.size();
    for (place.local = 0; place.local < count; ++place.local) {
      if (bytes.compare(start(bytes, entry) + place.local * id.size(), id.size(), id) == 0) {
        place.position += place.local;
        return place;
      }
    }
    place.position += count;
  }
  return place;
}

// Where the first parent of the commit at `local` of the graph file `bytes`
// is written: after the 20-byte tree id of its 36 bytes of commit data.
inline size_t first_parent_at(std::string_view bytes, size_t local) {
  return start(bytes, chunk_table(bytes).entry_of.at("CDAT")) + 36 * local + 20;
}

}  // namespace ombrel_cli::commit_graph_bytes
