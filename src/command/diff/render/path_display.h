// Paths shortened for narrow places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ombrel_cli::render {

// `path` itself when its byte length is at most `width`; otherwise its
// leading directories shortened to their first character, and when that is
// still too long "..." and the path's tail (cut at a character boundary).
std::string truncate_path(std::string_view path, std::size_t width);

}  // namespace ombrel_cli::render
