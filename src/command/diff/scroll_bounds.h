// How far the diff panels and the sidebar may scroll sideways, and the web
// link of a pull request's file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command/diff/state.h"
#include "ombrel/pr/pr_lookup.h"

namespace ombrel_cli {

// Lowers h_scroll to what the longest line of the current file needs in
// its panel at terminal width `width`; 0 when wrapping, without files or
// for a binary file. Never raises it.
void clamp_h_scroll(AppState& state, uint16_t width);
// The same for sidebar_h_scroll and the widest sidebar row.
void clamp_sidebar_h_scroll(AppState& state, uint16_t width);

// "{web_url}/{owner}/{repo}/pulls/{number}/files#diff-{sha256 of path}",
// trailing "/" of the address removed.
std::string pull_request_file_url(const PrInfo& pr, std::string_view path);

}  // namespace ombrel_cli
