/*
 * Checks Operation handles over an in-memory store. Parents come back in record order and are read
 * anew on each call, and the first failed parent read ends parents(). The view is read from the
 * store, identity rests on the id alone, and head sorting uses end milliseconds only. handle()
 * reads one operation by name and clears the read log, so only later reads are counted.
 */
#include "vz_lib/operation.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "op_log/memory_op_store_test_util.h"

namespace vz_lib::operation {
namespace {

using op_log_testing::MemoryOpStore;
using Names = std::vector<std::string>;

Names names(const std::vector<Operation>& ops) {
  Names out;
  for (const auto& op : ops) out.emplace_back(op.id().as_byte_view());
  return out;
}

class OperationTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryOpStore> store_ = std::make_shared<MemoryOpStore>();
  Operation handle(std::string_view name) {
    auto ops = read_operations(store_, std::vector{OperationId::from_bytes(name)});
    store_->reads.clear();
    return (*ops)[0];
  }
};

TEST_F(OperationTest, ParentsInRecordOrderReadEveryTime) {
  const auto a = store_->add("A", {});
  const auto b = store_->add("B", {});
  // M lists B twice; both copies come back in that order, and each call re-reads all three, as the
  // doubled log shows.
  store_->add("M", {b, a, b});
  const Operation m = handle("M");
  EXPECT_EQ(names(*m.parents()), (Names{"B", "A", "B"}));
  EXPECT_EQ(names(*m.parents()), (Names{"B", "A", "B"}));
  EXPECT_EQ(store_->reads, (Names{"B", "A", "B", "B", "A", "B"}));
  const auto parents = *m.parents();
  EXPECT_EQ(parents[0], parents[2]);

  store_->reads.clear();
  // An operation with no parents reads nothing from the store.
  EXPECT_TRUE(handle("A").parents()->empty());
  EXPECT_EQ(store_->reads, Names{});
}

TEST_F(OperationTest, FirstFailingParentWins) {
  const auto a = store_->add("A", {});
  const auto c = store_->add("C", {});
  store_->add("M", {a, OperationId::from_bytes("X"), c});
  auto parents = handle("M").parents();
  ASSERT_FALSE(parents);
  EXPECT_EQ(parents.error().hash, OperationId::from_bytes("X").hex());
  // Reading stops at the missing X, so C is never read, and the error names X's id.
  EXPECT_EQ(store_->reads, (Names{"A", "X"}));
}

TEST_F(OperationTest, ViewIsReadFromTheStore) {
  store_->add("A", {});
  auto missing = handle("A").view();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, op_store::OpStoreError::Kind::kObjectNotFound);
  op_store::View record;
  record.local_tags.emplace("t", op_store::RefTarget::normal(op_store::CommitId::from_bytes("c")));
  store_->add_view("A", record);
  EXPECT_EQ(handle("A").view()->store_view(), record);
}

TEST_F(OperationTest, IdentityIsTheIdAlone) {
  store_->add("A", {}, 5);
  const Operation one = handle("A");
  // A handle built with an empty record still equals, orders and hashes like the stored A, so its
  // record plays no part.
  const Operation other(store_, OperationId::from_bytes("A"), op_store::Operation{});
  EXPECT_EQ(one, other);
  EXPECT_EQ(one <=> other, std::strong_ordering::equal);
  EXPECT_EQ(std::hash<Operation>{}(one), std::hash<Operation>{}(other));
  // Ids order by bytes, so A is less than its extension AB.
  EXPECT_LT(Operation(store_, OperationId::from_bytes("A"), {}), Operation(store_, OperationId::from_bytes("AB"), {}));
}

TEST_F(OperationTest, HeadsSortByEndMillisOnly) {
  store_->add("late", {}, 1000, -60);
  store_->add("early", {}, 900, 600);
  store_->add("same", {}, 1000, 0);
  auto heads = *read_operations(store_, std::vector{OperationId::from_bytes("late"), OperationId::from_bytes("early"),
                                                    OperationId::from_bytes("same")});
  sort_heads_by_end_time(heads);
  // early's 900 sorts first; late and same both end at 1000 and keep their input order, the
  // offsets being ignored.
  EXPECT_EQ(names(heads), (Names{"early", "late", "same"}));
}

}  // namespace
}  // namespace vz_lib::operation
