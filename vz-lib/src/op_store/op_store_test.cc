/*
 * Tests for the operation-store types: how operation and view ids format, the texts and causes of
 * the store errors, the content-hash byte streams that ids are digests of, the shared absent refs,
 * and the order in which remote refs are flattened and joined with local ones. The hash tests
 * build each expected stream by hand with Stream. They then compare the library's hex digest with
 * what the b2sum program prints for those bytes, so they need b2sum runnable as a child process.
 */
#include "vz_lib/op_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "op_store/path_errors.h"
#include "testing/test_temp_dir.h"
#include "util/child_process.h"
#include "util/hex_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/op_heads_store.h"

namespace vz_lib::op_store {
namespace {

// Raw bytes become the commit id, so a short text like "B" appears verbatim in the expected
// stream.
CommitId cid(std::string_view bytes) { return CommitId::from_bytes(bytes); }

// The content-hash stream, written out by hand: little-endian integers,
// byte strings as a u64 length and the bytes.
struct Stream {
  // Collects the expected stream; every builder returns *this so calls chain.
  std::string bytes;
  Stream& u64(uint64_t v) { return le(v, 8); }
  Stream& u32(uint32_t v) { return le(v, 4); }
  Stream& byte(uint8_t v) { return le(v, 1); }
  // A byte string is its length as an 8-byte count and then the raw bytes, so str("ab") adds 10
  // bytes: 02 00 00 00 00 00 00 00 'a' 'b'.
  Stream& str(std::string_view s) {
    u64(s.size());
    bytes += s;
    return *this;
  }
  // Writes the n low bytes of v, least significant first; u32(1) adds 01 00 00 00 and byte(1) adds
  // just 01.
  Stream& le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
    return *this;
  }
  // A resolved target holding one id.
  Stream& normal(std::string_view id) { return u64(1).u32(1).str(id); }
};

// BLAKE2b-512 of the bytes, as the b2sum program computes it.
std::string b2sum(const std::string& bytes) {
  // The bytes go to the child's standard input, so the digest is of exactly the stream built here.
  const std::vector<std::string> argv{"b2sum"};
  auto out = run_child(argv, bytes);
  EXPECT_TRUE(out && out->success());
  // The first 128 characters of the output are the hex of the 64-byte digest, and the rest of the
  // line is dropped. On failure an empty string makes the later comparison fail instead of
  // crashing.
  return out ? out->stdout_bytes.substr(0, 128) : std::string();
}

// Hex-encodes the library's digest so it can be compared with b2sum's text.
std::string id_hex(const auto& value) {
  const auto digest = content_hash::content_digest(value);
  return hex_util::encode_hex(digest);
}

// The all-zero 64-byte id prints as 128 zeros. Precision cuts the hex to that many characters.
// Width right-aligns the 16 hex characters of the 8-byte id in 20 columns, giving four leading
// spaces.
TEST(OperationIdTest, DisplayHonoursWidthAndPrecision) {
  const OperationId root(std::vector<uint8_t>(64, 0));
  EXPECT_EQ(fmt::format("{}", root), std::string(128, '0'));
  const OperationId id(std::vector<uint8_t>{0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89});
  EXPECT_EQ(fmt::format("{:.12}", id), "abcdef012345");
  EXPECT_EQ(fmt::format("{:>20}", id), "    abcdef0123456789");
  EXPECT_EQ(id.debug_string(), "OperationId(\"abcdef0123456789\")");
  EXPECT_EQ(ViewId(std::vector<uint8_t>{1}).debug_string(), "ViewId(\"01\")");
  EXPECT_EQ(OperationId::object_type(), "operation");
  EXPECT_EQ(ViewId::object_type(), "view");
}

// Each error keeps its own message, and the path error passed to other() stays reachable as its
// cause with the system error's text.
TEST(OpStoreErrorTest, TextsAndCauses) {
  const auto other = OpStoreError::other(path_error("/x/operations", std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(other.message(), "Cannot access /x/operations");
  ASSERT_NE(other.cause(), nullptr);
  EXPECT_EQ(other.cause()->message(), std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(OpStoreError::object_not_found("view", "ab", nullptr).message(), "Object ab of type view not found");
  EXPECT_EQ(OpStoreError::read_object("operation", "cd", nullptr).message(),
            "Error when reading object cd of type operation");
  EXPECT_EQ(OpStoreError::write_object("view", nullptr).message(), "Could not write object of type view");
  const auto write = op_heads_store::OpHeadsStoreError::write(OperationId(std::vector<uint8_t>{0xab, 0xcd}), nullptr);
  EXPECT_EQ(write.message(), "Failed to record operation head abcd");
  // The post-decode errors have a debug form naming their fields, and a user-facing message for a
  // bad ref state.
  EXPECT_EQ(PostDecodeError::invalid_hash_length(64, 63).debug_string(), "InvalidHashLength { expected: 64, actual: 63 }");
  EXPECT_EQ(PostDecodeError::invalid_remote_ref_state(-3).message(), "Invalid remote ref state value -3");
}

// An empty map hashes as just a zero count (8 zero bytes). Entries are streamed in name order, so
// "a" comes before "b" though it was inserted second. The absent target is one term tagged u32 0,
// and a normal target is one term tagged u32 1 followed by its id.
TEST(ContentHashTest, RefMapsFeedCountThenEntriesInNameOrder) {
  EXPECT_EQ(id_hex(RefTargetMap{}), b2sum(std::string(8, '\0')));
  RefTargetMap map;
  map.emplace("b", RefTarget::normal(cid("B")));
  map.emplace("a", RefTarget::absent());
  const auto stream = Stream().u64(2).str("a").u64(1).u32(0).str("b").normal("B");
  EXPECT_EQ(id_hex(map), b2sum(stream.bytes));
}

// The expected stream follows field order: view id, parent count and parents, the two timestamps,
// the text fields, the snapshot flag, the workspace name, the attributes and then the
// predecessors.
TEST(ContentHashTest, OperationIdIsTheDigestOfItsStream) {
  Operation op;
  op.view_id = ViewId(std::vector<uint8_t>(64, 7));
  op.parents = {OperationId(std::vector<uint8_t>(64, 1)), OperationId(std::vector<uint8_t>(64, 2))};
  op.metadata.start_time = {backend::MillisSinceEpoch{1000}, -60};
  op.metadata.end_time = {backend::MillisSinceEpoch{2000}, 120};
  op.metadata.description = "describe";
  op.metadata.hostname = "host";
  op.metadata.username = "me";
  op.metadata.is_snapshot = true;
  op.metadata.workspace_name = "default";
  op.metadata.attributes = {{"z", "1"}, {"a", "2"}};
  op.commit_predecessors = CommitPredecessors{{cid("c2"), {cid("p1"), cid("p2")}}, {cid("c1"), {}}};
  Stream s;
  s.str(std::string(64, 7)).u64(2).str(std::string(64, 1)).str(std::string(64, 2));
  // Each time is u64 milliseconds followed by a u32 offset; -60 is written as its two's-complement
  // 32-bit value.
  s.u64(1000).u32(static_cast<uint32_t>(-60)).u64(2000).u32(120);
  // The snapshot flag is a single byte, and u32 1 marks the workspace name as present before its
  // string.
  s.str("describe").str("host").str("me").byte(1).u32(1).str("default");
  // Attributes go in key order, "a" before "z", whatever order they were given in.
  s.u64(2).str("a").str("2").str("z").str("1");
  // u32 1 marks the predecessors as present. Then comes a count of 2 and the entries in commit-id
  // order: c1 with an empty list (u64 0), then c2 with p1 and p2.
  s.u32(1).u64(2).str("c1").u64(0).str("c2").u64(2).str("p1").str("p2");
  EXPECT_EQ(id_hex(op), b2sum(s.bytes));

  // Absent and present-but-empty predecessors give different ids.
  Operation absent = op;
  // Absent predecessors stream as u32 0, and the empty map as u32 1 followed by u64 0, so the two
  // digests differ.
  absent.commit_predecessors.reset();
  Operation empty = op;
  empty.commit_predecessors.emplace();
  EXPECT_NE(id_hex(absent), id_hex(empty));
}

// Every view field is streamed in declaration order; each map and set is streamed as its count
// followed by its entries in key order.
TEST(ContentHashTest, ViewIdIsTheDigestOfItsStream) {
  View view;
  view.head_ids = {cid("h2"), cid("h1")};
  view.local_bookmarks.emplace("main", RefTarget::normal(cid("m")));
  view.local_tags.emplace("v1", RefTarget::from_merge(merge::Merge<RefTarget::Term>::from_vec(
                                    {cid("x"), std::nullopt, cid("y")})));
  view.remote_views["origin"].bookmarks.emplace("main", RemoteRef{RefTarget::normal(cid("o")), RemoteRefState::kTracked});
  view.remote_views["origin"].tags.emplace("t", RemoteRef{RefTarget::normal(cid("t")), RemoteRefState::kUntracked});
  view.git_refs.emplace("refs/heads/main", RefTarget::normal(cid("g")));
  view.wc_commit_ids.emplace("default", cid("w"));
  Stream s;
  // The head ids are streamed sorted, h1 before h2, though h2 was listed first.
  s.u64(2).str("h1").str("h2");
  s.u64(1).str("main").normal("m");
  // The three-term merge is a count of 3, then each term is tagged: x present, the middle term
  // absent (u32 0), and y present.
  s.u64(1).str("v1").u64(3).u32(1).str("x").u32(0).u32(1).str("y");
  // One remote, then its bookmarks and tags. Each remote ref is its target followed by its state
  // as a u32, 1 for the tracked bookmark and 0 for the untracked tag.
  s.u64(1).str("origin").u64(1).str("main").normal("o").u32(1).u64(1).str("t").normal("t").u32(0);
  s.u64(1).str("refs/heads/main").normal("g");
  s.u64(1).u32(0);  // the absent git HEAD
  // Working-copy commit ids are a count, then each workspace name with its bare id and no presence
  // tag.
  s.u64(1).str("default").str("w");
  EXPECT_EQ(id_hex(view), b2sum(s.bytes));
}

// absent_ref() returns the same object on every call, which comparing addresses shows.
TEST(RefTargetTest, AbsentValuesAreShared) {
  EXPECT_EQ(&RefTarget::absent_ref(), &RefTarget::absent_ref());
  EXPECT_TRUE(RefTarget::absent_ref().is_absent());
  EXPECT_EQ(&RemoteRef::absent_ref(), &RemoteRef::absent_ref());
  EXPECT_EQ(RemoteRef::absent_ref().state, RemoteRefState::kUntracked);
  // Presence depends on the target, not on the id bytes: an empty commit id still makes a present
  // normal target.
  EXPECT_TRUE(RefTarget::normal(cid("")).is_present());
}

// Each bookmark targets the commit id "name@remote", which lets flattened() check that every
// yielded ref belongs to the symbol it is paired with. The state is left default.
RemoteViewMap remotes(std::initializer_list<std::pair<std::string, std::vector<std::string>>> spec) {
  RemoteViewMap out;
  for (const auto& [remote, names] : spec) {
    auto& view = out[remote];
    for (const auto& name : names) view.bookmarks.emplace(name, RemoteRef{RefTarget::normal(cid(name + "@" + remote)), {}});
  }
  return out;
}

std::vector<std::string> flattened(const RemoteViewMap& views) {
  std::vector<std::string> out;
  auto refs = flatten_remote_refs(views, &RemoteView::bookmarks);
  while (auto item = refs.next()) {
    out.push_back(fmt::format("{}@{}", item->first.name, item->first.remote));
    // The target's id must equal the "name@remote" text just built, or the ref was paired with the
    // wrong symbol.
    EXPECT_EQ(*item->second->target.as_normal(), cid(out.back()));
  }
  return out;
}

// Refs come out sorted by name and then by remote, in byte order: "B" sorts before "a", and "a" <
// "a/b" < "ab" because '/' sorts before 'b'. A remote with no bookmarks (r2) adds nothing, and an
// empty map yields nothing.
TEST(FlattenRemoteRefsTest, OrdersByNameThenRemote) {
  using V = std::vector<std::string>;
  EXPECT_EQ(flattened(remotes({{"origin", {"a", "c"}}, {"upstream", {"a", "b"}}})),
            (V{"a@origin", "a@upstream", "b@upstream", "c@origin"}));
  EXPECT_EQ(flattened(remotes({{"origin", {"a", "b"}}, {"upstream", {"a"}}})), (V{"a@origin", "a@upstream", "b@origin"}));
  EXPECT_EQ(flattened(remotes({{"r1", {"x"}}, {"r2", {}}, {"r3", {"a", "a/b", "ab", "B"}}, {"r4", {"a/b"}}, {"r5", {"w"}}})),
            (V{"B@r3", "a@r3", "a/b@r3", "a/b@r4", "ab@r3", "w@r5", "x@r1"}));
  EXPECT_EQ(flattened({}), V{});
}

// Each name found locally or on any remote gives one row, in name order. The row lists the remotes
// that have the name, in remote order. A name with no local entry gets an absent local target,
// shown as "-"; "d" exists only locally.
TEST(RefViewsJoinTest, JoinsLocalAndRemoteNames) {
  RefTargetMap local;
  local.emplace("b", RefTarget::normal(cid("lb")));
  local.emplace("d", RefTarget::normal(cid("ld")));
  const auto views = remotes({{"origin", {"a", "b"}}, {"up", {"b", "c"}}});
  auto rows = merge_join_ref_views(local, views, &RemoteView::bookmarks);
  std::vector<std::string> out;
  while (auto row = rows.next()) {
    std::string text(row->name);
    text += row->local_target->is_present() ? "+" : "-";
    for (const auto& [symbol, ref] : row->remote_refs) text += fmt::format(" {}", symbol.remote);
    out.push_back(text);
  }
  EXPECT_EQ(out, (std::vector<std::string>{"a- origin", "b+ origin up", "c- up", "d+"}));
}

}  // namespace
}  // namespace vz_lib::op_store
