/*
 * Turns failures of the git store into the error values the backend reports. Repository failures
 * become Other errors that carry the repository's message, and table-store failures become a
 * GitBackendError wrapped as Other. The load, metadata and gc error types each answer message,
 * source and debug_string by switching on their kind, so a caller walking the source chain finds
 * the table, system or configuration error under the top-level message.
 */
#include "git/store_errors.h"

#include <fmt/format.h>

#include "util/child_process.h"
#include "vz_lib/error_value.h"

namespace vz_lib::git_backend {

// Only the message text is kept; unlike map_not_found_err, this mapping ignores the not_found
// flag.
backend::BackendError repo_other(const RepoError& error) { return backend::BackendError::other(error.message); }

backend::BackendError metadata_error(GitBackendError::Kind kind, table_store::TableStoreError error) {
  // The whole GitBackendError, with its kind and table error, becomes the cause of an Other
  // backend error.
  return GitBackendError{kind, std::move(error)}.to_backend_error();
}

std::string GitBackendLoadError::message() const {
  switch (kind) {
    case Kind::kOpenRepository:
      return "Failed to open git repository";
    case Kind::kConfig:
      // A config-kind error that has no config value gives an empty message instead of failing.
      return config ? config->message() : std::string();
    case Kind::kPath:
      break;
  }
  // kPath, and any kind the switch does not return for, falls through to the path error; an absent
  // path gives an empty message.
  return path ? path->message() : std::string();
}

ErrorPtr GitBackendLoadError::source() const {
  switch (kind) {
    case Kind::kOpenRepository:
      return open_error;
    case Kind::kConfig:
      return config ? config->source() : nullptr;
    case Kind::kPath:
      break;
  }
  // The path error's source is a system error code, which is wrapped here so it joins the ErrorPtr
  // chain.
  return path ? backend::system_error(path->source) : nullptr;
}

std::string GitBackendLoadError::debug_string() const {
  switch (kind) {
    case Kind::kOpenRepository:
      return fmt::format("OpenRepository({:?})", open_error ? open_error->message() : std::string());
    case Kind::kConfig:
      return fmt::format("Config({:?})", message());
    case Kind::kPath:
      break;
  }
  return fmt::format("Path({:?})", message());
}

std::string GitBackendError::message() const {
  // Every kind other than kReadMetadata reads as a write failure.
  return kind == Kind::kReadMetadata ? "Failed to read non-git metadata" : "Failed to write non-git metadata";
}

ErrorPtr GitBackendError::source() const { return to_error_ptr(error); }

std::string GitBackendError::debug_string() const {
  return fmt::format("{}({})", kind == Kind::kReadMetadata ? "ReadMetadata" : "WriteMetadata", error.debug_string());
}

backend::BackendError GitBackendError::to_backend_error() const { return backend::BackendError::other(to_error_ptr(*this)); }

std::string GitGcError::message() const {
  if (kind == Kind::kGcCommand) return "Failed to run git gc command";
  // kGcCommand means the command could not be run at all. Any other kind means it ran and exited
  // badly, and the message is described from the wait status.
  return fmt::format("git gc command exited with an error: {}", exit_status_text(wait_status));
}

ErrorPtr GitGcError::source() const {
  // Only a failure to run has an I/O cause; a bad exit status has no further source.
  return kind == Kind::kGcCommand ? backend::system_error(io_error) : nullptr;
}

std::string GitGcError::debug_string() const {
  if (kind == Kind::kGcCommand) return fmt::format("GcCommand({:?})", io_error.message());
  return fmt::format("GcCommandErrorStatus({:?})", exit_status_text(wait_status));
}

}  // namespace vz_lib::git_backend
