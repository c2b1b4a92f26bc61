/*
 * Tests how write_to_store decides whether to sign under each behaviour, which key reaches the
 * signer, what happens with no signing backend, and a round trip through real ssh-keygen signing
 * and verification. Each test builds a simple-backend store in its own temporary directory.
 */
#include "vz_lib/commit_builder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/signing_test_env.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/ssh_signing.h"
#include "vz_lib/store.h"

namespace vz_lib::commit_builder {
namespace {

using signing::SignBehavior;
using vz_lib::testing::TestTempDir;
namespace fs = std::filesystem;

// Signs by naming the data's length and the key it was given.
class FakeSigningBackend final : public signing::SigningBackend {
 public:
  std::string_view name() const override { return "fake"; }
  bool can_read(std::string_view) const override { return true; }
  signing::SignResult<std::string> sign(std::string_view data, std::optional<std::string_view> key) const override {
    // The text names the data length and the key, so tests can check both without real signing; an
    // absent key reads "default".
    return fmt::format("signed {} bytes with {}", data.size(), key.value_or("default"));
  }
  signing::SignResult<signing::Verification> verify(std::string_view, std::string_view) const override {
    // Every signature is reported as good.
    return signing::Verification{signing::SignatureStatus::kGood, std::nullopt, std::nullopt};
  }
  std::string debug_string() const override { return "FakeSigningBackend"; }
};

std::shared_ptr<const store::Store> make_store(const fs::path& dir, signing::Signer signer) {
  // These subdirectories are created before the backend is loaded.
  for (const char* d : {"commits", "trees", "files", "symlinks"}) fs::create_directories(dir / d);
  return store::Store::create(simple_backend::SimpleBackend::load(dir), std::move(signer), tree_merge::MergeOptions{});
}

class WriteToStoreTest : public ::testing::Test {
 protected:
  // The record has the root commit as its parent and the empty tree as its root. carries_signature
  // adds a placeholder signature, which a new signature must replace.
  backend::Commit record(std::string author_email, bool carries_signature) const {
    backend::Commit r;
    r.parents = {store_->root_commit_id()};
    r.root_tree = merge::Merge<backend::TreeId>::resolved(store_->empty_tree_id());
    r.author.email = std::move(author_email);
    if (carries_signature) r.secure_sig = backend::SecureSig{"old data", "old sig"};
    return r;
  }

  TestTempDir temp_;
  std::shared_ptr<const store::Store> store_ =
      make_store(temp_.path(), signing::Signer(std::make_unique<FakeSigningBackend>()));
};

TEST_F(WriteToStoreTest, SignsAsTheBehaviourSays) {
  struct Case {
    SignBehavior behavior;
    const char* author;
    bool carries_signature;
    bool signed_;
  };
  const Case cases[] = {
      {SignBehavior::kDrop, "me@example.com", true, false},
      {SignBehavior::kKeep, "me@example.com", true, true},
      {SignBehavior::kKeep, "me@example.com", false, false},
      {SignBehavior::kKeep, "you@example.com", true, false},
      {SignBehavior::kOwn, "me@example.com", false, true},
      {SignBehavior::kOwn, "you@example.com", false, false},
      {SignBehavior::kForce, "you@example.com", false, true},
  };
  for (const auto& c : cases) {
    const settings::SigningSettings signing{c.behavior, "me@example.com", std::nullopt};
    auto written = write_to_store(store_, record(c.author, c.carries_signature), signing);
    ASSERT_TRUE(written);
    const auto& sig = written->secure_sig();
    EXPECT_EQ(sig.has_value(), c.signed_) << static_cast<int>(c.behavior) << " " << c.author;
    if (sig) {
      EXPECT_EQ(sig->sig, fmt::format("signed {} bytes with default", sig->data.size()));
      // The signature covers the newly serialized data, not the placeholder data.
      EXPECT_NE(sig->data, "old data");
    }
    // Reading the commit back from the backend shows that the signature was stored with it, not
    // only returned.
    auto read_back = store_->backend().read_commit(written->id());
    ASSERT_TRUE(read_back);
    EXPECT_EQ(*read_back, written->store_commit());
  }
}

TEST_F(WriteToStoreTest, SignsWithTheConfiguredKey) {
  const settings::SigningSettings signing{SignBehavior::kForce, "me@example.com", "my-key"};
  auto written = write_to_store(store_, record("x", false), signing);
  ASSERT_TRUE(written);
  // The configured key, "my-key", is what reaches the signer.
  EXPECT_TRUE(written->secure_sig()->sig.ends_with("with my-key"));
}

TEST(WriteToStoreWithoutBackendTest, ForceSignsNothingWithoutASigningBackend) {
  TestTempDir temp;
  // A default Signer has no backend, and the test expects kForce to store no signature and to drop
  // the one the record carried.
  auto store = make_store(temp.path(), signing::Signer());
  backend::Commit r;
  r.parents = {store->root_commit_id()};
  r.secure_sig = backend::SecureSig{"d", "s"};
  auto written = write_to_store(store, r, settings::SigningSettings{SignBehavior::kForce, "", std::nullopt});
  ASSERT_TRUE(written);
  EXPECT_FALSE(written->secure_sig());
}

TEST(WriteToStoreWithSshTest, StoresASignatureThatVerifies) {
  TestTempDir temp, keys;
  vz_lib::testing::run_script(keys.path(),
                              "ssh-keygen -q -t ed25519 -N '' -C me -f key && "
                              "echo \"me@example.com namespaces=\\\"git\\\" $(cat key.pub)\" > allowed");
  auto ssh = std::make_unique<ssh_signing::SshBackend>("ssh-keygen", keys.path() / "allowed", std::nullopt);
  // The copy is made before the backend is moved into the store, so verification can run
  // afterwards.
  const ssh_signing::SshBackend verifier = *ssh;
  auto store = make_store(temp.path(), signing::Signer(std::move(ssh)));
  backend::Commit r;
  r.parents = {store->root_commit_id()};
  r.author.email = "me@example.com";
  r.description = "signed through ssh-keygen\n";
  const settings::SigningSettings signing{SignBehavior::kOwn, "me@example.com", (keys.path() / "key").string()};
  auto written = write_to_store(store, r, signing);
  ASSERT_TRUE(written) << written.error().message();
  auto stored = store->backend().read_commit(written->id());
  ASSERT_TRUE(stored && stored->secure_sig);
  auto verified = verifier.verify(stored->secure_sig->data, stored->secure_sig->sig);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->status, signing::SignatureStatus::kGood);
  EXPECT_EQ(verified->display_text, "me@example.com");

  // With no key configured, the ssh backend fails; the write fails too, reporting "Signing error"
  // with "Signing key required" as its cause.
  const settings::SigningSettings keyless{SignBehavior::kForce, "me@example.com", std::nullopt};
  auto failed = write_to_store(store, r, keyless);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Signing error");
  EXPECT_EQ(failed.error().cause()->message(), "Signing key required");
}

}  // namespace
}  // namespace vz_lib::commit_builder
