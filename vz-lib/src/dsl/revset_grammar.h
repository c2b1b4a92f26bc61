// The revision-set grammar, run by hand over the PEG runtime: from `program`
// to a node tree or a failure record, or from `identifier` to the length of
// the identifier at the start of a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "dsl/peg.h"

namespace vz_lib::dsl {

// How strongly the infix operators bind their operands, for the tree builder
// and the one-pass reader alike: intersection and difference bind before
// union.
inline constexpr int kRevsetUnionPower = 20;
inline constexpr int kRevsetIntersectionPower = 30;

// Runs `program` over the whole text: without failure records first, and
// again with them when the text fails. The tree's memory resource serves the
// runs. With `memoize`, the neighbour expression at each position is parsed
// once and its effect on the failure records replayed exactly, so that
// nesting costs linear time.
bool run_revset_program(std::string_view text, bool memoize, PegTree* tree, PegFailure* failure);

// One run of the grammar. Without recording, an accepted text gets the same
// tree with less work, and a failure says nothing of where or why; with it,
// every alternative is tried in order and the failure records are kept.
bool run_revset_grammar(std::string_view text, bool memoize, Recording recording, PegTree* tree,
                        PegFailure* failure);

// The ends of the words of the grammar that start at `p` in `text`, or `p`
// where none does: an identifier (a symbol), and a strict identifier (a
// pattern kind or a keyword).
size_t revset_identifier_end(std::string_view text, size_t p);
size_t revset_strict_identifier_end(std::string_view text, size_t p);
// Whether an identifier starts at `p`: revset_identifier_end(text, p) > p,
// without reading it to its end.
bool revset_identifier_starts_at(std::string_view text, size_t p);

// The end of the identifier that starts `text`, if one does.
std::optional<size_t> match_revset_identifier(std::string_view text);

}  // namespace vz_lib::dsl
