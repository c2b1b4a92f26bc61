// A repository as the revision-set layer reaches it: its view, commit index
// and store, change-id lookups, and for a read-only repository its
// operation and the loading of the repository at another operation.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "vz_lib/error.h"
#include "vz_lib/index.h"
#include "vz_lib/object_id.h"
#include "vz_lib/operation.h"
#include "vz_lib/view.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::repo {

using backend::ChangeId;

// The failure of loading a repository: the failing layer's own text and cause.
struct RepoLoaderError {
  ErrorPtr error;

  std::string message() const { return error ? error->message() : std::string(); }
  ErrorPtr source() const { return error ? error->source() : nullptr; }
};

class ReadonlyRepo;

// Only read through this interface; passed borrowed.
class Repo {
 public:
  virtual ~Repo() = default;
  // The read-only repository this one is, or was started from.
  virtual const ReadonlyRepo& base_repo() const = 0;
  virtual const view::View& view() const = 0;
  virtual const index::Index& index() const = 0;
  virtual const std::shared_ptr<const store::Store>& store() const = 0;
  // The commits of exactly this change id, none when no commit has it.
  virtual index::IndexResult<std::optional<index::ResolvedChangeTargets>> resolve_change_id(
      const ChangeId& change_id) const = 0;
  // The commits of the one change id the prefix names, over every indexed
  // commit (visible and hidden).
  virtual index::IndexResult<object_id::PrefixResolution<index::ResolvedChangeTargets>> resolve_change_id_prefix(
      const object_id::HexPrefix& prefix) const = 0;
};

// A repository at one operation; immutable, shared by reference count.
class ReadonlyRepo : public Repo {
 public:
  const ReadonlyRepo& base_repo() const override { return *this; }
  virtual const operation::Operation& operation() const = 0;
  // The repository at `op`, loaded the same way; this one does not change.
  virtual std::expected<std::shared_ptr<const ReadonlyRepo>, RepoLoaderError> reload_at(
      const operation::Operation& op) const = 0;
};

}  // namespace vz_lib::repo
