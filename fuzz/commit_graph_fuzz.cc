// The commit-graph reader on any bytes, the single file: a graph or nothing,
// never a read outside the file, and of a graph it takes what
// commit_graph_walk.h checks.
#include <string>

#include "commit_graph_walk.h"
#include "fuzz_input.h"
#include "vcs/commit_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(ombrel_cli::fuzz::as_text(data, size));
  if (const auto graph = ombrel_cli::CommitGraph::parse(bytes)) ombrel_cli::fuzz::walk_commit_graph(*graph);
  return 0;
}
