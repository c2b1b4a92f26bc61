/*
 * Reads a store's type file and formats the errors raised while choosing and opening a store by
 * that type. read_store_type returns the file's bytes unchanged, so any trailing newline or space
 * becomes part of the name that is looked up. StoreOpenError carries one field group per kind;
 * message() gives a one-line summary and source() builds the underlying cause. The factory helpers
 * fill only the fields their kind uses.
 */
#include "vz_lib/store_factories.h"

#include <fmt/format.h>

#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/file_util.h"

namespace vz_lib::repo {

std::string StoreOpenError::message() const {
  switch (kind) {
    case Kind::kUnknownType:
      // The type name is quoted as read, so an unexpected newline shows inside the quotes.
      return fmt::format("Unsupported {} backend type '{}'", store_kind, type_name);
    case Kind::kTypeFileUnreadable:
      return fmt::format("Failed to read {} backend type", store_kind);
    case Kind::kLoaderFailed:
      return load_error.message();
    case Kind::kSignerFailed:
      // kSignerFailed falls out of the switch to the signer text below.
      break;
  }
  return "Failed to initialize signer";
}

ErrorPtr StoreOpenError::source() const {
  switch (kind) {
    case Kind::kUnknownType:
      return nullptr;
    case Kind::kTypeFileUnreadable:
      return make_error(path_error->message(), backend::system_error(path_error->source));
    case Kind::kLoaderFailed:
      // A loader error with no inner error gives no source.
      return load_error.error ? load_error.error->source() : nullptr;
    case Kind::kSignerFailed:
      break;
  }
  // Only reached for kSignerFailed, so signer must be set for that kind.
  return to_error_ptr(*signer);
}

std::expected<std::string, StoreOpenError> read_store_type(std::string_view kind,
                                                           const std::filesystem::path& type_file) {
  // Every read failure, including a bad encoding, is reported as an unreadable type file naming
  // the store kind.
  const auto unreadable = [&](std::error_code ec) {
    StoreOpenError e{StoreOpenError::Kind::kTypeFileUnreadable, std::string(kind), {}, file_util::PathError{type_file, ec},
                     {}, std::nullopt};
    return std::unexpected(std::move(e));
  };
  auto file = file_util::open_for_reading(type_file);
  if (!file) return unreadable(file.error());
  // The read is capped at kMaxStoreTypeBytes; a longer file fails here instead of being truncated.
  auto read = file_util::read_to_end(*file, kMaxStoreTypeBytes);
  if (!read) return unreadable(read.error());
  std::string content = std::move(*read);
  // Bytes that are not valid UTF-8 are turned into an illegal byte sequence error, so they too
  // count as unreadable.
  if (!is_valid_utf8(content)) return unreadable(std::make_error_code(std::errc::illegal_byte_sequence));
  // No trimming: "Simple\n" and "Simple" are different names.
  return content;
}

StoreOpenError StoreFactories::unknown_type(std::string_view kind, std::string name) {
  return StoreOpenError{StoreOpenError::Kind::kUnknownType, std::string(kind), std::move(name), std::nullopt, {},
                        std::nullopt};
}

StoreOpenError StoreFactories::loader_failed(backend::BackendLoadError error) {
  return StoreOpenError{StoreOpenError::Kind::kLoaderFailed, {}, {}, std::nullopt, std::move(error), std::nullopt};
}

}  // namespace vz_lib::repo
