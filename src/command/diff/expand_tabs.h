// Tab expansion for laying text out in columns.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli {

// `text` with each tab replaced by spaces up to the next multiple of
// `tab_width` columns; every other character counts as one column whatever
// its display width. With a width of 0 tabs are removed.
std::string expand_tabs(std::string_view text, unsigned tab_width);

}  // namespace ombrel_cli
