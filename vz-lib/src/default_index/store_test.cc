// The index store over a real native object store and operation store in a
// temporary directory: building from the operation log, op links, and the
// rebuild that follows damage.
#include <gtest/gtest.h>

#include <fstream>

#include "default_index/indexes.h"
#include "default_index/readonly.h"
#include "testing/test_temp_dir.h"
#include "util/child_process.h"
#include "vz_lib/default_index.h"
#include "vz_lib/operation.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_store.h"
#include "vz_lib/store.h"

namespace vz_lib::default_index {
namespace {

namespace fs = std::filesystem;
using op_store::OperationId;

// Runs a program and returns its standard output, or an empty string when it could not start. A
// failed start or a non-zero exit records a failure naming the program, but the test goes on.
std::string run(std::vector<std::string> argv, std::string_view input = {}) {
  auto out = run_child(argv, input);
  EXPECT_TRUE(out && out->wait_status == 0) << argv[0];
  return out ? out->stdout_bytes : std::string();
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A backend store and an operation store under one temporary directory, with an index store on its
// "index" subdirectory. Counters give each commit a distinct change id and description and each
// operation a distinct end time, so helper-made objects never share content.
class IndexStoreTest : public ::testing::Test {
 protected:
  IndexStoreTest() {
    // Made before the stores are loaded from them.
    for (const char* d : {"store/commits", "store/trees", "store/files", "store/symlinks", "op_store/operations",
                          "op_store/views", "index"}) {
      fs::create_directories(temp_.path() / d);
    }
    store_ = store::Store::create(simple_backend::SimpleBackend::load(temp_.path() / "store"), signing::Signer(),
                                  tree_merge::MergeOptions{});
    op_store_ = simple_op_store::SimpleOpStore::load(temp_.path() / "op_store", {store_->root_commit_id()});
    root_op_ = op_store_->root_operation_id();
  }

  // A commit on `parents` (the root commit when none) at the given time.
  CommitId commit(std::vector<CommitId> parents, int64_t millis, uint8_t change = 0) {
    backend::Commit c;
    c.parents = parents.empty() ? std::vector<CommitId>{store_->root_commit_id()} : std::move(parents);
    c.root_tree = merge::Merge<backend::TreeId>::resolved(store_->empty_tree_id());
    // A change of 0 asks for a fresh change id. Each such call bumps changes_ and fills all 16
    // bytes with it, so the third default call gets sixteen 3s. A nonzero change repeats a chosen
    // id.
    c.change_id = ChangeId(std::vector<uint8_t>(16, change == 0 ? static_cast<uint8_t>(++changes_) : change));
    // A fresh description per call keeps two commits with the same parents, tree and time from
    // being the same commit.
    c.description = std::to_string(++descriptions_);
    // Only the committer time is set; the build uses it to order commits whose parents are already
    // placed.
    c.committer.timestamp.timestamp.value = millis;
    return store_->write_commit(c, nullptr)->id();
  }

  // An operation on `parents` (the root operation when none) whose view has
  // these heads and bookmarks.
  operation::Operation op(std::vector<CommitId> heads, std::vector<OperationId> parents = {},
                          std::map<std::string, op_store::RefTarget> bookmarks = {},
                          std::optional<op_store::CommitPredecessors> predecessors = std::nullopt) {
    op_store::View view;
    for (auto& h : heads) view.head_ids.insert(h);
    for (auto& [name, target] : bookmarks) view.local_bookmarks.emplace(name, target);
    op_store::Operation o;
    o.view_id = *op_store_->write_view(view);
    o.parents = parents.empty() ? std::vector<OperationId>{root_op_} : std::move(parents);
    // End times count up from 1, so two operations with the same view and parents still differ.
    o.metadata.end_time.timestamp.value = ++op_time_;
    // Commits named by the predecessor map are indexed too.
    o.commit_predecessors = std::move(predecessors);
    const OperationId id = *op_store_->write_operation(o);
    return operation::Operation(op_store_, id, std::move(o));
  }

  // Collects every notice of the load into notices_. A failure records the source error's message
  // and returns null, so callers that dereference the result rely on success.
  std::shared_ptr<const index::ReadonlyIndex> load(const operation::Operation& at) {
    auto index = index_store_.get_index_at_op(at, store_, [&](std::string_view line) { notices_.emplace_back(line); });
    EXPECT_TRUE(index) << (index ? "" : index.error().source->message());
    return index ? *index : nullptr;
  }

  // Every commit id by position, oldest first.
  static std::vector<CommitId> commits_of(const index::ReadonlyIndex& index) {
    // Works only on indexes this store produced, since it casts to DefaultReadonlyIndex.
    const auto commits = dynamic_cast<const DefaultReadonlyIndex&>(index).composite().commits();
    std::vector<CommitId> out;
    // Positions run over the whole chain of segments, not just the top one.
    for (uint32_t p = 0; p < commits.num_commits(); ++p) out.push_back(commits.entry_by_pos({p}).commit_id());
    return out;
  }
  const ReadonlyCommitIndexSegment& top_segment(const index::ReadonlyIndex& index) {
    // The last segment of the chain, holding the newest commits; its parent_file is the segment
    // below it.
    return *dynamic_cast<const DefaultReadonlyIndex&>(index).segment();
  }

  fs::path index_dir() const { return temp_.path() / "index"; }

  testing::TestTempDir temp_;
  std::shared_ptr<const store::Store> store_;
  std::shared_ptr<const op_store::OpStore> op_store_;
  OperationId root_op_;
  // Declared after temp_, so the temporary directory already exists when this member is
  // initialized.
  DefaultIndexStore index_store_{temp_.path() / "index"};
  std::vector<std::string> notices_;
  int changes_ = 0;
  int descriptions_ = 0;
  int64_t op_time_ = 0;
};

TEST_F(IndexStoreTest, BuildsFromTheOperationLogAndLinksTheOperation) {
  const CommitId a = commit({}, 100);
  // b is older than its parent a, so time alone cannot order them; parents still come first.
  const CommitId b = commit({a}, 50);  // earlier than its parent
  // At op1 only the "main" bookmark points at moved_away; at op2 it is c's second parent.
  const CommitId moved_away = commit({a}, 300);
  // Reachable from no head or bookmark, only from op2's predecessor map.
  const CommitId predecessor = commit({}, 400);
  const auto op1 = op({b}, {}, {{"main", op_store::RefTarget::normal(moved_away)}});
  const CommitId c = commit({b, moved_away}, 200);
  const auto op2 = op({c}, {op1.id()}, {}, op_store::CommitPredecessors{{c, {predecessor}}});

  auto index = load(op2);
  ASSERT_TRUE(index);
  EXPECT_TRUE(notices_.empty());
  const auto all = commits_of(*index);
  // Root, a, b, moved_away, predecessor and c.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all.front(), store_->root_commit_id());
  // Parents first; among ready commits the older one first.
  const auto at = [&](const CommitId& id) { return std::find(all.begin(), all.end(), id) - all.begin(); };
  EXPECT_LT(at(a), at(b));
  EXPECT_LT(at(b), at(c));
  EXPECT_LT(at(moved_away), at(c));
  EXPECT_TRUE(*index->as_index().has_id(predecessor));
  // Every commit but predecessor is an ancestor of c. Both lists are sorted because order is not
  // under test.
  auto heads = *index->as_index().heads(all);
  std::sort(heads.begin(), heads.end());
  std::vector<CommitId> expected_heads{c, predecessor};
  std::sort(expected_heads.begin(), expected_heads.end());
  EXPECT_EQ(heads, expected_heads);

  // The op link names the segment by its raw id; the file's name is its b2sum.
  const auto link = index_dir() / "op_links" / op2.id().hex();
  ASSERT_TRUE(fs::exists(link));
  const std::string segment_name = top_segment(*index).name();
  // b2sum prints 128 hex digits before the path, and those digits must equal the segment's name.
  EXPECT_EQ(run({"b2sum", (index_dir() / "segments" / segment_name).string()}).substr(0, 128), segment_name);
  // The link holds the segment name in field 1 and has no field 2.
  const std::string decoded = run({"protoc", "--decode_raw"}, read_file(link));
  EXPECT_TRUE(decoded.starts_with("1: \"")) << decoded;
  EXPECT_EQ(decoded.find("2:"), std::string::npos);

  // Loaded again from the link; an operation on top builds only its commits.
  EXPECT_EQ(commits_of(*load(op2)), all);
  const CommitId d = commit({c}, 500);
  const auto op3 = op({d}, {op2.id()});
  auto next = load(op3);
  // Seven commits: op2's six plus d, which is newest and so last.
  EXPECT_EQ(commits_of(*next).size(), 7u);
  EXPECT_EQ(commits_of(*next).back(), d);
  // Nothing new: the operation links the parent's segment.
  const auto op4 = op({d}, {op3.id()});
  // With no new commits, op4's link reuses op3's segment instead of writing an empty one.
  EXPECT_EQ(top_segment(*load(op4)).name(), top_segment(*next).name());
}

TEST_F(IndexStoreTest, EqualTimesGoByCommitIdAndAnUnreadableParentNamesTheOperation) {
  const CommitId x = commit({}, 500);
  // Same time and both on the root, so the build falls back to commit id order, smallest first.
  const CommitId y = commit({}, 500);
  const auto op1 = op({x, y});
  const auto all = commits_of(*load(op1));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], std::min(x, y));
  EXPECT_EQ(all[2], std::max(x, y));

  const CommitId lost = commit({x}, 600);
  const CommitId child = commit({lost}, 700);
  const auto op2 = op({child}, {op1.id()});
  // child now points at a parent the backend cannot read.
  fs::remove(temp_.path() / "store" / "commits" / lost.hex());
  // A store without the commits cached, as a new process has.
  const auto fresh = store::Store::create(simple_backend::SimpleBackend::load(temp_.path() / "store"),
                                          signing::Signer(), tree_merge::MergeOptions{});
  auto failed = index_store_.get_index_at_op(op2, fresh, [](std::string_view) {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().source->message(), "Failed to index commits at operation " + op2.id().hex());
  // No link is written for an operation that failed to index.
  EXPECT_FALSE(fs::exists(index_dir() / "op_links" / op2.id().hex()));
}

TEST_F(IndexStoreTest, WriteIndexSavesAndSquashes) {
  CommitId tip = commit({}, 1);
  const auto op1 = op({tip});
  auto base = load(op1);
  auto mutable_index = base->start_modification();
  const auto op2 = op({tip}, {op1.id()});
  // An unchanged mutable index written for a new operation keeps its base segment rather than
  // writing another file.
  auto same = index_store_.write_index(std::move(mutable_index), op2);
  ASSERT_TRUE(same);
  EXPECT_EQ(top_segment(**same).name(), top_segment(*base).name());

  // Ten commits on a 2-commit segment absorb it: one root segment remains.
  auto grown = (*same)->start_modification();
  for (int i = 0; i < 10; ++i) {
    tip = commit({tip}, 10 + i);
    ASSERT_TRUE(grown->add_commit(*store_->get_commit(tip)));
  }
  auto saved = index_store_.write_index(std::move(grown), op({tip}, {op2.id()}));
  ASSERT_TRUE(saved);
  // Root, the first commit and ten new ones make 12; the new segment absorbed its parent, so it
  // has no parent file.
  EXPECT_EQ(top_segment(**saved).num_local_commits(), 12u);
  EXPECT_FALSE(top_segment(**saved).parent_file());
}

// Each kind of damage to a segment file gives its notice, then an index equal
// to the undamaged one.
TEST_F(IndexStoreTest, DamagedSegmentsAreRebuilt) {
  std::vector<CommitId> heads;
  CommitId tip = commit({}, 1);
  // op1 holds the root and 21 more commits.
  for (int i = 0; i < 20; ++i) tip = commit({tip}, 10 + i);
  const auto op1 = op({tip});
  const auto expected = commits_of(*load(op1));
  tip = commit({tip}, 100);
  const auto op2 = op({tip}, {op1.id()});
  // op2 adds one commit on top, so its top segment has a parent segment, which the cases below
  // need.
  auto good = load(op2);
  const auto expected2 = commits_of(*good);
  const std::string top = top_segment(*good).name();
  const std::string parent = top_segment(*good).parent_file()->name();
  ASSERT_FALSE(parent.empty());
  const auto segment_path = [&](const std::string& name) { return index_dir() / "segments" / name; };
  const std::string top_bytes = read_file(segment_path(top));
  const std::string link_bytes = read_file(index_dir() / "op_links" / op2.id().hex());
  const std::string parent_bytes = read_file(segment_path(parent));
  // Copies the top segment with another parent name. The name fills 128 bytes from offset 8, and
  // the 32-bit word at offset 4 holds its length, so a 127-character name also changes that word.
  const auto with_parent_name = [&](const std::string& name) {
    std::string bytes = top_bytes;
    bytes.replace(8, 128, name);
    put_u32(bytes, 4, name.size());
    return bytes;
  };
  std::string upper = parent;
  // Right length, but not lower-case hex.
  upper[0] = 'A';
  std::string version5 = top_bytes;
  // The word at offset 0 is the format version; the notice shows 6 is expected.
  put_u32(version5, 0, 5);
  std::string huge = top_bytes;
  // A parent-name length far beyond the file's size.
  put_u32(huge, 4, 0xfffffff0);
  const std::string load_text = fmt::format("Failed to load commit index file '{}' (maybe the format has changed): ", top);
  struct Case {
    std::string label;
    std::string bytes;  // the top segment's new content; empty: remove it
    std::string notice;
  };
  std::vector<Case> cases = {
      {"version 5", version5, "Found commit index format version 5, expected version 6. Reindexing..."},
      {"byte more", top_bytes + "x", load_text + "unexpected data length. Reindexing..."},
      {"byte less", top_bytes.substr(0, top_bytes.size() - 1), load_text + "unexpected data length. Reindexing..."},
      {"127 digits", with_parent_name(parent.substr(1)), load_text + "parent file name is not valid hex. Reindexing..."},
      {"upper case", with_parent_name(upper), load_text + "parent file name is not valid hex. Reindexing..."},
      {"self-naming", with_parent_name(top),
       load_text + fmt::format("parent file '{}' repeats a file of the chain. Reindexing...", top)},
      {"huge length word", huge, load_text + "failed to fill whole buffer. Reindexing..."},
      {"missing", "",
       fmt::format("Failed to load commit index file '{}' (maybe the format has changed): No such file or directory. "
                   "Reindexing...",
                   top)},
  };
  for (const Case& c : cases) {
    // Restore the undamaged files and link, then damage the top segment.
    std::ofstream(index_dir() / "op_links" / op2.id().hex(), std::ios::binary | std::ios::trunc) << link_bytes;
    std::ofstream(segment_path(parent), std::ios::binary) << parent_bytes;
    std::ofstream(segment_path(top), std::ios::binary) << top_bytes;
    // The restored files must load cleanly before they are damaged.
    ASSERT_EQ(top_segment(*load(op2)).name(), top) << c.label;
    if (c.bytes.empty()) {
      fs::remove(segment_path(top));
    } else {
      std::ofstream(segment_path(top), std::ios::binary | std::ios::trunc) << c.bytes;
    }
    notices_.clear();
    auto rebuilt = load(op2);
    ASSERT_TRUE(rebuilt) << c.label;
    // Exactly one notice per case, and a rebuilt index with the same commits in the same order.
    EXPECT_EQ(notices_, std::vector<std::string>{c.notice}) << c.label;
    EXPECT_EQ(commits_of(*rebuilt), expected2) << c.label;
    // op1's link, written by the earlier load(op1), is gone: a reindex clears the links of other
    // operations.
    EXPECT_FALSE(fs::exists(index_dir() / "op_links" / op1.id().hex())) << c.label;
  }

  // Damage in the index a build starts from heals the same way.
  notices_.clear();
  load(op2);
  tip = commit({tip}, 200);
  const auto op3 = op({tip}, {op2.id()});
  // Damages op2's current top segment, which the build for op3 starts from.
  std::ofstream(segment_path(top_segment(*load(op2)).name()), std::ios::binary | std::ios::trunc) << version5;
  auto healed = load(op3);
  EXPECT_EQ(notices_, std::vector<std::string>{
                          "Found commit index format version 5, expected version 6. Reindexing..."});
  // op2's commits plus the one new tip.
  EXPECT_EQ(commits_of(*healed).size(), expected2.size() + 1);
  (void)expected;
}

TEST_F(IndexStoreTest, UnreadableFilesAreErrorsThatRemoveNothing) {
  const auto op1 = op({commit({}, 1)});
  auto index = load(op1);
  const std::string top = top_segment(*index).name();
  const auto segment = index_dir() / "segments" / top;
  fs::remove(segment);
  // A directory where the segment file was is a read error: it is reported rather than reindexed,
  // and the link stays.
  fs::create_directory(segment);
  auto failed = index_store_.get_index_at_op(op1, store_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to read index");
  EXPECT_EQ(failed.error().source->message(), fmt::format("Failed to load commit index file '{}'", top));
  EXPECT_TRUE(fs::exists(index_dir() / "op_links" / op1.id().hex()));
  fs::remove(segment);

  // Link bytes that do not decode are an error too, and the link is kept.
  std::ofstream(index_dir() / "op_links" / op1.id().hex(), std::ios::trunc) << "\x0b not a message";
  auto undecodable = index_store_.get_index_at_op(op1, store_);
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().source->message(), "Failed to load associated index file names");
  EXPECT_TRUE(fs::exists(index_dir() / "op_links" / op1.id().hex()));
  // A known field of the wrong wire type is a decode error too.
  std::ofstream(index_dir() / "op_links" / op1.id().hex(), std::ios::trunc) << std::string("\x08\x01", 2);
  EXPECT_FALSE(index_store_.get_index_at_op(op1, store_));
}

TEST_F(IndexStoreTest, ReindexClearsWhatOlderFormsLeft) {
  const auto op1 = op({commit({}, 1)});
  auto index = load(op1);
  fs::create_directories(index_dir() / "operations");
  std::ofstream(index_dir() / "operations" / "x") << "x";
  // Reindexing removes top-level files with 128-character names and the "operations" directory,
  // but leaves a 127-character name alone.
  std::ofstream(index_dir() / std::string(128, 'f')) << "x";
  std::ofstream(index_dir() / std::string(127, 'f')) << "x";
  std::string bytes = read_file(index_dir() / "segments" / top_segment(*index).name());
  // Version 5 forces the reindex that does the clearing.
  put_u32(bytes, 0, 5);
  std::ofstream(index_dir() / "segments" / top_segment(*index).name(), std::ios::trunc) << bytes;
  ASSERT_TRUE(load(op1));
  EXPECT_FALSE(fs::exists(index_dir() / "operations"));
  EXPECT_FALSE(fs::exists(index_dir() / std::string(128, 'f')));
  EXPECT_TRUE(fs::exists(index_dir() / std::string(127, 'f')));

  // A directory with a 128-byte name makes the clearing fail.
  fs::create_directory(index_dir() / std::string(128, 'e'));
  // Writes version-5 bytes into the freshly built segment to force another reindex.
  std::ofstream(index_dir() / "segments" / top_segment(*load(op1)).name(), std::ios::trunc) << bytes;
  auto failed = index_store_.get_index_at_op(op1, store_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().source->message(), "Failed to initialize index store");
}

TEST_F(IndexStoreTest, EnsureBaseDirsStopsAtAFileInTheWay) {
  // A plain file where the "segments" directory belongs.
  std::ofstream(index_dir() / "segments") << "x";
  auto made = index_store_.ensure_base_dirs();
  ASSERT_FALSE(made);
  // The error names the path in the way, while op_links still ends up a directory.
  EXPECT_EQ(made.error().path, index_dir() / "segments");
  EXPECT_TRUE(fs::is_directory(index_dir() / "op_links"));
  EXPECT_EQ(index_store_.name(), "default");
}

}  // namespace
}  // namespace vz_lib::default_index
