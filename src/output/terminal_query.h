// What the output module asks the terminal: whether a descriptor is one, its
// width, and how bright its background is.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace ombrel_cli {

// True when `fd` is a terminal.
bool is_terminal(int fd);

// The column count of the terminal on `fd`; none when it cannot be read.
std::optional<unsigned> terminal_columns(int fd);

// How long the background query waits for the terminal's answer.
inline constexpr std::chrono::milliseconds kBackgroundQueryTimeout{500};

// The luma (0 to 1, Rec. 709 weights) of the controlling terminal's
// background colour, asked with the OSC 11 query on /dev/tty. None when there
// is no controlling terminal, the process is not in its foreground, or the
// terminal gives no usable answer within `timeout`. The query is followed by
// a device-attributes request that every terminal answers, so terminals that
// do not know OSC 11 cost no waiting. The terminal's modes are restored
// before returning.
std::optional<double> query_background_luma(std::chrono::milliseconds timeout = kBackgroundQueryTimeout);

// The luma of the colour in an OSC 11 answer ("ESC ]11;rgb:RRRR/GGGG/BBBB"
// and a terminator, 1 to 4 hex digits per channel, found anywhere in
// `answer`); none when it holds no such colour.
std::optional<double> luma_of_color_answer(std::string_view answer);

}  // namespace ombrel_cli
