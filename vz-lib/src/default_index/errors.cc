/*
 * Builds the index's error values and their texts. Each named constructor sets a kind and only the
 * fields that kind uses. message() turns the kind into text, and source() hands back the
 * underlying error as an ErrorPtr. DefaultIndexStoreError wraps path, load, backend and op-store
 * errors. Its message, source and debug text all switch on kind and dereference only the member
 * that kind filled.
 */
#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/default_index.h"
#include "vz_lib/error_value.h"

namespace vz_lib::default_index {

IoError IoError::from_code(std::error_code code) {
  // Only a missing file becomes kNotFound. The text is left empty, because message() takes these
  // kinds from the error code.
  return {code == std::errc::no_such_file_or_directory ? Kind::kNotFound : Kind::kOther, code, {}};
}

// Only kInvalidData carries its own text. kUnexpectedEof has a fixed sentence, and the remaining
// kinds use the system's message for the code.
std::string IoError::message() const {
  switch (kind) {
    case Kind::kInvalidData:
      return text;
    case Kind::kUnexpectedEof:
      return "failed to fill whole buffer";
    case Kind::kNotFound:
    case Kind::kOther:
      break;
  }
  return code.message();
}

// Keeps both version numbers, although message() names only the file kind.
ReadonlyIndexLoadError ReadonlyIndexLoadError::unexpected_version(std::string_view file_kind, uint32_t found,
                                                                  uint32_t expected) {
  ReadonlyIndexLoadError e;
  e.kind = Kind::kUnexpectedVersion;
  e.file_kind = file_kind;
  e.found_version = found;
  e.expected_version = expected;
  return e;
}

ReadonlyIndexLoadError ReadonlyIndexLoadError::other(std::string_view file_kind, std::string name, IoError error) {
  ReadonlyIndexLoadError e;
  e.kind = Kind::kOther;
  e.file_kind = file_kind;
  e.name = std::move(name);
  e.error = std::move(error);
  return e;
}

// Any kind other than a version mismatch names the file that failed to load.
std::string ReadonlyIndexLoadError::message() const {
  if (kind == Kind::kUnexpectedVersion) return fmt::format("Unexpected {} index version", file_kind);
  return fmt::format("Failed to load {} index file '{}'", file_kind, name);
}

ErrorPtr ReadonlyIndexLoadError::source() const {
  // A version mismatch has no underlying error. Otherwise the IoError's message becomes a new
  // error value.
  if (kind == Kind::kUnexpectedVersion) return nullptr;
  return make_error(error.message());
}

std::string IndexPathError::message() const { return fmt::format("Cannot access {}", path.string()); }
ErrorPtr IndexPathError::source() const { return make_error(error.message()); }

ErrorPtr DefaultIndexStoreInitError::source() const { return to_error_ptr(path); }

DefaultIndexStoreError DefaultIndexStoreError::associate_index(op_store::OperationId op_id, IndexPathError path) {
  DefaultIndexStoreError e;
  e.kind = Kind::kAssociateIndex;
  e.op_id = std::move(op_id);
  e.path = std::move(path);
  return e;
}

DefaultIndexStoreError DefaultIndexStoreError::load_association(IndexPathError path) {
  DefaultIndexStoreError e;
  e.kind = Kind::kLoadAssociation;
  e.path = std::move(path);
  return e;
}

DefaultIndexStoreError DefaultIndexStoreError::load_index(ReadonlyIndexLoadError error) {
  DefaultIndexStoreError e;
  e.kind = Kind::kLoadIndex;
  e.load = std::move(error);
  return e;
}

DefaultIndexStoreError DefaultIndexStoreError::save_index(IndexPathError path) {
  DefaultIndexStoreError e;
  e.kind = Kind::kSaveIndex;
  e.path = std::move(path);
  return e;
}

DefaultIndexStoreError DefaultIndexStoreError::index_commits(op_store::OperationId op_id,
                                                             backend::BackendError error) {
  DefaultIndexStoreError e;
  e.kind = Kind::kIndexCommits;
  e.op_id = std::move(op_id);
  e.backend = std::move(error);
  return e;
}

// Sets only kind and op_store, so message, source and debug text read op_store for this kind
// alone.
DefaultIndexStoreError DefaultIndexStoreError::op_store_error(op_store::OpStoreError error) {
  DefaultIndexStoreError e;
  e.kind = Kind::kOpStore;
  e.op_store = std::move(error);
  return e;
}

// Each kind reads only its own member. For example, kLoadIndex forwards the load error's text
// rather than adding its own.
std::string DefaultIndexStoreError::message() const {
  switch (kind) {
    case Kind::kAssociateIndex:
      return fmt::format("Failed to associate index files with an operation {}", op_id.hex());
    case Kind::kLoadAssociation:
      return "Failed to load associated index file names";
    case Kind::kLoadIndex:
      return load->message();
    case Kind::kSaveIndex:
      return "Failed to write index file";
    case Kind::kIndexCommits:
      return fmt::format("Failed to index commits at operation {}", op_id.hex());
    case Kind::kOpStore:
      // kOpStore leaves the switch and takes the operation store's own message below.
      break;
  }
  return op_store->message();
}

ErrorPtr DefaultIndexStoreError::source() const {
  // The three path kinds share the path error as source. kLoadIndex forwards the load error's
  // source, which is null for a version mismatch.
  switch (kind) {
    case Kind::kAssociateIndex:
    case Kind::kLoadAssociation:
    case Kind::kSaveIndex:
      return to_error_ptr(*path);
    case Kind::kLoadIndex:
      return load->source();
    case Kind::kIndexCommits:
      return backend->to_error();
    case Kind::kOpStore:
      break;
  }
  return op_store->cause();
}

std::string DefaultIndexStoreError::debug_string() const {
  // Dereferences path, so it is called only in the kinds that set it.
  const auto path_debug = [&] { return fmt::format("{}", debug_quote(path->path.string())); };
  switch (kind) {
    case Kind::kAssociateIndex:
      return fmt::format("AssociateIndex {{ op_id: {}, source: {} }}", op_id.debug_string(), path_debug());
    case Kind::kLoadAssociation:
      return fmt::format("LoadAssociation({})", path_debug());
    case Kind::kLoadIndex:
      return fmt::format("LoadIndex({})", debug_quote(load->message()));
    case Kind::kSaveIndex:
      return fmt::format("SaveIndex({})", path_debug());
    case Kind::kIndexCommits:
      return fmt::format("IndexCommits {{ op_id: {}, source: {} }}", op_id.debug_string(), backend->debug_string());
    case Kind::kOpStore:
      break;
  }
  // Reached for kOpStore, which wraps the operation store's own debug text.
  return fmt::format("OpStore({})", op_store->debug_string());
}

// Shows the store's directory, quoted.
std::string DefaultIndexStore::debug_string() const {
  return fmt::format("DefaultIndexStore {{ dir: {} }}", debug_quote(dir_.string()));
}

}  // namespace vz_lib::default_index
