// The commit-graph reader on any bytes: a graph or nothing, never a read
// outside the file. Each input is tried as it is and with its last 20 bytes
// made the checksum of the rest, so that the checks behind the checksum,
// and the lookups of a graph that passes them, are reached too: every
// parent of every commit lies inside the graph, and a commit found by its id
// has that id.
#include <cstring>
#include <string>

#include "base/sha1.h"
#include "fuzz_input.h"
#include "vcs/commit_graph.h"

namespace {

void walk(const ombrel_cli::CommitGraph& graph) {
  for (uint32_t position = 0; position < graph.size(); ++position) {
    for (size_t n = 0;; ++n) {
      const auto parent = graph.parent(position, n);
      if (!parent) break;
      if (*parent >= graph.size()) ombrel_cli::fuzz::property_failed();
    }
    const unsigned char* id = graph.id_at(position);
    const auto found = graph.position_of(id);
    if (found && std::memcmp(graph.id_at(*found), id, ombrel_cli::CommitGraph::kIdSize) != 0) {
      ombrel_cli::fuzz::property_failed();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(ombrel_cli::fuzz::as_text(data, size));
  if (const auto graph = ombrel_cli::CommitGraph::parse(bytes)) walk(*graph);
  constexpr size_t kSum = ombrel_cli::CommitGraph::kIdSize;
  if (bytes.size() >= kSum) {
    const auto sum = ombrel_cli::sha1(std::string_view(bytes).substr(0, bytes.size() - kSum));
    std::memcpy(bytes.data() + bytes.size() - kSum, sum.data(), kSum);
    if (const auto graph = ombrel_cli::CommitGraph::parse(bytes)) walk(*graph);
  }
  return 0;
}
