/*
 * Stores operations and views as files named by the hex of their content digest, under
 * "operations" and "views" in the store path. Each file holds the record's protobuf encoding. A
 * write hashes the record to get its id, encodes it and goes through write_record. A read goes
 * through read_record, then converts the message back to the model, turning a conversion failure
 * into a read error. The root operation and root view have all-zero ids and are built from
 * root_data_ instead of being read from disk. Prefix resolution also counts the root id as a
 * candidate.
 */
#include "vz_lib/simple_op_store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "op_store/path_errors.h"
#include "op_store/simple_op_store_proto.h"
#include "store/proto_util.h"
#include "util/invariant.h"
#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "util/hex_util.h"

namespace vz_lib::simple_op_store {
namespace {

using op_store::OperationId;
using op_store::OpStoreError;
using op_store::OpStoreResult;
using op_store::path_error;
using op_store::ViewId;

constexpr std::string_view kOperationsDir = "operations";
constexpr std::string_view kViewsDir = "views";

// The frame every record write goes through: a temporary file in the
// record's directory, the encoded bytes, then the durable rename onto the
// id's file. The temporary file is removed on every failure.
template <typename Id>
OpStoreResult<Id> write_record(const std::filesystem::path& dir, std::string_view bytes, Id id) {
  // The object type names the record kind in every error message.
  const std::string object_type(Id::object_type());
  // The temporary file is created in the target directory, so the final rename stays inside that
  // directory.
  auto temp = file_util::TempFile::create_in(dir);
  if (!temp) return std::unexpected(OpStoreError::write_object(object_type, path_error(dir, temp.error())));
  if (auto written = temp->file().write_all(bytes); !written) {
    return std::unexpected(OpStoreError::write_object(object_type, path_error(temp->path(), written.error())));
  }
  const auto target = dir / id.hex();
  if (auto persisted = file_util::persist_temp_file(std::move(*temp), target); !persisted) {
    return std::unexpected(OpStoreError::write_object(object_type, path_error(target, persisted.error())));
  }
  return id;
}

// The frame every record read goes through: the whole file, decoded
// strictly as `Message`.
template <typename Message, typename Id>
OpStoreResult<Message> read_record(const std::filesystem::path& dir, const Id& id) {
  const std::string object_type(Id::object_type());
  const auto path = dir / id.hex();
  auto file = file_util::open_for_reading(path);
  // Folds an open failure and a read failure into one error code, so both take the same path
  // below.
  auto bytes = file ? file_util::read_to_end(*file) : std::expected<std::string, std::error_code>(
                                                          std::unexpected(file.error()));
  if (!bytes) {
    auto source = path_error(path, bytes.error());
    // Only a missing file counts as "not found"; any other I/O failure is a read error. Both keep
    // the path error as their cause.
    if (bytes.error() == std::errc::no_such_file_or_directory) {
      return std::unexpected(OpStoreError::object_not_found(object_type, id.hex(), std::move(source)));
    }
    return std::unexpected(OpStoreError::read_object(object_type, id.hex(), std::move(source)));
  }
  Message message;
  // Bytes that fail strict parsing are a read error for this id, with the parser's message as the
  // cause.
  if (auto parsed = proto_util::parse_strict(message, *bytes); !parsed) {
    return std::unexpected(OpStoreError::read_object(object_type, id.hex(), make_error(std::move(parsed.error()))));
  }
  return message;
}

// Turns a failed conversion from protobuf into a read error for the id that was being read.
template <typename Id>
OpStoreError decode_failed(const Id& id, const PostDecodeError& error) {
  return OpStoreError::read_object(std::string(Id::object_type()), id.hex(), to_error_ptr(error));
}

// Copies the digest into a byte vector, which is what the id types are built from.
std::vector<uint8_t> digest_bytes(const content_hash::Digest& digest) { return {digest.begin(), digest.end()}; }

}  // namespace

// Both root ids are kOperationIdLength zero bytes; the root view id uses the operation-id length
// too.
SimpleOpStore::SimpleOpStore(std::filesystem::path path, op_store::RootOperationData root_data)
    : path_(std::move(path)),
      root_data_(std::move(root_data)),
      root_operation_id_(std::vector<uint8_t>(op_store::kOperationIdLength, 0)),
      root_view_id_(std::vector<uint8_t>(op_store::kOperationIdLength, 0)) {}

std::unique_ptr<SimpleOpStore> SimpleOpStore::load(std::filesystem::path store_path,
                                                   op_store::RootOperationData root_data) {
  // Library logging is silenced before the store parses anything.
  proto_util::silence_library_logging();
  return std::unique_ptr<SimpleOpStore>(new SimpleOpStore(std::move(store_path), std::move(root_data)));
}

OpStoreResult<op_store::View> SimpleOpStore::read_view(const ViewId& id) const {
  // The root view is built from the root commit id and never read from disk.
  if (id == root_view_id_) return op_store::View::make_root(root_data_.root_commit_id);
  auto proto = read_record<pb::View>(path_ / kViewsDir, id);
  if (!proto) return std::unexpected(std::move(proto.error()));
  auto view = view_from_proto(std::move(*proto));
  if (!view) return std::unexpected(decode_failed(id, view.error()));
  return std::move(*view);
}

OpStoreResult<ViewId> SimpleOpStore::write_view(const op_store::View& view) const {
  return write_record(path_ / kViewsDir, proto_util::encode(view_to_proto(view)),
                      ViewId(digest_bytes(content_hash::content_digest(view))));
}

OpStoreResult<op_store::Operation> SimpleOpStore::read_operation(const OperationId& id) const {
  // The root operation is built around the root view id and never read from disk.
  if (id == root_operation_id_) return op_store::Operation::make_root(root_view_id_);
  auto proto = read_record<pb::Operation>(path_ / kOperationsDir, id);
  if (!proto) return std::unexpected(std::move(proto.error()));
  // The conversion is given the root operation id as well as the message.
  auto operation = operation_from_proto(*proto, root_operation_id_);
  if (!operation) return std::unexpected(decode_failed(id, operation.error()));
  return std::move(*operation);
}

OpStoreResult<OperationId> SimpleOpStore::write_operation(const op_store::Operation& operation) const {
  // Any operation with no parents fails the invariant; the root, the only one without parents, is
  // never written.
  if (operation.parents.empty()) invariant_failed("assertion failed: !operation.parents.is_empty()");
  return write_record(path_ / kOperationsDir, proto_util::encode(operation_to_proto(operation)),
                      OperationId(digest_bytes(content_hash::content_digest(operation))));
}

OpStoreResult<op_store::PrefixResolution<OperationId>> SimpleOpStore::resolve_operation_id_prefix(
    const op_store::HexPrefix& prefix) const {
  using Resolution = op_store::PrefixResolution<OperationId>;
  const auto dir = path_ / kOperationsDir;
  const bool matches_root = prefix.matches(root_operation_id_);
  const std::string hex = prefix.hex();
  // A full-length prefix (128 hex characters for 64-byte ids) names exactly one file, so a stat
  // replaces listing the directory.
  if (hex.size() == 2 * op_store::kOperationIdLength) {
    if (matches_root) return Resolution::single_match(OperationId(prefix.prefix_bytes()));
    struct stat st;
    if (::stat((dir / hex).c_str(), &st) == 0) return Resolution::single_match(OperationId(prefix.prefix_bytes()));
    if (errno == ENOENT) return Resolution::no_match();
    // A stat failure other than ENOENT is reported against the operations directory.
    return std::unexpected(OpStoreError::other(path_error(dir, {errno, std::generic_category()})));
  }
  auto names = file_util::list_dir_names(dir);
  if (!names) return std::unexpected(OpStoreError::other(path_error(dir, names.error())));
  std::optional<OperationId> candidate;
  // The root id counts as a candidate, so a prefix matching both the root and a stored file is
  // ambiguous.
  if (matches_root) candidate = root_operation_id_;
  for (const std::string& name : *names) {
    // Non-UTF-8 names, names without the prefix and names that are not hex ids are skipped.
    if (!is_valid_utf8(name) || !name.starts_with(hex)) continue;
    auto id = OperationId::try_from_hex(name);
    if (!id) continue;
    // A second match returns "ambiguous" at once, without reading the rest of the listing.
    if (candidate) return Resolution::ambiguous_match();
    candidate = std::move(*id);
  }
  // Exactly one match, whether the root or a stored file, resolves to that id; no match gives
  // no_match.
  if (candidate) return Resolution::single_match(std::move(*candidate));
  return Resolution::no_match();
}

std::string SimpleOpStore::debug_string() const {
  return fmt::format("SimpleOpStore {{ path: {}, root_data: {}, root_operation_id: {}, root_view_id: {} }}",
                     debug_quote(path_.string()), root_data_.debug_string(), root_operation_id_.debug_string(),
                     root_view_id_.debug_string());
}

}  // namespace vz_lib::simple_op_store
