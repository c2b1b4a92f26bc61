/*
 * Turns the references typed on the command line into at most one CommitReference, looking up pull
 * requests that stand as a side of a range. resolve_cli_references checks how many references
 * there are and their shape. It then fills empty range sides with `current` and passes each side
 * through resolve_diff_endpoint. That function asks the platform only when the text parses as
 * pull-request input.
 */
#include "command/diff/resolve_references.h"

#include "ombrel/pr/pr_input.h"
#include "ombrel/pr/pr_lookup.h"

namespace ombrel_cli {

namespace cr = commit_reference;

std::expected<std::string, std::string> resolve_diff_endpoint(std::string_view text,
                                                              const std::optional<std::string>& origin) {
  // Text that does not parse as pull-request input, such as "main" or " HEAD~2 ", comes back byte
  // for byte, with no lookup.
  if (!parse_pr_input(text)) return std::string(text);
  auto pr = fetch_pr_info(text, origin);
  if (!pr) return std::unexpected(std::move(pr.error()));
  return std::move(pr->head_ref);
}

std::expected<std::optional<cr::CommitReference>, std::string> resolve_cli_references(
    std::vector<cr::CommitReference> references, const std::optional<std::string>& origin,
    std::string_view current) {
  using Result = std::expected<std::optional<cr::CommitReference>, std::string>;
  if (references.empty()) return std::optional<cr::CommitReference>();
  // Three or more references fail here, before any lookup is made.
  if (references.size() > 2) return std::unexpected(std::string("omb diff accepts at most two refs"));

  if (references.size() == 2) {
    const auto* first = std::get_if<cr::Single>(&references[0]);
    const auto* second = std::get_if<cr::Single>(&references[1]);
    if (first == nullptr || second == nullptr) {
      return std::unexpected(std::string(
          "when passing two refs, each argument must be a plain git ref, PR number, or PR URL"));
    }
    // The first side is resolved before the second, so a failing first lookup means the second is
    // never asked.
    auto from = resolve_diff_endpoint(first->reference, origin);
    if (!from) return std::unexpected(std::move(from.error()));
    auto to = resolve_diff_endpoint(second->reference, origin);
    if (!to) return std::unexpected(std::move(to.error()));
    return std::optional<cr::CommitReference>(cr::Range{std::move(*from), std::move(*to)});
  }

  // A range side left empty on the command line.
  const auto side = [&](std::string_view text) { return text.empty() ? current : text; };
  return std::visit(
      [&](auto& ref) -> Result {
        using T = std::decay_t<decltype(ref)>;
        // A lone Single is kept unresolved, so a pull request typed alone reaches the diff sources
        // as typed.
        if constexpr (std::is_same_v<T, cr::Single>) {
          return std::optional<cr::CommitReference>(std::move(ref));
        } else if constexpr (std::is_same_v<T, cr::RangeWithWorkingTree>) {
          auto from = resolve_diff_endpoint(side(ref.from), origin);
          if (!from) return std::unexpected(std::move(from.error()));
          return std::optional<cr::CommitReference>(T{std::move(*from)});
        } else {
          auto from = resolve_diff_endpoint(side(ref.from), origin);
          if (!from) return std::unexpected(std::move(from.error()));
          auto to = resolve_diff_endpoint(side(ref.to), origin);
          if (!to) return std::unexpected(std::move(to.error()));
          return std::optional<cr::CommitReference>(T{std::move(*from), std::move(*to)});
        }
      },
      references[0]);
}

}  // namespace ombrel_cli
