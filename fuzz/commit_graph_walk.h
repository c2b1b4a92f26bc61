// Shared by the commit-graph fuzz targets: what a graph the reader takes
// promises. Every parent of every commit lies inside the graph, and a commit
// found by its id has that id.
#pragma once

#include <cstring>

#include "fuzz_input.h"
#include "vcs/commit_graph.h"

namespace ombrel_cli::fuzz {

inline void walk_commit_graph(const CommitGraph& graph) {
  for (uint32_t position = 0; position < graph.size(); ++position) {
    for (size_t n = 0;; ++n) {
      const auto parent = graph.parent(position, n);
      if (!parent) break;
      if (*parent >= graph.size()) property_failed();
    }
    const unsigned char* id = graph.id_at(position);
    const auto found = graph.position_of(id);
    if (found && std::memcmp(graph.id_at(*found), id, CommitGraph::kIdSize) != 0) property_failed();
  }
}

}  // namespace ombrel_cli::fuzz
