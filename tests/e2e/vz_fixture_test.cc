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
