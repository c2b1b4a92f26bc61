/*
 * Finds command names equal to "gh" by parsing the proposed command with the Bash tree-sitter
 * grammar and visiting every node, then splices "omb" into those byte ranges. The visit goes in
 * document order, so the ranges come out ascending, which the splice loop depends on.
 */
#include "command/operate_rewrite.h"

#include <tree_sitter/api.h>

#include <cstring>

#include "command/diff/highlight/tree_sitter_util.h"

namespace ombrel_cli::command::operate {

std::vector<std::pair<size_t, size_t>> collect_gh_command_ranges(std::string_view command) {
  std::vector<std::pair<size_t, size_t>> ranges;
  // parse() refuses a grammar outside the runtime's ABI range (13 to 15).
  const highlight::TreePtr tree = highlight::parse(highlight::language_of(highlight::Grammar::Bash), command);
  // With no tree, nothing is rewritten and the command runs as the model wrote it.
  if (!tree) return ranges;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree.get()));
  // Depth first, a node before its children, children in order.
  while (true) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    if (std::strcmp(ts_node_type(node), "command_name") == 0) {
      const size_t begin = ts_node_start_byte(node), end = ts_node_end_byte(node);
      // Checking end against the size first means substr never gets a start past the text.
      if (end <= command.size() && command.substr(begin, end - begin) == "gh") ranges.emplace_back(begin, end);
    }
    // This is a pre-order walk without recursion: go down when possible, else to the next sibling,
    // else climb until an ancestor has one. Failing to climb above the root ends the walk.
    if (ts_tree_cursor_goto_first_child(&cursor)) continue;
    bool moved = false;
    while (!moved) {
      if (ts_tree_cursor_goto_next_sibling(&cursor)) {
        moved = true;
      } else if (!ts_tree_cursor_goto_parent(&cursor)) {
        // This is the loop's only exit, so the cursor is freed exactly once.
        ts_tree_cursor_delete(&cursor);
        return ranges;
      }
    }
  }
}

std::string rewrite_gh_commands(std::string_view command) {
  const auto ranges = collect_gh_command_ranges(command);
  if (ranges.empty()) return std::string(command);
  std::string out;
  // Each replacement is one byte longer ("gh" to "omb"), so ranges.size() extra bytes suffice: "gh
  // a; gh b" (10 bytes) becomes 12.
  out.reserve(command.size() + ranges.size());
  size_t copied = 0;
  for (const auto& [begin, end] : ranges) {
    // begin − copied cannot underflow, because the ranges ascend and never overlap.
    out.append(command.substr(copied, begin - copied));
    out += "omb";
    copied = end;
  }
  out.append(command.substr(copied));
  return out;
}

}  // namespace ombrel_cli::command::operate
