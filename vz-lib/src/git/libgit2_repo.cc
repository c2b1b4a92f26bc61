// The repository door over libgit2 (SHA-1 repositories; libgit2 1.5 cannot
// open SHA-256 ones, which the git program serves, see program_repo.cc).
#include <git2.h>

#include <fmt/format.h>

#include <cstring>
#include <map>

#include "git/git_repo.h"
#include "git/libgit2_handles.h"
#include "git/object_format.h"
#include "git/program_repo.h"
#include "git/repo_config.h"

namespace vz_lib::git_backend {
namespace {

// The message comes from libgit2's last recorded error, or reads "libgit2 error <code>" when none
// is recorded. The flag marks GIT_ENOTFOUND, so callers can tell a missing object or reference
// from other failures.
RepoError libgit2_error(int code) {
  const git_error* e = git_error_last();
  return RepoError{e && e->message ? e->message : fmt::format("libgit2 error {}", code), code == GIT_ENOTFOUND};
}

// Maps the store's object types onto libgit2's. kBlob, and any value not listed, falls through to
// GIT_OBJECT_BLOB.
git_object_t to_git(ObjectType type) {
  switch (type) {
    case ObjectType::kCommit:
      return GIT_OBJECT_COMMIT;
    case ObjectType::kTree:
      return GIT_OBJECT_TREE;
    case ObjectType::kTag:
      return GIT_OBJECT_TAG;
    case ObjectType::kBlob:
      break;
  }
  return GIT_OBJECT_BLOB;
}

// Ids here are raw digest bytes, not hex. The oid is zeroed first and then gets up to sizeof
// oid.id bytes, so a shorter id ends in zero bytes and a longer one is cut.
git_oid to_oid(std::string_view id) {
  git_oid oid;
  std::memset(&oid, 0, sizeof oid);
  std::memcpy(oid.id, id.data(), std::min(id.size(), sizeof oid.id));
  return oid;
}

// The inverse of to_oid: the raw id bytes as a string, which is the id form every method of this
// class returns.
std::string from_oid(const git_oid& oid) { return std::string(reinterpret_cast<const char*>(oid.id), GIT_OID_RAWSZ); }

// Serves one SHA-1 repository through libgit2. It owns the repository handle and an object
// database handle opened on first use, frees both in the destructor, and keeps the directory and
// overrides so that reopen can build a fresh instance.
class Libgit2Repo final : public GitRepo {
 public:
  Libgit2Repo(git_repository* repo, std::filesystem::path git_dir, ConfigOverrides overrides)
      : repo_(repo), git_dir_(std::move(git_dir)), overrides_(std::move(overrides)) {}
  ~Libgit2Repo() override {
    if (odb_) git_odb_free(odb_);
    git_repository_free(repo_);
  }

  HashKind hash_kind() const override { return HashKind::kSha1; }
  const std::filesystem::path& git_dir() const override { return git_dir_; }

  // Reads through the object database, so any object comes back as a type plus its uncompressed
  // bytes. Types other than commit, tree and tag are reported as blobs, and the odb object is
  // freed when obj drops, after its bytes are copied.
  RepoResult<RawObject> read(std::string_view id) override {
    auto odb = get_odb();
    if (!odb) return std::unexpected(odb.error());
    const git_oid oid = to_oid(id);
    Owned<git_odb_object, git_odb_object_free> obj;
    if (int rc = git_odb_read(&obj.ptr, *odb, &oid); rc < 0) return std::unexpected(libgit2_error(rc));
    RawObject out;
    switch (git_odb_object_type(obj.ptr)) {
      case GIT_OBJECT_COMMIT:
        out.type = ObjectType::kCommit;
        break;
      case GIT_OBJECT_TREE:
        out.type = ObjectType::kTree;
        break;
      case GIT_OBJECT_TAG:
        out.type = ObjectType::kTag;
        break;
      default:
        out.type = ObjectType::kBlob;
        break;
    }
    out.data.assign(static_cast<const char*>(git_odb_object_data(obj.ptr)), git_odb_object_size(obj.ptr));
    return out;
  }

  // git_odb_exists gives 1 for a present object; comparing against 1 turns every other return into
  // false rather than an error.
  RepoResult<bool> exists(std::string_view id) override {
    auto odb = get_odb();
    if (!odb) return std::unexpected(odb.error());
    const git_oid oid = to_oid(id);
    return git_odb_exists(*odb, &oid) == 1;
  }

  // Computes the id the object would have without storing it, so no object database handle is
  // needed.
  RepoResult<std::string> hash(ObjectType type, std::string_view data) override {
    git_oid oid;
    if (int rc = git_odb_hash(&oid, data.data(), data.size(), to_git(type)); rc < 0) {
      return std::unexpected(libgit2_error(rc));
    }
    return from_oid(oid);
  }

  RepoResult<std::string> write(ObjectType type, std::string_view data) override {
    auto odb = get_odb();
    if (!odb) return std::unexpected(odb.error());
    git_oid oid;
    if (int rc = git_odb_write(&oid, *odb, data.data(), data.size(), to_git(type)); rc < 0) {
      return std::unexpected(libgit2_error(rc));
    }
    return from_oid(oid);
  }

  // Lists references whose names start with prefix without resolving them: a symbolic reference
  // reports its target name, a direct one its raw id.
  RepoResult<std::vector<RefEntry>> list_refs(std::string_view prefix) override {
    Owned<git_reference_iterator, git_reference_iterator_free> it;
    // The prefix becomes a glob, so its own characters may also act as pattern characters; the
    // starts_with check below drops anything matched that way.
    const std::string glob = std::string(prefix) + "*";
    if (int rc = git_reference_iterator_glob_new(&it.ptr, repo_, glob.c_str()); rc < 0) {
      return std::unexpected(libgit2_error(rc));
    }
    std::vector<RefEntry> refs;
    while (true) {
      git_reference* ref = nullptr;
      const int rc = git_reference_next(&ref, it.ptr);
      // GIT_ITEROVER ends the walk normally; any other negative code aborts it and discards the
      // refs gathered so far.
      if (rc == GIT_ITEROVER) break;
      if (rc < 0) return std::unexpected(libgit2_error(rc));
      Owned<git_reference, git_reference_free> owned{ref};
      RefEntry entry;
      entry.name = git_reference_name(ref);
      if (git_reference_type(ref) == GIT_REFERENCE_SYMBOLIC) {
        entry.symbolic_target = git_reference_symbolic_target(ref);
      } else {
        entry.target = from_oid(*git_reference_target(ref));
      }
      // The glob matches by pattern; keep exactly the prefix.
      if (entry.name.starts_with(prefix)) refs.push_back(std::move(entry));
    }
    return refs;
  }

  // Applies all edits in one libgit2 transaction: lock every reference, check each against what it
  // holds now, stage the changes, then commit. An empty list does nothing and succeeds.
  RepoResult<void> apply(const std::vector<RefEdit>& edits, std::string_view message) override {
    if (edits.empty()) return {};
    Owned<git_transaction, git_transaction_free> tx;
    if (int rc = git_transaction_new(&tx.ptr, repo_); rc < 0) return std::unexpected(libgit2_error(rc));
    for (const auto& edit : edits) {
      // Every lock is taken before any check, so no reference can move between its check and the
      // commit; a lock failure returns before anything is staged.
      if (int rc = git_transaction_lock_ref(tx.ptr, edit.name.c_str()); rc < 0) return std::unexpected(libgit2_error(rc));
    }
    // With every reference locked, check what each holds now.
    for (const auto& edit : edits) {
      git_oid current;
      // A missing reference counts as holding no value rather than as an error.
      const int rc = git_reference_name_to_id(&current, repo_, edit.name.c_str());
      if (rc < 0 && rc != GIT_ENOTFOUND) return std::unexpected(libgit2_error(rc));
      const std::optional<std::string> now = rc == GIT_ENOTFOUND ? std::nullopt : std::optional(from_oid(current));
      // Any mismatch returns before anything is staged, so a stale edit leaves every reference as
      // it was.
      const bool ok = edit.new_target ? (!now || *now == *edit.new_target) : (now && *now == edit.expected);
      if (!ok) {
        return std::unexpected(RepoError{fmt::format("reference '{}' does not hold the expected value", edit.name)});
      }
    }
    // The reflog entries record the committer identity.
    Owned<git_signature, git_signature_free> sig;
    const std::string name = override_value("committer.name");
    const std::string email = override_value("committer.email");
    // A signature that cannot be made leaves the pointer null, and the edits go ahead without one
    // instead of failing.
    if (git_signature_now(&sig.ptr, name.c_str(), email.c_str()) < 0) sig.ptr = nullptr;
    const std::string msg(message);
    for (const auto& edit : edits) {
      int rc = 0;
      if (edit.new_target) {
        const git_oid oid = to_oid(*edit.new_target);
        rc = git_transaction_set_target(tx.ptr, edit.name.c_str(), &oid, sig.ptr, msg.c_str());
      } else {
        rc = git_transaction_remove(tx.ptr, edit.name.c_str());
      }
      if (rc < 0) return std::unexpected(libgit2_error(rc));
    }
    // Nothing reaches the references until this commit.
    if (int rc = git_transaction_commit(tx.ptr); rc < 0) return std::unexpected(libgit2_error(rc));
    for (const auto& edit : edits) {
      // The reflog of each removed reference is deleted after the commit. Its result is ignored,
      // so a missing reflog does not fail an apply that already took effect.
      if (!edit.new_target) git_reflog_delete(repo_, edit.name.c_str());
    }
    return {};
  }

  void reload_refs() override {
    // libgit2 re-reads the packed references whenever the file changed.
  }

  // Reports each rename or copy that libgit2's similarity search finds between two trees, with the
  // source's path, mode and raw id alongside the target's path and mode.
  RepoResult<std::vector<RenameOrCopy>> renames_and_copies(std::string_view old_tree,
                                                           std::string_view new_tree) override {
    Owned<git_tree, git_tree_free> a;
    Owned<git_tree, git_tree_free> b;
    const git_oid oa = to_oid(old_tree);
    const git_oid ob = to_oid(new_tree);
    if (int rc = git_tree_lookup(&a.ptr, repo_, &oa); rc < 0) return std::unexpected(libgit2_error(rc));
    if (int rc = git_tree_lookup(&b.ptr, repo_, &ob); rc < 0) return std::unexpected(libgit2_error(rc));
    git_diff_options opts = GIT_DIFF_OPTIONS_INIT;
    Owned<git_diff, git_diff_free> diff;
    if (int rc = git_diff_tree_to_tree(&diff.ptr, repo_, a.ptr, b.ptr, &opts); rc < 0) {
      return std::unexpected(libgit2_error(rc));
    }
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    // Copies are searched too, and whitespace differences count when content is compared.
    find.flags = GIT_DIFF_FIND_RENAMES | GIT_DIFF_FIND_COPIES | GIT_DIFF_FIND_DONT_IGNORE_WHITESPACE;
    // A pair needs a similarity of at least 50 to count as a rename, a copy or a rewrite split
    // into one; rename_limit bounds the size of the search.
    find.rename_threshold = 50;
    find.copy_threshold = 50;
    find.rename_from_rewrite_threshold = 50;
    find.rename_limit = 1000;
    if (int rc = git_diff_find_similar(diff.ptr, &find); rc < 0) return std::unexpected(libgit2_error(rc));
    std::vector<RenameOrCopy> out;
    const size_t n = git_diff_num_deltas(diff.ptr);
    for (size_t i = 0; i < n; ++i) {
      const git_diff_delta* d = git_diff_get_delta(diff.ptr, i);
      // Only renamed or copied deltas pair a source with a target; added, deleted and modified
      // ones are dropped.
      if (d->status != GIT_DELTA_RENAMED && d->status != GIT_DELTA_COPIED) continue;
      // Empty files take no part in matching.
      if (git_oid_equal(&d->old_file.id, &empty_blob())) continue;
      RenameOrCopy rc;
      rc.source_path = d->old_file.path;
      rc.target_path = d->new_file.path;
      rc.source_mode = d->old_file.mode;
      rc.target_mode = d->new_file.mode;
      rc.source_id = from_oid(d->old_file.id);
      out.push_back(std::move(rc));
    }
    return out;
  }

  // Builds a new, independent instance by reading the layout of the stored directory again; the
  // empty program path is used only if that layout is SHA-256.
  RepoResult<std::unique_ptr<GitRepo>> reopen() const override {
    return open_git_repo(git_dir_, overrides_, {});
  }

 private:
  // Made on first use: a static initializer calling libgit2 would load it
  // (and everything it links) at the start of every command.
  static const git_oid& empty_blob() {
    // Parsed from hex once, on the first call; a function-local static is initialized
    // thread-safely.
    static const git_oid oid = [] {
      git_oid id;
      git_oid_fromstr(&id, "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
      return id;
    }();
    return oid;
  }

  // Scans all overrides, so with duplicate keys the last one wins; a key not present gives an
  // empty string.
  std::string override_value(std::string_view key) const {
    std::string value;
    for (const auto& [k, v] : overrides_) {
      if (k == key) value = v;
    }
    return value;
  }

  // Opens the object database on first use and keeps it in odb_. A failed open leaves odb_ null,
  // so the next call tries again.
  RepoResult<git_odb*> get_odb() {
    if (!odb_) {
      if (int rc = git_repository_odb(&odb_, repo_); rc < 0) return std::unexpected(libgit2_error(rc));
    }
    return odb_;
  }

  git_repository* repo_;
  git_odb* odb_ = nullptr;
  std::filesystem::path git_dir_;
  ConfigOverrides overrides_;
};

}  // namespace

// The type names git writes in object headers; kBlob and any unlisted value give "blob".
std::string_view object_type_name(ObjectType type) {
  switch (type) {
    case ObjectType::kCommit:
      return "commit";
    case ObjectType::kTree:
      return "tree";
    case ObjectType::kTag:
      return "tag";
    case ObjectType::kBlob:
      break;
  }
  return "blob";
}

RepoResult<std::unique_ptr<GitRepo>> open_git_repo(const std::filesystem::path& git_dir, ConfigOverrides overrides,
                                                   const std::filesystem::path& git_program) {
  // The layout is read before libgit2 is started, so a repository the program serves never starts
  // the library.
  auto layout = read_repo_layout(git_dir);
  if (!layout) return std::unexpected(layout.error());
  // The library opens SHA-1 repositories only; the git program serves the others.
  if (layout->hash_kind == HashKind::kSha256) {
    return open_program_repo(git_dir, layout->common_dir, std::move(overrides), git_program);
  }
  start_library();
  git_repository* repo = nullptr;
  // NO_SEARCH and NO_DOTGIT make libgit2 open exactly git_dir, without walking up to parent
  // directories or appending ".git".
  const int rc = git_repository_open_ext(&repo, git_dir.c_str(),
                                         GIT_REPOSITORY_OPEN_NO_SEARCH | GIT_REPOSITORY_OPEN_NO_DOTGIT, nullptr);
  if (rc < 0) return std::unexpected(libgit2_error(rc));
  // The handle passes to Libgit2Repo, which frees it.
  return std::make_unique<Libgit2Repo>(repo, git_dir, std::move(overrides));
}

}  // namespace vz_lib::git_backend
