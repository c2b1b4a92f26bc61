// The commit-graph reader on any bytes: a graph or nothing, never a read
// outside the file. Of a graph it takes, every parent of every commit lies
// inside the graph, and a commit found by its id has that id.
#include <cstring>
#include <string>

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
  const std::string bytes(ombrel_cli::fuzz::as_text(data, size));
  if (const auto graph = ombrel_cli::CommitGraph::parse(bytes)) walk(*graph);
  return 0;
}
