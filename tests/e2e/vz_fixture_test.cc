// The engine test builder, run as real child processes: histories recorded
// in turn, concurrent operations started at one operation, and the loads
// that reconcile them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "common/process.h"
#include "support/temp_dir.h"
#include "support/thread_limit.h"
#include "support/vz_fixture_run.h"

namespace ombrel_cli {
namespace {

using testing::run_vz_fixture;

std::string op_of(const common::CapturedOutput& out) { return out.stdout_bytes.substr(0, out.stdout_bytes.find('\n')); }

nlohmann::json show(const std::string& dir) { return nlohmann::json::parse(run_vz_fixture({"show", dir}).stdout_bytes); }

size_t count_operations(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / ".vz/repo/op_store/operations")) {
    n += e.path().filename().string().size() == 128;
  }
  return n;
}

const nlohmann::json* commit_described(const nlohmann::json& state, const std::string& description) {
  const nlohmann::json* found = nullptr;
  for (const auto& c : state["commits"]) {
    if (c["description"] == description) {
      EXPECT_EQ(found, nullptr) << description;
      found = &c;
    }
  }
  EXPECT_NE(found, nullptr) << description;
  return found;
}

// Room for vz-fixture's record, but for only a few threads' stacks beside.
constexpr uint64_t kRecordAddressSpace = uint64_t{48} << 20;

class VzFixture : public ::testing::Test {
 protected:
  // A, B and C recorded in turn, each a new file; the operation after C.
  std::string record_chain() {
    run_vz_fixture({"init", ws_});
    for (const char* name : {"A", "B", "C"}) {
      dir_.write(std::string("w/") + name + ".txt", name);
      last_op_ = op_of(run_vz_fixture({"record", ws_, "-m", name}));
    }
    return last_op_;
  }

  testing::TempDir dir_;
  std::string ws_ = (dir_.path() / "w").string();
  std::string last_op_;
};

// Where no thread can start (`prlimit --nproc=1`), a record still walks and
// writes the working copy: the engine's parallel work runs on the calling
// thread alone.
TEST_F(VzFixture, RecordWhereNoThreadStarts) {
  run_vz_fixture({"init", ws_});
  for (int i = 0; i < 40; ++i) dir_.write("w/d" + std::to_string(i) + "/f.txt", "x");
  testing::give_to_limited_user(dir_.path());
  common::ProcessSpec spec;
  spec.argv = testing::command_where_no_thread_starts({VZ_FIXTURE_BINARY, "record", ws_, "-m", "many"});
  auto out = common::run_captured(spec);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status.code, 0) << common::describe_exit_status(out->status) << out->stderr_bytes;
  commit_described(show(ws_), "many");
}

// A workspace in dir/NAME whose record takes every parallel path of the
// engine: a directory of 450 entries (listed in pieces on several threads),
// 80 directories at one depth (their trees written together) and 530 new
// files (flushed together).
std::string wide_workspace(const testing::TempDir& dir, const std::string& name) {
  const std::string ws = (dir.path() / name).string();
  run_vz_fixture({"init", ws});
  for (int i = 0; i < 450; ++i) dir.write(name + "/wide/f" + std::to_string(i) + ".txt", "wide " + std::to_string(i));
  for (int i = 0; i < 80; ++i) dir.write(name + "/level/d" + std::to_string(i) + "/f.txt", "level " + std::to_string(i));
  return ws;
}

// The trees of the commit `record -m many` made in `ws`.
nlohmann::json trees_recorded(const std::string& ws) {
  const nlohmann::json state = show(ws);
  const nlohmann::json* many = commit_described(state, "many");
  return many != nullptr ? (*many)["trees"] : nlohmann::json();
}

// Records the wide workspace made in dir/NAME under `limits`, as `uid` where
// the test runs as root, and gives its trees.
nlohmann::json trees_recorded_under(const testing::TempDir& dir, const std::string& name,
                                    const testing::ChildLimits& limits, unsigned uid) {
  const std::string ws = wide_workspace(dir, name);
  testing::give_to_limited_user(dir.path(), uid);
  common::ProcessSpec spec;
  spec.argv = testing::command_under_limits({VZ_FIXTURE_BINARY, "record", ws, "-m", "many"}, limits, uid);
  auto out = common::run_captured(spec);
  EXPECT_TRUE(out);
  if (!out) return nullptr;
  EXPECT_EQ(out->status.code, 0) << common::describe_exit_status(out->status) << out->stderr_bytes;
  return trees_recorded(ws);
}

// Where some threads can start but fewer than the engine's pool would take,
// the record finishes on those and writes what it writes without a limit.
TEST_F(VzFixture, RecordUnderAPartialThreadLimitWritesTheSameTrees) {
  const std::string free = wide_workspace(dir_, "free");
  run_vz_fixture({"record", free, "-m", "many"});
  const nlohmann::json expected = trees_recorded(free);
  ASSERT_EQ(expected.size(), 1u);
  for (const unsigned processes : {1U, 2U, 3U, 6U}) {
    SCOPED_TRACE(processes);
    EXPECT_EQ(trees_recorded_under(dir_, "nproc" + std::to_string(processes), {.processes = processes},
                                   testing::kOwnLimitedUid),
              expected);
  }
}

// An address space with room for the program but not for every thread's
// stack: the same.
TEST_F(VzFixture, RecordUnderAnAddressSpaceLimitWritesTheSameTrees) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "the address sanitizer's shadow memory exceeds any such limit";
  const std::string free = wide_workspace(dir_, "free");
  run_vz_fixture({"record", free, "-m", "many"});
  const nlohmann::json expected = trees_recorded(free);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(trees_recorded_under(dir_, "limited", {.address_space_bytes = kRecordAddressSpace}, testing::kLimitedUid),
            expected);
}

TEST_F(VzFixture, TwoRewordsAtOneOperation) {
  const std::string base = record_chain();
  const auto state = show(ws_);
  const std::string a = (*commit_described(state, "A"))["change_id"];
  const std::string c = (*commit_described(state, "C"))["change_id"];
  const std::string one = op_of(run_vz_fixture({"--at-op", base, "reword", ws_, a, "-m", "A reworded"}));
  const std::string two = op_of(run_vz_fixture({"--at-op", base, "reword", ws_, c, "-m", "C reworded"}));
  const size_t ops = count_operations(dir_.path() / "w");

  const auto merged = show(ws_);
  EXPECT_EQ(merged["operation"]["description"], "reconcile divergent operations");
  std::vector<std::string> parents = merged["operation"]["parents"];
  std::sort(parents.begin(), parents.end());
  std::vector<std::string> expected{one, two};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(parents, expected);
  EXPECT_EQ(count_operations(dir_.path() / "w"), ops + 1);
  // The reworded C sits on the new B, above the new A.
  const auto* new_a = commit_described(merged, "A reworded");
  const auto* new_c = commit_described(merged, "C reworded");
  ASSERT_TRUE(new_a && new_c);
  const auto* new_b = commit_described(merged, "B");
  ASSERT_TRUE(new_b);
  EXPECT_EQ((*new_c)["parents"], nlohmann::json::array({(*new_b)["id"]}));
  EXPECT_EQ((*new_b)["parents"], nlohmann::json::array({(*new_a)["id"]}));
  // One operation head; a second load writes nothing.
  const auto again = show(ws_);
  EXPECT_EQ(again["operation"]["id"], merged["operation"]["id"]);
  EXPECT_EQ(count_operations(dir_.path() / "w"), ops + 1);
  size_t heads = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(dir_.path() / "w/.vz/repo/op_heads/heads")) {
    ++heads;
  }
  EXPECT_EQ(heads, 1u);
}

TEST_F(VzFixture, TwoLoadsStartedTogetherWriteOneMerge) {
  const std::string base = record_chain();
  const auto state0 = show(ws_);
  const std::string b = (*commit_described(state0, "B"))["change_id"];
  const std::string c = (*commit_described(state0, "C"))["change_id"];
  run_vz_fixture({"--at-op", base, "bookmark", ws_, "one", b});
  run_vz_fixture({"--at-op", base, "bookmark", ws_, "two", c});
  const size_t ops = count_operations(dir_.path() / "w");
  std::vector<common::StartedChild> children;
  for (int i = 0; i < 2; ++i) {
    common::ProcessSpec spec;
    spec.argv = {VZ_FIXTURE_BINARY, "show", ws_};
    auto child = common::start_with_piped_output(spec);
    ASSERT_TRUE(child.has_value());
    children.push_back(std::move(*child));
  }
  for (auto& child : children) {
    auto status = child.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 0);
  }
  EXPECT_EQ(count_operations(dir_.path() / "w"), ops + 1);
  const auto state = show(ws_);
  EXPECT_EQ(state["bookmarks"].size(), 2u);
}

TEST_F(VzFixture, RevisionsAreRevisionSetExpressions) {
  record_chain();
  run_vz_fixture({"bookmark", ws_, "top", "@-"});
  run_vz_fixture({"reword", ws_, "top--", "-m", "A reworded"});
  run_vz_fixture({"edit", ws_, "root()+"});
  const auto state = show(ws_);
  EXPECT_EQ(state["working_copies"]["default"], (*commit_described(state, "A reworded"))["id"]);
  EXPECT_EQ(state["bookmarks"]["top"], nlohmann::json::array({(*commit_described(state, "C"))["id"]}));
}

TEST_F(VzFixture, RevisionsNameExactlyOneCommit) {
  record_chain();
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"reword", ws_, "nosuch", "-m", "x"}, "Revision `nosuch` doesn't exist\n"},
      {{"edit", ws_, "all()"}, "The \"all()\" expression resolved to more than one commit\n"},
      {{"drop", ws_, "none()"}, "The \"none()\" expression resolved to no commits\n"},
      {{"bookmark", ws_, "b", "@-("}, " --> 1:3\n"},
      {{"reword", ws_, "root()", "-m", "x"}, "The root commit cannot be rewritten\n"},
      {{"drop", ws_, "@----"}, "The root commit cannot be rewritten\n"},
  };
  const size_t ops = count_operations(dir_.path() / "w");
  for (const auto& c : cases) {
    common::ProcessSpec spec;
    spec.argv = {VZ_FIXTURE_BINARY};
    spec.argv.insert(spec.argv.end(), c.args.begin(), c.args.end());
    auto out = common::run_captured(spec);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->status.code, 1) << c.args[2];
    EXPECT_EQ(out->stderr_bytes.substr(0, c.error.size()), c.error) << c.args[2];
  }
  EXPECT_EQ(count_operations(dir_.path() / "w"), ops);
}

TEST_F(VzFixture, FailuresPrintTheEngineText) {
  common::ProcessSpec spec;
  spec.argv = {VZ_FIXTURE_BINARY, "show", (dir_.path() / "nowhere").string()};
  auto out = common::run_captured(spec);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->status.code, 1);
  EXPECT_EQ(out->stderr_bytes, "There is no Vz repo in " + (dir_.path() / "nowhere").string() + "\n");
}

}  // namespace
}  // namespace ombrel_cli
