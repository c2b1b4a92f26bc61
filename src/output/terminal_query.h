// What the output module asks the terminal: whether a descriptor is one, its
// width, and how bright its background is.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel_cli {

// True when `fd` is a terminal.
bool is_terminal(int fd);

// The column count of the terminal on `fd`; none when it cannot be read.
std::optional<unsigned> terminal_columns(int fd);

// The width text is laid out for when standard output is no terminal, or
// one too narrow to trust.
inline constexpr size_t kDefaultWidth = 120;

// How long the background query waits for the terminal's answer.
inline constexpr std::chrono::milliseconds kBackgroundQueryTimeout{500};

// One question to the controlling terminal and how its answer is read.
struct TerminalQuestion {
  std::string_view question;
  // True once the answer read so far is whole.
  bool (*complete)(std::string_view answer) = nullptr;
  // How long to wait: for the whole answer, or (when `wait_is_per_read`)
  // for each further piece of it. What the terminal has already sent when
  // the wait ends is still read.
  std::chrono::milliseconds wait{0};
  bool wait_is_per_read = false;
  // Reading stops once the answer holds this many bytes.
  size_t max_answer = 1024;
};

struct TerminalAnswer {
  std::string bytes;
  bool complete = false;  // `complete` said so before waiting or size ended it
};

// Writes the question to "/dev/tty" and reads the answer from it, in raw
// mode for the exchange unless the terminal already is (the modes are put
// back before returning). None when there is no controlling terminal, the
// process is not in its foreground (so a background job never touches it),
// or raw mode cannot be switched on or back. Nothing goes to standard
// output.
std::optional<TerminalAnswer> ask_terminal(const TerminalQuestion& question);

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
