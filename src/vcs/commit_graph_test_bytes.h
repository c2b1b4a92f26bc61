// For tests: the bytes of git's commit-graph file read and changed in chosen
// places, to damage a real graph where a test wants it damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ombrel_cli::commit_graph_bytes {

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

}  // namespace ombrel_cli::commit_graph_bytes
