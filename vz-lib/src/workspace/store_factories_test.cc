/*
 * Tests the default store factory table: which names it holds, how a store directory's type file
 * picks a loader, and how unknown, unreadable or replaced types are reported. The fixture makes
 * store directories with an exact type file, or none, under a temporary directory and loads them
 * through load_backend or load_submodule_store with empty settings. Each failure test checks the
 * error kind and the exact message text.
 */
#include "vz_lib/store_factories.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/default_backend_factories.h"
#include "vz_lib/simple_backend.h"

namespace vz_lib::repo {
namespace {

using vz_lib::testing::TestTempDir;
namespace fs = std::filesystem;

class StoreFactoriesTest : public ::testing::Test {
 protected:
  // Writes type in binary mode with no newline added; nullopt leaves the directory without a type
  // file.
  fs::path store_dir(const char* name, std::optional<std::string_view> type) {
    const fs::path dir = temp_.path() / name;
    fs::create_directories(dir);
    if (type) std::ofstream(dir / "type", std::ios::binary) << *type;
    return dir;
  }

  TestTempDir temp_;
  settings::UserSettings settings_ = vz_lib::testing::settings_with("");
  // A fresh default table per test, so a test that replaces a loader does not affect the others.
  StoreFactories factories_ = default_backend_factories::default_backend_factories();
};

TEST_F(StoreFactoriesTest, TheBuiltInSet) {
  // Exactly two commit backends and one submodule store are registered by default.
  ASSERT_EQ(factories_.backends().size(), 2u);
  EXPECT_TRUE(factories_.backends().contains("Simple"));
  EXPECT_TRUE(factories_.backends().contains("git"));
  ASSERT_EQ(factories_.submodule_stores().size(), 1u);
  EXPECT_TRUE(factories_.submodule_stores().contains("default"));
}

TEST_F(StoreFactoriesTest, OpensTheNativeStoreByItsTypeName) {
  auto backend = factories_.load_backend(settings_, store_dir("store", "Simple"));
  ASSERT_TRUE(backend) << backend.error().message();
  EXPECT_EQ((*backend)->name(), "Simple");
  // The loaded backend keeps the directory it was given.
  EXPECT_EQ(dynamic_cast<const simple_backend::SimpleBackend&>(**backend).path(), temp_.path() / "store");
}

TEST_F(StoreFactoriesTest, TheNativeStoreOpensOverAMissingDirectory) {
  // Calls the registered loader directly with a directory that does not exist, which succeeds.
  auto loaded = factories_.backends().at("Simple")(settings_, temp_.path() / "nowhere");
  ASSERT_TRUE(loaded);
  // A read from the missing directory is then reported as object not found rather than as a load
  // failure.
  auto commit = (*loaded)->read_commit(backend::CommitId(std::vector<uint8_t>(64, 1)));
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().kind, backend::BackendError::Kind::kObjectNotFound);
}

// Names must match byte for byte: a trailing newline, a different case, a leading space or an
// empty file are all unknown types.
TEST_F(StoreFactoriesTest, RefusesOtherTypeNames) {
  struct Case {
    std::string type;
    std::string text;
  };
  const Case cases[] = {
      {"Simple\n", "Unsupported commit backend type 'Simple\n'"},
      {"simple", "Unsupported commit backend type 'simple'"},
      {" Simple", "Unsupported commit backend type ' Simple'"},
      {"", "Unsupported commit backend type ''"},
  };
  for (const auto& c : cases) {
    // The same "store" directory is reused; each pass overwrites its type file.
    auto backend = factories_.load_backend(settings_, store_dir("store", c.type));
    ASSERT_FALSE(backend) << c.type;
    EXPECT_EQ(backend.error().kind, StoreOpenError::Kind::kUnknownType);
    EXPECT_EQ(backend.error().store_kind, "commit");
    EXPECT_EQ(backend.error().type_name, c.type);
    EXPECT_EQ(backend.error().message(), c.text);
  }
  auto submodules = factories_.load_submodule_store(settings_, store_dir("submodule_store", "Default"));
  ASSERT_FALSE(submodules);
  // The submodule store is looked up case-sensitively too, and its kind name appears in the text.
  EXPECT_EQ(submodules.error().message(), "Unsupported submodule_store backend type 'Default'");
}

TEST_F(StoreFactoriesTest, UnreadableTypeFilesNameTheKind) {
  auto missing = factories_.load_backend(settings_, store_dir("store", std::nullopt));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreOpenError::Kind::kTypeFileUnreadable);
  EXPECT_EQ(missing.error().message(), "Failed to read commit backend type");
  // For a missing type file the cause names the full path of the type file.
  EXPECT_EQ(missing.error().source()->message(), "Cannot access " + (temp_.path() / "store" / "type").string());

  // A single 0xff byte is not valid UTF-8, so it is reported as unreadable rather than as an
  // unknown name.
  auto not_utf8 = factories_.load_submodule_store(settings_, store_dir("submodule_store", "\xff"));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind, StoreOpenError::Kind::kTypeFileUnreadable);
  EXPECT_EQ(not_utf8.error().message(), "Failed to read submodule_store backend type");

  // One byte over the limit is enough to fail the read.
  auto too_long = factories_.load_backend(settings_, store_dir("long", std::string(kMaxStoreTypeBytes + 1, 'S')));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, StoreOpenError::Kind::kTypeFileUnreadable);

  const fs::path fifo_store = temp_.path() / "fifo";
  fs::create_directories(fifo_store);
  // A named pipe stands where the type file should be.
  ASSERT_EQ(::mkfifo((fifo_store / "type").c_str(), 0600), 0);
  auto fifo = factories_.load_backend(settings_, fifo_store);
  ASSERT_FALSE(fifo);
  // Reading it is also reported as an unreadable type file.
  EXPECT_EQ(fifo.error().kind, StoreOpenError::Kind::kTypeFileUnreadable);
}

TEST_F(StoreFactoriesTest, RegisteringANameAgainReplacesItsLoader) {
  // Adding an existing name replaces the loader; the table does not grow.
  factories_.add_backend("Simple", [](const settings::UserSettings&, const fs::path&)
                                       -> std::expected<std::unique_ptr<backend::Backend>, backend::BackendLoadError> {
    return std::unexpected(backend::BackendLoadError{make_error("replaced loader", make_error("why"))});
  });
  EXPECT_EQ(factories_.backends().size(), 2u);
  auto backend = factories_.load_backend(settings_, store_dir("store", "Simple"));
  ASSERT_FALSE(backend);
  EXPECT_EQ(backend.error().kind, StoreOpenError::Kind::kLoaderFailed);
  // A loader failure shows the loader's own top-level text, and its cause becomes the source.
  EXPECT_EQ(backend.error().message(), "replaced loader");
  EXPECT_EQ(backend.error().source()->message(), "why");
}

TEST_F(StoreFactoriesTest, OpensTheSubmoduleStore) {
  auto store = factories_.load_submodule_store(settings_, store_dir("submodule_store", "default"));
  ASSERT_TRUE(store);
  EXPECT_EQ((*store)->name(), "default");
  // The debug text quotes the store directory path as given.
  EXPECT_EQ((*store)->debug_string(),
            "DefaultSubmoduleStore { path: \"" + (temp_.path() / "submodule_store").string() + "\" }");
}

}  // namespace
}  // namespace vz_lib::repo
