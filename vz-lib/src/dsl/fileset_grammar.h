// The file-set grammar, run by hand over the PEG runtime: from `program` to
// a node tree or a failure record.
#pragma once

#include <string_view>

#include "dsl/peg.h"

namespace vz_lib::dsl {

bool run_fileset_program(std::string_view text, PegTree* tree, PegFailure* failure);

}  // namespace vz_lib::dsl
