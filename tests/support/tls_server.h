// A TLS server on 127.0.0.1 for tests of the clients that must verify it:
// the openssl program's s_server (a real child, killed when the object
// goes) presenting a self-signed certificate made for the test.
//
//   TempDir dir;
//   const SelfSigned certificate = make_certificate(dir, "server");
//   const TlsServer server(certificate);
//   std::string base = server.base_url();   // "https://127.0.0.1:PORT"
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "common/process.h"
#include "support/temp_dir.h"

namespace ombrel_cli::testing {

// A certificate for 127.0.0.1 and its key, as PEM files.
struct SelfSigned {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// A self-signed certificate NAME.crt with its key NAME.key in `dir`, made
// by the openssl program; fails the test when it cannot be made.
SelfSigned make_certificate(const TempDir& dir, const std::string& name);

class TlsServer {
 public:
  explicit TlsServer(const SelfSigned& certificate);

  // "https://127.0.0.1:PORT", or empty when the server did not start.
  std::string base_url() const;

 private:
  std::optional<common::StartedChild> child_;
  UniqueFd out_;
  std::optional<int> port_;
};

}  // namespace ombrel_cli::testing
