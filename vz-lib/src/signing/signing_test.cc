/*
 * Tests how Signer::from_settings picks and builds backends from TOML settings, how setup and
 * signing errors read, and that the verification cache and the missing-backend guard work. Each
 * test builds settings with settings_with and inspects the resulting Signer or its error.
 */
#include "vz_lib/signing.h"

#include <gtest/gtest.h>

#include "vz_lib/gpg_signing.h"
#include "testing/test_settings.h"
#include "vz_lib/settings.h"
#include "vz_lib/ssh_signing.h"

namespace vz_lib::signing {
namespace {

using vz_lib::testing::settings_with;

// Collects the names of other_backends in their stored order, so comparisons also check the order
// the backends were added.
std::vector<std::string_view> names(const Signer& signer) {
  std::vector<std::string_view> out;
  for (const auto& b : signer.other_backends()) out.push_back(b->name());
  return out;
}

TEST(SignerTest, NoneSignsNothing) {
  // An empty TOML (key absent) and an explicit 'none' must both leave signing off and keep all
  // three backends.
  for (const char* toml : {"", "signing.backend = 'none'"}) {
    auto signer = Signer::from_settings(settings_with(toml));
    ASSERT_TRUE(signer) << toml;
    EXPECT_FALSE(signer->can_sign());
    EXPECT_EQ(names(*signer), (std::vector<std::string_view>{"gpg", "gpgsm", "ssh"}));
  }
}

TEST(SignerTest, TakesTheNamedBackend) {
  for (const char* name : {"gpg", "gpgsm", "ssh"}) {
    auto signer = Signer::from_settings(settings_with(fmt::format("signing.backend = '{}'", name)));
    ASSERT_TRUE(signer) << name;
    ASSERT_TRUE(signer->can_sign());
    EXPECT_EQ(signer->signing_backend()->name(), name);
    // Three backends minus the chosen one leaves two.
    EXPECT_EQ(signer->other_backends().size(), 2u);
  }
}

TEST(SignerTest, BuildsBackendsFromTheirSettings) {
  auto signer = Signer::from_settings(settings_with(R"(
user.email = "me@example.com"
signing.backend = "gpg"
signing.backends.gpg.program = "/opt/gpg2"
signing.backends.gpg.allow-expired-keys = true
signing.backends.ssh.allowed-signers = "~/allowed"
)"));
  ASSERT_TRUE(signer);
  const auto& gpg = dynamic_cast<const gpg_signing::GpgBackend&>(*signer->signing_backend());
  EXPECT_EQ(gpg.program().program, "/opt/gpg2");
  EXPECT_TRUE(gpg.program().allow_expired_keys);
  // No gpg key is configured here, so the expected default key is the user.email value that
  // from_settings passes to GpgBackend::from_config.
  EXPECT_EQ(gpg.program().default_key, "me@example.com");
  EXPECT_TRUE(gpg.program().extra_args.empty());
  // Index 1 is ssh because gpg was taken as the main backend, leaving gpgsm then ssh.
  const auto& ssh = dynamic_cast<const ssh_signing::SshBackend&>(*signer->other_backends()[1]);
  // The leading ~ of the allowed-signers setting is expanded when the backend is built.
  EXPECT_EQ(ssh.allowed_signers(), file_util::expand_home_path("~/allowed"));
  EXPECT_EQ(ssh.revocation_list(), std::nullopt);
}

TEST(SignerTest, RefusesUnknownBackendsAndBadSettings) {
  // Backend names are case-sensitive.
  auto upper = Signer::from_settings(settings_with("signing.backend = 'GPG'"));
  ASSERT_FALSE(upper);
  EXPECT_EQ(upper.error().kind, SignerSetupError::Kind::kUnknownMainBackend);
  EXPECT_EQ(upper.error().name, "GPG");
  EXPECT_EQ(upper.error().message(), "Unknown signing backend configured: GPG");

  // gpgsm is not the main backend here, but a bad value in its section still fails setup because
  // every backend is built.
  auto bad = Signer::from_settings(settings_with("signing.backends.gpgsm.allow-expired-keys = 'yes'"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SignerSetupError::Kind::kBadSetting);
  EXPECT_EQ(bad.error().message(), "Invalid type or value for signing.backends.gpgsm.allow-expired-keys");
}

TEST(SignerTest, CachesVerifications) {
  const Signer signer;
  // A one-byte commit id is enough for a cache key.
  const backend::CommitId id(std::vector<uint8_t>{1});
  EXPECT_FALSE(signer.cached_verification(id));
  // Verification fields are status, key and display text, in that order.
  signer.cache_verification(id, Verification{SignatureStatus::kGood, "k", std::nullopt});
  EXPECT_EQ(signer.cached_verification(id)->key, "k");
}

TEST(SignErrorTest, ShowsItsTexts) {
  EXPECT_EQ(SignError::invalid_signature_format().message(), "Invalid signature");
  const auto wrapped = SignError::from_backend(make_error("GPG failed"));
  EXPECT_EQ(wrapped.message(), "Signing error");
  EXPECT_EQ(wrapped.to_error()->source()->message(), "GPG failed");
}

using SignerDeathTest = ::testing::Test;

// sign stops the process through invariant_failed, so it is checked as a death test against that
// message.
TEST(SignerDeathTest, SigningWithoutABackendStopsTheProcess) {
  const Signer signer;
  EXPECT_DEATH((void)signer.sign("data", std::nullopt), "tried to sign without checking can_sign first");
}

}  // namespace
}  // namespace vz_lib::signing
