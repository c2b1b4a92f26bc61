/*
 * Stores commits, trees, file contents and symbolic-link targets as files under the store
 * directory, each file named by the hex of its id. File and symlink ids are the Blake2b512 digest
 * of their raw bytes, and tree and commit ids are the content digest of the decoded value. Trees
 * and commits go through protocol-buffer records: they are encoded on write, and on read they are
 * strictly decoded and then checked against the record rules. Every read then recomputes the
 * digest and rejects content that no longer matches the id it was asked for. Small file content is
 * hashed in memory, while larger content streams through a temporary file that is moved to its
 * final name once its id is known. write_commit syncs pending object writes before it stores a
 * commit.
 */
#include "vz_lib/simple_backend.h"

#include <fmt/format.h>

#include "util/invariant.h"
#include "files/memory_reader.h"
#include "store/object_files.h"
#include "store/proto_util.h"
#include "store/simple_records.h"
#include "protos/simple_store.pb.h"
#include "util/text_util.h"
#include "vz_lib/conflict_labels.h"
#include "vz_lib/content_hash.h"
#include "util/hex_util.h"

namespace vz_lib::simple_backend {
namespace {

using backend::BackendError;
using backend::BackendResult;
using backend::ChangeId;
using backend::CommitId;
using backend::FileId;
using backend::SymlinkId;
using backend::TreeId;
using backend::TreeValue;
namespace pb = vz_lib::protos::simple_store;

// The one error text returned by read_copy, write_copy and get_related_copies.
constexpr std::string_view kCopiesUnsupported = "The simple backend doesn't support copies";
// Size of each read in write_file. If the reader fills the buffer every time, head reaches
// kWholeReadLimit (262144 bytes) after 16 reads.
constexpr size_t kWriteBufferSize = 16384;
// File content up to this size is read whole and its id known before
// anything is written; longer content streams through a temporary file.
constexpr size_t kWholeReadLimit = 256 * 1024;

// Every write-side failure (open, write, persist, sync) is reported as kind other, with the system
// error as its cause.
BackendError io_other(std::error_code ec) { return BackendError::other(backend::system_error(ec)); }

// The store's error for a failed open or read of an object's file.
template <typename Tag>
BackendError read_error(const object_id::Id<Tag>& id, std::error_code ec) {
  // A missing file means the object was never stored. The test expects this case to read as
  // "Object <hex> of type <kind> not found".
  if (ec == std::errc::no_such_file_or_directory) {
    return BackendError::object_not_found(id, backend::system_error(ec));
  }
  return BackendError::read_object(id, backend::system_error(ec));
}

// A stored record that decoded but cannot be valid.
template <typename Tag>
BackendError corrupt(const object_id::Id<Tag>& id, std::string what) {
  return BackendError::read_object(id, make_error(std::move(what)));
}

// Text of the cause of a damaged object: one whose bytes no longer hash to
// the id they were stored under (cut short, emptied, or changed on disk).
constexpr std::string_view kDigestMismatch = "Corrupt object: its content does not hash to its id";

// The object read as `id` was stored under the id its content hashes to; any
// other content was damaged after it was written, even when it still decodes
// (an emptied tree file reads as the empty tree).
template <typename Tag>
BackendResult<void> check_digest(const object_id::Id<Tag>& id, const content_hash::Digest& digest) {
  // The digest bytes are viewed as chars so they compare with the id's byte view. The two are
  // equal only when both the length and every byte match.
  const std::string_view actual(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (id.as_byte_view() == actual) return {};
  return std::unexpected(corrupt(id, std::string(kDigestMismatch)));
}

// Reads the whole object file. Open and read failures both go through read_error, so a missing
// file becomes not-found.
template <typename Tag>
BackendResult<std::string> read_object_file(const std::filesystem::path& path, const object_id::Id<Tag>& id) {
  auto file = file_util::open_for_reading(path);
  if (!file) return std::unexpected(read_error(id, file.error()));
  auto bytes = file_util::read_to_end(*file);
  if (!bytes) return std::unexpected(read_error(id, bytes.error()));
  return std::move(*bytes);
}

// Ids are built from the digest's bytes, which are 64 bytes for Blake2b512.
std::vector<uint8_t> to_vector(const content_hash::Digest& digest) { return {digest.begin(), digest.end()}; }

// --- Records -------------------------------------------------------------------

void to_proto(const backend::Signature& signature, pb::Commit::Signature& out) {
  out.set_name(signature.name);
  out.set_email(signature.email);
  auto* ts = out.mutable_timestamp();
  ts->set_millis_since_epoch(signature.timestamp.timestamp.value);
  ts->set_tz_offset(signature.timestamp.tz_offset);
}

// An author or committer missing from the record comes back with default values, because the
// protocol-buffer getter returns the default instance.
backend::Signature from_proto(const pb::Commit::Signature& proto) {
  backend::Signature signature;
  signature.name = proto.name();
  signature.email = proto.email();
  signature.timestamp.timestamp.value = proto.timestamp().millis_since_epoch();
  signature.timestamp.tz_offset = proto.timestamp().tz_offset();
  return signature;
}

// Ids are stored as raw bytes, not hex. Root tree terms keep their merge order.
pb::Commit commit_to_proto(const backend::Commit& commit) {
  pb::Commit proto;
  for (const auto& id : commit.parents) proto.add_parents(std::string(id.as_byte_view()));
  for (const auto& id : commit.predecessors) proto.add_predecessors(std::string(id.as_byte_view()));
  for (const auto& id : commit.root_tree) proto.add_root_tree(std::string(id.as_byte_view()));
  proto.set_change_id(std::string(commit.change_id.as_byte_view()));
  proto.set_description(commit.description);
  to_proto(commit.author, *proto.mutable_author());
  to_proto(commit.committer, *proto.mutable_committer());
  // Labels are written only when there are at least two. A commit with one label or none stores no
  // label field, so the record, and therefore the signed data, carries nothing for it.
  if (commit.conflict_labels.size() > 1) {
    for (const auto& label : commit.conflict_labels) proto.add_conflict_labels(label);
  }
  return proto;
}

// Takes the record by value because a signature is moved out of it and the rest is re-encoded.
BackendResult<backend::Commit> commit_from_proto(pb::Commit proto, const CommitId& id) {
  backend::Commit commit;
  for (const auto& p : proto.parents()) commit.parents.push_back(CommitId::from_bytes(std::string_view(p)));
  for (const auto& p : proto.predecessors()) {
    commit.predecessors.push_back(CommitId::from_bytes(std::string_view(p)));
  }
  std::vector<TreeId> tree_ids;
  for (const auto& t : proto.root_tree()) tree_ids.push_back(TreeId::from_bytes(std::string_view(t)));
  // try_from_vec accepts only an odd number of terms. An empty record, with zero root tree terms,
  // also fails here.
  auto root_tree = merge::Merge<TreeId>::try_from_vec(std::move(tree_ids));
  if (!root_tree) return std::unexpected(corrupt(id, "Commit has a root tree with an even number of terms"));
  commit.root_tree = std::move(*root_tree);
  auto labels = conflict_labels::ConflictLabels::from_vec({proto.conflict_labels().begin(),
                                                           proto.conflict_labels().end()});
  // Labels must either be absent or number exactly the root tree's terms. For example, one root
  // tree term with three labels gives 3 ≠ 1 and is rejected, as is a list that from_vec itself
  // refuses.
  if (!labels || (labels->has_labels() && labels->num_terms() != commit.root_tree.size())) {
    return std::unexpected(corrupt(id, "Commit has conflict labels that do not match its root tree"));
  }
  commit.conflict_labels = std::move(*labels).into_merge();
  commit.change_id = ChangeId::from_bytes(std::string_view(proto.change_id()));
  commit.description = proto.description();
  commit.author = from_proto(proto.author());
  commit.committer = from_proto(proto.committer());
  // Clearing the signature and encoding the rest rebuilds the bytes write_commit passed to the
  // signing function. write_commit signs the encoding of the same record before it sets the
  // signature.
  if (proto.has_secure_sig()) {
    backend::SecureSig sig;
    sig.sig = std::move(*proto.mutable_secure_sig());
    proto.clear_secure_sig();
    sig.data = proto_util::encode(proto);
    commit.secure_sig = std::move(sig);
  }
  return commit;
}

// Entries are written in the tree's own order. tree_from_proto requires that order to be strictly
// ascending by name.
pb::Tree tree_to_proto(const backend::Tree& tree) {
  pb::Tree proto;
  proto.mutable_entries()->Reserve(static_cast<int>(tree.entries().size()));
  for (const auto& [name, value] : tree.entries()) {
    auto* entry = proto.add_entries();
    entry->set_name(std::string(name.as_internal_str()));
    auto* v = entry->mutable_value();
    switch (value.kind()) {
      case TreeValue::Kind::kFile: {
        const auto& file = *value.as_file();
        auto* f = v->mutable_file();
        f->set_id(std::string(file.id.as_byte_view()));
        f->set_executable(file.executable);
        // The copy id is written even when it is empty.
        f->set_copy_id(std::string(file.copy_id.as_byte_view()));
        break;
      }
      case TreeValue::Kind::kSymlink:
        v->set_symlink_id(std::string(value.as_symlink()->as_byte_view()));
        break;
      case TreeValue::Kind::kTree:
        v->set_tree_id(std::string(value.as_tree()->as_byte_view()));
        break;
      case TreeValue::Kind::kGitSubmodule:
        // A submodule cannot be stored. invariant_failed stops the process, as the death test
        // checks.
        invariant_failed("cannot store git submodules");
    }
  }
  return proto;
}

// Checks each entry's name, its order after the previous entry, and that it has a value. Only then
// does it build the tree with from_sorted_entries, which relies on those checks.
BackendResult<backend::Tree> tree_from_proto(const pb::Tree& proto, const TreeId& id) {
  std::vector<backend::Tree::Entry> entries;
  entries.reserve(static_cast<size_t>(proto.entries_size()));
  for (const auto& entry : proto.entries()) {
    auto name = repo_path::RepoPathComponentBuf::from_text(entry.name());
    if (!name) return std::unexpected(corrupt(id, fmt::format("Tree entry has an invalid name {}",
                                                              debug_quote(entry.name()))));
    // Entries are looked up by binary search: a record out of name order,
    // or naming one entry twice, would answer lookups wrongly.
    if (!entries.empty() && !(entries.back().first < *name)) {
      return std::unexpected(corrupt(id, fmt::format("Tree entry {} does not sort after {}", debug_quote(entry.name()),
                                                     debug_quote(entries.back().first.as_internal_str()))));
    }
    const auto& v = entry.value();
    switch (v.value_case()) {
      case pb::TreeValue::kFile:
        entries.emplace_back(std::move(*name),
                             TreeValue::file(FileId::from_bytes(std::string_view(v.file().id())), v.file().executable(),
                                             backend::CopyId::from_bytes(std::string_view(v.file().copy_id()))));
        break;
      case pb::TreeValue::kSymlinkId:
        entries.emplace_back(std::move(*name), TreeValue::symlink(SymlinkId::from_bytes(std::string_view(v.symlink_id()))));
        break;
      case pb::TreeValue::kTreeId:
        entries.emplace_back(std::move(*name), TreeValue::tree(TreeId::from_bytes(std::string_view(v.tree_id()))));
        break;
      // An entry whose value oneof is unset cannot stand for anything, so the record is corrupt.
      case pb::TreeValue::VALUE_NOT_SET:
        return std::unexpected(
            corrupt(id, fmt::format("Tree entry {} has no value", debug_quote(entry.name()))));
    }
  }
  return backend::Tree::from_sorted_entries(std::move(entries));
}

// Parser failures become kind other and carry the parser's own text, such as "failed to decode
// Commit.parents: truncated". Record-rule failures come back as read-object errors with the text
// in their cause.
template <typename Message, typename Tag>
BackendResult<Message> decode(std::string_view bytes, const object_id::Id<Tag>& /*id*/) {
  Message message;
  // The signed data of a commit is a fresh encoding of what was read:
  // fields this store does not know take no part in it.
  auto parsed = proto_util::parse_strict_known(message, bytes);
  if (!parsed) return std::unexpected(BackendError::other(make_error(std::move(parsed.error()))));
  return message;
}

}  // namespace

// Two stages: the strict parse first, then the commit rules in commit_from_proto.
BackendResult<backend::Commit> decode_commit_record(std::string_view bytes, const CommitId& id) {
  auto proto = decode<pb::Commit>(bytes, id);
  if (!proto) return std::unexpected(std::move(proto.error()));
  return commit_from_proto(std::move(*proto), id);
}

BackendResult<backend::Tree> decode_tree_record(std::string_view bytes, const TreeId& id) {
  auto proto = decode<pb::Tree>(bytes, id);
  if (!proto) return std::unexpected(std::move(proto.error()));
  return tree_from_proto(*proto, id);
}

// --- Store ---------------------------------------------------------------------

SimpleBackend::SimpleBackend(std::filesystem::path path)
    : path_(std::move(path)),
      root_commit_id_(std::vector<uint8_t>(64, 0)),
      root_change_id_(std::vector<uint8_t>(16, 0)),
      empty_tree_id_(*TreeId::try_from_hex(kEmptyTreeIdHex)),
      objects_(std::make_unique<store::ObjectFiles>(path_)) {}

SimpleBackend::~SimpleBackend() = default;

// Silences the protocol-buffer library before this backend parses any record.
std::unique_ptr<SimpleBackend> SimpleBackend::load(std::filesystem::path store_path) {
  proto_util::silence_library_logging();
  return std::unique_ptr<SimpleBackend>(new SimpleBackend(std::move(store_path)));
}


// The whole content is read into memory and its digest checked, so a damaged file fails before the
// caller receives any byte. A missing file is not-found, and a failed read reports the repository
// path.
BackendResult<std::unique_ptr<file_util::ByteReader>> SimpleBackend::read_file(repo_path::RepoPath path,
                                                                               const FileId& id) const {
  auto file = file_util::open_for_reading(path_ / "files" / id.hex());
  if (!file) return std::unexpected(read_error(id, file.error()));
  auto bytes = file_util::read_to_end(*file);
  if (!bytes) {
    return std::unexpected(BackendError::read_file(path.to_owned(), id, backend::system_error(bytes.error())));
  }
  if (auto checked = check_digest(id, content_hash::Blake2b512::digest(*bytes)); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::make_unique<MemoryReader>(std::move(*bytes));
}

// Reads up to kWholeReadLimit into head. If the reader ends by then, the id is known before
// anything is written. Otherwise head and the rest go to a temporary file that is persisted under
// the final id.
BackendResult<FileId> SimpleBackend::write_file(repo_path::RepoPath, file_util::ByteReader& contents) const {
  content_hash::Blake2b512 hasher;
  std::vector<std::byte> buf(kWriteBufferSize);
  const auto read_chunk = [&]() -> BackendResult<std::string_view> {
    auto n = contents.read(buf);
    if (!n) return std::unexpected(io_other(n.error()));
    return std::string_view(reinterpret_cast<const char*>(buf.data()), *n);
  };
  std::string head;
  bool ended = false;
  // Stops at the first empty read or once head holds at least the limit. For example, 100000 bytes
  // read 777 at a time end with ended set, while 4 MiB reaches the limit first.
  while (!ended && head.size() < kWholeReadLimit) {
    auto chunk = read_chunk();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    ended = chunk->empty();
    head.append(*chunk);
  }
  hasher.update(head);
  // The content is complete, so it is written under its id in one call.
  if (ended) {
    FileId id(to_vector(hasher.finalize()));
    if (auto w = objects_->write("files", id.hex(), head); !w) return std::unexpected(io_other(w.error()));
    return id;
  }
  // head has already been hashed above, so only the later chunks are hashed in the loop.
  auto temp = objects_->start("files");
  if (!temp) return std::unexpected(io_other(temp.error()));
  if (auto w = temp->file().write_all(head); !w) return std::unexpected(io_other(w.error()));
  for (;;) {
    auto chunk = read_chunk();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (chunk->empty()) break;
    if (auto w = temp->file().write_all(*chunk); !w) return std::unexpected(io_other(w.error()));
    hasher.update(*chunk);
  }
  FileId id(to_vector(hasher.finalize()));
  // The file gets its final name only after the last chunk has been hashed.
  if (auto p = objects_->persist(std::move(*temp), "files", id.hex()); !p) {
    return std::unexpected(io_other(p.error()));
  }
  return id;
}

// The digest is checked before UTF-8. Damaged bytes therefore report as corrupt, and only a target
// stored under its true digest can fail the UTF-8 check.
BackendResult<std::string> SimpleBackend::read_symlink(repo_path::RepoPath, const SymlinkId& id) const {
  auto target = read_object_file(path_ / "symlinks" / id.hex(), id);
  if (!target) return target;
  if (auto checked = check_digest(id, content_hash::Blake2b512::digest(*target)); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!is_valid_utf8(*target)) return std::unexpected(BackendError::read_object(id, make_error("invalid UTF-8")));
  return target;
}

BackendResult<SymlinkId> SimpleBackend::write_symlink(repo_path::RepoPath, std::string_view target) const {
  SymlinkId id(to_vector(content_hash::Blake2b512::digest(target)));
  if (auto w = objects_->write("symlinks", id.hex(), target); !w) return std::unexpected(io_other(w.error()));
  return id;
}

BackendResult<backend::CopyHistory> SimpleBackend::read_copy(const backend::CopyId&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

BackendResult<backend::CopyId> SimpleBackend::write_copy(const backend::CopyHistory&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

BackendResult<std::vector<backend::CopyHistory>> SimpleBackend::get_related_copies(const backend::CopyId&) const {
  return std::unexpected(BackendError::unsupported(std::string(kCopiesUnsupported)));
}

// Hashes the decoded tree, not the file bytes. An emptied file still decodes, as the empty tree,
// but its digest is the empty tree's id rather than the one requested.
BackendResult<backend::Tree> SimpleBackend::read_tree(repo_path::RepoPath, const TreeId& id) const {
  auto bytes = read_object_file(path_ / "trees" / id.hex(), id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto tree = decode_tree_record(*bytes, id);
  if (!tree) return tree;
  if (auto checked = check_digest(id, content_hash::content_digest(*tree)); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return tree;
}

// The id comes from the tree's content digest, not from the encoded bytes that are stored.
BackendResult<TreeId> SimpleBackend::write_tree(repo_path::RepoPath, const backend::Tree& tree) const {
  TreeId id(to_vector(content_hash::content_digest(tree)));
  if (auto w = objects_->write("trees", id.hex(), proto_util::encode(tree_to_proto(tree))); !w) {
    return std::unexpected(io_other(w.error()));
  }
  return id;
}

BackendResult<backend::Commit> SimpleBackend::read_commit(const CommitId& id) const {
  // The root commit has no file: it is built from the root change id and the empty tree id.
  if (id == root_commit_id_) return backend::make_root_commit(root_change_id_, empty_tree_id_);
  auto bytes = read_object_file(path_ / "commits" / id.hex(), id);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto commit = decode_commit_record(*bytes, id);
  if (!commit) return commit;
  // Fields the schema does not know were dropped during decoding, so appending them to a stored
  // record changes neither the commit nor its digest.
  if (auto checked = check_digest(id, content_hash::content_digest(*commit)); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return commit;
}

BackendResult<std::pair<CommitId, backend::Commit>> SimpleBackend::write_commit(
    backend::Commit commit, const backend::SigningFn* sign_with) const {
  // Callers must not pass a signature in; this stops the process.
  if (commit.secure_sig) invariant_failed("commit.secure_sig was set");
  if (commit.parents.empty()) return std::unexpected(BackendError::other("Cannot write a commit with no parents"));
  // The commit may refer to any object written before it.
  if (auto synced = sync_objects(); !synced) return std::unexpected(std::move(synced.error()));
  // The temporary file is created in the commits directory itself, so persisting it moves it
  // within one directory.
  auto temp = file_util::TempFile::create_in(path_ / "commits");
  if (!temp) return std::unexpected(io_other(temp.error()));
  pb::Commit proto = commit_to_proto(commit);
  // The signed data is the encoding without a signature. A signing failure returns before anything
  // is stored under a final name.
  if (sign_with != nullptr) {
    std::string data = proto_util::encode(proto);
    auto sig = (*sign_with)(data);
    if (!sig) return std::unexpected(BackendError::other(sig.error().to_error()));
    proto.set_secure_sig(*sig);
    commit.secure_sig = backend::SecureSig{std::move(data), std::move(*sig)};
  }
  if (auto w = temp->file().write_all(proto_util::encode(proto)); !w) return std::unexpected(io_other(w.error()));
  // The id covers the commit including secure_sig, so signed and unsigned versions of one commit
  // get different ids.
  CommitId id(to_vector(content_hash::content_digest(commit)));
  if (auto p = file_util::persist_content_addressed_temp_file(std::move(*temp), path_ / "commits" / id.hex()); !p) {
    return std::unexpected(io_other(p.error()));
  }
  return std::pair{std::move(id), std::move(commit)};
}

BackendResult<std::unique_ptr<backend::CopyRecordStream>> SimpleBackend::get_copy_records(
    const std::optional<std::vector<repo_path::RepoPathBuf>>&, const CommitId&, const CommitId&) const {
  // There is no copy tracking, so every query gets an empty stream.
  return backend::empty_copy_record_stream();
}

BackendResult<void> SimpleBackend::gc(const index::Index&, std::optional<std::chrono::system_clock::time_point>) const {
  // Collects nothing; every stored object is kept.
  return {};
}

BackendResult<void> SimpleBackend::sync_objects() const {
  if (auto synced = objects_->sync(); !synced) return std::unexpected(io_other(synced.error()));
  return {};
}

std::string SimpleBackend::debug_string() const {
  // The doubled braces print as literal braces in fmt.
  return fmt::format("SimpleBackend {{ path: {}, root_commit_id: {}, root_change_id: {}, empty_tree_id: {} }}",
                     debug_quote(path_.native()), root_commit_id_.debug_string(), root_change_id_.debug_string(),
                     empty_tree_id_.debug_string());
}

}  // namespace vz_lib::simple_backend
