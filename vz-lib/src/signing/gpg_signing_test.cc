/*
 * Tests GPG status parsing on fixed outputs and armor-header detection without running GnuPG. Most
 * tests run real gpg and gpgsm against a GnuPG home built once for the suite. They cover
 * sign/verify round trips, how unknown, expired and revoked keys are classified, and how failures
 * map to errors. Each fixture test gets its own TMPDIR and checks that signing leaves no temp
 * files there. The GpgErrorTest cases need no keys.
 */
#include "vz_lib/gpg_signing.h"

#include <gtest/gtest.h>

#include "testing/signing_test_env.h"
#include "testing/test_temp_dir.h"

namespace vz_lib::gpg_signing {
namespace {

using signing::SignatureStatus;
using signing::SignError;
using signing::Verification;
using vz_lib::testing::run_script;
using vz_lib::testing::ScopedEnv;
using vz_lib::testing::TestTempDir;

TEST(GpgStatusTest, ReadsTheFirstRecognisedLine) {
  struct Case {
    const char* output;
    bool allow_expired;
    std::optional<Verification> want;
    std::optional<StatusParseFailure> failure;
  };
  using V = Verification;
  // First recognized line wins: NEWSIG and "ERROR verify.leave" are skipped, and a GOODSIG hides a
  // later BADSIG. A missing field gives nullopt, while a trailing space gives an empty key.
  // Invalid UTF-8 drops the text. A line with a "gpg:" prefix is not a status line. A double space
  // after the prefix makes an empty keyword, which, like REVKEYSIG, marks the output invalid. Only
  // FAILURE lines, nothing, or no status lines mean the command failed.
  const Case cases[] = {
      {"[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 7207C0091CE5637E Test <t@e.com>\n", false,
       V{SignatureStatus::kGood, "7207C0091CE5637E", "Test <t@e.com>"}, std::nullopt},
      {"[GNUPG:] EXPKEYSIG K Old One\n", false, V{SignatureStatus::kBad, "K", "Old One"}, std::nullopt},
      {"[GNUPG:] EXPKEYSIG K Old One\n", true, V{SignatureStatus::kGood, "K", "Old One"}, std::nullopt},
      {"[GNUPG:] ERRSIG K 22 8 00 1 9 F\n[GNUPG:] NO_PUBKEY K\n", false, V{SignatureStatus::kUnknown, "K", std::nullopt},
       std::nullopt},
      {"[GNUPG:] BADSIG K  spaced   name  \n", false, V{SignatureStatus::kBad, "K", "spaced   name"}, std::nullopt},
      {"[GNUPG:] ERROR verify.findkey 50331657\n", false, V{SignatureStatus::kUnknown, std::nullopt, std::nullopt},
       std::nullopt},
      {"[GNUPG:] ERROR verify.leave 1\n[GNUPG:] GOODSIG K N\n", false, V{SignatureStatus::kGood, "K", "N"},
       std::nullopt},
      {"[GNUPG:] GOODSIG K N\n[GNUPG:] BADSIG K N\n", false, V{SignatureStatus::kGood, "K", "N"}, std::nullopt},
      {"[GNUPG:] GOODSIG", false, V{SignatureStatus::kGood, std::nullopt, std::nullopt}, std::nullopt},
      {"[GNUPG:] GOODSIG ", false, V{SignatureStatus::kGood, "", std::nullopt}, std::nullopt},
      {"[GNUPG:] GOODSIG K \xff\xfe", false, V{SignatureStatus::kGood, "K", std::nullopt}, std::nullopt},
      {"gpg: GOODSIG K N\n[GNUPG:]  GOODSIG K N\n", false, std::nullopt, StatusParseFailure::kInvalidSignature},
      {"[GNUPG:] REVKEYSIG K N\n", false, std::nullopt, StatusParseFailure::kInvalidSignature},
      {"[GNUPG:] FAILURE x 1\n[GNUPG:] FAILURE y 2\n", false, std::nullopt, StatusParseFailure::kCommandFailed},
      {"", false, std::nullopt, StatusParseFailure::kCommandFailed},
      {"not a status line\n", false, std::nullopt, StatusParseFailure::kCommandFailed},
  };
  // A case with `want` must parse to that Verification, and any other case must fail with
  // `failure`.
  for (const auto& c : cases) {
    const auto got = parse_gpg_verify_output(c.output, c.allow_expired);
    if (c.want) {
      ASSERT_TRUE(got) << c.output;
      EXPECT_EQ(*got, *c.want) << c.output;
    } else {
      ASSERT_FALSE(got) << c.output;
      EXPECT_EQ(got.error(), *c.failure) << c.output;
    }
  }
}

// The PGP header is 29 characters, so its first 28 are rejected. Anything may follow a full
// header, and each backend rejects the other's header.
TEST(GpgStatusTest, ReadsArmorHeaders) {
  const GpgBackend gpg(GpgProgram{"gpg", false, {}, "k"});
  const GpgsmBackend gpgsm(GpgProgram{"gpgsm", false, {}, "k"});
  const std::string pgp = "-----BEGIN PGP SIGNATURE-----";
  EXPECT_FALSE(gpg.can_read(pgp.substr(0, 28)));
  EXPECT_TRUE(gpg.can_read(pgp + "\nanything"));
  EXPECT_FALSE(gpgsm.can_read(pgp + "\n"));
  EXPECT_TRUE(gpgsm.can_read("-----BEGIN SIGNED MESSAGE-----\n"));
  EXPECT_FALSE(gpg.can_read("-----BEGIN SSH SIGNATURE-----\n"));
}

// A GnuPG home in a temp directory with keys made in batch mode, no
// passphrase: "good@example.com" (valid), "old@example.com" (expired),
// "rev@example.com" (revoked after signing), and gpgsm's "sm@example.com"
// (self-signed, trusted) and "smold@example.com" (expired). Temporary
// files go to their own directory so that leftovers can be seen.
class GpgSigningTest : public ::testing::Test {
 protected:
  // Built once per suite because key generation is slow. GNUPGHOME points at the home only while
  // the script runs. The revocation certificate is imported after rev.asc is signed, so that
  // signature predates the revocation. The script strips the ":" gpg puts before the certificate's
  // armor line. trustlist.txt marks every gpgsm certificate as trusted, and the agent is reloaded
  // to read it.
  static void SetUpTestSuite() {
    home_ = new TestTempDir;
    ScopedEnv env("GNUPGHOME", home_->path().string());
    run_script(home_->path(),
               "echo disable-crl-checks > gpgsm.conf && "
               "gpg --batch --passphrase '' --quick-gen-key 'Good <good@example.com>' ed25519 sign never && "
               "gpg --batch --passphrase '' --faked-system-time 20200101T000000 "
               "  --quick-gen-key 'Old <old@example.com>' ed25519 sign 1d && "
               "gpg --batch --passphrase '' --quick-gen-key 'Rev <rev@example.com>' ed25519 sign never && "
               "printf 'signed data\\n' > data && "
               "gpg --faked-system-time 20200101T010000 -abu old@example.com < data > old.asc && "
               "gpg -abu rev@example.com < data > rev.asc && "
               "gpg --list-keys --with-colons rev@example.com | awk -F: '/^fpr/{print $10; exit}' > rev.fpr && "
               "sed 's/^:-----BEGIN/-----BEGIN/' openpgp-revocs.d/$(cat rev.fpr).rev > rev.cert && "
               "gpg --batch --import rev.cert && "
               "printf 'Key-Type: RSA\\nKey-Length: 2048\\nKey-Usage: sign\\nSerial: random\\n"
               "Name-DN: CN=Vz Test\\nName-Email: sm@example.com\\n' > sm.params && "
               "printf 'Key-Type: RSA\\nKey-Length: 2048\\nKey-Usage: sign\\nSerial: random\\n"
               "Name-DN: CN=Vz Old\\nName-Email: smold@example.com\\n"
               "Not-Before: 20200101T000000\\nNot-After: 20200201T000000\\n' > smold.params && "
               "gpgsm --batch --pinentry-mode loopback --passphrase '' --gen-key sm.params > sm.pem && "
               "gpgsm --batch --faked-system-time 20200102T000000 --pinentry-mode loopback --passphrase '' "
               "  --gen-key smold.params > smold.pem && "
               "gpgsm --batch --import sm.pem smold.pem && "
               "gpgsm --list-keys --with-colons | awk -F: '/^fpr/{print $10 \" S relax\"}' > trustlist.txt && "
               "gpgconf --reload gpg-agent && "
               "gpgsm --faked-system-time 20200103T000000 -abu smold@example.com < data > smold.sig");
  }
  // Stops the agents started for the home before its directory is deleted.
  static void TearDownTestSuite() {
    {
      ScopedEnv env("GNUPGHOME", home_->path().string());
      run_script(home_->path(), "gpgconf --kill all");
    }
    delete home_;
  }

  // Returns a file from the home, read through the shell.
  std::string read(const char* name) { return run_script(home_->path(), std::string("cat ") + name); }
  // Everything the signing left in the temporary directory.
  std::vector<std::string> leftovers() const { return vz_lib::testing::signing_temp_files(tmp_.path()); }

  // Shared by all tests of the suite, unlike tmp_, which is new for each test.
  static TestTempDir* home_;
  TestTempDir tmp_;
  // Members start in declaration order, so tmp_ exists before tmpdir_ reads its path.
  ScopedEnv gnupghome_{"GNUPGHOME", home_->path().string()};
  ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  GpgBackend gpg_{GpgProgram{"gpg", false, {}, "good@example.com"}};
  GpgsmBackend gpgsm_{GpgProgram{"gpgsm", false, {}, "sm@example.com"}};
};

TestTempDir* GpgSigningTest::home_ = nullptr;

TEST_F(GpgSigningTest, GpgSignsAndVerifies) {
  auto sig = gpg_.sign("commit data", std::nullopt);
  ASSERT_TRUE(sig) << sig.error().message();
  EXPECT_TRUE(gpg_.can_read(*sig));
  auto good = gpg_.verify("commit data", *sig);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, SignatureStatus::kGood);
  EXPECT_EQ(good->display_text, "Good <good@example.com>");
  EXPECT_EQ(good->key->size(), 16u);  // the long key id
  auto bad = gpg_.verify("other data", *sig);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, SignatureStatus::kBad);
  // Signing and both verifications left no temp file in TMPDIR.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(GpgSigningTest, GpgSignsWithTheGivenKeyOverTheDefault) {
  const GpgBackend other_default(GpgProgram{"gpg", false, {}, "nobody@example.com"});
  // The key given to sign wins over this backend's default.
  auto sig = other_default.sign("commit data", "good@example.com");
  ASSERT_TRUE(sig);
  EXPECT_EQ(gpg_.verify("commit data", *sig)->display_text, "Good <good@example.com>");
}

TEST_F(GpgSigningTest, GpgClassifiesUnknownExpiredAndRevokedKeys) {
  const std::string data = read("data");
  {
    // An empty home has no public key. NO_PUBKEY still carries the key id, so the status is
    // unknown but the key is present. The agent started for this home is killed before the
    // directory goes.
    TestTempDir empty;
    ScopedEnv other_home("GNUPGHOME", empty.path().string());
    auto unknown = gpg_.verify(data, read("rev.asc"));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, SignatureStatus::kUnknown);
    EXPECT_TRUE(unknown->key);
    run_script(empty.path(), "gpgconf --kill all");
  }
  auto expired = gpg_.verify(data, read("old.asc"));
  ASSERT_TRUE(expired);
  // An expired key makes the signature bad, unless allow_expired_keys is set as in `lenient`.
  EXPECT_EQ(expired->status, SignatureStatus::kBad);
  EXPECT_EQ(expired->display_text, "Old <old@example.com>");
  const GpgBackend lenient(GpgProgram{"gpg", true, {}, "good@example.com"});
  EXPECT_EQ(lenient.verify(data, read("old.asc"))->status, SignatureStatus::kGood);

  // gpg reports a revoked key with a keyword the status reading does not
  // take: the signature counts as unreadable.
  auto revoked = gpg_.verify(data, read("rev.asc"));
  // The unreadable-signature error's message is "Invalid signature".
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().message(), "Invalid signature");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(GpgSigningTest, GpgFailuresAreBackendErrors) {
  // Signing with a key the home lacks fails with a wrapped GpgError. Its text starts with the exit
  // status and has its trailing newline trimmed.
  auto no_key = gpg_.sign("data", "nobody@example.com");
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "Signing error");
  const std::string text = no_key.error().source()->message();
  EXPECT_TRUE(text.starts_with("GPG failed with exit status: 2:\n")) << text;
  EXPECT_FALSE(text.ends_with("\n"));

  // gpg's status output for this text is classified as an unreadable signature, not as a failed
  // run.
  auto garbage = gpg_.verify("data", "not a signature");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind, SignError::Kind::kInvalidSignatureFormat);

  // A program that gives only FAILURE status lines: its exit status and
  // error output are the error.
  TestTempDir bin;
  // The script prints only a FAILURE status line and exits 2, and its stderr carries trailing
  // spaces that the error text drops.
  run_script(bin.path(), "printf '#!/bin/sh\\necho \"[GNUPG:] FAILURE verify 1\"\\necho \"no luck  \" >&2\\nexit 2\\n' "
                         "> fake-gpg && chmod +x fake-gpg");
  const GpgBackend failing(GpgProgram{(bin.path() / "fake-gpg").string(), false, {}, "k"});
  auto failed = failing.verify("data", "sig");
  ASSERT_FALSE(failed);
  ASSERT_EQ(failed.error().kind, SignError::Kind::kBackend);
  EXPECT_EQ(failed.error().source()->message(), "GPG failed with exit status: 2:\nno luck");

  // A program that cannot be started gives "Failed to run GPG", caused by the system error. verify
  // fails the same way.
  const GpgBackend missing(GpgProgram{"vz-no-such-gpg", false, {}, "k"});
  auto not_run = missing.sign("data", std::nullopt);
  ASSERT_FALSE(not_run);
  EXPECT_EQ(not_run.error().source()->message(), "Failed to run GPG");
  EXPECT_TRUE(not_run.error().source()->source());
  EXPECT_FALSE(missing.verify("data", "sig"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(GpgSigningTest, GpgsmSignsAndVerifies) {
  auto sig = gpgsm_.sign("commit data", std::nullopt);
  ASSERT_TRUE(sig) << sig.error().source()->message();
  EXPECT_TRUE(gpgsm_.can_read(*sig));
  auto good = gpgsm_.verify("commit data", *sig);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->status, SignatureStatus::kGood);
  // For gpgsm the display text is the certificate's subject name.
  EXPECT_EQ(good->display_text, "/CN=Vz Test");
  auto bad = gpgsm_.verify("other data", *sig);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, SignatureStatus::kBad);
  {
    TestTempDir empty;
    ScopedEnv other_home("GNUPGHOME", empty.path().string());
    // Against an empty home, the result is unknown and carries neither key nor display text.
    auto unknown = gpgsm_.verify("commit data", *sig);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, SignatureStatus::kUnknown);
    EXPECT_FALSE(unknown->key);
    EXPECT_FALSE(unknown->display_text);
    run_script(empty.path(), "gpgconf --kill all");
  }
  // A signature from the expired gpgsm certificate counts as bad.
  EXPECT_EQ(gpgsm_.verify(read("data"), read("smold.sig"))->status, SignatureStatus::kBad);
  EXPECT_TRUE(leftovers().empty());
}

// A key the process runner cannot pass as an argument: the runner's reason
// is the cause of the signing error.
TEST(GpgErrorTest, ARefusedKeyNamesTheRunnersReason) {
  const GpgBackend gpg(GpgProgram{"gpg", false, {}, "me"});
  // Built with an explicit length so the embedded NUL byte stays in the key. A plain C string
  // would end at it.
  auto signed_data = gpg.sign("data", std::string("bad\0key", 7));
  ASSERT_FALSE(signed_data);
  const ErrorPtr failure = signed_data.error().source();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), "Failed to run GPG");
  ASSERT_TRUE(failure->source());
  EXPECT_EQ(failure->source()->message(), "a program argument, path or environment entry holds a NUL byte");
}

// Checks GpgError's message and debug texts, and the backend's debug text with empty extra_args.
TEST(GpgErrorTest, ShowsItsTexts) {
  EXPECT_EQ((GpgError{GpgError::Kind::kCommand, "exit status: 2", "no key", {}}).message(),
            "GPG failed with exit status: 2:\nno key");
  EXPECT_EQ((GpgError{GpgError::Kind::kCommand, "exit status: 2", "no key", {}}).debug_string(),
            "Command { exit_status: \"exit status: 2\", stderr: \"no key\" }");
  EXPECT_EQ(GpgBackend(GpgProgram{"gpg", false, {}, "me"}).debug_string(),
            "GpgBackend { program: \"gpg\", allow_expired_keys: false, extra_args: [], default_key: \"me\" }");
}

}  // namespace
}  // namespace vz_lib::gpg_signing
