/*
 * Walks the operation log over dag_walk_async. OperationByEndTime wraps an Operation and orders by
 * end time, and OperationIdOf, ParentsOf and CycleFound adapt ids, parent reads and cycle errors
 * to the walk. walk_ancestors_range takes one chunk eagerly to cut out the ancestors of the roots
 * and queues the kept operations. OperationWalk::next hands out that queue first and then
 * continues lazily from the rest of the frontier. The remaining code finds closest common
 * ancestors and formats opset evaluation errors.
 */
#include "vz_lib/op_walk.h"

#include <fmt/format.h>

#include <unordered_set>

#include "util/text_util.h"

namespace vz_lib::op_walk {
namespace {

constexpr std::string_view kCycleText = "graph has cycle";

// Each operation is copied into its own wrapper, and the order is kept.
std::vector<OperationByEndTime> wrap(std::span<const Operation> ops) {
  std::vector<OperationByEndTime> out;
  out.reserve(ops.size());
  for (const Operation& op : ops) out.emplace_back(op);
  return out;
}

OperationWalk::Lazy lazy_walk(std::vector<OperationByEndTime> start) {
  std::vector<OpStoreResult<OperationByEndTime>> items;
  items.reserve(start.size());
  // The lazy walk takes its starts as results, so each start node becomes a successful result.
  for (auto& node : start) items.emplace_back(std::move(node));
  return dag_walk_async::topo_order_reverse_lazy<OperationByEndTime, OperationId, OpStoreError>(
      std::move(items), OperationIdOf{}, ParentsOf{}, CycleFound{});
}

}  // namespace

// End timestamps are compared first, then the time-zone offset, then the operations themselves.
// Two distinct operations with the same end time and offset therefore still compare unequal.
std::strong_ordering operator<=>(const OperationByEndTime& a, const OperationByEndTime& b) {
  const auto& ta = a.op_.metadata().end_time;
  const auto& tb = b.op_.metadata().end_time;
  if (auto c = ta.timestamp.value <=> tb.timestamp.value; c != 0) return c;
  if (auto c = ta.tz_offset <=> tb.tz_offset; c != 0) return c;
  return a.op_ <=> b.op_;
}

std::vector<OpStoreResult<OperationByEndTime>> ParentsOf::operator()(const OperationByEndTime& node) const {
  std::vector<OpStoreResult<OperationByEndTime>> out;
  auto parents = node.get().parents();
  if (!parents) {
    // A failed parent read becomes a single error item rather than an empty list, so the walk
    // reports it instead of treating the operation as a root.
    out.emplace_back(std::unexpect, std::move(parents.error()));
    return out;
  }
  out.reserve(parents->size());
  for (Operation& parent : *parents) out.emplace_back(std::move(parent));
  return out;
}

OpStoreError CycleFound::operator()(const OperationByEndTime&) const {
  // The node is ignored; every cycle gives the same message.
  return OpStoreError::other(std::string(kCycleText));
}

std::optional<OpStoreResult<Operation>> OperationWalk::next() {
  // Items queued by walk_ancestors_range come before anything from the lazy walk.
  if (!leading_.empty()) {
    auto item = std::move(leading_.front());
    leading_.pop_front();
    return item;
  }
  auto item = lazy_.next();
  if (!item) return std::nullopt;
  if (!*item) return OpStoreResult<Operation>(std::unexpect, std::move(item->error()));
  // A successful node is unwrapped back into its Operation, and an error is passed on unchanged.
  return OpStoreResult<Operation>(std::move(**item).into_operation());
}

OperationWalk walk_ancestors(std::span<const Operation> heads) { return OperationWalk({}, lazy_walk(wrap(heads))); }

OperationWalk walk_ancestors_range(std::span<const Operation> heads, std::span<const Operation> roots) {
  std::vector<OperationByEndTime> start = wrap(heads);
  // The roots also start the chunk, so it reaches them in the same end-time order as the heads.
  for (const Operation& root : roots) start.emplace_back(root);
  std::unordered_set<OperationId> unwanted;
  for (const Operation& root : roots) unwanted.insert(root.id());

  OperationIdOf id_of;
  ParentsOf parents_of;
  CycleFound cycle_found;
  std::deque<OpStoreResult<Operation>> leading;
  auto chunk = dag_walk_async::topo_order_reverse_chunked<OperationByEndTime, OperationId, OpStoreError>(
      start, id_of, parents_of, cycle_found);
  // If the chunk fails, the walk yields that one error and then ends, because its lazy part starts
  // from nothing.
  if (!chunk) {
    leading.emplace_back(std::unexpect, std::move(chunk.error()));
    start.clear();
    return OperationWalk(std::move(leading), lazy_walk({}));
  }
  // The chunk comes children first, so a root's parents are unwanted before
  // its ancestors are met.
  for (OperationByEndTime& node : *chunk) {
    // A root or an unwanted node passes its parents on to unwanted, and any other node is kept.
    // For heads H -> R -> Q with root R, H is kept and R adds Q.
    if (unwanted.contains(node.get().id())) {
      for (const OperationId& parent : node.get().parent_ids()) unwanted.insert(parent);
    } else {
      leading.emplace_back(std::move(node).into_operation());
    }
  }
  // start now holds the frontier left by the chunk. Unwanted nodes are dropped from it so the lazy
  // walk does not resume below a root.
  std::erase_if(start, [&](const OperationByEndTime& node) { return unwanted.contains(node.get().id()); });
  return OperationWalk(std::move(leading), lazy_walk(std::move(start)));
}

OpStoreResult<std::vector<Operation>> closest_common_ancestors(std::span<const Operation> ops, const Operation& other) {
  OperationIdOf id_of;
  // The common-node search needs the whole parent list at once, so a failed read returns the error
  // in place of the list.
  auto parents_of = [](const OperationByEndTime& node) -> OpStoreResult<std::vector<OperationByEndTime>> {
    auto parents = node.get().parents();
    if (!parents) return std::unexpected(std::move(parents.error()));
    return wrap(*parents);
  };
  auto common = dag_walk_async::closest_common_nodes<OperationByEndTime, OperationId, OpStoreError>(
      wrap(ops), {OperationByEndTime(other)}, id_of, parents_of);
  if (!common) return std::unexpected(std::move(common.error()));
  std::vector<Operation> out;
  out.reserve(common->size());
  for (auto& node : *common) out.push_back(std::move(node).into_operation());
  return out;
}

// kAmbiguousIdPrefix breaks out to the final return, which also covers any kind value outside the
// listed cases.
std::string OpsetResolutionError::message() const {
  switch (kind) {
    case Kind::kMultipleOperations:
      return fmt::format("The \"{}\" expression resolved to more than one operation", text);
    case Kind::kEmptyOperations:
      return fmt::format("The \"{}\" expression resolved to no operations", text);
    case Kind::kInvalidIdPrefix:
      return fmt::format("Operation ID \"{}\" is not a valid hexadecimal prefix", text);
    case Kind::kNoSuchOperation:
      return fmt::format("No operation ID matching \"{}\"", text);
    case Kind::kAmbiguousIdPrefix:
      break;
  }
  return fmt::format("Operation ID prefix \"{}\" is ambiguous", text);
}

std::string OpsetEvaluationError::message() const {
  return std::visit([](const auto& e) { return e.message(); }, error);
}

// A resolution error reports its own source, and a heads-store or op-store error reports its
// cause.
ErrorPtr OpsetEvaluationError::source() const {
  if (const auto* e = std::get_if<OpsetResolutionError>(&error)) return e->source();
  if (const auto* e = std::get_if<op_heads_store::OpHeadsStoreError>(&error)) return e->cause();
  return std::get<OpStoreError>(error).cause();
}

std::string OpsetEvaluationError::debug_string(bool pretty) const {
  // kNames is indexed by the variant's index and kKinds by the Kind value, so each list must
  // follow the order of the variant's alternatives and of the enum.
  static constexpr const char* kNames[] = {"OpsetResolution", "OpHeadsStore", "OpStore"};
  std::string inner;
  if (const auto* e = std::get_if<OpsetResolutionError>(&error)) {
    static constexpr const char* kKinds[] = {"MultipleOperations", "EmptyOperations", "InvalidIdPrefix",
                                             "NoSuchOperation", "AmbiguousIdPrefix"};
    inner = fmt::format("{}({})", kKinds[static_cast<int>(e->kind)], debug_quote(e->text));
  } else if (const auto* e = std::get_if<op_heads_store::OpHeadsStoreError>(&error)) {
    inner = e->debug_string();
  } else {
    inner = std::get<OpStoreError>(error).debug_string();
  }
  // The pretty form puts the inner text on its own line, indented four spaces, with a trailing
  // comma.
  if (pretty) return fmt::format("{}(\n    {},\n)", kNames[error.index()], inner);
  return fmt::format("{}({})", kNames[error.index()], inner);
}

}  // namespace vz_lib::op_walk
