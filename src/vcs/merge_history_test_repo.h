// For tests: a git history with merges, for `git fast-import`. Every 40th
// commit of `main`'s first-parent line merges a side branch of two commits
// started three commits earlier, the 200th merges three branches at once
// (an octopus, tagged "octopus"), and the first ten commits of every hundred
// share one commit time.
#pragma once

#include <string>
#include <vector>

namespace ombrel_cli {

// The fast-import commands of `commits` commits on `main`'s first-parent
// line, the first on top of the commit `from` names ("" for a root), with
// marks from `first_mark` on.
inline std::string merge_history_stream(const std::string& from, int first_mark, int commits) {
  std::string stream;
  int mark = first_mark;
  int previous = 0;
  const auto commit = [&](const std::string& ref, int parent, const std::vector<int>& merged, int time) {
    const std::string text = std::to_string(mark) + "\n";
    stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\ncommitter t <t@example.com> " +
              std::to_string(1600000000 + time) + " +0000\ndata 0\n";
    if (parent != 0) {
      stream += "from :" + std::to_string(parent) + "\n";
    } else if (!from.empty()) {
      stream += "from " + from + "\n";
    }
    for (int m : merged) stream += "merge :" + std::to_string(m) + "\n";
    stream += "M 100644 inline f" + std::to_string(mark % 7) + ".txt\ndata " + std::to_string(text.size()) + "\n" +
              text + "\n";
    return mark++;
  };
  std::vector<int> line;
  for (int c = 0; c < commits; ++c) {
    // The first ten commits of each hundred share one time.
    const int time = first_mark + c - (c % 100 < 10 ? c % 100 : 0);
    std::vector<int> merged;
    if (line.size() > 2 && c % 40 == 0) {
      const int side = commit("refs/heads/side", line[line.size() - 3], {}, time);
      merged.push_back(commit("refs/heads/side", side, {}, time));
      if (c == 200) {
        const int other = commit("refs/heads/other", line[line.size() - 2], {}, time);
        merged.push_back(other);
      }
    }
    previous = commit("refs/heads/main", previous, merged, time);
    if (merged.size() == 2) stream += "tag octopus\nfrom :" + std::to_string(previous) + "\ndata 0\n";
    line.push_back(previous);
  }
  return stream;
}

}  // namespace ombrel_cli
