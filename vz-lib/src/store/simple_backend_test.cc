/*
 * Tests the simple backend against a fresh store directory for each test; the fixture creates the
 * four object directories and loads a backend on them. Tests write objects through the backend,
 * then inspect, damage, remove or hand-write the files under the store. They check ids against an
 * external b2sum, exact record bytes, round trips, signing, error kinds and texts for missing and
 * corrupt objects, and that no temporary files are left behind. One test forks two processes that
 * write the same large file at once, and a death test covers the preconditions that stop the
 * process.
 */
#include "vz_lib/simple_backend.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "files/memory_reader.h"
#include "protos/simple_store.pb.h"
#include "testing/path_component.h"
#include "testing/test_temp_dir.h"
#include "util/hex_util.h"

namespace vz_lib::simple_backend {
namespace {

using backend::BackendError;
using backend::ChangeId;
using backend::Commit;
using backend::CommitId;
using backend::FileId;
using backend::SymlinkId;
using backend::Tree;
using backend::TreeId;
using backend::TreeValue;
using repo_path::RepoPath;
using repo_path::RepoPathComponentBuf;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

using StringReader = MemoryReader;

using testing::read_bytes;
using testing::write_bytes;

// Runs the system b2sum tool on a stored file. The first 128 characters of its output are the hex
// of a 64-byte digest, which gives a check of the ids that does not go through the backend's own
// hashing.
std::string b2sum(const fs::path& path) {
  FILE* p = ::popen(("b2sum '" + path.string() + "'").c_str(), "r");
  char buf[256] = {};
  const size_t n = ::fread(buf, 1, sizeof(buf) - 1, p);
  ::pclose(p);
  return std::string(buf, n).substr(0, 128);
}

std::string hex(std::string_view bytes) {
  return hex_util::encode_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Converts hex text to raw bytes, for writing hand-made records.
std::string unhex(std::string_view text) {
  auto bytes = hex_util::decode_hex(text);
  return std::string(bytes->begin(), bytes->end());
}

// The content digest of a value as bytes, to compare with tree and commit ids.
Bytes digest_bytes(const auto& value) {
  const auto digest = content_hash::content_digest(value);
  return {digest.begin(), digest.end()};
}

using testing::path_component;

// A signature whose timestamp is given in milliseconds, with a time-zone offset.
backend::Signature sig(std::string name, std::string email, int64_t millis = 0, int32_t tz = 0) {
  return {std::move(name), std::move(email), {{millis}, tz}};
}

class SimpleBackendTest : public ::testing::Test {
 protected:
  SimpleBackendTest() {
    for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(store_path() / d);
    store_ = SimpleBackend::load(store_path());
  }
  fs::path store_path() const { return temp_.path() / "store"; }
  // Walks the whole store tree and collects names beginning with ".tmp", which must all be gone
  // after any write succeeds or fails.
  std::vector<std::string> leftover_temp_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(store_path())) {
      if (e.path().filename().string().starts_with(".tmp")) out.push_back(e.path().filename());
    }
    return out;
  }
  // The minimal valid commit: the root commit as its parent and the empty tree as its resolved
  // root tree. The two signatures differ in timestamp and offset, so swapping them would show.
  Commit simple_commit() const {
    Commit commit;
    commit.parents = {store_->root_commit_id()};
    commit.root_tree = merge::Merge<TreeId>::resolved(store_->empty_tree_id());
    commit.change_id = ChangeId(Bytes(16, 0x11));
    commit.description = "describe\n";
    commit.author = sig("n", "e", 1000, -60);
    commit.committer = sig("n", "e", 2000, 330);
    return commit;
  }

  testing::TestTempDir temp_;
  std::unique_ptr<SimpleBackend> store_;
};

TEST_F(SimpleBackendTest, Identity) {
  EXPECT_EQ(store_->name(), "Simple");
  EXPECT_EQ(store_->commit_id_length(), 64u);
  EXPECT_EQ(store_->change_id_length(), 16u);
  EXPECT_EQ(store_->root_commit_id(), CommitId(Bytes(64, 0)));
  EXPECT_EQ(store_->root_change_id(), ChangeId(Bytes(16, 0)));
  EXPECT_EQ(store_->concurrency(), 1u);
  EXPECT_EQ(store_->empty_tree_id().as_bytes(), digest_bytes(Tree()));
  // The first 21 characters are exactly "SimpleBackend { path:".
  EXPECT_EQ(store_->debug_string().substr(0, 21), "SimpleBackend { path:");
}

TEST_F(SimpleBackendTest, FileAndSymlinkIdsAreTheDigestsOfTheirBytes) {
  std::string content;
  // 100000 bytes is below the 262144-byte whole-read limit, so this takes the in-memory path. The
  // empty string checks the end-on-first-read case.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 31 % 251);
  for (const std::string& bytes : {content, std::string()}) {
    // 777-byte reads hand write_file many short chunks before the end.
    StringReader reader(bytes, 777);
    auto id = store_->write_file(RepoPath(), reader);
    ASSERT_TRUE(id);
    const fs::path stored = store_path() / "files" / id->hex();
    EXPECT_EQ(read_bytes(stored), bytes);
    // The file name must equal b2sum's digest of the stored bytes.
    EXPECT_EQ(b2sum(stored), id->hex());
    auto back = store_->read_file(RepoPath(), *id);
    ASSERT_TRUE(back);
    std::string read_back;
    std::array<std::byte, 4096> buf;
    // Stops on a read error or a zero-length read.
    while (auto n = (*back)->read(buf)) {
      if (*n == 0) break;
      read_back.append(reinterpret_cast<const char*>(buf.data()), *n);
    }
    EXPECT_EQ(read_back, bytes);
  }
  auto link = store_->write_symlink(RepoPath(), "../target");
  ASSERT_TRUE(link);
  EXPECT_EQ(b2sum(store_path() / "symlinks" / link->hex()), link->hex());
  EXPECT_EQ(store_->read_symlink(RepoPath(), *link), "../target");
  EXPECT_TRUE(leftover_temp_files().empty());
}

TEST_F(SimpleBackendTest, WritingTheSameContentTwiceLeavesOneFile) {
  StringReader a("same"), b("same");
  auto first = store_->write_file(RepoPath(), a);
  auto second = store_->write_file(RepoPath(), b);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  // Equal content gives an equal id, so only one file exists.
  EXPECT_EQ(std::distance(fs::directory_iterator(store_path() / "files"), fs::directory_iterator()), 1);
}

TEST_F(SimpleBackendTest, APresentObjectIsKeptUnlessItsBytesDiffer) {
  StringReader first("content");
  auto id = store_->write_file(RepoPath(), first);
  ASSERT_TRUE(id);
  const fs::path stored = store_path() / "files" / id->hex();
  struct stat before;
  ASSERT_EQ(::stat(stored.c_str(), &before), 0);
  StringReader again("content");
  ASSERT_TRUE(store_->write_file(RepoPath(), again));
  struct stat after;
  ASSERT_EQ(::stat(stored.c_str(), &after), 0);
  // An unchanged inode shows that the second write kept the existing file rather than replacing
  // it.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Cut short, or of the right length with other bytes, as a crash before
  // the data reached the disk can leave it.
  for (const std::string damaged : {"con", "CONTENT"}) {
    // The damaged bytes sit under the id of "content". Writing "content" again must replace them.
    write_bytes(stored, damaged);
    StringReader mend("content");
    ASSERT_TRUE(store_->write_file(RepoPath(), mend));
    EXPECT_EQ(read_bytes(stored), "content") << damaged;
  }
  EXPECT_TRUE(store_->sync_objects());
  EXPECT_TRUE(leftover_temp_files().empty());
}

TEST_F(SimpleBackendTest, NoCommitIsWrittenBeforeTheObjectsBeforeItAreDurable) {
  // The tree is written, then its file is moved aside before the commit write.
  Tree tree = Tree::from_sorted_entries({{path_component("f"), TreeValue::symlink(SymlinkId(Bytes(64, 0x11)))}});
  auto tree_id = store_->write_tree(RepoPath(), tree);
  ASSERT_TRUE(tree_id);
  const fs::path stored = store_path() / "trees" / tree_id->hex();
  fs::rename(stored, temp_.path() / "aside");
  Commit commit = simple_commit();
  commit.root_tree = merge::Merge<TreeId>::resolved(*tree_id);
  auto refused = store_->write_commit(commit, nullptr);
  // The commit write fails at the sync step with kind other and leaves the commits directory
  // empty.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, BackendError::Kind::kOther);
  EXPECT_TRUE(fs::is_empty(store_path() / "commits"));
  // The object stays due for the next attempt.
  fs::rename(temp_.path() / "aside", stored);
  // Once the tree file is back, the pending sync succeeds and the commit is stored.
  EXPECT_TRUE(store_->write_commit(commit, nullptr));
  EXPECT_TRUE(store_->sync_objects());
}

TEST_F(SimpleBackendTest, EmptyTreeIsAnEmptyFileUnderTheConstantId) {
  auto id = store_->write_tree(RepoPath(), Tree());
  ASSERT_TRUE(id);
  // The empty tree's id must equal the constant kEmptyTreeIdHex.
  EXPECT_EQ(id->hex(), kEmptyTreeIdHex);
  EXPECT_EQ(read_bytes(store_path() / "trees" / id->hex()), "");
  auto back = store_->read_tree(RepoPath(), *id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->is_empty());
}

// Fixes the exact encoding of a negative time-zone offset, and checks that it parses back to -60.
TEST_F(SimpleBackendTest, TimestampEncodesNegativeOffsetsAsTenByteVarints) {
  protos::simple_store::Timestamp ts;
  ts.set_millis_since_epoch(1);
  ts.set_tz_offset(-60);
  EXPECT_EQ(hex(ts.SerializeAsString()), "0801" "10c4ffffffffffffffff01");
  protos::simple_store::Timestamp back;
  ASSERT_TRUE(back.ParseFromString(ts.SerializeAsString()));
  EXPECT_EQ(back.tz_offset(), -60);
}

TEST_F(SimpleBackendTest, EncodesATreeExactly) {
  const FileId file(Bytes(64, 0x5a));
  const Tree tree = Tree::from_sorted_entries({{path_component("a"), TreeValue::file(file, false)}});
  auto id = store_->write_tree(RepoPath(), tree);
  ASSERT_TRUE(id);
  const std::string stored = read_bytes(store_path() / "trees" / id->hex());
  // 75 bytes: 11 bytes ahead of the 64-byte file id.
  EXPECT_EQ(stored.size(), 75u);
  EXPECT_EQ(hex(stored), "0a490a0161124412420a40" + hex(std::string(64, 0x5a)));
  EXPECT_EQ(id->as_bytes(), digest_bytes(tree));
}

TEST_F(SimpleBackendTest, EncodesACommitExactly) {
  const std::string p(64, 'P'), t(64, 'T'), c(16, 'C');
  Commit commit;
  commit.parents = {CommitId::from_bytes(std::string_view(p))};
  commit.root_tree = merge::Merge<TreeId>::resolved(TreeId::from_bytes(std::string_view(t)));
  commit.change_id = ChangeId::from_bytes(std::string_view(c));
  commit.author = sig("n", "e");
  commit.committer = sig("n", "e");
  auto written = store_->write_commit(commit, nullptr);
  ASSERT_TRUE(written);
  const std::string stored = read_bytes(store_path() / "commits" / written->first.hex());
  const std::string want = "0a40" + hex(p) + "1a40" + hex(t) + "2210" + hex(c) + "3208" "0a016e1201651a00" +
                           "3a08" "0a016e1201651a00";
  // 170 bytes: the parent and the tree each take 2 + 64, the change id 2 + 16, and each signature
  // 2 + 8.
  EXPECT_EQ(stored.size(), 170u);
  EXPECT_EQ(hex(stored), want);
  // write_commit returns the commit unchanged when unsigned, and reading it back gives the same
  // value.
  EXPECT_EQ(written->second, commit);
  EXPECT_EQ(store_->read_commit(written->first), commit);
}

TEST_F(SimpleBackendTest, RoundTripsEveryRecord) {
  // One entry of each storable kind, with the file entry both executable and carrying a copy id.
  const Tree tree = Tree::from_sorted_entries({
      {path_component("a"), TreeValue::tree(store_->empty_tree_id())},
      {path_component("a.txt"), TreeValue::file(FileId(Bytes(64, 1)), true, backend::CopyId(Bytes{9, 9}))},
      {path_component("link"), TreeValue::symlink(SymlinkId(Bytes(64, 2)))},
  });
  auto tree_id = store_->write_tree(RepoPath(), tree);
  ASSERT_TRUE(tree_id);
  EXPECT_EQ(store_->read_tree(RepoPath(), *tree_id), tree);

  Commit commit = simple_commit();
  commit.parents.push_back(CommitId(Bytes(64, 7)));
  commit.predecessors = {CommitId(Bytes(64, 8)), CommitId(Bytes(64, 9))};
  // A three-term root tree with three labels; the stored record must carry all three labels.
  commit.root_tree = merge::Merge<TreeId>::from_vec({*tree_id, store_->empty_tree_id(), *tree_id});
  commit.conflict_labels = merge::Merge<std::string>::from_vec({"left", "base", "right"});
  auto written = store_->write_commit(commit, nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(store_->read_commit(written->first), commit);
  protos::simple_store::Commit proto;
  ASSERT_TRUE(proto.ParseFromString(read_bytes(store_path() / "commits" / written->first.hex())));
  EXPECT_EQ(proto.conflict_labels_size(), 3);

  Commit unlabelled = simple_commit();
  auto plain = store_->write_commit(unlabelled, nullptr);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(proto.ParseFromString(read_bytes(store_path() / "commits" / plain->first.hex())));
  // A commit without a labelled conflict stores no label field.
  EXPECT_EQ(proto.conflict_labels_size(), 0);
  EXPECT_EQ(store_->read_commit(plain->first), unlabelled);
}

TEST_F(SimpleBackendTest, SignedCommitsCarryTheirSignatureAndDataAndDifferInId) {
  std::string signed_data;
  // Records the bytes it was asked to sign and returns a signature whose length depends on them.
  const backend::SigningFn sign = [&](std::string_view data) -> signing::SignResult<std::string> {
    signed_data = data;
    return "SIG:" + std::string(data.size() % 10, 'x');
  };
  auto signed_commit = store_->write_commit(simple_commit(), &sign);
  auto unsigned_commit = store_->write_commit(simple_commit(), nullptr);
  ASSERT_TRUE(signed_commit && unsigned_commit);
  // The id covers the signature, so the signed and unsigned versions of one commit differ.
  EXPECT_NE(signed_commit->first, unsigned_commit->first);
  // The signed bytes are exactly the unsigned encoding.
  EXPECT_EQ(signed_data, read_bytes(store_path() / "commits" / unsigned_commit->first.hex()));
  ASSERT_TRUE(signed_commit->second.secure_sig);
  EXPECT_EQ(signed_commit->second.secure_sig->data, signed_data);
  auto back = store_->read_commit(signed_commit->first);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, signed_commit->second);
  const std::string stored = read_bytes(store_path() / "commits" / signed_commit->first.hex());
  EXPECT_NE(stored.find('\x4a'), std::string::npos);
}

// A signer that fails must leave no commit file and no temporary file behind.
TEST_F(SimpleBackendTest, AFailedSigningStoresNothing) {
  const backend::SigningFn fail = [](std::string_view) -> signing::SignResult<std::string> {
    return std::unexpected(signing::SignError::from_backend(make_error("no key")));
  };
  auto written = store_->write_commit(simple_commit(), &fail);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, BackendError::Kind::kOther);
  EXPECT_EQ(written.error().message(), "Signing error");
  EXPECT_EQ(written.error().cause()->message(), "no key");
  EXPECT_TRUE(fs::is_empty(store_path() / "commits"));
  EXPECT_TRUE(leftover_temp_files().empty());
}

TEST_F(SimpleBackendTest, RefusesACommitWithoutParents) {
  Commit commit = simple_commit();
  commit.parents.clear();
  auto written = store_->write_commit(commit, nullptr);
  ASSERT_FALSE(written);
  // The commit is refused before any file is created.
  EXPECT_EQ(written.error().message(), "Cannot write a commit with no parents");
  EXPECT_TRUE(leftover_temp_files().empty());
}

TEST_F(SimpleBackendTest, RootCommitNeedsNoFile) {
  // The root commit reads back with no file in the commits directory.
  auto root = store_->read_commit(store_->root_commit_id());
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, backend::make_root_commit(store_->root_change_id(), store_->empty_tree_id()));
}

TEST_F(SimpleBackendTest, MissingObjectsAreNotFound) {
  // 0xab repeated 64 times is an id that no stored object has.
  const Bytes id(64, 0xab);
  const std::string h = hex(std::string(64, '\xab'));
  auto commit = store_->read_commit(CommitId(id));
  auto tree = store_->read_tree(RepoPath(), TreeId(id));
  auto file = store_->read_file(RepoPath(), FileId(id));
  auto link = store_->read_symlink(RepoPath(), SymlinkId(id));
  EXPECT_EQ(commit.error().message(), "Object " + h + " of type commit not found");
  EXPECT_EQ(tree.error().message(), "Object " + h + " of type tree not found");
  EXPECT_EQ(file.error().message(), "Object " + h + " of type file not found");
  EXPECT_EQ(link.error().message(), "Object " + h + " of type symlink not found");
  EXPECT_EQ(commit.error().kind, BackendError::Kind::kObjectNotFound);
}

TEST_F(SimpleBackendTest, SymlinkThatIsNotUtf8IsAReadError) {
  // The target is stored under the digest of its own bytes, so the digest check passes and the
  // UTF-8 check is the one that fails.
  const auto digest = content_hash::Blake2b512::digest("\xff\xfe");
  const SymlinkId id(Bytes(digest.begin(), digest.end()));
  write_bytes(store_path() / "symlinks" / id.hex(), "\xff\xfe");
  auto link = store_->read_symlink(RepoPath(), id);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind, BackendError::Kind::kReadObject);
}

TEST_F(SimpleBackendTest, SkipsFieldsItDoesNotKnow) {
  // A commit record written by the backend, to which unknown fields are then appended.
  auto written = store_->write_commit(simple_commit(), nullptr);
  ASSERT_TRUE(written);
  // Field 8 (bytes "x") and field 99 (varint 1) appended to a stored commit.
  const fs::path stored = store_path() / "commits" / written->first.hex();
  write_bytes(stored, read_bytes(stored) + "\x42\x01x" + unhex("98060" "1"));
  // They take no part in the record, nor in the id it is checked against.
  EXPECT_EQ(store_->read_commit(written->first), simple_commit());
}

// Each case damages one written object so that it still decodes. The read must then fail only
// because its content no longer hashes to its id.
TEST_F(SimpleBackendTest, DamagedObjectsAreCorruptEvenWhenTheyDecode) {
  StringReader content("line one\nline two\n");
  auto file = store_->write_file(RepoPath(), content);
  auto link = store_->write_symlink(RepoPath(), "../target");
  auto tree = store_->write_tree(
      RepoPath(), Tree::from_sorted_entries({{path_component("a.txt"), TreeValue::file(*file, false, {})}}));
  Commit record = simple_commit();
  record.root_tree = merge::Merge<TreeId>::resolved(*tree);
  auto commit = store_->write_commit(record, nullptr);
  ASSERT_TRUE(file && link && tree && commit);

  // Each damage leaves bytes that still decode as a record of their kind.
  const auto replace = [](std::string bytes, std::string_view from, std::string_view to) {
    bytes.replace(bytes.find(from), from.size(), to);
    return bytes;
  };
  struct Case {
    const char* what;
    fs::path object;
    std::function<std::string(std::string)> damage;
    std::function<std::optional<BackendError>()> read;
  };
  // Turns a read result into its error, or nullopt on success, so every case reads alike.
  const auto error_of = [](const auto& result) -> std::optional<BackendError> {
    if (result) return std::nullopt;
    return result.error();
  };
  const Case cases[] = {
      {"file emptied", store_path() / "files" / file->hex(), [](std::string) { return std::string(); },
       [&] { return error_of(store_->read_file(RepoPath(), *file)); }},
      {"file with a byte changed", store_path() / "files" / file->hex(),
       [&](std::string b) { return replace(b, "two", "Two"); },
       [&] { return error_of(store_->read_file(RepoPath(), *file)); }},
      {"symbolic link cut short", store_path() / "symlinks" / link->hex(), [](std::string b) { return b.substr(1); },
       [&] { return error_of(store_->read_symlink(RepoPath(), *link)); }},
      {"tree emptied (the empty tree's record)", store_path() / "trees" / tree->hex(),
       [](std::string) { return std::string(); }, [&] { return error_of(store_->read_tree(RepoPath(), *tree)); }},
      {"tree entry renamed", store_path() / "trees" / tree->hex(), [&](std::string b) { return replace(b, "a.txt", "b.txt"); },
       [&] { return error_of(store_->read_tree(RepoPath(), *tree)); }},
      {"commit description changed", store_path() / "commits" / commit->first.hex(),
       [&](std::string b) { return replace(b, "describe", "descrybe"); },
       [&] { return error_of(store_->read_commit(commit->first)); }},
  };
  // Each case first checks that the intact object reads, then damages it and reads again. The
  // original bytes are written back afterwards, because several cases share one file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string intact = read_bytes(c.object);
    ASSERT_FALSE(c.read());
    write_bytes(c.object, c.damage(intact));
    const std::optional<BackendError> error = c.read();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, BackendError::Kind::kReadObject);
    EXPECT_EQ(error->cause()->message(), "Corrupt object: its content does not hash to its id");
    write_bytes(c.object, intact);
  }
}

// Hand-written records that either fail the strict parse (kind other) or break a record rule (kind
// read-object).
TEST_F(SimpleBackendTest, CorruptRecordsAreReadErrors) {
  struct Case {
    const char* what;
    const char* dir;
    std::string bytes;
    BackendError::Kind kind;
    const char* text;
  };
  const std::string tree_id = std::string("\x22\x40") + std::string(64, 't');
  // An entry with a one-character name holding a subtree.
  const auto entry = [&](char name) { return std::string("\x0a\x47\x0a\x01") + name + "\x12\x42" + tree_id; };
  const Case cases[] = {
      // parents (field 1) as a varint
      {"wrong wire type", "commits", unhex("0801"), BackendError::Kind::kOther,
       "failed to decode Commit.parents: wrong wire type 0"},
      {"description not UTF-8", "commits", unhex("2a02fffe"), BackendError::Kind::kOther,
       "failed to decode Commit.description: invalid UTF-8"},
      {"truncated", "commits", unhex("0a05ab"), BackendError::Kind::kOther, "failed to decode Commit.parents: truncated"},
      {"bad varint", "trees", unhex("10ffffffffffffffffffff01"), BackendError::Kind::kOther,
       "failed to decode Tree.2: invalid varint"},
      {"nested wrong wire type", "trees", unhex("0a02" "1001"), BackendError::Kind::kOther,
       "failed to decode Entry.value: wrong wire type 0"},
      {"even root tree", "commits", "\x1a\x01" "a" "\x1a\x01" "b", BackendError::Kind::kReadObject,
       "Commit has a root tree with an even number of terms"},
      {"no root tree", "commits", "", BackendError::Kind::kReadObject,
       "Commit has a root tree with an even number of terms"},
      {"labels without terms", "commits", "\x1a\x01" "a" "\x52\x01" "x" "\x52\x01" "y" "\x52\x01" "z",
       BackendError::Kind::kReadObject, "Commit has conflict labels that do not match its root tree"},
      {"even labels", "commits", "\x1a\x01" "a" "\x52\x01" "x" "\x52\x01" "y", BackendError::Kind::kReadObject,
       "Commit has conflict labels that do not match its root tree"},
      {"empty entry name", "trees", std::string("\x0a\x46\x0a\x00\x12\x42", 6) + tree_id,
       BackendError::Kind::kReadObject, "Tree entry has an invalid name \"\""},
      {"slash in entry name", "trees", std::string("\x0a\x05\x0a\x03" "a/b", 7), BackendError::Kind::kReadObject,
       "Tree entry has an invalid name \"a/b\""},
      {"entry without value", "trees", std::string("\x0a\x03\x0a\x01" "a", 5), BackendError::Kind::kReadObject,
       "Tree entry \"a\" has no value"},
      // Lookups by name search the entries in order; they must be sorted and unique.
      {"entries out of order", "trees", entry('b') + entry('a'), BackendError::Kind::kReadObject,
       "Tree entry \"a\" does not sort after \"b\""},
      {"repeated entry name", "trees", entry('a') + entry('a'), BackendError::Kind::kReadObject,
       "Tree entry \"a\" does not sort after \"a\""},
  };
  for (const auto& c : cases) {
    // Each case gets its own id, filled with bytes 1 to 14.
    const Bytes id(64, static_cast<uint8_t>(&c - cases + 1));  // never the root commit id
    const std::string file_name = hex_util::encode_hex(id);
    write_bytes(store_path() / c.dir / file_name, c.bytes);
    std::optional<BackendError> error;
    if (std::string_view(c.dir) == "commits") {
      auto r = store_->read_commit(CommitId(id));
      if (!r) error = r.error();
    } else {
      auto r = store_->read_tree(RepoPath(), TreeId(id));
      if (!r) error = r.error();
    }
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what;
    // Parser failures carry their text in the error's own message, while record-rule failures
    // carry it in the cause.
    const std::string text = c.kind == BackendError::Kind::kOther ? error->message() : error->cause()->message();
    EXPECT_EQ(text, c.text) << c.what;
  }
}

TEST_F(SimpleBackendTest, CopiesAreUnsupported) {
  const backend::CopyId id(Bytes{1});
  EXPECT_EQ(store_->read_copy(id).error().message(), "The simple backend doesn't support copies");
  EXPECT_EQ(store_->write_copy({}).error().kind, BackendError::Kind::kUnsupported);
  EXPECT_EQ(store_->get_related_copies(id).error().kind, BackendError::Kind::kUnsupported);
  // Copy records are not refused; they come back as an empty stream.
  auto records = store_->get_copy_records(std::nullopt, store_->root_commit_id(), store_->root_commit_id());
  ASSERT_TRUE(records);
  EXPECT_FALSE((*records)->next());
}

TEST_F(SimpleBackendTest, WritesFailWithoutTheStoreDirectoryAndLeaveNothing) {
  // A backend loaded on a path that does not exist cannot write. The second write fails because
  // the files directory has been removed.
  auto missing = SimpleBackend::load(temp_.path() / "nowhere");
  StringReader reader("x");
  auto written = missing->write_file(RepoPath(), reader);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, BackendError::Kind::kOther);
  fs::remove_all(store_path() / "files");
  StringReader again("x");
  EXPECT_FALSE(store_->write_file(RepoPath(), again));
  EXPECT_TRUE(leftover_temp_files().empty());
}

TEST_F(SimpleBackendTest, TwoProcessesWritingOneObjectBothSucceed) {
  // 4 MiB is far above the 262144-byte limit, so both writers stream through temporary files and
  // then race to persist under one name.
  std::string content(4 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7919 % 253);
  // A pipe serves as a start gate: each child blocks on a one-byte read until the parent writes.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      char go;
      (void)!::read(ready[0], &go, 1);  // start together
      StringReader reader(content, 16384);
      // _exit ends the child without running the forked copy of the test's teardown.
      _exit(store_->write_file(RepoPath(), reader) ? 0 : 1);
    }
    children.push_back(pid);
  }
  (void)!::write(ready[1], "gg", 2);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::close(ready[0]);
  ::close(ready[1]);
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(store_path() / "files")) files.push_back(e.path());
  // Both children succeeded, and the result is exactly one file with the full content, named by
  // its b2sum digest.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_bytes(files[0]), content);
  EXPECT_EQ(b2sum(files[0]), files[0].filename().string());
  EXPECT_TRUE(leftover_temp_files().empty());
}

using SimpleBackendDeathTest = SimpleBackendTest;

// A commit that arrives already signed, or a tree holding a submodule, stops the process with the
// invariant's message.
TEST_F(SimpleBackendDeathTest, CallerPreconditionsStopTheProcess) {
  Commit commit = simple_commit();
  commit.secure_sig = backend::SecureSig{"d", "s"};
  EXPECT_DEATH((void)store_->write_commit(commit, nullptr), "commit.secure_sig was set");
  const Tree tree = Tree::from_sorted_entries({{path_component("sub"), TreeValue::git_submodule(CommitId(Bytes{1}))}});
  EXPECT_DEATH((void)store_->write_tree(RepoPath(), tree), "cannot store git submodules");
}

}  // namespace
}  // namespace vz_lib::simple_backend
