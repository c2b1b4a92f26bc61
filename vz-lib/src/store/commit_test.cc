/*
 * Tests conflict labels for single commits and groups of commits, and the ordering of commits by
 * committer timestamp, using Commit handles built over records that were never written to a store.
 */
#include "vz_lib/commit.h"

#include <gtest/gtest.h>

#include "vz_lib/simple_backend.h"
#include "vz_lib/store.h"

namespace vz_lib::commit {
namespace {

using backend::ChangeId;
using backend::CommitId;
using Bytes = std::vector<uint8_t>;

// Handles over records that were never stored; conflict labels read only the
// record.
class CommitLabelTest : public ::testing::Test {
 protected:
  // The backend path does not exist, and nothing in these tests reads from the backend.
  std::shared_ptr<const store::Store> store_ = store::Store::create(
      simple_backend::SimpleBackend::load("/nonexistent"), signing::Signer(), tree_merge::MergeOptions{});

  // Every commit has an all-zero change id, which formats as "zzzzzzzz". The commit id is 64
  // copies of id_byte, so 0xab formats as "abababab".
  Commit commit(std::string description, uint8_t id_byte = 0xab) const {
    backend::Commit record;
    record.change_id = ChangeId(Bytes(16, 0x00));
    record.description = std::move(description);
    return Commit(store_, CommitId(Bytes(64, id_byte)), std::make_shared<const backend::Commit>(std::move(record)));
  }
};

TEST_F(CommitLabelTest, LabelsNameTheCommitAndItsSubject) {
  const std::string short_label = "zzzzzzzz abababab";
  struct Case {
    std::string description;
    std::string label;
  };
  // The cases cover an empty description, an empty subject, trimming, CRLF, tabs, a leading
  // control byte, whitespace only, and C0, DEL and C1 controls.
  const Case cases[] = {
      {"", short_label},
      {"\nbody", short_label + " \"\""},
      {"  fix\tparser  \nbody", short_label + " \"fixparser\""},
      {"subject\r\nbody", short_label + " \"subject\""},
      {"one\tline", short_label + " \"oneline\""},
      {"\x01 lead", short_label + " \" lead\""},
      {"   ", short_label + " \"\""},
      {"del\x7f \xc2\x85next", short_label + " \"del next\""},
  };
  for (const auto& c : cases) EXPECT_EQ(commit(c.description).conflict_label(), c.label) << c.description;
  // 17 = 8 characters of change id + 1 space + 8 characters of commit id.
  EXPECT_EQ(commit("").conflict_label().size(), 17u);
}

TEST_F(CommitLabelTest, LabelsGroupsOfCommits) {
  const std::vector<Commit> none;
  EXPECT_EQ(conflict_label_for_commits(none), "");
  const std::vector<Commit> one = {commit("subject")};
  EXPECT_EQ(conflict_label_for_commits(one), "zzzzzzzz abababab \"subject\"");
  const std::vector<Commit> two = {commit("a", 0x01), commit("b", 0x02)};
  EXPECT_EQ(conflict_label_for_commits(two), "zzzzzzzz 01010101, zzzzzzzz 02020202");
}

// Both committer times are default and equal, so the order falls back to the commit id; the
// description plays no part in equality.
TEST_F(CommitLabelTest, OrdersEqualTimesById) {
  const CommitByCommitterTimestamp a{commit("", 0x01)}, b{commit("", 0x02)};
  EXPECT_LT(a, b);
  EXPECT_EQ(a, CommitByCommitterTimestamp{commit("other", 0x01)});
}

}  // namespace
}  // namespace vz_lib::commit
