// A resolved revset node over its operands, for tests that build the
// engine's input by hand.
#pragma once

#include <utility>
#include <vector>

#include "vz_lib/revset_engine.h"

namespace vz_lib::testing {

template <typename... P>
revset::ResolvedExpression::Ptr node(revset::ResolvedExpression::Kind kind, P... children) {
  std::vector<revset::ResolvedExpression::Ptr> list;
  (list.push_back(std::move(children)), ...);
  return revset::ResolvedExpression::make(kind, std::move(list));
}

}  // namespace vz_lib::testing
