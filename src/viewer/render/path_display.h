// Paths shortened for narrow places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli::render {

// `path` shortened to `budget` bytes where it can be:
//   - a path that fits is returned as it is;
//   - a single name keeps its first budget - 3 bytes (cut at a character
//     boundary) and gets "..." (only "..." with a budget of 3 or less);
//   - otherwise its directories are cut to their first character from the
//     left, one more at a time (empty ones dropped once cut), until it
//     fits: src/command/diff/render/footer.rs in 20 is s/c/d/r/footer.rs;
//   - when even that is too long, the name is cut to the room left after
//     the initials ("..." appended) when that room is at least 4 bytes:
//     s/c/d/r/foo... in 14; with less room the initials and the whole name
//     are returned, longer than the budget.
std::string truncate_path(std::string_view path, std::size_t budget);

}  // namespace ombrel_cli::render
