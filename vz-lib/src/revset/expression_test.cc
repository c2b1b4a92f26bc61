#include <gtest/gtest.h>

#include "vz_lib/revset_expression.h"

namespace vz_lib::revset {
namespace {

using R = ResolvedRevsetExpression;
using U = UserRevsetExpression;
using K = ExprKind;

RevsetFilterPredicate description(std::string text) {
  return RevsetFilterPredicate::text(
      RevsetFilterPredicate::Kind::kDescription,
      string_pattern::StringExpression::pattern(string_pattern::StringPattern::exact(std::move(text))));
}

// A node without children holds its payload in its own allocation. Every
// node made from one (rebuilt, or resolved from a user node) must hold the
// payload itself once the nodes it came from are gone.
TEST(ExpressionTest, NodesMadeFromALeafKeepItsPayload) {
  std::vector<std::pair<R::Ptr, std::string>> resolved;
  std::vector<std::pair<U::Ptr, std::string>> user;
  {
    const R::Ptr commits = R::commits({CommitId({1, 2}), CommitId({3, 4})});
    resolved.emplace_back(commits->with_children({}), debug_string(*commits));
    const R::Ptr made = R::make(K::kCommits, {}, std::vector<CommitId>{CommitId({5, 6})});
    resolved.emplace_back(made->with_children({}), debug_string(*made));
    const U::Ptr filter = U::filter(description("fix"));
    resolved.emplace_back(R::converted(*filter, {}), debug_string(*filter));
    const U::Ptr ids = U::commits({CommitId({7, 8})});
    resolved.emplace_back(R::converted(*ids, {}), debug_string(*ids));
    const U::Ptr symbol = U::commit_ref(RevsetCommitRef::symbol("main"));
    user.emplace_back(symbol->with_children({}), debug_string(*symbol));
    const U::Ptr remote = U::make(K::kCommitRef, {}, RevsetCommitRef::remote_symbol("main", "origin"));
    user.emplace_back(remote->with_children({}), debug_string(*remote));
  }
  for (const auto& [node, text] : resolved) EXPECT_EQ(debug_string(*node), text);
  for (const auto& [node, text] : user) EXPECT_EQ(debug_string(*node), text);
  EXPECT_EQ(resolved[0].second, "Commits([0102, 0304])");
  EXPECT_EQ(user[1].second, "CommitRef(RemoteSymbol(\"main\"@\"origin\"))");
}

// A node with children and a payload shares the payload with the nodes
// rebuilt from it, which see it whatever becomes of the first.
TEST(ExpressionTest, RebuiltScopesKeepTheirCommits) {
  R::Ptr rebuilt;
  {
    const R::Ptr scope = R::within(K::kWithinVisibility, R::all(), {CommitId({9, 9})});
    rebuilt = scope->with_children({R::root()});
  }
  EXPECT_EQ(debug_string(*rebuilt), "WithinVisibility(Root, [0909])");
}

}  // namespace
}  // namespace vz_lib::revset
