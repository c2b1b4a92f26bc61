/*
 * Tests that read tree values and file conflicts out of a store and that parse edited conflict
 * text back into file ids. The fixture builds a store over a temporary directory and wraps the
 * simple backend in a DenyingBackend. That backend counts file reads and can refuse one file id or
 * hand out a failing reader for another. Helpers write and read every file at the one path
 * "dir/file" and render a conflict as length-7 diff-style marker text, which tests edit and pass
 * to update_from_content. stored_files counts entries of the "files" directory, so a test can show
 * that a call stored nothing new.
 */
#include "vz_lib/conflicts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "files/memory_reader.h"
#include "testing/forwarding_backend.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/conflict_markers.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/store.h"

namespace vz_lib::conflicts {
namespace {

namespace fs = std::filesystem;
using backend::BackendError;
using backend::FileId;
using backend::TreeValue;
using conflict_labels::ConflictLabels;
using repo_path::RepoPath;
using S = std::string;
using Ids = Merge<std::optional<FileId>>;
using Value = Merge<std::optional<TreeValue>>;

// A reader that fails on its first read.
class BrokenReader final : public file_util::ByteReader {
 public:
  // Every call fails, so no bytes are ever produced and the first read already reports the I/O
  // error.
  std::expected<size_t, std::error_code> read(std::span<std::byte>) override {
    return std::unexpected(std::make_error_code(std::errc::io_error));
  }
};

// The native store, refusing to read the content of one file and handing
// out a broken reader for another.
class DenyingBackend final : public testing::ForwardingBackend {
 public:
  using ForwardingBackend::ForwardingBackend;
  // Reads of this id fail with an access-denied error; left empty, no id is refused.
  std::optional<FileId> denied;
  // read_file succeeds for this id but returns a BrokenReader, so the failure shows only once
  // content is read.
  std::optional<FileId> broken;
  // Mutable because read_file is const; counts every call, refused ones included, so tests can
  // prove that no content was fetched.
  mutable int file_reads = 0;

  Result<std::unique_ptr<file_util::ByteReader>> read_file(RepoPath p, const FileId& id) const override {
    ++file_reads;
    // An unset optional never equals an id; if both members held the same id, the denial would win
    // because it is checked first.
    if (denied == id) {
      return std::unexpected(BackendError::read_access_denied("file", id.hex(), make_error("permission denied")));
    }
    if (broken == id) return std::make_unique<BrokenReader>();
    return ForwardingBackend::read_file(p, id);
  }
};

class ConflictsTest : public ::testing::Test {
 protected:
  ConflictsTest() {
    // The object directories are created before the backend is loaded over the temp dir;
    // stored_files later lists "files".
    for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(temp_.path() / d);
    auto backend = std::make_unique<DenyingBackend>(simple_backend::SimpleBackend::load(temp_.path()));
    // The store takes ownership of the backend below; this raw pointer stays usable for as long as
    // store_ holds it, which lets tests set denied, broken and read counts afterwards.
    backend_ = backend.get();
    store_ = store::Store::create(std::move(backend), signing::Signer(), tree_merge::MergeOptions{});
  }

  FileId write(S text) const {
    MemoryReader reader(std::move(text));
    return *store_->write_file(path(), reader);
  }
  S read(const std::optional<FileId>& id) const { return *get_file_contents(*store_, path(), id); }
  std::vector<S> read_all(const Ids& ids) const {
    std::vector<S> out;
    // An absent term becomes "<absent>", so absent and empty sides stay distinguishable when
    // compared.
    for (const auto& id : ids) out.push_back(id ? read(id) : S("<absent>"));
    return out;
  }
  size_t stored_files() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(temp_.path() / "files"), fs::directory_iterator()));
  }
  static RepoPath path() { return *RepoPath::from_internal_string("dir/file"); }
  static std::optional<TreeValue> file(const FileId& id, bool executable = false) {
    return TreeValue::file(id, executable);
  }
  // The text the working copy holds for a conflict: its simplified sides
  // with markers of length 7 in the "diff" style.
  S materialized(const Ids& ids) const {
    // The ids are simplified before extraction, so the text shows only the simplified sides: (a,
    // b, b, c, d) renders as the three terms (a, c, d).
    const auto contents = *extract_as_single_hunk(ids.simplify(), *store_, path());
    // No labels are passed, so the markers carry the default "side #n" and "base" labels.
    return materialize_merge_result_to_bytes(contents, {}, {ConflictMarkerStyle::kDiff, 7, {}});
  }

  testing::TestTempDir temp_;
  DenyingBackend* backend_;
  std::shared_ptr<const store::Store> store_;
};

TEST_F(ConflictsTest, MaterializesResolvedValues) {
  auto absent = materialize_tree_value(*store_, path(), Value::resolved(std::nullopt), {});
  ASSERT_TRUE(absent);
  EXPECT_TRUE(std::holds_alternative<MaterializedTreeValue::Absent>(absent->value));
  // An absent value is materialized without any read from the backend.
  EXPECT_EQ(backend_->file_reads, 0);

  const FileId id = write("content\n");
  auto f = materialize_tree_value(*store_, path(), Value::resolved(file(id, true)), {});
  ASSERT_TRUE(f);
  auto& fv = std::get<MaterializedFileValue>(f->value);
  EXPECT_EQ(fv.id, id);
  EXPECT_TRUE(fv.executable);
  // The content arrives through the value's reader, not as a string.
  EXPECT_EQ(file_util::read_all(*fv.reader), "content\n");

  const auto link = *store_->write_symlink(path(), "target");
  auto s = materialize_tree_value(*store_, path(), Value::resolved(TreeValue::symlink(link)), {});
  ASSERT_TRUE(s);
  EXPECT_EQ(std::get<MaterializedTreeValue::Symlink>(s->value).target, "target");

  auto t = materialize_tree_value(*store_, path(), Value::resolved(TreeValue::tree(store_->empty_tree_id())), {});
  ASSERT_TRUE(t);
  EXPECT_EQ(std::get<MaterializedTreeValue::Tree>(t->value).id, store_->empty_tree_id());
}

TEST_F(ConflictsTest, MaterializesFileConflicts) {
  const FileId a = write("a\n"), b = write("b\n");
  const auto labels = *ConflictLabels::from_vec({"left", "base", "right"});
  auto v = materialize_tree_value(*store_, path(), Value::from_vec({file(a), std::nullopt, file(b, true)}), labels);
  ASSERT_TRUE(v);
  const auto& c = std::get<MaterializedFileConflictValue>(v->value);
  // The absent base contributes an empty string to the contents but stays nullopt among the ids.
  EXPECT_EQ(c.contents, Merge<S>::from_vec({"a\n", "", "b\n"}));
  EXPECT_EQ(c.ids, Ids::from_vec({a, std::nullopt, b}));
  EXPECT_EQ(c.labels, labels);
  // The executable bit stays unknown: the sides disagree (false and true) and the absent base
  // cannot decide it.
  EXPECT_EQ(c.executable, std::nullopt);
  EXPECT_EQ(c.copy_id, backend::CopyId());

  // The base equals the second side: the ids simplify to one term, unlabelled.
  auto simplified = try_materialize_file_conflict_value(*store_, path(), Value::from_vec({file(a), file(b), file(b)}),
                                                        labels);
  // Both layers hold a value: the call succeeded and found a file conflict.
  ASSERT_TRUE(simplified && *simplified);
  EXPECT_EQ((*simplified)->contents, Merge<S>::resolved("a\n"));
  // Only the contents are simplified; the ids of all three original terms are kept.
  EXPECT_EQ((*simplified)->unsimplified_ids, Ids::from_vec({a, b, b}));
  // The three given labels no longer match the one remaining term, so none are kept.
  EXPECT_FALSE((*simplified)->labels.has_labels());
}

TEST_F(ConflictsTest, OtherConflictsReadNothing) {
  const FileId a = write("a\n");
  const auto link = *store_->write_symlink(path(), "t");
  const auto labels = *ConflictLabels::from_vec({"x", "y", "z"});
  const auto value = Value::from_vec({file(a), std::nullopt, TreeValue::symlink(link)});
  auto v = materialize_tree_value(*store_, path(), value, labels);
  ASSERT_TRUE(v);
  // A file against a symlink cannot be rendered as text, so the conflict is returned as given, and
  // no file is read (checked below).
  const auto& other = std::get<MaterializedTreeValue::OtherConflict>(v->value);
  EXPECT_EQ(other.value, value);
  EXPECT_EQ(other.labels, labels);
  EXPECT_EQ(backend_->file_reads, 0);
}

TEST_F(ConflictsTest, AccessDeniedIsAValueOnlyOfMaterializeTreeValue) {
  const FileId a = write("a\n"), b = write("b\n"), base = write("o\n");
  backend_->denied = b;
  const auto value = Value::from_vec({file(a), file(base), file(b)});
  auto v = materialize_tree_value(*store_, path(), value, {});
  ASSERT_TRUE(v);
  // materialize_tree_value turns a refused read into an AccessDenied value rather than an error.
  EXPECT_EQ(std::get<MaterializedTreeValue::AccessDenied>(v->value).error->message(), "permission denied");
  auto direct = try_materialize_file_conflict_value(*store_, path(), value, {});
  // The direct call passes the same refusal on as an error.
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind, BackendError::Kind::kReadAccessDenied);
  // An id that was never written (64 bytes of 7) is reported as not found, a different kind from a
  // refused read.
  auto missing = get_file_contents(*store_, path(), FileId(std::vector<uint8_t>(64, 7)));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, BackendError::Kind::kObjectNotFound);
}

TEST_F(ConflictsTest, AFailedReadOfContentNamesThePathAndTheFile) {
  const FileId a = write("a\n");
  backend_->broken = a;
  auto content = get_file_contents(*store_, path(), a);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().kind, BackendError::Kind::kReadFile);
  // The reader's failure is wrapped into an error that names both the repo path and the hex id.
  EXPECT_EQ(content.error().message(), "Error when reading file content for file dir/file with id " + a.hex());
}

TEST(ResolveFileExecutableTest, Cases) {
  using B = std::optional<bool>;
  struct Case {
    std::vector<B> terms;
    B expected;
  };
  // Terms alternate side, base, side, and so on. In {true, false, false} only side 1 changed, so
  // its true wins. With every side absent the bases decide, and in the five-term case bases that
  // disagree (true and false) leave the result unknown.
  const std::vector<Case> cases = {
      {{true, false, false}, true},
      {{true, false, true}, true},
      {{true, std::nullopt, false}, std::nullopt},
      {{std::nullopt, true, std::nullopt}, true},
      {{std::nullopt, true, true}, true},
      {{std::nullopt, true, std::nullopt, false, std::nullopt}, std::nullopt},
      {{std::nullopt}, std::nullopt},
      {{true}, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The index is streamed so a failure names its case.
    EXPECT_EQ(resolve_file_executable(Merge<B>::from_vec(cases[i].terms)), cases[i].expected) << i;
  }
}

TEST_F(ConflictsTest, AnUntouchedFileKeepsItsIdsAndWritesNothing) {
  const Ids ids = Ids::from_vec({write("a\nL\n"), write("a\nx\n"), write("a\nR\n")});
  // Sides that merge cleanly, and their merged text.
  const Ids clean = Ids::from_vec({write("A\nm\nb\n"), write("a\nm\nb\n"), write("a\nm\nB\n")});
  const S text = materialized(ids);
  const size_t before = stored_files();
  // Parsing the unedited text returns the same ids, and the store gains no file.
  EXPECT_EQ(update_from_content(ids, *store_, path(), text, 7), ids);
  EXPECT_EQ(stored_files(), before);
  // Sides that merge cleanly render as plain merged text without markers.
  EXPECT_EQ(materialized(clean), "A\nm\nB\n");
  // Parsing that plain text back also yields the original ids.
  EXPECT_EQ(update_from_content(clean, *store_, path(), "A\nm\nB\n", 7), clean);
  EXPECT_EQ(stored_files(), before);
}

TEST_F(ConflictsTest, EditsOfTheText) {
  const FileId left = write("a\nL\n"), base = write("a\nx\n"), right = write("a\nR\n");
  const Ids ids = Ids::from_vec({left, base, right});
  S text = materialized(ids);

  // An edit inside the second side's section.
  const size_t at = text.find("\nR\n");
  ASSERT_NE(at, S::npos);
  S edited = text;
  edited.replace(at, 3, "\nR2\n");
  auto updated = update_from_content(ids, *store_, path(), edited, 7);
  ASSERT_TRUE(updated);
  EXPECT_EQ(read_all(*updated), (std::vector<S>{"a\nL\n", "a\nx\n", "a\nR2\n"}));
  // Only the edited side gets a new file; the untouched first side keeps its id.
  EXPECT_EQ((*updated)[0], left);

  // Markers deleted, one side kept: one resolved file.
  auto resolved = update_from_content(ids, *store_, path(), "a\nL\n", 7);
  ASSERT_TRUE(resolved);
  ASSERT_TRUE(resolved->is_resolved());
  EXPECT_EQ(read(resolved->first()), "a\nL\n");

  // Markers shorter than the length passed are text.
  auto short_markers = update_from_content(ids, *store_, path(), text, 9);
  ASSERT_TRUE(short_markers && short_markers->is_resolved());
  EXPECT_EQ(read(short_markers->first()), text);

  // An empty content is written as one empty file.
  auto empty = update_from_content(ids, *store_, path(), "", 7);
  ASSERT_TRUE(empty && empty->is_resolved());
  EXPECT_EQ(read(empty->first()), "");
}

TEST_F(ConflictsTest, AnAbsentSideStaysAbsentUntilItGetsText) {
  const Ids ids = Ids::from_vec({write("x\n"), write("o\n"), std::nullopt});
  // Diff style for (x, o, absent): the diff to side 1 costs 4 bytes and the diff to the empty side
  // 2 costs 2. Side 1 therefore becomes a snapshot, and side 2 ends the region as a diff whose
  // only line is "-o".
  const S text = materialized(ids);
  // Parsed back with the absent side's section still empty: unchanged.
  EXPECT_EQ(update_from_content(ids, *store_, path(), text, 7), ids);
  // Everything before the closing marker, so "+y\n" lands as an added line at the end of side 2's
  // diff section.
  const S prefix = text.substr(0, text.rfind(">>>>>>>"));
  auto updated = update_from_content(ids, *store_, path(), prefix + "+y\n" + text.substr(prefix.size()), 7);
  ASSERT_TRUE(updated);
  EXPECT_EQ(read_all(*updated), (std::vector<S>{"x\n", "o\n", "y\n"}));
  // An edit elsewhere keeps the empty absent side absent.
  S edited = text;
  // Only the first "x\n", side 1's snapshot line, is changed.
  edited.replace(edited.find("x\n"), 2, "x2\n");
  auto kept = update_from_content(ids, *store_, path(), edited, 7);
  ASSERT_TRUE(kept);
  EXPECT_EQ(read_all(*kept), (std::vector<S>{"x2\n", "o\n", "<absent>"}));
}

TEST_F(ConflictsTest, SimplifiedPairsKeepTheirIds) {
  const FileId a = write("A\n"), b = write("B\n"), c = write("C\n"), d = write("D\n");
  // b appears as side and base, so the rendered text shows only (A, C, D).
  const Ids ids = Ids::from_vec({a, b, b, c, d});
  // Parsed with the two sides of (A, C, D).
  S text = materialized(ids);
  text.replace(text.find("A\n"), 2, "A2\n");
  // The parsed sides are mapped back to the five original positions.
  auto updated = update_from_content(ids, *store_, path(), text, 7);
  ASSERT_TRUE(updated);
  ASSERT_EQ(updated->size(), 5u);
  EXPECT_EQ((*updated)[1], b);
  EXPECT_EQ((*updated)[2], b);
  EXPECT_EQ(read_all(*updated), (std::vector<S>{"A2\n", "B\n", "B\n", "C\n", "D\n"}));
}

TEST_F(ConflictsTest, CleanSidesWithANewConflictInTheText) {
  const Ids clean = Ids::from_vec({write("A\nm\nb\n"), write("a\nm\nb\n"), write("a\nm\nB\n")});
  // The merged text of the clean sides is replaced by a new length-7 conflict; its common line
  // "B\n" after the region is added to every term.
  const S text = "<<<<<<<\nP\n|||||||\nQ\n=======\nR\n>>>>>>>\nB\n";
  auto updated = update_from_content(clean, *store_, path(), text, 7);
  ASSERT_TRUE(updated);
  EXPECT_EQ(read_all(*updated), (std::vector<S>{"P\nB\n", "Q\nB\n", "R\nB\n"}));
}

}  // namespace
}  // namespace vz_lib::conflicts
