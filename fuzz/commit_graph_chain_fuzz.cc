// The commit-graph reader on any bytes, a chain of layers: the chain file's
// text, then each layer's bytes, parted by "\n=====\n" lines. A graph or
// nothing, never a read outside a layer (each is a buffer of its own, so a
// read past one is caught), and of a graph it takes what
// commit_graph_walk.h checks.
#include <string>
#include <string_view>
#include <vector>

#include "commit_graph_walk.h"
#include "fuzz_input.h"
#include "vcs/commit_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [chain_text, rest] = ombrel_cli::fuzz::split_pair(ombrel_cli::fuzz::as_text(data, size));
  const std::string chain(chain_text);
  std::vector<std::string> layers;
  while (!rest.empty()) {
    const auto [layer, after] = ombrel_cli::fuzz::split_pair(rest);
    layers.emplace_back(layer);
    rest = after;
  }
  const auto ids = ombrel_cli::CommitGraph::chain_ids(chain);
  if (!ids) return 0;
  const std::vector<std::string_view> views(layers.begin(), layers.end());
  if (const auto graph = ombrel_cli::CommitGraph::parse_chain(*ids, views)) {
    ombrel_cli::fuzz::walk_commit_graph(*graph);
  }
  return 0;
}
