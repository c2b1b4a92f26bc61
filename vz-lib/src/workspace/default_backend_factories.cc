/*
 * Builds the table of built-in store loaders, each registered under its type name. The name is
 * what a store directory's type file must contain for StoreFactories to pick that loader. Each
 * entry is a lambda taking the user settings and the store directory (the operation store also
 * gets root operation data) and returning the store or a BackendLoadError. Callers get a fresh
 * table by value and may add or replace entries afterwards.
 */
#include "vz_lib/default_backend_factories.h"

#include "vz_lib/default_index.h"
#include "vz_lib/error_value.h"
#include "vz_lib/git_backend.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/simple_op_heads_store.h"
#include "vz_lib/simple_op_store.h"

namespace vz_lib::default_backend_factories {

repo::StoreFactories default_backend_factories() {
  repo::StoreFactories factories;
  factories.add_backend(
      std::string(simple_backend::SimpleBackend::kName),
      [](const settings::UserSettings&,
         const std::filesystem::path& dir) -> std::expected<std::unique_ptr<backend::Backend>, backend::BackendLoadError> {
        return simple_backend::SimpleBackend::load(dir);
      });
  factories.add_backend(
      std::string(git_backend::GitBackend::kName),
      [](const settings::UserSettings& settings,
         const std::filesystem::path& dir) -> std::expected<std::unique_ptr<backend::Backend>, backend::BackendLoadError> {
        // The git backend has its own load error type, so it is wrapped into the common ErrorPtr
        // form here.
        auto loaded = git_backend::GitBackend::load(settings, dir);
        if (!loaded) return std::unexpected(backend::BackendLoadError{to_error_ptr(std::move(loaded.error()))});
        return std::move(*loaded);
      });
  factories.add_submodule_store(
      std::string(default_submodule_store::DefaultSubmoduleStore::kName),
      [](const settings::UserSettings&, const std::filesystem::path& dir)
          -> std::expected<std::unique_ptr<submodule_store::SubmoduleStore>, backend::BackendLoadError> {
        // Built directly, so this loader never fails.
        return std::make_unique<default_submodule_store::DefaultSubmoduleStore>(dir);
      });
  factories.add_op_store(std::string(simple_op_store::SimpleOpStore::kName),
                         [](const settings::UserSettings&, const std::filesystem::path& dir,
                            const op_store::RootOperationData& root_data)
                             -> std::expected<std::unique_ptr<op_store::OpStore>, backend::BackendLoadError> {
                           return simple_op_store::SimpleOpStore::load(dir, root_data);
                         });
  factories.add_op_heads_store(
      std::string(simple_op_heads_store::SimpleOpHeadsStore::kName),
      [](const settings::UserSettings&, const std::filesystem::path& dir)
          -> std::expected<std::unique_ptr<op_heads_store::OpHeadsStore>, backend::BackendLoadError> {
        return simple_op_heads_store::SimpleOpHeadsStore::load(dir);
      });
  factories.add_index_store(
      "default",
      [](const settings::UserSettings&, const std::filesystem::path& dir)
          -> std::expected<std::unique_ptr<index::IndexStore>, backend::BackendLoadError> {
        // Constructed directly from the directory, so opening the index never fails at this point.
        return std::make_unique<default_index::DefaultIndexStore>(dir);
      });
  return factories;
}

}  // namespace vz_lib::default_backend_factories
