/*
 * Words syntax errors from rule items already rendered as text. join_rule_items lists the items in
 * English, and syntax_error_message puts the unexpected list before the expected one, falling back
 * to a fixed message when both are empty.
 */
#include "dsl/tree_building.h"

namespace vz_lib::dsl {

std::string join_rule_items(const std::vector<std::string>& items) {
  if (items.empty()) return "";
  if (items.size() == 1) return items[0];
  if (items.size() == 2) return items[0] + " or " + items[1];
  std::string out;
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += items[i];
  }
  // Three or more items get a serial comma, so a, b, c becomes "a, b, or c"; two items get no
  // comma.
  return out + ", or " + items.back();
}

std::string syntax_error_message(const std::vector<std::string>& unexpected,
                                 const std::vector<std::string>& expected) {
  if (!unexpected.empty() && !expected.empty()) {
    return "unexpected " + join_rule_items(unexpected) + "; expected " + join_rule_items(expected);
  }
  if (!unexpected.empty()) return "unexpected " + join_rule_items(unexpected);
  if (!expected.empty()) return "expected " + join_rule_items(expected);
  return "unknown parsing error";
}

}  // namespace vz_lib::dsl
