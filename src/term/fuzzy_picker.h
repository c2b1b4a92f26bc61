// A full-screen picker over a list of one-line labels: the user filters by
// typing (the prompt library's matcher, filter_options), moves with the
// arrow keys, accepts with Enter, cancels with Esc and interrupts with
// Control+C.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "base/io_error.h"

namespace ombrel_cli::term {

// The texts the picker shows.
struct PickerTexts {
  std::string prompt;             // before the filter, on the first row
  std::string header;             // the row under the prompt
  std::string pointer = ">";      // before the current row
  std::string marker = "*";       // before a chosen row
  std::string ellipsis = "..";    // ends a label cut to the width
};

struct PickerResult {
  enum class Outcome { Accepted, Cancelled, Interrupted };
  Outcome outcome = Outcome::Cancelled;
  // With Accepted: the positions in `labels` of the chosen rows (the
  // current row); empty when Enter came while no label matched.
  std::vector<size_t> chosen;
};

// Runs the picker on the terminal's alternate screen and leaves it as it
// was. Fails when there is no terminal or reading it fails.
std::expected<PickerResult, IoError> run_fuzzy_picker(const std::vector<std::string>& labels,
                                                      const PickerTexts& texts);

}  // namespace ombrel_cli::term
