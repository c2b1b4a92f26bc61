// How a repository's stores are opened: each store directory names the kind
// of store it holds in its file "type" (read whole, not trimmed), and the
// loader registered under that exact name opens it.
//
//   directory         kind word (in errors)   built-in type names
//   store             "commit"                "Simple" (and the git store's "git")
//   op_store          "operation"             "simple_op_store"
//   op_heads          "operation heads"       "simple_op_heads_store"
//   index             "index"                 "default"
//   submodule_store   "submodule_store"       "default"
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vz_lib/backend.h"
#include "vz_lib/default_submodule_store.h"
#include "vz_lib/file_util.h"
#include "vz_lib/signing.h"

namespace vz_lib::settings {
class UserSettings;
}
namespace vz_lib::op_store {
class OpStore;
struct RootOperationData;
}  // namespace vz_lib::op_store
namespace vz_lib::op_heads_store {
class OpHeadsStore;
}
namespace vz_lib::index {
class IndexStore;
}

namespace vz_lib::repo {

// The failure to open one store.
//   kUnknownType         "Unsupported {kind} backend type '{type name}'"
//   kTypeFileUnreadable  "Failed to read {kind} backend type", caused by the PathError
//   kLoaderFailed        the loader's error text (and its cause)
//   kSignerFailed        "Failed to initialize signer", caused by the setup error
struct StoreOpenError {
  enum class Kind { kUnknownType, kTypeFileUnreadable, kLoaderFailed, kSignerFailed };
  Kind kind;
  std::string store_kind;                            // kUnknownType, kTypeFileUnreadable
  std::string type_name;                             // kUnknownType
  std::optional<file_util::PathError> path_error;    // kTypeFileUnreadable
  backend::BackendLoadError load_error;              // kLoaderFailed
  std::optional<signing::SignerSetupError> signer;   // kSignerFailed

  std::string message() const;
  ErrorPtr source() const;
};

// The most a type file may hold: a type name is a short word.
inline constexpr size_t kMaxStoreTypeBytes = 4096;

// The whole content of a type file as the type name. A file that cannot be
// read (not a regular file, larger than kMaxStoreTypeBytes), or whose content
// is not UTF-8, is kTypeFileUnreadable naming `kind`.
std::expected<std::string, StoreOpenError> read_store_type(std::string_view kind,
                                                           const std::filesystem::path& type_file);

// Five tables from exact type names to loaders. Registering a name a table
// already holds replaces its loader. Filled before any repository is opened
// and only read afterwards; loaders may be called from any thread.
class StoreFactories {
 public:
  template <typename T, typename... Extra>
  using Factory = std::function<std::expected<std::unique_ptr<T>, backend::BackendLoadError>(
      const settings::UserSettings&, const std::filesystem::path&, const Extra&...)>;
  using BackendFactory = Factory<backend::Backend>;
  using OpStoreFactory = Factory<op_store::OpStore, op_store::RootOperationData>;
  using OpHeadsStoreFactory = Factory<op_heads_store::OpHeadsStore>;
  using IndexStoreFactory = Factory<index::IndexStore>;
  using SubmoduleStoreFactory = Factory<submodule_store::SubmoduleStore>;
  template <typename F>
  using Table = std::map<std::string, F, std::less<>>;

  void add_backend(std::string name, BackendFactory factory) { backends_[std::move(name)] = std::move(factory); }
  void add_op_store(std::string name, OpStoreFactory factory) { op_stores_[std::move(name)] = std::move(factory); }
  void add_op_heads_store(std::string name, OpHeadsStoreFactory factory) {
    op_heads_stores_[std::move(name)] = std::move(factory);
  }
  void add_index_store(std::string name, IndexStoreFactory factory) {
    index_stores_[std::move(name)] = std::move(factory);
  }
  void add_submodule_store(std::string name, SubmoduleStoreFactory factory) {
    submodule_stores_[std::move(name)] = std::move(factory);
  }

  const Table<BackendFactory>& backends() const { return backends_; }
  const Table<OpStoreFactory>& op_stores() const { return op_stores_; }
  const Table<OpHeadsStoreFactory>& op_heads_stores() const { return op_heads_stores_; }
  const Table<IndexStoreFactory>& index_stores() const { return index_stores_; }
  const Table<SubmoduleStoreFactory>& submodule_stores() const { return submodule_stores_; }

  // Opens the commit store of a "store" directory (kind "commit").
  std::expected<std::unique_ptr<backend::Backend>, StoreOpenError> load_backend(
      const settings::UserSettings& settings, const std::filesystem::path& store_dir) const {
    return load_from(backends_, "commit", settings, store_dir);
  }
  // Opens the store of a "submodule_store" directory (kind "submodule_store").
  std::expected<std::unique_ptr<submodule_store::SubmoduleStore>, StoreOpenError> load_submodule_store(
      const settings::UserSettings& settings, const std::filesystem::path& store_dir) const {
    return load_from(submodule_stores_, "submodule_store", settings, store_dir);
  }

  // Reads the type file of `store_dir`, looks the name up in `table` and
  // calls its loader with the settings, the directory and `extra`.
  template <typename T, typename... Extra>
  static std::expected<std::unique_ptr<T>, StoreOpenError> load_from(const Table<Factory<T, Extra...>>& table,
                                                                     std::string_view kind,
                                                                     const settings::UserSettings& settings,
                                                                     const std::filesystem::path& store_dir,
                                                                     const Extra&... extra) {
    auto name = read_store_type(kind, store_dir / "type");
    if (!name) return std::unexpected(std::move(name.error()));
    const auto it = table.find(*name);
    if (it == table.end()) return std::unexpected(unknown_type(kind, std::move(*name)));
    auto loaded = it->second(settings, store_dir, extra...);
    if (!loaded) return std::unexpected(loader_failed(std::move(loaded.error())));
    return std::move(*loaded);
  }

 private:
  static StoreOpenError unknown_type(std::string_view kind, std::string name);
  static StoreOpenError loader_failed(backend::BackendLoadError error);

  Table<BackendFactory> backends_;
  Table<OpStoreFactory> op_stores_;
  Table<OpHeadsStoreFactory> op_heads_stores_;
  Table<IndexStoreFactory> index_stores_;
  Table<SubmoduleStoreFactory> submodule_stores_;
};

}  // namespace vz_lib::repo
