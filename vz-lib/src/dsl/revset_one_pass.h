// Revision-set text to expression tree in one pass, for the texts that are
// read without trouble: the tree is built as the text is read, without the
// grammar's node tree, its bookkeeping and the precedence loop over it.
//
// The reader makes the choices the grammar makes (the first alternative of
// each rule that matches), deciding them by looking ahead where the grammar
// would try and fail. Wherever the grammar would have to undo more than that
// look-ahead, the text would be an error, or a bound on nesting or depth is
// near, it declines: the grammar run then decides, with its error texts. So
// a text it reads gets the very tree the grammar run and its tree builder
// make.
#pragma once

#include <optional>
#include <string_view>

#include "vz_lib/revset_parser.h"

namespace vz_lib::dsl {

// The tree of the whole `text`, or nothing when the reader declines. The
// tree borrows `text`, as the grammar run's does.
std::optional<revset_parser::ExpressionNode> read_revset_in_one_pass(std::string_view text);

}  // namespace vz_lib::dsl
