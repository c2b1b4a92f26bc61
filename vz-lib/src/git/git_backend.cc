/*
 * Stores engine objects in a git repository: commits, trees, files and symlinks become git objects
 * in repo_, read and written under repo_mutex_, while each commit's extras (change id,
 * predecessors, tree conflict flag) live in a table keyed by the commit id's bytes. read_commit
 * converts the git object and gives a commit without parents the root commit id as parent. It then
 * applies the table record, first importing the commit and its unrecorded ancestors when the
 * record is missing. write_commit writes the object, adding a conflict tree and headers when the
 * root tree is unresolved, pins it with a keep ref and adds its record, with the table head cached
 * under cache_mutex_. Copy histories are unsupported; get_copy_records reports git's detected
 * copies between two commits.
 */
#include "vz_lib/git_backend.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "files/memory_reader.h"
#include "git/commit_conversion.h"
#include "git/git_repo.h"
#include "git/object_format.h"
#include "git/store_errors.h"
#include "util/invariant.h"
#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/settings.h"

namespace vz_lib::git_backend {
namespace {

using backend::BackendError;
using backend::BackendResult;
using backend::ChangeId;
using backend::CommitId;
using backend::FileId;
using backend::SymlinkId;
using backend::TreeId;
using backend::TreeValue;

// This text is returned by each of the three copy-history methods.
constexpr std::string_view kCopiesUnsupported = "The Git backend doesn't support tracked copies yet";
constexpr std::string_view kReflogMessage = "used by vz";
constexpr std::string_view kConflictReadme =
    "This commit was made by vz.\n"
    "The commit contains file conflicts, and therefore looks wrong when used with\n"
    "plain Git or other tools that are unfamiliar with vz.\n"
    "\n"
    "The .vzconflict-* directories represent the different inputs to the conflict.\n"
    "For details, see\n"
    "the documentation of how vz commits are stored in git.\n"
    "\n"
    "If you see this file in your working copy, it probably means that you used a\n"
    "regular `git` command to check out a conflicted commit. Use `vz abandon` to\n"
    "recover.\n";

// Chooses one of two fixed ids by hash kind; the result becomes empty_tree_id_, which read_tree
// answers with an empty tree without any lookup.
TreeId empty_tree_for(HashKind kind) {
  return *TreeId::try_from_hex(kind == HashKind::kSha1
                                   ? "4b825dc642cb6eb9a060e54bf8d69288fbee4904"
                                   : "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321");
}

std::string bytes_of(std::string_view s) { return std::string(s); }

// An id's bytes as a git object id, or InvalidHashLength.
template <typename Tag>
BackendResult<std::string> git_id(const object_id::Id<Tag>& id, HashKind kind) {
  // The id must have exactly the byte length of the repository's hash kind; otherwise the error
  // names the object type, the hex, and both lengths.
  const size_t expected = id_length(kind);
  if (id.size() != expected) {
    return std::unexpected(
        BackendError::invalid_hash_length(std::string(id.object_type()), id.hex(), expected, id.size()));
  }
  return bytes_of(id.as_byte_view());
}

// The object of an id, required to be of `type`.
template <typename Tag>
BackendResult<std::string> lookup(GitRepo& repo, const object_id::Id<Tag>& id, ObjectType type) {
  auto oid = git_id(id, repo.hash_kind());
  if (!oid) return std::unexpected(std::move(oid.error()));
  auto obj = repo.read(*oid);
  // A missing object goes through map_not_found_err with the requested id; an object of another
  // type is a ReadObject error naming the expected and found types.
  if (!obj) return std::unexpected(map_not_found_err(obj.error(), id));
  if (obj->type != type) {
    return std::unexpected(to_read_object_err(
        make_error(fmt::format("expected {}, found {}", object_type_name(type), object_type_name(obj->type))), id));
  }
  return std::move(obj->data);
}

// Sets a keep ref to the commit's bytes, with no expected old value.
RefEdit to_no_gc_ref_update(const CommitId& id) {
  return RefEdit{keep_ref_name(id), bytes_of(id.as_byte_view()), {}};
}

bool has_forbidden(std::string_view text, std::string_view chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// Hands out a precomputed list of results in order, moving each one out once, then returns nullopt
// at the end.
class ListCopyRecordStream final : public backend::CopyRecordStream {
 public:
  explicit ListCopyRecordStream(std::vector<BackendResult<backend::CopyRecord>> items) : items_(std::move(items)) {}
  std::optional<BackendResult<backend::CopyRecord>> next() override {
    if (pos_ == items_.size()) return std::nullopt;
    return std::move(items_[pos_++]);
  }

 private:
  std::vector<BackendResult<backend::CopyRecord>> items_;
  size_t pos_ = 0;
};

}  // namespace

// gc lists refs under refs/vz/keep/ and keeps one as a head's ref only when its name equals this,
// so both must build the name the same way.
std::string keep_ref_name(const CommitId& id) { return "refs/vz/keep/" + id.hex(); }

// --- Loading ---------------------------------------------------------------------

GitBackend::GitBackend(std::unique_ptr<GitRepo> repo, std::filesystem::path store_path,
                       std::filesystem::path git_program, bool write_change_id_header)
    : repo_(std::move(repo)),
      store_path_(std::move(store_path)),
      root_commit_id_(std::vector<uint8_t>(id_length(repo_->hash_kind()), 0)),
      root_change_id_(std::vector<uint8_t>(16, 0)),
      empty_tree_id_(empty_tree_for(repo_->hash_kind())),
      extra_(store_path_ / "extra", id_length(repo_->hash_kind())),
      git_program_(std::move(git_program)),
      write_change_id_header_(write_change_id_header) {}

GitBackend::~GitBackend() = default;

const std::filesystem::path& GitBackend::git_dir() const { return repo_->git_dir(); }

std::expected<std::unique_ptr<GitBackend>, GitBackendLoadError> GitBackend::load(
    const settings::UserSettings& settings, const std::filesystem::path& store_path) {
  auto path_error = [](std::filesystem::path path, std::error_code ec) {
    GitBackendLoadError e;
    e.kind = GitBackendLoadError::Kind::kPath;
    e.path = file_util::PathError{std::move(path), ec};
    return std::unexpected(std::move(e));
  };
  // The file holds the repository path, taken relative to store_path unless it is absolute, since
  // operator/ with an absolute right side replaces the left.
  const auto target_file = store_path / "git_target";
  auto file = file_util::open_for_reading(target_file);
  if (!file) return path_error(target_file, file.error());
  auto bytes = file_util::read_to_end(*file);
  if (!bytes) return path_error(target_file, bytes.error());
  const std::filesystem::path target = store_path / std::filesystem::path(*bytes);
  std::error_code ec;
  std::filesystem::path resolved;
  // For a target named .git only the parent is canonicalized and .git appended, so the .git entry
  // itself is not resolved; any other target is canonicalized whole and must exist.
  if (target.filename() == ".git") {
    resolved = std::filesystem::canonical(target.parent_path(), ec) / ".git";
  } else {
    resolved = std::filesystem::canonical(target, ec);
  }
  if (ec) return path_error(target, ec);

  const auto& config = settings.config();
  auto program = config.get<std::filesystem::path>("git.executable-path");
  // The user's identity as the repository's author and committer.
  ConfigOverrides overrides{{"author.name", settings.user_name()},
                            {"author.email", settings.user_email()},
                            {"committer.name", settings.user_name()},
                            {"committer.email", settings.user_email()}};
  // Without the setting the load fails below, after the repository opened.
  auto repo = open_git_repo(resolved, std::move(overrides), program ? *program : std::filesystem::path("git"));
  if (!repo) {
    GitBackendLoadError e;
    e.kind = GitBackendLoadError::Kind::kOpenRepository;
    e.open_error = make_error(repo.error().message);
    return std::unexpected(std::move(e));
  }
  auto config_error = [](config::ConfigGetError error) {
    GitBackendLoadError e;
    e.kind = GitBackendLoadError::Kind::kConfig;
    e.config = std::move(error);
    return std::unexpected(std::move(e));
  };
  if (!program) return config_error(std::move(program.error()));
  // Both settings are checked only after open_git_repo succeeded, so an open failure hides any
  // config error.
  auto write_header = config.get<bool>("git.write-change-id-header");
  if (!write_header) return config_error(std::move(write_header.error()));
  return std::unique_ptr<GitBackend>(new GitBackend(std::move(*repo), store_path, std::move(*program), *write_header));
}

std::string GitBackend::debug_string() const {
  return fmt::format("GitBackend {{ path: {} }}", debug_quote(git_dir().string()));
}

// --- The extra-metadata table ----------------------------------------------------

BackendResult<table_store::ReadonlyTablePtr> GitBackend::cached_extra_metadata_table() const {
  {
    // A cached head is returned without reading the table store again.
    std::lock_guard lock(cache_mutex_);
    if (cached_head_) return cached_head_;
  }
  // Found outside the cache mutex: finding may wait for the table lock.
  auto head = extra_.get_head();
  if (!head) return std::unexpected(metadata_error(GitBackendError::Kind::kReadMetadata, std::move(head.error())));
  std::lock_guard lock(cache_mutex_);
  // If another thread filled the cache meanwhile, its head is kept and this one is dropped.
  if (!cached_head_) cached_head_ = std::move(*head);
  return cached_head_;
}

// After a save, the saved head replaces the cache so later reads see the new record.
BackendResult<void> GitBackend::save_extra_metadata_table(table_store::MutableTable table) const {
  auto saved = extra_.save_table(std::move(table));
  if (!saved) return std::unexpected(metadata_error(GitBackendError::Kind::kWriteMetadata, std::move(saved.error())));
  std::lock_guard lock(cache_mutex_);
  cached_head_ = std::move(*saved);
  return {};
}

BackendResult<std::vector<std::string>> GitBackend::shallow_root_ids(GitRepo& repo) const {
  // The shallow ids are read from the git directory once and kept for the backend's lifetime; both
  // callers here hold repo_mutex_.
  if (!shallow_ids_) {
    auto ids = read_shallow_ids(repo.git_dir(), repo.hash_kind());
    if (!ids) return std::unexpected(repo_other(ids.error()));
    shallow_ids_ = std::move(*ids);
  }
  return *shallow_ids_;
}

BackendResult<void> GitBackend::import_head_commits(const std::vector<CommitId>& ids) const {
  std::vector<CommitId> heads;
  for (const auto& id : ids) {
    // Drops the root commit id and duplicates; with nothing left, no ref or table is touched.
    if (id != root_commit_id_ && std::find(heads.begin(), heads.end(), id) == heads.end()) heads.push_back(id);
  }
  if (heads.empty()) return {};
  std::lock_guard repo_lock(repo_mutex_);
  std::vector<RefEdit> edits;
  // Keep refs are written before the records, so the imported commits are already reachable from
  // refs when git gc runs.
  for (const auto& id : heads) edits.push_back(to_no_gc_ref_update(id));
  if (auto applied = repo_->apply(edits, kReflogMessage); !applied) return std::unexpected(repo_other(applied.error()));
  // locked lives until return, so the table stays locked while entries are added and saved.
  auto locked = extra_.get_head_locked();
  if (!locked) return std::unexpected(metadata_error(GitBackendError::Kind::kReadMetadata, std::move(locked.error())));
  auto table = locked->first->start_mutation();
  if (auto done = import_entries(*repo_, table, heads); !done) return std::unexpected(std::move(done.error()));
  return save_extra_metadata_table(std::move(table));
}

BackendResult<void> GitBackend::import_entries(GitRepo& repo, table_store::MutableTable& table,
                                               const std::vector<CommitId>& heads) const {
  // Walks depth-first from the heads through parents, adding one record per commit not yet in the
  // table. A shallow commit is converted without parents, so the walk stops at the shallow
  // boundary.
  auto shallow = shallow_root_ids(repo);
  if (!shallow) return std::unexpected(std::move(shallow.error()));
  std::vector<CommitId> work;
  for (const auto& id : heads) {
    if (!table.get_value(id.as_byte_view())) work.push_back(id);
  }
  while (!work.empty()) {
    const CommitId id = std::move(work.back());
    work.pop_back();
    // A commit reached through two children is pushed twice; the second pop finds the record the
    // first added and skips it.
    if (table.get_value(id.as_byte_view())) continue;
    auto raw = lookup(repo, id, ObjectType::kCommit);
    if (!raw) return std::unexpected(std::move(raw.error()));
    const bool is_shallow = std::find(shallow->begin(), shallow->end(), id.as_byte_view()) != shallow->end();
    auto commit = commit_from_git_without_root_parent(id, *raw, is_shallow);
    if (!commit) return std::unexpected(std::move(commit.error()));
    // Each record comes from the git commit alone: its header or derived change id, and no
    // predecessors.
    table.add_entry(bytes_of(id.as_byte_view()), serialize_extras(*commit));
    for (const auto& parent : commit->parents) {
      if (!table.get_value(parent.as_byte_view())) work.push_back(parent);
    }
  }
  return {};
}

// --- Commits -----------------------------------------------------------------------

BackendResult<backend::Commit> GitBackend::read_commit(const CommitId& id) const {
  // The root commit is never looked up in git; it is built from root_change_id_ and the empty tree
  // id.
  if (id == root_commit_id_) return backend::make_root_commit(root_change_id_, empty_tree_id_);
  backend::Commit commit;
  {
    std::lock_guard repo_lock(repo_mutex_);
    auto raw = lookup(*repo_, id, ObjectType::kCommit);
    if (!raw) return std::unexpected(std::move(raw.error()));
    auto shallow = shallow_root_ids(*repo_);
    if (!shallow) return std::unexpected(std::move(shallow.error()));
    const bool is_shallow = std::find(shallow->begin(), shallow->end(), id.as_byte_view()) != shallow->end();
    auto converted = commit_from_git_without_root_parent(id, *raw, is_shallow);
    if (!converted) return std::unexpected(std::move(converted.error()));
    commit = std::move(*converted);
  }
  // Commits without parents in git, shallow ones included, get the root commit as their only
  // parent.
  if (commit.parents.empty()) commit.parents.push_back(root_commit_id_);
  auto table = cached_extra_metadata_table();
  if (!table) return std::unexpected(std::move(table.error()));
  auto record = (*table)->get_value(id.as_byte_view());
  if (!record) {
    // A commit without a record is imported with its unrecorded ancestors. The cache, replaced by
    // that save, is then read again.
    if (auto imported = import_head_commits({id}); !imported) return std::unexpected(std::move(imported.error()));
    table = cached_extra_metadata_table();
    if (!table) return std::unexpected(std::move(table.error()));
    record = (*table)->get_value(id.as_byte_view());
    if (!record) return std::unexpected(to_read_object_err(make_error("the commit has no extra metadata"), id));
  }
  // The record overrides the change id from the header or the derivation, and may supply tree
  // conflict terms.
  if (auto applied = deserialize_extras(commit, *record); !applied) {
    return std::unexpected(to_read_object_err(make_error(std::move(applied.error())), id));
  }
  // A list of 0 or 1 labels fits any tree; a longer one must match the term count, so 3 labels
  // with a resolved tree (size 1) fail.
  if (commit.conflict_labels.size() > 1 && commit.conflict_labels.size() != commit.root_tree.size()) {
    return std::unexpected(to_read_object_err(make_error("the conflict labels do not match the root tree"), id));
  }
  return commit;
}

// Builds the tree git sees for a conflicted commit. It holds subtrees .vzconflict-base-N for the
// removes and .vzconflict-side-N for the adds, each numbered from 0, plus a README blob and the
// first term's entries, so plain git tools show that side's files.
BackendResult<std::string> GitBackend::write_conflict_tree(GitRepo& repo, const merge::Merge<TreeId>& tree) const {
  std::vector<git_format::TreeEntry> entries;
  const HashKind kind = repo.hash_kind();
  size_t index = 0;
  for (const auto& id : tree.removes()) {
    auto oid = git_id(id, kind);
    if (!oid) return std::unexpected(std::move(oid.error()));
    entries.push_back({git_format::kModeTree, fmt::format(".vzconflict-base-{}", index++), std::move(*oid)});
  }
  index = 0;
  for (const auto& id : tree.adds()) {
    auto oid = git_id(id, kind);
    if (!oid) return std::unexpected(std::move(oid.error()));
    entries.push_back({git_format::kModeTree, fmt::format(".vzconflict-side-{}", index++), std::move(*oid)});
  }
  auto readme = repo.write(ObjectType::kBlob, kConflictReadme);
  if (!readme) {
    return std::unexpected(BackendError::other(fmt::format("Failed to write README for conflict tree: {}", readme.error().message)));
  }
  entries.push_back({git_format::kModeFile, "VZ-CONFLICT-README", std::move(*readme)});
  const TreeId& first = tree.first();
  // The first term's entries are copied unless they would clash with the added names; the empty
  // tree id is skipped without a lookup.
  if (first != empty_tree_id_) {
    auto raw = lookup(repo, first, ObjectType::kTree);
    if (!raw) return std::unexpected(to_read_object_err(raw.error().to_error(), first));
    auto side = git_format::parse_tree(*raw, id_length(kind));
    if (!side) return std::unexpected(to_read_object_err(make_error(std::move(side.error())), first));
    for (auto& entry : *side) {
      if (entry.name.starts_with(".vzconflict") || entry.name == "VZ-CONFLICT-README") continue;
      entries.push_back(std::move(entry));
    }
  }
  auto written = repo.write(ObjectType::kTree, git_format::format_tree(std::move(entries)));
  if (!written) return std::unexpected(BackendError::write_object("tree", make_error(written.error().message)));
  return std::move(*written);
}

BackendResult<std::pair<CommitId, backend::Commit>> GitBackend::write_commit(backend::Commit commit,
                                                                           const backend::SigningFn* sign_with) const {
  // Texts that git's commit format cannot carry.
  for (const auto* sig : {&commit.author, &commit.committer}) {
    // The view's explicit length of 4 keeps the NUL in the forbidden set, which a C string literal
    // alone would end at.
    if (has_forbidden(sig->name, std::string_view("\n\0<>", 4)) ||
        has_forbidden(sig->email, std::string_view("\n\0<>", 4))) {
      return std::unexpected(
          BackendError::write_object("commit", make_error("a name or e-mail holds a line feed, NUL, \"<\" or \">\"")));
    }
  }
  for (const auto& label : commit.conflict_labels) {
    // Labels go one per line into a header, so a line feed or NUL inside a label is refused.
    if (has_forbidden(label, std::string_view("\n\0", 2))) {
      return std::unexpected(BackendError::write_object("commit", make_error("a conflict label holds a line feed or NUL")));
    }
  }
  std::lock_guard repo_lock(repo_mutex_);
  const HashKind kind = repo_->hash_kind();
  git_format::CommitParts parts;
  if (const TreeId* tree = commit.root_tree.as_resolved()) {
    // For a resolved tree, git_id only checks the length, and the tree's hex goes on the tree
    // line.
    auto oid = git_id(*tree, kind);
    if (!oid) return std::unexpected(std::move(oid.error()));
    parts.tree_hex = tree->hex();
  } else {
    auto conflict_tree = write_conflict_tree(*repo_, commit.root_tree);
    if (!conflict_tree) return std::unexpected(std::move(conflict_tree.error()));
    parts.tree_hex = TreeId::from_bytes(*conflict_tree).hex();
  }
  parts.author = signature_to_git(commit.author);
  parts.committer = signature_to_git(commit.committer);
  // A commit must name at least one parent, the root commit counting as one.
  if (commit.parents.empty()) return std::unexpected(BackendError::other("Cannot write a commit with no parents"));
  for (const auto& parent : commit.parents) {
    // The root commit has no git object. A sole root parent is left out, which makes a git root
    // commit, and mixing it with other parents is refused.
    if (parent == root_commit_id_) {
      if (commit.parents.size() >= 2) {
        return std::unexpected(BackendError::unsupported(
            "The Git backend does not support creating merge commits with the root commit as one of the parents."));
      }
      continue;
    }
    auto oid = git_id(parent, kind);
    if (!oid) return std::unexpected(std::move(oid.error()));
    parts.parent_hexes.push_back(parent.hex());
  }
  if (commit.conflict_labels.size() > 1) {
    std::string labels;
    // Each label is followed by a line feed, matching how parse_labels splits them on read.
    for (const auto& label : commit.conflict_labels) labels += label + "\n";
    parts.extra_headers.emplace_back("vz:conflict-labels", std::move(labels));
  }
  if (!commit.root_tree.is_resolved()) {
    std::string trees;
    // Ids are joined by single spaces in term order, the form parse_trees_header expects.
    for (const auto& id : commit.root_tree) {
      if (!trees.empty()) trees += ' ';
      trees += id.hex();
    }
    parts.extra_headers.emplace_back("vz:trees", std::move(trees));
  }
  // Reverse hex here is what decode_reverse_hex reads back on conversion.
  if (write_change_id_header_) parts.extra_headers.emplace_back("change-id", commit.change_id.reverse_hex());
  parts.message = commit.description;
  // When any term is the empty tree id, the empty tree is written as a git object, since the git
  // text may name it while read_tree answers it without the repository.
  if (std::find(commit.root_tree.begin(), commit.root_tree.end(), empty_tree_id_) != commit.root_tree.end()) {
    if (auto w = repo_->write(ObjectType::kTree, ""); !w) {
      return std::unexpected(BackendError::write_object("tree", make_error(w.error().message)));
    }
  }
  const std::string record = serialize_extras(commit);
  // The table lock is held from here to the end, across the object write, the ref update and the
  // save.
  auto locked = extra_.get_head_locked();
  if (!locked) return std::unexpected(metadata_error(GitBackendError::Kind::kReadMetadata, std::move(locked.error())));
  const table_store::ReadonlyTablePtr& head = locked->first;
  std::string id_bytes;
  // The same git object may already carry another change's record, for example identical content
  // made for two changes. Then the committer time goes back one second and the commit is written
  // again, until the id is new or its record matches.
  while (true) {
    std::string text = git_format::format_commit(parts);
    if (sign_with) {
      auto sig = (*sign_with)(text);
      if (!sig) return std::unexpected(BackendError::write_object("commit", sig.error().to_error()));
      // Signing covers the unsigned text, and the signature goes into a copy of parts, so a retry
      // signs fresh text without the previous gpgsig header.
      auto signed_parts = parts;
      signed_parts.extra_headers.emplace_back("gpgsig", *sig);
      commit.secure_sig = backend::SecureSig{std::move(text), std::move(*sig)};
      text = git_format::format_commit(signed_parts);
    }
    auto written = repo_->write(ObjectType::kCommit, text);
    if (!written) return std::unexpected(BackendError::write_object("commit", make_error(written.error().message)));
    id_bytes = std::move(*written);
    auto existing = head->get_value(id_bytes);
    if (!existing || *existing == record) break;
    parts.committer.seconds -= 1;
  }
  const CommitId id = CommitId::from_bytes(id_bytes);
  // The keep ref is set before the record is saved.
  if (auto applied = repo_->apply({to_no_gc_ref_update(id)}, kReflogMessage); !applied) {
    return std::unexpected(repo_other(applied.error()));
  }
  // The returned commit carries the possibly decremented committer time, in whole seconds
  // expressed as milliseconds.
  commit.committer.timestamp.timestamp.value = parts.committer.seconds * 1000;
  auto table = head->start_mutation();
  table.add_entry(id_bytes, record);
  if (auto saved = save_extra_metadata_table(std::move(table)); !saved) return std::unexpected(std::move(saved.error()));
  return std::pair(id, std::move(commit));
}

// --- Trees, files and symlinks -------------------------------------------------------

BackendResult<backend::Tree> GitBackend::read_tree(repo_path::RepoPath, const TreeId& id) const {
  if (id == empty_tree_id_) return backend::Tree();
  std::lock_guard repo_lock(repo_mutex_);
  auto raw = lookup(*repo_, id, ObjectType::kTree);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto entries = git_format::parse_tree(*raw, id_length(repo_->hash_kind()));
  if (!entries) return std::unexpected(to_read_object_err(make_error(std::move(entries.error())), id));
  std::vector<backend::Tree::Entry> out;
  out.reserve(entries->size());
  for (auto& entry : *entries) {
    if (!is_valid_utf8(entry.name)) {
      return std::unexpected(BackendError::invalid_utf8("tree", id.hex(), make_error("invalid UTF-8 in an entry name")));
    }
    auto name = repo_path::RepoPathComponentBuf::from_text(std::move(entry.name));
    if (!name) return std::unexpected(to_read_object_err(make_error("invalid entry name"), id));
    // The mode's type bits choose the value: tree, symlink, or regular file with its executable
    // bit taken from 0100; anything else becomes a submodule.
    const uint32_t type = entry.mode & 0170000;
    TreeValue value = type == git_format::kModeTree      ? TreeValue::tree(TreeId(std::vector<uint8_t>(entry.id.begin(), entry.id.end())))
                      : type == git_format::kModeSymlink ? TreeValue::symlink(SymlinkId::from_bytes(entry.id))
                      : type == 0100000 ? TreeValue::file(FileId::from_bytes(entry.id), (entry.mode & 0100) != 0)
                                        : TreeValue::git_submodule(CommitId::from_bytes(entry.id));
    out.emplace_back(std::move(*name), std::move(value));
  }
  const auto by_name = [](const backend::Tree::Entry& a, const backend::Tree::Entry& b) { return a.first < b.first; };
  // Git's order compares a subtree as if its name ended in /, so entries are re-sorted by name
  // when that order differs.
  if (!std::is_sorted(out.begin(), out.end(), by_name)) std::sort(out.begin(), out.end(), by_name);
  return backend::Tree::from_sorted_entries(std::move(out));
}

BackendResult<TreeId> GitBackend::write_tree(repo_path::RepoPath, const backend::Tree& tree) const {
  std::vector<git_format::TreeEntry> entries;
  entries.reserve(tree.entries().size());
  const HashKind kind = repo_->hash_kind();
  for (const auto& [name, value] : tree.entries()) {
    git_format::TreeEntry entry;
    entry.name = std::string(name.as_internal_str());
    BackendResult<std::string> oid;
    switch (value.kind()) {
      case TreeValue::Kind::kFile:
        entry.mode = value.as_file()->executable ? git_format::kModeExecutable : git_format::kModeFile;
        oid = git_id(value.as_file()->id, kind);
        break;
      case TreeValue::Kind::kSymlink:
        entry.mode = git_format::kModeSymlink;
        oid = git_id(*value.as_symlink(), kind);
        break;
      case TreeValue::Kind::kTree:
        entry.mode = git_format::kModeTree;
        oid = git_id(*value.as_tree(), kind);
        break;
      case TreeValue::Kind::kGitSubmodule:
        entry.mode = git_format::kModeSubmodule;
        oid = git_id(*value.as_git_submodule(), kind);
        break;
    }
    if (!oid) return std::unexpected(std::move(oid.error()));
    entry.id = std::move(*oid);
    entries.push_back(std::move(entry));
  }
  // format_tree puts entries into git order, so the engine's order need not match.
  const std::string bytes = git_format::format_tree(std::move(entries));
  std::lock_guard repo_lock(repo_mutex_);
  auto written = repo_->write(ObjectType::kTree, bytes);
  if (!written) return std::unexpected(BackendError::write_object("tree", make_error(written.error().message)));
  return TreeId::from_bytes(*written);
}

BackendResult<std::unique_ptr<file_util::ByteReader>> GitBackend::read_file(repo_path::RepoPath,
                                                                           const FileId& id) const {
  std::string data;
  {
    std::lock_guard repo_lock(repo_mutex_);
    auto raw = lookup(*repo_, id, ObjectType::kBlob);
    if (!raw) return std::unexpected(std::move(raw.error()));
    data = std::move(*raw);
  }
  return std::make_unique<MemoryReader>(std::move(data));
}

BackendResult<std::string> GitBackend::write_blob(std::string_view data, std::string_view type) const {
  // The blob's id is hashed first, and an object already present is not written again.
  auto id = repo_->hash(ObjectType::kBlob, data);
  if (!id) return std::unexpected(BackendError::write_object(std::string(type), make_error(id.error().message)));
  std::lock_guard repo_lock(repo_mutex_);
  auto present = repo_->exists(*id);
  // A failed existence check falls through to the write.
  if (present && *present) return std::move(*id);
  auto written = repo_->write(ObjectType::kBlob, data);
  if (!written) return std::unexpected(BackendError::write_object(std::string(type), make_error(written.error().message)));
  if (*written != *id) invariant_failed("the written blob's id differs from its hash");
  return std::move(*written);
}

BackendResult<FileId> GitBackend::write_file(repo_path::RepoPath, file_util::ByteReader& contents) const {
  std::string data;
  // The reader is drained into memory in 64 KiB chunks until a read returns 0.
  std::array<std::byte, 65536> buf;
  while (true) {
    auto n = contents.read(buf);
    if (!n) return std::unexpected(BackendError::other(backend::system_error(n.error())));
    if (*n == 0) break;
    data.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  auto id = write_blob(data, "file");
  if (!id) return std::unexpected(std::move(id.error()));
  return FileId::from_bytes(*id);
}

BackendResult<std::string> GitBackend::read_symlink(repo_path::RepoPath, const SymlinkId& id) const {
  std::lock_guard repo_lock(repo_mutex_);
  auto raw = lookup(*repo_, id, ObjectType::kBlob);
  if (!raw) return std::unexpected(std::move(raw.error()));
  // A symlink target must be UTF-8, and a valid one is returned unchanged.
  if (!is_valid_utf8(*raw)) {
    return std::unexpected(BackendError::invalid_utf8("symlink", id.hex(), make_error("invalid UTF-8 in the target")));
  }
  return std::move(*raw);
}

BackendResult<SymlinkId> GitBackend::write_symlink(repo_path::RepoPath, std::string_view target) const {
  auto id = write_blob(target, "symlink");
  if (!id) return std::unexpected(std::move(id.error()));
  return SymlinkId::from_bytes(*id);
}

// --- Copies -------------------------------------------------------------------------

BackendResult<backend::CopyHistory> GitBackend::read_copy(const backend::CopyId&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

BackendResult<backend::CopyId> GitBackend::write_copy(const backend::CopyHistory&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

BackendResult<std::vector<backend::CopyHistory>> GitBackend::get_related_copies(const backend::CopyId&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

// Takes the first term of the commit's root tree, checks that it is a tree object in repo, and
// returns its id bytes rather than its contents.
BackendResult<std::string> GitBackend::read_tree_for_commit(GitRepo& repo, const CommitId& id) const {
  auto commit = read_commit(id);
  if (!commit) return std::unexpected(std::move(commit.error()));
  const TreeId& tree = commit->root_tree.first();
  auto raw = lookup(repo, tree, ObjectType::kTree);
  if (!raw) return std::unexpected(std::move(raw.error()));
  return bytes_of(tree.as_byte_view());
}

BackendResult<std::unique_ptr<backend::CopyRecordStream>> GitBackend::get_copy_records(
    const std::optional<std::vector<repo_path::RepoPathBuf>>& paths, const CommitId& root,
    const CommitId& head) const {
  // Works on a fresh handle from reopen instead of repo_, without repo_mutex_; read_commit on the
  // two ids still goes through repo_.
  auto fresh = repo_->reopen();
  if (!fresh) return std::unexpected(repo_other(fresh.error()));
  auto root_tree = read_tree_for_commit(**fresh, root);
  if (!root_tree) return std::unexpected(std::move(root_tree.error()));
  auto head_tree = read_tree_for_commit(**fresh, head);
  if (!head_tree) return std::unexpected(std::move(head_tree.error()));
  auto changes = (*fresh)->renames_and_copies(*root_tree, *head_tree);
  if (!changes) return std::unexpected(repo_other(changes.error()));
  std::vector<BackendResult<backend::CopyRecord>> items;
  for (auto& change : *changes) {
    // Only changes from a regular file to a regular file are reported, whatever their executable
    // bits.
    if ((change.source_mode & 0170000) != 0100000 || (change.target_mode & 0170000) != 0100000) continue;
    // A path that is not UTF-8 becomes an error item naming the root or head commit, and the
    // stream goes on.
    if (!is_valid_utf8(change.source_path)) {
      items.push_back(std::unexpected(BackendError::invalid_utf8("commit", root.hex(), make_error("invalid UTF-8 in a path"))));
      continue;
    }
    if (!is_valid_utf8(change.target_path)) {
      items.push_back(std::unexpected(BackendError::invalid_utf8("commit", head.hex(), make_error("invalid UTF-8 in a path"))));
      continue;
    }
    auto target = repo_path::RepoPathBuf::from_internal_string(std::move(change.target_path));
    auto source = repo_path::RepoPathBuf::from_internal_string(std::move(change.source_path));
    if (!target || !source) continue;  // not a repository path: nothing to report
    // With a path filter, only copies whose target path is listed are kept.
    if (paths && std::find(paths->begin(), paths->end(), *target) == paths->end()) continue;
    // Each record names the target path at head, and the source path with its file id at root.
    items.push_back(backend::CopyRecord{std::move(*target), head, std::move(*source),
                                        FileId::from_bytes(change.source_id), root});
  }
  return std::make_unique<ListCopyRecordStream>(std::move(items));
}

}  // namespace vz_lib::git_backend
