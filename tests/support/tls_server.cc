/*
 * Starts a local TLS server for client tests: the openssl program makes a self-signed certificate
 * and key in a TempDir, then runs s_server with them on a kernel-chosen port. The constructor
 * reads the child's stdout until the listening line shows the port; base_url turns that port into
 * a URL, or returns empty when the port was never learned.
 */
#include "support/tls_server.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel_cli::testing {
namespace {

// The openssl program with `args`, run with nothing of the test's
// environment but PATH.
common::ProcessSpec openssl(std::vector<std::string> args) {
  // clear_env with only PATH set keeps the test's own OpenSSL settings out of the child's
  // environment.
  common::ProcessSpec spec;
  spec.argv = {"openssl"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.clear_env = true;
  spec.env_set = {{"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"}};
  return spec;
}

}  // namespace

SelfSigned make_certificate(const TempDir& dir, const std::string& name) {
  SelfSigned made{dir / (name + ".crt"), dir / (name + ".key")};
  // An EC P-256 key without a passphrase (-nodes) and a two-day certificate whose common name is
  // 127.0.0.1.
  auto run = common::run_captured(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", made.key.string(), "-out", made.cert.string(), "-subj",
                                   "/CN=127.0.0.1", "-days", "2"}));
  // EXPECT rather than ASSERT: a failure is reported, but the paths are still returned to the
  // caller.
  EXPECT_TRUE(run.has_value()) << run.error().message();
  if (run) {
    EXPECT_TRUE(run->status.success()) << run->stderr_bytes;
  }
  return made;
}

TlsServer::TlsServer(const SelfSigned& certificate) {
  auto started = common::start_with_piped_output(openssl({"s_server", "-accept", "127.0.0.1:0", "-www", "-cert",
                                                  certificate.cert.string(), "-key", certificate.key.string()}));
  // A server that did not start leaves port_ empty, so base_url returns an empty string.
  if (!started) return;
  child_.emplace(std::move(*started));
  out_ = child_->take_stdout();
  // "ACCEPT 127.0.0.1:PORT" once it listens.
  const std::string accept = "ACCEPT 127.0.0.1:";
  std::string seen;
  char buf[256];
  // While the prefix is absent, find returns npos, and searching for a newline from npos also
  // gives npos, so reading goes on until a full line follows the prefix.
  while (seen.find('\n', seen.find(accept)) == std::string::npos) {
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    // End of output or a read error before the port line leaves port_ empty.
    if (n <= 0) return;
    seen.append(buf, static_cast<size_t>(n));
  }
  const size_t at = seen.find(accept) + accept.size();
  port_ = std::stoi(seen.substr(at, seen.find('\n', at) - at));
}

std::string TlsServer::base_url() const {
  return port_ ? "https://127.0.0.1:" + std::to_string(*port_) : std::string();
}

}  // namespace ombrel_cli::testing
