/*
 * Checks the ancestor walks, the end-time ordering, the common-ancestor search and the texts of
 * opset errors against an in-memory operation store. Each test builds a small graph with add(),
 * which stores an operation by name with its parent names, end time and time-zone offset. ops()
 * turns names into handles and then clears the store's read log, so a later check of store_->reads
 * shows only the reads the walk made. drain() runs a walk to its end and turns each item into the
 * operation's name or, for a failed item, the error's message.
 */
#include "vz_lib/op_walk.h"

#include <gtest/gtest.h>

#include "op_log/memory_op_store_test_util.h"

namespace vz_lib::op_walk {
namespace {

using op_log_testing::MemoryOpStore;
using Names = std::vector<std::string>;

class OpWalkTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryOpStore> store_ = std::make_shared<MemoryOpStore>();
  // Parents are given by name and turned into ids with from_bytes; a name that was never added
  // still gives an id, and reading it fails.
  OperationId add(std::string_view name, std::vector<std::string_view> parents, int64_t end = 0, int32_t tz = 0) {
    std::vector<OperationId> ids;
    for (auto p : parents) ids.push_back(OperationId::from_bytes(p));
    return store_->add(name, std::move(ids), end, tz);
  }
  std::vector<Operation> ops(std::vector<std::string_view> names) {
    std::vector<OperationId> ids;
    for (auto n : names) ids.push_back(OperationId::from_bytes(n));
    auto out = operation::read_operations(store_, ids);
    store_->reads.clear();
    return *out;
  }
  static Names drain(OperationWalk walk) {
    Names out;
    while (auto item = walk.next()) out.push_back(*item ? std::string((*item)->id().as_byte_view()) : item->error().message());
    return out;
  }
};

TEST_F(OpWalkTest, AncestorsNewestFirstEachOnce) {
  add("root", {}, 0);
  add("A", {"root"}, 1);
  add("B", {"A"}, 2);
  add("C", {"B"}, 3);
  EXPECT_EQ(drain(walk_ancestors({})), Names{});
  // The start C comes in as a handle, so the read log holds only its three ancestors, each read
  // once.
  EXPECT_EQ(drain(walk_ancestors(ops({"C"}))), (Names{"C", "B", "A", "root"}));
  EXPECT_EQ(store_->reads, (Names{"B", "A", "root"}));
  // B is both a start and an ancestor of C, yet it is yielded once.
  EXPECT_EQ(drain(walk_ancestors(ops({"B", "C"}))), (Names{"C", "B", "A", "root"}));
}

TEST_F(OpWalkTest, LookAheadReadsTheLaterEndTimeFirst) {
  add("R", {}, 0);
  add("X", {"R"}, 5, 60);
  add("Y", {"R"}, 5, 0);
  add("M", {"Y", "X"}, 9);
  EXPECT_EQ(drain(walk_ancestors(ops({"M"}))), (Names{"M", "Y", "X", "R"}));
  // Y and X end at the same millisecond and Y comes out first; R is read once through each of its
  // two children but yielded only once.
  EXPECT_EQ(store_->reads, (Names{"Y", "X", "R", "R"}));
}

TEST_F(OpWalkTest, EndTimeOrder) {
  add("a", {}, 5, 0);
  add("b", {}, 5, 0);
  add("c", {}, 5, 60);
  add("d", {}, 6, -600);
  const auto o = ops({"a", "b", "c", "d"});
  // a and b tie on time and offset yet still compare unequal, and c, with the same millisecond and
  // another offset, comes after b; d ends one millisecond later and sorts last despite its offset
  // of -600.
  EXPECT_LT(OperationByEndTime(o[0]), OperationByEndTime(o[1]));
  EXPECT_LT(OperationByEndTime(o[1]), OperationByEndTime(o[2]));
  EXPECT_LT(OperationByEndTime(o[2]), OperationByEndTime(o[3]));
  // Two handles read separately for the same operation give equal keys.
  EXPECT_EQ(OperationByEndTime(o[0]), OperationByEndTime(ops({"a"})[0]));
}

TEST_F(OpWalkTest, RangeExcludesTheRootsAndTheirAncestors) {
  add("B", {}, 1);
  add("R", {"B"}, 2);
  add("A", {"R"}, 3);
  add("H", {"A"}, 4);
  // R itself and its ancestor B are left out, so only H and A remain.
  EXPECT_EQ(drain(walk_ancestors_range(ops({"H"}), ops({"R"}))), (Names{"H", "A"}));
  // When the head is also the excluded root, nothing is left.
  EXPECT_EQ(drain(walk_ancestors_range(ops({"H"}), ops({"H"}))), Names{});

  add("S", {"B"}, 5);  // a root beside the head
  // S is not an ancestor of H, so only what S shares with H, here B, is left out and R is kept.
  EXPECT_EQ(drain(walk_ancestors_range(ops({"H"}), ops({"S"}))), (Names{"H", "A", "R"}));
}

TEST_F(OpWalkTest, FailedReadsAndCyclesAreErrorItems) {
  add("A", {"missing"}, 1);
  // A's parent was never stored: the walk yields A, then one error item with the store's not-found
  // message, and ends.
  const auto walked = drain(walk_ancestors(ops({"A"})));
  ASSERT_EQ(walked.size(), 2u);
  EXPECT_EQ(walked[0], "A");
  EXPECT_EQ(walked[1], fmt::format("Object {} of type operation not found", OperationId::from_bytes("missing").hex()));

  add("C1", {"C2"}, 1);
  add("C2", {"C1"}, 2);
  add("T", {"C1", "C2"}, 3);
  // C1 and C2 are each other's parent; the last item of the walk is the cycle error.
  const auto cycle = drain(walk_ancestors(ops({"T"})));
  ASSERT_FALSE(cycle.empty());
  EXPECT_EQ(cycle.back(), "graph has cycle");
  const auto range = drain(walk_ancestors_range(ops({"A"}), ops({"T"})));
  EXPECT_EQ(range.size(), 1u);
}

TEST_F(OpWalkTest, ClosestCommonAncestors) {
  add("R", {}, 0);
  add("B", {"R"}, 1);
  add("A", {"B"}, 2);
  add("X", {"B"}, 3);
  const auto names = [](const std::vector<Operation>& found) {
    Names out;
    for (const auto& op : found) out.emplace_back(op.id().as_byte_view());
    return out;
  };
  // B is itself an ancestor of A, so it is its own closest common ancestor with A.
  EXPECT_EQ(names(*closest_common_ancestors(ops({"A"}), ops({"B"})[0])), Names{"B"});
  // A and X are siblings under B, so B is returned and R, further up, is not.
  EXPECT_EQ(names(*closest_common_ancestors(ops({"A"}), ops({"X"})[0])), Names{"B"});
}

TEST(OpsetErrorTest, TextsPassThrough) {
  using K = OpsetResolutionError::Kind;
  const std::pair<K, std::string> cases[] = {
      {K::kMultipleOperations, "The \"@-\" expression resolved to more than one operation"},
      {K::kEmptyOperations, "The \"@-\" expression resolved to no operations"},
      {K::kInvalidIdPrefix, "Operation ID \"@-\" is not a valid hexadecimal prefix"},
      {K::kNoSuchOperation, "No operation ID matching \"@-\""},
      {K::kAmbiguousIdPrefix, "Operation ID prefix \"@-\" is ambiguous"},
  };
  for (const auto& [kind, text] : cases) {
    // Each resolution kind carries the expression text into its message and has no source.
    const OpsetEvaluationError error{OpsetResolutionError{kind, "@-", {}}};
    EXPECT_EQ(error.message(), text);
    EXPECT_EQ(error.source(), nullptr);
  }
  const OpsetEvaluationError heads{op_heads_store::OpHeadsStoreError::read(make_error("cause"))};
  EXPECT_EQ(heads.message(), "Failed to read operation heads");
  EXPECT_EQ(heads.source()->message(), "cause");
  // An op-store other error takes its message from the wrapped error and its source from that
  // error's own source, skipping the wrapper level.
  const OpsetEvaluationError store{OpStoreError::other(make_error("wrapped", make_error("inner")))};
  EXPECT_EQ(store.message(), "wrapped");
  EXPECT_EQ(store.source()->message(), "inner");
  const OpsetEvaluationError no_such{OpsetResolutionError{K::kNoSuchOperation, "ab", {}}};
  EXPECT_EQ(no_such.debug_string(true),
            "OpsetResolution(\n    NoSuchOperation(\"ab\"),\n)");
}

}  // namespace
}  // namespace vz_lib::op_walk
