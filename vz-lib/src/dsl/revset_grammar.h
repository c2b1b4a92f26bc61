// The revision-set grammar, run by hand over the PEG runtime: from `program`
// to a node tree or a failure record, or from `identifier` to the length of
// the identifier at the start of a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dsl/peg.h"

namespace vz_lib::dsl {

// Runs `program` over the whole text. With `memoize`, the neighbour
// expression at each position is parsed once and its effect on the failure
// records replayed exactly, so that nesting costs linear time.
bool run_revset_program(std::string_view text, bool memoize, PegTree* tree, PegFailure* failure);

// The end of the identifier that starts `text`, if one does.
std::optional<size_t> match_revset_identifier(std::string_view text);

}  // namespace vz_lib::dsl
