// Operation expressions: a base and a run of parent and child steps.
#include <algorithm>

#include "vz_lib/op_walk.h"
#include "vz_lib/repo.h"

namespace vz_lib::op_walk {

namespace {

using Result = std::expected<Operation, OpsetEvaluationError>;
using K = OpsetResolutionError::Kind;

// Wraps a resolution failure with the expression text it concerns and no source.
OpsetEvaluationError resolution(K kind, std::string_view text) {
  return OpsetEvaluationError{OpsetResolutionError{kind, std::string(text), {}}};
}

// @ is the repo's current operation. Any other base must be a non-empty hex prefix that matches
// exactly one stored operation, which is then read in full. A store failure during lookup or read
// is passed on as it is.
Result resolve_base(const repo::ReadonlyRepo& repo, std::string_view base) {
  if (base == "@") return repo.operation();
  const auto prefix = object_id::HexPrefix::try_from_hex(base);
  if (base.empty() || !prefix) return std::unexpected(resolution(K::kInvalidIdPrefix, base));
  const auto& op_store = repo.operation().op_store();
  auto found = op_store->resolve_operation_id_prefix(*prefix);
  if (!found) return std::unexpected(OpsetEvaluationError{std::move(found.error())});
  switch (found->kind()) {
    case op_store::PrefixResolution<OperationId>::Kind::kNoMatch:
      return std::unexpected(resolution(K::kNoSuchOperation, base));
    case op_store::PrefixResolution<OperationId>::Kind::kAmbiguousMatch:
      return std::unexpected(resolution(K::kAmbiguousIdPrefix, base));
    case op_store::PrefixResolution<OperationId>::Kind::kSingleMatch:
      break;
  }
  OperationId id = std::move(*found).value();
  auto data = op_store->read_operation(id);
  if (!data) return std::unexpected(OpsetEvaluationError{std::move(data.error())});
  return Operation(op_store, std::move(id), std::move(*data));
}

// The children of `op` among the ancestors of `head`.
OpStoreResult<std::vector<Operation>> children_of(const Operation& op, const Operation& head) {
  std::vector<Operation> children;
  OperationWalk walk = walk_ancestors(std::span<const Operation>(&head, 1));
  while (auto item = walk.next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    const auto& parents = (*item)->parent_ids();
    if (std::find(parents.begin(), parents.end(), op.id()) != parents.end()) children.push_back(std::move(**item));
  }
  return children;
}

}  // namespace

std::expected<Operation, OpsetEvaluationError> resolve_op_with_repo(const repo::ReadonlyRepo& repo,
                                                                    std::string_view text) {
  // The base is everything before the trailing run of - and +: for ab-+ that is ab, followed by
  // the steps - and then +. An all-step text such as -- has an empty base, which resolve_base
  // rejects as an invalid prefix.
  const size_t base_end = text.find_last_not_of("-+") == std::string_view::npos ? 0 : text.find_last_not_of("-+") + 1;
  auto current = resolve_base(repo, text.substr(0, base_end));
  if (!current) return current;
  for (size_t i = base_end; i < text.size(); ++i) {
    // A - steps to the parents of the current operation, and a + to its children among the
    // ancestors of the repo's operation, which costs a full walk for each +.
    auto next = text[i] == '-' ? current->parents() : children_of(*current, repo.operation());
    if (!next) return std::unexpected(OpsetEvaluationError{std::move(next.error())});
    // Several candidates are reported with the text up to this step, e.g. @-- failing on its first
    // - names @-, while no candidate at all reports the whole text.
    if (next->size() > 1) return std::unexpected(resolution(K::kMultipleOperations, text.substr(0, i + 1)));
    if (next->empty()) return std::unexpected(resolution(K::kEmptyOperations, text));
    current = std::move(next->front());
  }
  return current;
}

}  // namespace vz_lib::op_walk
