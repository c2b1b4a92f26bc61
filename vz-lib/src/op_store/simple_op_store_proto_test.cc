/*
 * Tests the conversions both directly on messages and through SimpleOpStore's read and write
 * paths. Encoder turns text-format messages into stored bytes by running protoc against the schema
 * compiled into this library. StoredRecordTest writes those bytes into a store's views or
 * operations directory under a fixed id and reads them back, so decode failures surface as
 * OpStoreError of kind kReadObject with the PostDecodeError as source. Cases cover round trips,
 * each older form the readers accept, the git tag migration, rejected inputs, and ids that stay
 * the same whatever the element order inside a stored file.
 */
#include "op_store/simple_op_store_proto.h"

#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/test_temp_dir.h"
#include "util/child_process.h"
#include "vz_lib/simple_op_store.h"

namespace vz_lib::simple_op_store {
namespace {

using op_store::CommitId;
using op_store::OperationId;
using op_store::OpStoreError;
using op_store::RefTarget;
using op_store::RemoteRef;
using op_store::RemoteRefState;
using op_store::View;
using op_store::ViewId;
using Term = RefTarget::Term;
using Kind = PostDecodeError::Kind;
namespace fs = std::filesystem;

// Ids of any byte length; the tests use short readable bytes except where a length is checked.
CommitId proto_cid(std::string_view bytes) { return CommitId::from_bytes(bytes); }
RefTarget normal(std::string_view id) { return RefTarget::normal(proto_cid(id)); }
// Terms are interleaved, adds at even positions and removes at odd ones.
RefTarget conflict(std::vector<Term> terms) {
  return RefTarget::from_merge(merge::Merge<Term>::from_vec(std::move(terms)));
}

// Stored records made by the protocol compiler from text, over the schema
// this library was built with.
class Encoder {
 public:
  // Writes the schema's file descriptor into the temp dir for protoc's --descriptor_set_in, so
  // protoc needs no .proto sources.
  Encoder() {
    google::protobuf::FileDescriptorSet set;
    pb::View::descriptor()->file()->CopyTo(set.add_file());
    std::ofstream(dir_.path() / "schema.pb", std::ios::binary) << set.SerializeAsString();
  }
  std::string encode(std::string_view message, std::string_view text) const {
    const std::vector<std::string> argv{"protoc", "--descriptor_set_in=" + (dir_.path() / "schema.pb").string(),
                                        fmt::format("--encode=vz_lib.protos.simple_op_store.{}", message),
                                        pb::View::descriptor()->file()->name()};
    // The text goes to protoc's stdin and the binary message comes back on stdout.
    auto out = run_child(argv, text);
    EXPECT_TRUE(out && out->success()) << (out ? out->stderr_bytes : out.error().message());
    // A failed run is recorded as a test failure and yields empty bytes, so the calling test keeps
    // running.
    return out ? out->stdout_bytes : std::string();
  }

 private:
  testing::TestTempDir dir_;
};

class StoredRecordTest : public ::testing::Test {
 protected:
  StoredRecordTest() {
    fs::create_directories(dir_.path() / "operations");
    fs::create_directories(dir_.path() / "views");
    // Loads a store over the two directories made above, with the commit id "root" as its root
    // commit.
    store_ = SimpleOpStore::load(dir_.path(), {proto_cid("root")});
  }
  op_store::OpStoreResult<View> read_view(const std::string& bytes) const {
    // Every call uses the same id, so each read overwrites the previous file.
    const ViewId id(std::vector<uint8_t>(64, 0x11));
    // The store finds objects by the hex form of the id.
    std::ofstream(dir_.path() / "views" / id.hex(), std::ios::binary) << bytes;
    return store_->read_view(id);
  }
  View view_from_text(std::string_view text) const {
    auto view = read_view(encoder_.encode("View", text));
    // On failure the error is recorded and a default View returned, so the calling test keeps
    // running.
    EXPECT_TRUE(view) << (view ? "" : view.error().message());
    return view ? std::move(*view) : View();
  }
  // The cause of a failed view read.
  std::string view_error(std::string_view text) const {
    auto view = read_view(encoder_.encode("View", text));
    // A read that unexpectedly succeeds returns "read", which no expected message equals.
    if (view) return "read";
    EXPECT_EQ(view.error().kind, OpStoreError::Kind::kReadObject);
    return view.error().source ? view.error().source->message() : "";
  }
  op_store::OpStoreResult<op_store::Operation> read_operation(std::string_view text) const {
    // Same overwrite pattern as read_view, with its own fixed id.
    const OperationId id(std::vector<uint8_t>(64, 0x22));
    std::ofstream(dir_.path() / "operations" / id.hex(), std::ios::binary) << encoder_.encode("Operation", text);
    return store_->read_operation(id);
  }

  testing::TestTempDir dir_;
  Encoder encoder_;
  std::unique_ptr<SimpleOpStore> store_;
};

// Spells every byte as \xNN, so text-format strings can carry arbitrary bytes to protoc.
std::string hex_escaped(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += fmt::format("\\x{:02x}", static_cast<uint8_t>(c));
  return out;
}

// 64 bytes, the length operation_from_proto requires of ids.
const std::string kId64(64, 'i');
// 64 bytes escaped for text input, used as a valid view id.
const std::string kView64 = hex_escaped(std::string(64, '\x07'));

TEST(RefTargetProtoTest, WritesTheConflictForm) {
  // Even the absent target is written in the conflict form, as one add with no value.
  const auto absent = ref_target_to_proto(RefTarget::absent());
  ASSERT_TRUE(absent.has_conflict());
  EXPECT_EQ(absent.conflict().removes_size(), 0);
  ASSERT_EQ(absent.conflict().adds_size(), 1);
  EXPECT_FALSE(absent.conflict().adds(0).has_value());
  // Round trips must keep the empty id distinct from absent and keep the absent middle term.
  for (const auto& target : {RefTarget::absent(), normal(""), normal("a"), conflict({proto_cid("a"), std::nullopt, proto_cid("b")})}) {
    const auto proto = ref_target_to_proto(target);
    EXPECT_EQ(*ref_target_from_proto(&proto), target);
  }
  EXPECT_EQ(*ref_target_from_proto(nullptr), RefTarget::absent());
}

TEST(RefTargetProtoTest, ReadsOlderForms) {
  struct Case {
    std::vector<std::string> removes, adds;
    std::vector<Term> terms;
  };
  // Traced through from_legacy_conflict: with removes {r0, r1} and adds {a0}, adds 1 and 2 are
  // padded as absent; with adds {a0, a1, a2} and no removes, removes 0 and 1 are.
  const Case cases[] = {
      {{"r0"}, {"a0", "a1"}, {proto_cid("a0"), proto_cid("r0"), proto_cid("a1")}},
      {{}, {}, {std::nullopt}},
      {{"r0", "r1"}, {"a0"}, {proto_cid("a0"), proto_cid("r0"), std::nullopt, proto_cid("r1"), std::nullopt}},
      {{}, {"a0", "a1", "a2"}, {proto_cid("a0"), std::nullopt, proto_cid("a1"), std::nullopt, proto_cid("a2")}},
  };
  for (const auto& c : cases) {
    pb::RefTarget proto;
    for (const auto& r : c.removes) proto.mutable_conflict_legacy()->add_removes(r);
    for (const auto& a : c.adds) proto.mutable_conflict_legacy()->add_adds(a);
    // Sets the oneof even when both lists are empty, so the second case is a legacy conflict
    // rather than a message with no alternative.
    proto.mutable_conflict_legacy();
    EXPECT_EQ(*ref_target_from_proto(&proto), conflict(c.terms));
  }
  pb::RefTarget single;
  single.set_commit_id(kId64);
  EXPECT_EQ(*ref_target_from_proto(&single), normal(kId64));
  // An empty single id is still a normal target, not absent.
  single.set_commit_id("");
  EXPECT_EQ(*ref_target_from_proto(&single), normal(""));
}

TEST(RefTargetProtoTest, RejectsTargetsThatFormNoMerge) {
  pb::RefTarget none;
  // No alternative set is reported as zero terms.
  EXPECT_EQ(ref_target_from_proto(&none).error(), PostDecodeError::even_number_of_terms(0));
  pb::RefTarget two;
  two.mutable_conflict()->add_adds();
  two.mutable_conflict()->add_removes();
  // One add and one remove: the error carries their total, 2.
  EXPECT_EQ(ref_target_from_proto(&two).error(), PostDecodeError::even_number_of_terms(2));
  pb::RefTarget three_adds;
  for (int i = 0; i < 3; ++i) three_adds.mutable_conflict()->add_adds();
  // Three adds would need two removes; the message carries the total, 3.
  EXPECT_EQ(ref_target_from_proto(&three_adds).error().message(), "Invalid number of ref target terms 3");
}

TEST(RemoteRefProtoTest, ConvertsAndChecks) {
  op_store::RemoteRefMap refs;
  // b is inserted before a, yet the output must be in name order.
  refs.emplace("b", RemoteRef{normal("x"), RemoteRefState::kTracked});
  refs.emplace("a", RemoteRef{conflict({proto_cid("x"), std::nullopt, proto_cid("y")}), RemoteRefState::kUntracked});
  google::protobuf::RepeatedPtrField<pb::RemoteRef> protos;
  remote_refs_to_proto(refs, protos);
  ASSERT_EQ(protos.size(), 2);
  EXPECT_EQ(protos[0].name(), "a");
  EXPECT_EQ(protos[0].target_terms_size(), 3);
  EXPECT_EQ(protos[0].state(), pb::Untracked);
  EXPECT_EQ(*remote_refs_from_proto(protos), refs);

  const auto bad = [](int terms, int state) {
    google::protobuf::RepeatedPtrField<pb::RemoteRef> list;
    auto* ref = list.Add();
    ref->set_name("n");
    for (int i = 0; i < terms; ++i) ref->add_target_terms();
    ref->set_state(static_cast<pb::RemoteRefState>(state));
    return remote_refs_from_proto(list).error();
  };
  // Zero terms count as even.
  EXPECT_EQ(bad(0, 0), PostDecodeError::even_number_of_terms(0));
  EXPECT_EQ(bad(1, 2), PostDecodeError::invalid_remote_ref_state(2));
  EXPECT_EQ(bad(1, -1).message(), "Invalid remote ref state value -1");
  // Two terms with a bad state report the term count, which is checked first.
  EXPECT_EQ(bad(2, 5), PostDecodeError::even_number_of_terms(2));

  google::protobuf::RepeatedPtrField<pb::RemoteRef> twice;
  remote_refs_to_proto(refs, twice);
  // Renames the first message so the name b appears twice; the later, tracked one must win.
  twice[0].set_name("b");
  EXPECT_EQ(remote_refs_from_proto(twice)->at("b").state, RemoteRefState::kTracked);
  EXPECT_EQ(remote_refs_from_proto(twice)->size(), 1u);
}

TEST(BookmarkLegacyTest, OneMessagePerNameAnywhere) {
  op_store::RefTargetMap local;
  local.emplace("only-local", normal("l"));
  op_store::RemoteViewMap remotes;
  remotes["origin"].bookmarks.emplace("only-remote", RemoteRef{normal("r"), RemoteRefState::kUntracked});
  google::protobuf::RepeatedPtrField<pb::Bookmark> out;
  bookmark_views_to_proto_legacy(local, remotes, out);
  ASSERT_EQ(out.size(), 2);
  EXPECT_EQ(out[0].name(), "only-local");
  EXPECT_EQ(out[0].remote_bookmarks_size(), 0);
  EXPECT_EQ(out[1].name(), "only-remote");
  // A remote-only name still carries a local target, which reads back as absent.
  EXPECT_EQ(*ref_target_from_proto(&out[1].local_target()), RefTarget::absent());
  ASSERT_EQ(out[1].remote_bookmarks_size(), 1);
  EXPECT_TRUE(out[1].remote_bookmarks(0).has_state());  // 0 is written explicitly
  google::protobuf::RepeatedPtrField<pb::Bookmark> empty;
  // With no names at all the output stays empty.
  bookmark_views_to_proto_legacy({}, {}, empty);
  EXPECT_EQ(empty.size(), 0);
}

TEST_F(StoredRecordTest, ReadsOlderViewForms) {
  // Empty bytes parse as a message with every field unset, giving the default View.
  EXPECT_EQ(*read_view(""), View());

  View wc = view_from_text(R"(wc_commit_id: "w2")");
  EXPECT_EQ(wc.wc_commit_ids, (std::map<std::string, CommitId, std::less<>>{{"default", proto_cid("w2")}}));
  // The map entry w8 overrides the older single id w2.
  wc = view_from_text(R"(wc_commit_id: "w2" wc_commit_ids { key: "default" value: "w8" })");
  EXPECT_EQ(wc.wc_commit_ids.at("default"), proto_cid("w8"));

  EXPECT_EQ(view_from_text(R"(git_head_legacy: "h7")").git_head, normal("h7"));
  // git_head wins over git_head_legacy.
  EXPECT_EQ(view_from_text(R"(git_head_legacy: "h7" git_head { commit_id: "h9" })").git_head, normal("h9"));

  // The migration flag is set so these refs are not examined as tags; the second ref has neither
  // form and reads as a zero-byte id.
  const View git_refs = view_from_text(R"(git_refs { name: "refs/heads/x" commit_id: "X" }
                                          git_refs { name: "refs/heads/e" }
                                          has_git_refs_migrated_to_remote_tags: true)");
  EXPECT_EQ(git_refs.git_refs.at("refs/heads/x"), normal("X"));
  EXPECT_EQ(git_refs.git_refs.at("refs/heads/e"), normal(""));

  const View bookmarks = view_from_text(R"(
      bookmarks { name: "main" local_target { commit_id: "m" }
                  remote_bookmarks { remote_name: "origin" target { commit_id: "o" } }
                  remote_bookmarks { remote_name: "up" target { commit_id: "u" } state: Tracked } }
      bookmarks { name: "remote-only" remote_bookmarks { remote_name: "origin" target { commit_id: "r" } } })");
  // The remote-only bookmark adds no local bookmark.
  EXPECT_EQ(bookmarks.local_bookmarks.size(), 1u);
  EXPECT_EQ(bookmarks.local_bookmarks.at("main"), normal("m"));
  // origin's ref has no state, so it reads as untracked.
  EXPECT_EQ(bookmarks.remote_views.at("origin").bookmarks.at("main").state, RemoteRefState::kUntracked);
  EXPECT_EQ(bookmarks.remote_views.at("up").bookmarks.at("main").state, RemoteRefState::kTracked);
  EXPECT_EQ(bookmarks.remote_views.at("origin").bookmarks.at("remote-only").target, normal("r"));

  // Field 11 replaces the remote refs of field 5.
  const View replaced = view_from_text(R"(
      bookmarks { name: "main" local_target { commit_id: "m" }
                  remote_bookmarks { remote_name: "origin" target { commit_id: "o" } } }
      remote_views { name: "up" bookmarks { name: "b" target_terms { value: "u" } state: Tracked } })");
  EXPECT_EQ(replaced.remote_views.size(), 1u);
  EXPECT_EQ(replaced.remote_views.at("up").bookmarks.at("b"), (RemoteRef{normal("u"), RemoteRefState::kTracked}));
  EXPECT_EQ(replaced.local_bookmarks.at("main"), normal("m"));

  const View repeated = view_from_text(R"(head_ids: "h" head_ids: "h"
      local_tags { name: "t" target { commit_id: "1" } } local_tags { name: "t" target { commit_id: "2" } }
      local_tags { name: "gone" })");
  // Repeated heads collapse in the set, repeated tags keep the last, and a tag without target is
  // kept as absent.
  EXPECT_EQ(repeated.head_ids.size(), 1u);
  EXPECT_EQ(repeated.local_tags.at("t"), normal("2"));
  EXPECT_EQ(repeated.local_tags.at("gone"), RefTarget::absent());
}

TEST_F(StoredRecordTest, MigratesGitTagsOfOlderViews) {
  // No migration flag, so the tag ref is copied into remote "git".
  const View migrated = view_from_text(R"(git_refs { name: "refs/tags/release" target { commit_id: "r" } }
                                          git_refs { name: "refs/heads/main" target { commit_id: "m" } })");
  // The tag ref also stays in git_refs.
  EXPECT_EQ(migrated.git_refs.size(), 2u);
  EXPECT_EQ(migrated.remote_views.at("git").tags.at("release"), (RemoteRef{normal("r"), RemoteRefState::kTracked}));
  EXPECT_TRUE(migrated.remote_views.at("git").bookmarks.empty());

  // Without tag refs no "git" remote view appears.
  EXPECT_FALSE(view_from_text(R"(git_refs { name: "refs/heads/main" target { commit_id: "m" } })")
                   .remote_views.contains("git"));
  EXPECT_EQ(view_error(R"(git_refs { name: "refs/tags/" target { commit_id: "r" } })"),
            "Git ref refs/tags/ names no tag");
  EXPECT_EQ(view_error(R"(git_refs { name: "refs/tags/v1" target { commit_id: "r" } }
                          remote_views { name: "git" tags { name: "v0" target_terms { value: "x" } } })"),
            "Remote git already holds tags in a view whose git tags were never migrated");
}

TEST_F(StoredRecordTest, RejectsDamagedViews) {
  EXPECT_EQ(view_error(R"(bookmarks { name: "b" remote_bookmarks { remote_name: "o" state: 2 } })"),
            "Invalid remote ref state value 2");
  // A present but empty git_head has no alternative, hence zero terms.
  EXPECT_EQ(view_error(R"(git_head { })"), "Invalid number of ref target terms 0");
  EXPECT_EQ(view_error(R"(local_tags { name: "t" target { conflict { adds { } removes { } } } })"),
            "Invalid number of ref target terms 2");
  // A remote bookmark with no target terms fails the term-count check.
  EXPECT_EQ(view_error(R"(remote_views { name: "o" bookmarks { name: "b" } })"), "Invalid number of ref target terms 0");
  // Known fields with the wrong wire type, and names that are not UTF-8.
  for (const std::string& bytes : {std::string("\x08\x01", 2), std::string("\x62\x00", 2),
                                  std::string("\x32\x03\x0a\x01\xff", 5)}) {
    // These bytes fail parsing rather than conversion, and surface with the same error kind.
    auto view = read_view(bytes);
    ASSERT_FALSE(view);
    EXPECT_EQ(view.error().kind, OpStoreError::Kind::kReadObject);
  }
}

TEST_F(StoredRecordTest, ReadsStoredOperations) {
  // A 64-byte view id and nothing else: no parents, no metadata.
  auto no_parents = read_operation(fmt::format(R"(view_id: "{}")", kView64));
  ASSERT_TRUE(no_parents);
  EXPECT_EQ(no_parents->parents, std::vector<OperationId>{store_->root_operation_id()});
  EXPECT_EQ(no_parents->metadata, op_store::OperationMetadata());
  EXPECT_FALSE(no_parents->commit_predecessors);

  // Entries are present but the flag is off, so none are read.
  auto ignored = read_operation(fmt::format(R"(view_id: "{}" commit_predecessors {{ commit_id: "c" }}
                                              stores_commit_predecessors: false)", kView64));
  EXPECT_FALSE(ignored->commit_predecessors);
  // c appears twice and keeps its last entry; b has no predecessor ids and maps to an empty list.
  auto stored = read_operation(fmt::format(R"(view_id: "{}" commit_predecessors {{ commit_id: "c" predecessor_ids: "1" }}
                                             commit_predecessors {{ commit_id: "c" predecessor_ids: "2" }}
                                             commit_predecessors {{ commit_id: "b" }}
                                             stores_commit_predecessors: true)", kView64));
  EXPECT_EQ(*stored->commit_predecessors,
            (op_store::CommitPredecessors{{proto_cid("b"), {}}, {proto_cid("c"), {proto_cid("2")}}}));

  // The first parent has 64 bytes and the second 63; the 1-byte view id is also wrong, but parents
  // are checked first.
  auto short_parent = read_operation(fmt::format(R"(view_id: "x" parents: "{}" parents: "{}")", kView64,
                                                 hex_escaped(std::string(63, 'p'))));
  ASSERT_FALSE(short_parent);
  EXPECT_EQ(short_parent.error().kind, OpStoreError::Kind::kReadObject);
  EXPECT_EQ(short_parent.error().source->message(), "Invalid hash length (expected 64 bytes, got 63 bytes)");
  // With no parents the view id check is reached.
  auto short_view = read_operation(R"(view_id: "x")");
  EXPECT_EQ(short_view.error().source->message(), "Invalid hash length (expected 64 bytes, got 1 bytes)");
}

TEST_F(StoredRecordTest, ElementOrderInTheFileDoesNotChangeTheId) {
  // The same heads and map entries appear in a different order in each file.
  const View one = view_from_text(R"(head_ids: "a" head_ids: "b" wc_commit_ids { key: "x" value: "1" }
                                     wc_commit_ids { key: "y" value: "2" })");
  const View other = view_from_text(R"(wc_commit_ids { key: "y" value: "2" } head_ids: "b"
                                       wc_commit_ids { key: "x" value: "1" } head_ids: "a")");
  EXPECT_EQ(one, other);
  // Equal views written to the store give equal ids.
  EXPECT_EQ(*store_->write_view(one), *store_->write_view(other));
}

TEST_F(StoredRecordTest, AttributeOrderInTheFileDoesNotChangeTheId) {
  // Two attributes in swapped order, plus a negative timezone offset on end_time.
  const auto text = [](std::string_view first, std::string_view second) {
    return fmt::format(R"(view_id: "{}" parents: "{}" metadata {{ attributes {{ key: "{}" value: "1" }}
                         attributes {{ key: "{}" value: "1" }} end_time {{ tz_offset: -90 }} }})",
                       kView64, kView64, first, second);
  };
  auto a = read_operation(text("x", "y"));
  auto b = read_operation(text("y", "x"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->metadata.end_time.tz_offset, -90);
  // Equal operations written to the store give equal ids despite the stored attribute order.
  EXPECT_EQ(*store_->write_operation(*a), *store_->write_operation(*b));
}

}  // namespace
}  // namespace vz_lib::simple_op_store
