/*
 * Turns the parsed references into DiffRefs sides, asking the backend only for the merge base of
 * an A...B comparison.
 */
#include "command/diff/diff_refs.h"

#include <cstdio>

#include <fmt/format.h>

namespace ombrel_cli {

DiffRefs DiffRefs::from_options(const DiffOptions& options, const VcsBackend& backend) {
  namespace cr = commit_reference;
  if (!options.references) return {WorkingTree{}};
  return std::visit(
      [&](const auto& ref) -> DiffRefs {
        using T = std::decay_t<decltype(ref)>;
        if constexpr (std::is_same_v<T, cr::Single>) {
          return {SingleCommit{ref.reference}};
        } else if constexpr (std::is_same_v<T, cr::Range>) {
          return {Range{ref.from, ref.to}};
        } else if constexpr (std::is_same_v<T, cr::MergeBaseRange>) {
          // A...B runs from the merge base to B; if no base is found it warns and falls back to
          // plain A..B, so the call never fails.
          auto base = backend.get_merge_base(ref.from, ref.to);
          if (base) return {Range{std::move(*base), ref.to}};
          fmt::print(stderr, "Warning: failed to find merge-base for {}...{}: {}. Using '{}' as base.\n",
                     ref.from, ref.to, base.error().message(), ref.from);
          // Flushed at once so the warning is written before anything that follows.
          std::fflush(stderr);
          return {Range{ref.from, ref.to}};
        } else {
          return {RangeWithWorkingTree{ref.from}};
        }
      },
      *options.references);
}

}  // namespace ombrel_cli
