/*
 * Maps a git "HEAD" reference to the engine's parent notation, giving one dash more than the
 * generation count.
 */
#include "vcs/vz_git_hint.h"

#include "common/white_space.h"

namespace ombrel_cli {

std::optional<std::string> detect_git_syntax(std::string_view reference) {
  std::string_view text = common::trim(reference);
  constexpr std::string_view kHead = "HEAD";
  if (!text.starts_with(kHead)) return std::nullopt;
  text.remove_prefix(kHead.size());
  if (text.empty()) return std::string("@-");
  if (text.front() != '~' && text.front() != '^') return std::nullopt;
  text.remove_prefix(1);
  // A bare "~" or "^" counts one generation, so it gives two dashes; a "+" with no digits after it
  // gives no hint.
  if (text.empty()) return std::string("@--");
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // The count stays at most kMaxGitHintCount before each multiply, so count * 10 + 9 cannot
    // overflow 64 bits.
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
    // Past the bound no digit can bring the count back, so stop before it
    // could overflow.
    if (count > kMaxGitHintCount) return std::nullopt;
  }
  // Leading zeros add nothing: "HEAD~007" counts 7 and gives "@" with 8 dashes.
  return "@" + std::string(count + 1, '-');
}

}  // namespace ombrel_cli
