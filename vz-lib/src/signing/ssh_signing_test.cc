/*
 * Tests SshBackend's helpers and runs real ssh-keygen sign and verify round trips. The fixture
 * creates keys and signer files in a temp home and points HOME and TMPDIR at temp dirs, so ~ paths
 * resolve there and leftover temp files can be checked after each run. The cases cover allowed,
 * unknown, revoked and expired signers, key paths versus key text, missing or bad keys, an absent
 * program, and a fake program with output that cannot be parsed.
 */
#include "vz_lib/ssh_signing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/signing_test_env.h"
#include "testing/test_temp_dir.h"

namespace vz_lib::ssh_signing {
namespace {

using signing::SignatureStatus;
using signing::SignError;
using signing::Verification;
using vz_lib::testing::run_script;
using vz_lib::testing::ScopedEnv;
using vz_lib::testing::TestTempDir;

TEST(SshFingerprintTest, TakesTheLastWord) {
  EXPECT_EQ(parse_fingerprint("Good \"git\" signature for me with ED25519 key SHA256:abc\n"), "SHA256:abc");
  // "a  b " ends in a space, so the last word is empty.
  EXPECT_EQ(parse_fingerprint("a  b "), "");
  // The tab does not split words, and the last space is followed only by the newline, so the
  // trimmed word is empty.
  EXPECT_EQ(parse_fingerprint("word\tSHA256:x \n"), "");
  // The last space splits off "two\t\n", which trims to three characters.
  EXPECT_EQ(parse_fingerprint("one two\t\n")->size(), 3u);
  EXPECT_EQ(parse_fingerprint("nospace").error().message(), "Failed to parse ssh program response");
  // Invalid UTF-8 is rejected even though a space is present.
  EXPECT_EQ(parse_fingerprint("bad \xff").error().kind, SshError::Kind::kBadResult);
}

TEST(SshFingerprintTest, ShowsErrorTexts) {
  EXPECT_EQ((SshError{SshError::Kind::kCommand, "exit status: 255", "boom", {}}).message(),
            "SSH sign failed with exit status: 255:\nboom");
  EXPECT_EQ((SshError{SshError::Kind::kMissingKey, {}, {}, {}}).message(), "Signing key required");
  EXPECT_EQ((SshError{SshError::Kind::kIo, {}, {}, {}}).message(), "Failed to run ssh-keygen");
  // A present path shows as its quoted native form inside Some(...).
  EXPECT_EQ(SshBackend("ssh-keygen", std::nullopt, "/r").debug_string(),
            "SshBackend { program: \"ssh-keygen\", allowed_signers: None, revocation_list: Some(\"/r\") }");
  const SshBackend ssh("ssh-keygen", std::nullopt, std::nullopt);
  EXPECT_TRUE(ssh.can_read("-----BEGIN SSH SIGNATURE-----\nx"));
  // A header one dash short is not recognised.
  EXPECT_FALSE(ssh.can_read("-----BEGIN SSH SIGNATURE----"));
}

// A key pair made with ssh-keygen in a temp home, an allowed-signers file
// naming it, one marking it expired, and a revocation list holding it.
class SshSigningTest : public ::testing::Test {
 protected:
  // Besides the files named above, a second key pair "other" is listed in "others", a file that
  // does not name the signing key.
  SshSigningTest() {
    run_script(home_.path(),
               "mkdir .ssh && ssh-keygen -q -t ed25519 -N '' -C me -f .ssh/key && "
               "echo \"me@example.com namespaces=\\\"git\\\" $(cat .ssh/key.pub)\" > allowed && "
               "echo \"me@example.com namespaces=\\\"git\\\",valid-before=\\\"20200101\\\" $(cat .ssh/key.pub)\" "
               "  > expired && "
               "ssh-keygen -q -t ed25519 -N '' -C other -f other && "
               "echo \"other@example.com namespaces=\\\"git\\\" $(cat other.pub)\" > others && "
               "cp .ssh/key.pub revoked");
  }
  std::filesystem::path at(const char* name) const { return home_.path() / name; }
  // Lists signing temp files under TMPDIR, used to check that sign and verify leave none behind.
  std::vector<std::string> leftovers() const { return vz_lib::testing::signing_temp_files(tmp_.path()); }
  std::string sign(const SshBackend& ssh, std::string_view data) {
    // Signs with the key's absolute path, so no temp key file is needed.
    auto sig = ssh.sign(data, at(".ssh/key").string());
    EXPECT_TRUE(sig) << (sig ? "" : sig.error().source()->message());
    return sig.value_or("");
  }

  TestTempDir home_;
  TestTempDir tmp_;
  // Must stay declared after home_ and tmp_, since members are initialised in declaration order
  // and these read those paths.
  ScopedEnv home_env_{"HOME", home_.path().string()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
};

TEST_F(SshSigningTest, SignsAndVerifiesAgainstAllowedSigners) {
  const SshBackend ssh("ssh-keygen", at("allowed"), std::nullopt);
  const std::string sig = sign(ssh, "commit data");
  EXPECT_TRUE(ssh.can_read(sig));
  auto good = ssh.verify("commit data", sig);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, SignatureStatus::kGood);
  EXPECT_TRUE(good->key->starts_with("SHA256:")) << *good->key;
  EXPECT_EQ(good->display_text, "me@example.com");
  auto bad = ssh.verify("other data", sig);
  ASSERT_TRUE(bad);
  // Wrong data gives a bad signature, not an error, and keeps the principal found in the
  // allowed-signers file.
  EXPECT_EQ(*bad, (Verification{SignatureStatus::kBad, std::nullopt, "me@example.com"}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SshSigningTest, UnknownPrincipalsAreCheckedForSoundnessOnly) {
  const std::string sig = sign(SshBackend("ssh-keygen", std::nullopt, std::nullopt), "commit data");
  // Having no allowed-signers file and having one that lacks this key both lead to the
  // soundness-only check.
  for (const auto& allowed : {std::optional<std::filesystem::path>(), std::optional(at("others"))}) {
    const SshBackend ssh("ssh-keygen", allowed, std::nullopt);
    auto unknown = ssh.verify("commit data", sig);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, SignatureStatus::kUnknown);
    EXPECT_TRUE(unknown->key->starts_with("SHA256:"));
    EXPECT_EQ(unknown->display_text, "Signature OK. Unknown principal");
    auto bad = ssh.verify("other data", sig);
    ASSERT_TRUE(bad);
    EXPECT_EQ(*bad, (Verification{SignatureStatus::kBad, std::nullopt, std::nullopt}));
  }
}

TEST_F(SshSigningTest, RevokedAndExpiredKeys) {
  const std::string sig = sign(SshBackend("ssh-keygen", std::nullopt, std::nullopt), "commit data");
  const SshBackend revoking("ssh-keygen", at("allowed"), at("revoked"));
  // The revoked key fails full verification, so the result is kBad but still names the principal.
  EXPECT_EQ(*revoking.verify("commit data", sig), (Verification{SignatureStatus::kBad, std::nullopt, "me@example.com"}));
  // An expired entry names no principal, so only soundness is checked.
  const SshBackend expiring("ssh-keygen", at("expired"), std::nullopt);
  EXPECT_EQ(expiring.verify("commit data", sig)->status, SignatureStatus::kUnknown);
}

TEST_F(SshSigningTest, KeysArePathsOrKeyText) {
  const SshBackend ssh("ssh-keygen", at("allowed"), std::nullopt);
  // "~/.ssh/key" expands under the temp HOME to an absolute path.
  auto home_relative = ssh.sign("data", "~/.ssh/key");
  ASSERT_TRUE(home_relative);
  EXPECT_EQ(ssh.verify("data", *home_relative)->status, SignatureStatus::kGood);

  // Private key text does not start with '/', so sign writes it to a temp file.
  const std::string key_text = run_script(home_.path(), "cat .ssh/key");
  auto from_text = ssh.sign("data", key_text);
  ASSERT_TRUE(from_text) << from_text.error().source()->message();
  EXPECT_EQ(ssh.verify("data", *from_text)->status, SignatureStatus::kGood);
  EXPECT_TRUE(leftovers().empty());

  auto missing = ssh.sign("data", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Signing error");
  EXPECT_EQ(missing.error().source()->message(), "Signing key required");

  // "not a key" is treated as key text; the expected failure is exit status 255 from ssh-keygen.
  auto bad_key = ssh.sign("data", "not a key");
  ASSERT_FALSE(bad_key);
  EXPECT_TRUE(bad_key.error().source()->message().starts_with("SSH sign failed with exit status: 255:\n"))
      << bad_key.error().source()->message();
  EXPECT_TRUE(leftovers().empty());

  const SshBackend absent("vz-no-such-ssh-keygen", std::nullopt, std::nullopt);
  // A program that cannot be started gives an Io error when signing.
  EXPECT_EQ(absent.sign("data", "/k").error().source()->message(), "Failed to run ssh-keygen");
  // A program that cannot be run does not vouch for anything.
  EXPECT_EQ(absent.verify("data", "sig")->status, SignatureStatus::kBad);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(SshSigningTest, UnparsableOutputIsAnError) {
  TestTempDir bin;
  // The fake program reads all of stdin and prints a line with no space. With no allowed-signers
  // file, verify runs check-novalidate, which exits successfully, so parsing the fingerprint
  // fails.
  run_script(bin.path(), "printf '#!/bin/sh\\ncat > /dev/null\\necho nospace\\n' > fake && chmod +x fake");
  const SshBackend fake((bin.path() / "fake").string(), std::nullopt, std::nullopt);
  auto verified = fake.verify("data", "sig");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().source()->message(), "Failed to parse ssh program response");
}

}  // namespace
}  // namespace vz_lib::ssh_signing
