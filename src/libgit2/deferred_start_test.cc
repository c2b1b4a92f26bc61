// libgit2 as omb links it (src/libgit2/deferred_start.cc): certificates read,
// and random generators seeded, when a connection needs them, and still
// verified.
#include <git2.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/process.h"
#include "support/git_repo.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"
#include "vcs/git_backend.h"

// Each case sets the certificate locations itself: libgit2's set-up is the
// process's, shared by every test of the binary.

namespace ombrel_cli {
namespace {

namespace fs = std::filesystem;
using testing::make_certificate;
using testing::SelfSigned;
using testing::TempDir;
using testing::TlsServer;

// Whether libgit2 found the server's certificate valid when it connected:
// the verdict it hands the certificate check, which then ends the
// connection.
std::optional<bool> certificate_valid(const std::string& url) {
  git_remote* remote = nullptr;
  if (git_remote_create_detached(&remote, url.c_str()) < 0) return std::nullopt;
  std::optional<bool> verdict;
  git_remote_callbacks callbacks;
  git_remote_init_callbacks(&callbacks, GIT_REMOTE_CALLBACKS_VERSION);
  callbacks.payload = &verdict;
  callbacks.certificate_check = [](git_cert*, int valid, const char*, void* payload) -> int {
    *static_cast<std::optional<bool>*>(payload) = valid != 0;
    return GIT_EUSER;
  };
  git_proxy_options proxy;
  git_proxy_options_init(&proxy, GIT_PROXY_OPTIONS_VERSION);
  proxy.type = GIT_PROXY_NONE;
  git_remote_connect(remote, GIT_DIRECTION_FETCH, &callbacks, &proxy, nullptr);
  git_remote_free(remote);
  git_error_clear();
  return verdict;
}

// libgit2's verdict on a server presenting `certificate`; none when the
// server did not start or the connection ended before the check.
std::optional<bool> verdict_on(const SelfSigned& certificate) {
  const TlsServer server(certificate);
  if (server.base_url().empty()) return std::nullopt;
  return certificate_valid(server.base_url() + "/repo.git");
}

int set_locations(const char* file, const char* path) {
  return git_libgit2_opts(GIT_OPT_SET_SSL_CERT_LOCATIONS, file, path);
}

// Two self-signed certificates, neither of them among the system's roots,
// in a folder of the test's own.
class CertificateBundle : public ::testing::Test {
 protected:
  void SetUp() override { ensure_libgit2_initialized(); }

  TempDir dir;
  const SelfSigned first = make_certificate(dir, "first");
  const SelfSigned second = make_certificate(dir, "second");
};

TEST_F(CertificateBundle, FileIsReadWhenTheFirstConnectionIsMade) {
  const fs::path bundle = dir / "bundle.pem";
  fs::copy_file(second.cert, bundle);
  ASSERT_EQ(set_locations(bundle.c_str(), nullptr), 0);
  // Had the file been read as it was named, the second certificate alone
  // would be trusted.
  fs::copy_file(first.cert, bundle, fs::copy_options::overwrite_existing);
  EXPECT_EQ(verdict_on(first), true);
  EXPECT_EQ(verdict_on(second), false);
  // Read once: later changes to the file do not count.
  fs::copy_file(second.cert, bundle, fs::copy_options::overwrite_existing);
  EXPECT_EQ(verdict_on(first), true);
  EXPECT_EQ(verdict_on(second), false);
}

TEST_F(CertificateBundle, NewLocationsReplaceAFileNotReadYet) {
  ASSERT_EQ(set_locations(first.cert.c_str(), nullptr), 0);
  ASSERT_EQ(set_locations(second.cert.c_str(), nullptr), 0);
  EXPECT_EQ(verdict_on(first), false);
  EXPECT_EQ(verdict_on(second), true);

  // A folder of certificates: each of its files is read.
  const fs::path folder = dir / "roots";
  fs::create_directory(folder);
  fs::copy_file(first.cert, folder / "first.pem");
  ASSERT_EQ(set_locations(nullptr, folder.c_str()), 0);
  EXPECT_EQ(verdict_on(first), true);
  EXPECT_EQ(verdict_on(second), false);
}

TEST_F(CertificateBundle, FileThatCannotBeReadIsRefusedAsItIsNamed) {
  ASSERT_EQ(set_locations(first.cert.c_str(), nullptr), 0);
  EXPECT_LT(set_locations((dir / "missing.pem").c_str(), nullptr), 0);
  // The locations set before stay in force.
  EXPECT_EQ(verdict_on(first), true);
}

// Generators seeded from a pool, as libgit2 seeds its own as it starts:
// both are seeded, from a started pool, before the first TLS session is set
// up (unseeded, the two would draw the same bytes), and freeing them and
// the pool afterwards is as ever.
TEST(DeferredStart, GeneratorsAreSeededBeforeTheFirstSession) {
  mbedtls_entropy_context pool;
  mbedtls_entropy_init(&pool);
  mbedtls_ctr_drbg_context first;
  mbedtls_ctr_drbg_context second;
  mbedtls_ctr_drbg_init(&first);
  mbedtls_ctr_drbg_init(&second);
  ASSERT_EQ(mbedtls_ctr_drbg_seed(&first, mbedtls_entropy_func, &pool, nullptr, 0), 0);
  const unsigned char custom[] = "second";
  ASSERT_EQ(mbedtls_ctr_drbg_seed(&second, mbedtls_entropy_func, &pool, custom, sizeof custom), 0);

  mbedtls_ssl_config config;
  mbedtls_ssl_config_init(&config);
  ASSERT_EQ(mbedtls_ssl_config_defaults(&config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                        MBEDTLS_SSL_PRESET_DEFAULT),
            0);
  mbedtls_ssl_conf_rng(&config, mbedtls_ctr_drbg_random, &first);
  mbedtls_ssl_context session;
  mbedtls_ssl_init(&session);
  EXPECT_EQ(mbedtls_ssl_setup(&session, &config), 0);

  std::vector<unsigned char> drawn_first(32);
  std::vector<unsigned char> drawn_second(32);
  EXPECT_EQ(mbedtls_ctr_drbg_random(&first, drawn_first.data(), drawn_first.size()), 0);
  EXPECT_EQ(mbedtls_ctr_drbg_random(&second, drawn_second.data(), drawn_second.size()), 0);
  EXPECT_NE(drawn_first, drawn_second);

  mbedtls_ssl_free(&session);
  mbedtls_ssl_config_free(&config);
  mbedtls_ctr_drbg_free(&first);
  mbedtls_ctr_drbg_free(&second);
  mbedtls_entropy_free(&pool);
}

bool loaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Reading a repository loads none of the transports' libraries; the first
// SSH connection loads libssh2, which then starts itself (here against a
// loopback listener that hangs up at once, so the session fails as an SSH
// failure).
TEST(DeferredStart, TransportLibrariesLoadOnlyForATransport) {
  testing::GitRepo repo;
  repo.write("a.txt", "one\n");
  repo.commit_all("first");
  auto git = GitBackend::open(repo.path());
  ASSERT_TRUE(git.has_value());
  auto commit = (*git)->get_commit("HEAD");
  ASSERT_TRUE(commit.has_value());
  EXPECT_NE(commit->diff.find("+one"), std::string::npos);
  for (const char* library : {"libssh2.so.1", "libgssapi_krb5.so.2"}) {
    EXPECT_FALSE(loaded(library)) << library;
  }

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "ssh://git@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/repo.git";

  // The connection is tried in a child process that ends with _exit: libgit2
  // 1.5.1 does not free the host and port it parsed when an SSH connection
  // fails, and the leak checker of the sanitizer build would report that as
  // this test's. The child's exit code says what it found.
  enum Finding { kFailedAsSsh = 0, kConnected, kNoError, kOtherError, kLibraryNotLoaded };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    git_remote* remote = nullptr;
    if (git_remote_create_detached(&remote, url.c_str()) != 0) _exit(kNoError);
    git_remote_callbacks callbacks;
    git_remote_init_callbacks(&callbacks, GIT_REMOTE_CALLBACKS_VERSION);
    if (git_remote_connect(remote, GIT_DIRECTION_FETCH, &callbacks, nullptr, nullptr) >= 0) _exit(kConnected);
    const git_error* error = git_error_last();
    if (error == nullptr) _exit(kNoError);
    if (error->klass != GIT_ERROR_SSH) _exit(kOtherError);
    _exit(loaded("libssh2.so.1") ? kFailedAsSsh : kLibraryNotLoaded);
  }
  std::thread hang_up([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    if (peer >= 0) close(peer);
  });
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  shutdown(listener, SHUT_RDWR);  // wakes the accept if the child never connected
  hang_up.join();
  close(listener);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kFailedAsSsh)
      << "1: connected, 2: no error, 3: not an SSH error, 4: libssh2 not loaded";
}

}  // namespace
}  // namespace ombrel_cli
