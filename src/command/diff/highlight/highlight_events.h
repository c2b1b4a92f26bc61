// The highlight event stream of a source: which byte ranges carry which
// highlight, as nested start/end events around source ranges.
//
// Built over the query cursor: every match whose text predicates hold
// contributes its captures; captures with no recognised highlight are
// ignored; of several captures of one node the last pattern's counts; the
// captured nodes' ranges open and close in nesting order (an outer node
// first; a node reaching past its enclosing one is cut at the enclosing
// end). Zero-length nodes give nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "command/diff/highlight/language_configs.h"

namespace ombrel_cli::highlight {

struct HighlightEvent {
  enum class Kind : uint8_t { Start, End, Source };
  Kind kind;
  uint8_t highlight = 0;  // for Start
  uint32_t start = 0;     // for Source: the byte range [start, end)
  uint32_t end = 0;
};

// The events of `source` highlighted with `config`: source ranges covering
// the whole text in order, with Start before and End after the ranges of
// each highlighted node. None when highlighting cannot start (the grammar's
// version is refused or the parse fails).
std::optional<std::vector<HighlightEvent>> highlight_events(const LanguageConfig& config, std::string_view source);

}  // namespace ombrel_cli::highlight
