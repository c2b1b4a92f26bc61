// Commits the git store writes signed through the real signing programs,
// with keys made for the test, judged by git's own `git verify-commit`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/memory_reader.h"
#include "testing/git_test_repo.h"
#include "testing/signing_test_env.h"
#include "testing/test_settings.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/signing.h"

namespace vz_lib::git_backend {
namespace {

using backend::ChangeId;
using backend::CommitId;
using testing::GitTestRepo;
using vz_lib::testing::run_script;
using vz_lib::testing::ScopedEnv;
using vz_lib::testing::TestTempDir;

struct SigningCase {
  const char* name;
  // Makes a key for signer@example.com in the current directory.
  const char* make_key;
  // The engine's signing settings; KEYS stands for the key directory.
  const char* settings;
  // What git needs, besides the key directory, to verify the signature.
  std::vector<std::string> verify_config;
  // What `git verify-commit` says of a good signature.
  const char* verified;
};

std::string with_keys(std::string text, const std::filesystem::path& keys) {
  for (size_t at = text.find("KEYS"); at != std::string::npos; at = text.find("KEYS", at)) {
    text.replace(at, 4, keys.string());
  }
  return text;
}

class GitSigningTest : public ::testing::TestWithParam<SigningCase> {
 protected:
  // gpg keeps its keys and its agent in GNUPGHOME: the test's own.
  GitSigningTest() : gnupghome_("GNUPGHOME", keys_.path().string()) { run_script(keys_.path(), GetParam().make_key); }
  ~GitSigningTest() override { run_script(keys_.path(), "gpgconf --kill all"); }

  // A commit on the root with one file, written through the signer the
  // settings configure.
  CommitId write_signed(const std::string& description) {
    const auto settings = vz_lib::testing::settings_with(
        "user.name = \"Signer\"\nuser.email = \"signer@example.com\"\n" + with_keys(GetParam().settings, keys_.path()));
    auto signer = signing::Signer::from_settings(settings);
    EXPECT_TRUE(signer && signer->can_sign());
    auto store = GitBackend::load(settings, repo_.store());
    EXPECT_TRUE(store);
    MemoryReader reader("signed content\n");
    auto file = (*store)->write_file(repo_path::RepoPath::root(), reader);
    std::vector<backend::Tree::Entry> entries;
    entries.emplace_back(*repo_path::RepoPathComponentBuf::from_text("f"), backend::TreeValue::file(*file, false));
    auto tree = (*store)->write_tree(repo_path::RepoPath::root(), backend::Tree::from_sorted_entries(std::move(entries)));
    backend::Commit commit;
    commit.parents = {(*store)->root_commit_id()};
    commit.root_tree = merge::Merge<backend::TreeId>::resolved(*tree);
    commit.change_id = ChangeId(std::vector<uint8_t>(16, 7));
    commit.description = description;
    commit.author = {"Signer", "signer@example.com", {{1700000000000}, 0}};
    commit.committer = commit.author;
    const std::optional<std::string> key = settings.signing_key();
    const backend::SigningFn sign = [&](std::string_view data) { return signer->sign(data, key); };
    auto written = (*store)->write_commit(commit, &sign);
    EXPECT_TRUE(written) << (written ? "" : written.error().message());
    return written ? written->first : CommitId();
  }

  // `git verify-commit` of `id`: its exit code and what it printed.
  std::pair<bool, std::string> verify(const CommitId& id) const {
    std::vector<std::string> argv{"git", "-C", repo_.repo().string()};
    for (const auto& c : GetParam().verify_config) {
      argv.push_back("-c");
      argv.push_back(with_keys(c, keys_.path()));
    }
    for (const char* a : {"verify-commit", "--raw"}) argv.emplace_back(a);
    argv.push_back(id.hex());
    auto out = run_child(argv, "");
    EXPECT_TRUE(out);
    return {out && out->success(), out ? out->stdout_bytes + out->stderr_bytes : ""};
  }

  TestTempDir keys_;
  ScopedEnv gnupghome_;
  GitTestRepo repo_{"sha1"};
};

TEST_P(GitSigningTest, GitVerifiesWhatTheStoreSigned) {
  const CommitId id = write_signed("signed\n");
  const auto [good, said] = verify(id);
  EXPECT_TRUE(good) << said;
  EXPECT_NE(said.find(GetParam().verified), std::string::npos) << said;
  EXPECT_TRUE(repo_.fsck_clean());

  // The same commit with one byte of its message changed, signature and
  // all, no longer verifies.
  std::string text = repo_.git({"cat-file", "commit", id.hex()});
  text.replace(text.rfind("signed"), 6, "signeD");
  const std::string forged = repo_.git({"hash-object", "-t", "commit", "-w", "--stdin"}, text + "\n");
  EXPECT_FALSE(verify(*CommitId::try_from_hex(forged)).first);
}

const SigningCase kCases[] = {
    {"gpg", "gpg --batch --passphrase '' --quick-gen-key 'Signer <signer@example.com>' ed25519 sign never",
     "signing.backend = \"gpg\"\nsigning.behavior = \"own\"\n", {}, "[GNUPG:] GOODSIG"},
    {"ssh",
     "ssh-keygen -q -t ed25519 -N '' -C signer -f key && "
     "echo \"signer@example.com namespaces=\\\"git\\\" $(cat key.pub)\" > allowed",
     "signing.backend = \"ssh\"\nsigning.behavior = \"own\"\nsigning.key = \"KEYS/key\"\n",
     {"gpg.format=ssh", "gpg.ssh.allowedSignersFile=KEYS/allowed"},
     "Good \"git\" signature for signer@example.com"},
};

INSTANTIATE_TEST_SUITE_P(Programs, GitSigningTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vz_lib::git_backend
