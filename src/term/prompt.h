// Questions asked on the terminal, one line of input at a time, drawn in
// place below the cursor: a list to choose from, a line of text (shown or
// masked) and a yes/no question.
//
// Keys come from standard input, which must be a terminal; the prompt is
// drawn on standard error. Colour follows src/display/color for standard
// error. Esc cancels, Control+C interrupts; either way the prompt is wiped
// and the terminal's modes are as before. After an answer the prompt's
// lines are replaced by one line: the message and the answer (for a masked
// text, the message alone).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel_cli::term {

class PromptError {
 public:
  enum class Kind { Canceled, Interrupted, NotATty, Io };

  static PromptError canceled() { return PromptError(Kind::Canceled, {}); }
  static PromptError interrupted() { return PromptError(Kind::Interrupted, {}); }
  static PromptError not_a_tty() { return PromptError(Kind::NotATty, {}); }
  static PromptError io(std::string detail) { return PromptError(Kind::Io, std::move(detail)); }

  Kind kind() const { return kind_; }
  // "Operation was canceled by the user", "Operation was interrupted by the
  // user", "The input device is not a TTY", or "IO error: {detail}".
  std::string message() const;

 private:
  PromptError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The help line of a list.
inline constexpr std::string_view kSelectHelp = "↑↓ to move, enter to select, type to filter";
// Rows of a list shown at a time.
inline constexpr size_t kSelectPageSize = 7;

// A list of `options` under `message`, 7 rows at a time, the cursor on the
// first row, the help line below. Typing filters the options (fuzzy, best
// match first, ties in list order); Up and Down move, Enter chooses. Returns
// the index of the chosen option in `options`. An empty list, or a filter
// that leaves nothing, cannot be chosen from: Enter then does nothing.
std::expected<size_t, PromptError> select_prompt(std::string_view message, const std::vector<std::string>& options);

// A line of text after `message`, with `help` below it when not empty.
// Returns the text as typed (an empty text when Enter comes first).
std::expected<std::string, PromptError> text_prompt(std::string_view message, std::string_view help = {});

// As text_prompt, but nothing of what is typed is ever shown.
std::expected<std::string, PromptError> masked_prompt(std::string_view message);

// "{message} (Y/n)" or "(y/N)": y or yes is true, n or no false (any case),
// Enter alone gives `default_yes`; other answers ask again.
std::expected<bool, PromptError> confirm_prompt(std::string_view message, bool default_yes);

// The positions of `options` that match `filter`, best match first (ties in
// list order); all of them, in order, for an empty filter. A match has the
// filter's characters in order, ignoring case; consecutive characters and
// characters at the start of a word score higher.
std::vector<size_t> filter_options(const std::vector<std::string>& options, std::string_view filter);

}  // namespace ombrel_cli::term
