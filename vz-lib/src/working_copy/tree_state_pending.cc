/*
 * Gives `TreeState::update` a body that touches nothing on disk and returns an "other" checkout
 * error without a cause.
 */
#include "working_copy/tree_state.h"

namespace vz_lib::local_working_copy {

std::expected<CheckoutStats, CheckoutError> TreeState::update(const merged_tree::MergedTree&,
                                                              const merged_tree::MergedTree&,
                                                              const matchers::Matcher&) {
  return std::unexpected(CheckoutError::other("Checkout is not available yet", nullptr));
}

}  // namespace vz_lib::local_working_copy
