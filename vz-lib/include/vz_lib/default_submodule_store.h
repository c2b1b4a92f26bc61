// The submodule store of a repository: the engine keeps no data about
// submodules, so its only store records its directory and reads nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vz_lib::submodule_store {

class SubmoduleStore {
 public:
  virtual ~SubmoduleStore() = default;
  virtual std::string_view name() const = 0;
  virtual std::string debug_string() const = 0;
};

}  // namespace vz_lib::submodule_store

namespace vz_lib::default_submodule_store {

// The store of type "default" over one directory.
class DefaultSubmoduleStore final : public submodule_store::SubmoduleStore {
 public:
  static constexpr std::string_view kName = "default";

  explicit DefaultSubmoduleStore(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  std::string_view name() const override { return kName; }
  // DefaultSubmoduleStore { path: "..." }
  std::string debug_string() const override;

 private:
  std::filesystem::path path_;
};

}  // namespace vz_lib::default_submodule_store
