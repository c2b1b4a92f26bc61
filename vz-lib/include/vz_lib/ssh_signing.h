// Commit signatures through ssh-keygen's signature mode, namespace "git".
//
// Signing runs `{program} -Y sign -f {key file} -n git` with the data on
// standard input. A key that is a path (after "~/" expansion, absolute) is
// the key file; any other key text is written to a temporary file first.
// Verifying finds the signer's principal in the allowed-signers file (when
// configured) and checks the signature against it; without a principal it
// only checks that the signature is sound ("Signature OK. Unknown
// principal").
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vz_lib/config.h"
#include "vz_lib/signing.h"

namespace vz_lib::ssh_signing {

// kCommand: "SSH sign failed with {exit status}:\n{error output}";
// kBadResult: "Failed to parse ssh program response";
// kIo: "Failed to run ssh-keygen", caused by the operating-system error;
// kMissingKey: "Signing key required".
struct SshError {
  enum class Kind { kCommand, kBadResult, kIo, kMissingKey };
  Kind kind = Kind::kIo;
  std::string exit_status;  // kCommand
  std::string stderr_text;  // kCommand
  std::error_code io;       // kIo

  std::string message() const;
  ErrorPtr source() const;
  std::string debug_string() const;
};

// The key fingerprint in ssh-keygen's output: the text after its last space,
// trimmed. Not UTF-8, or no space: kBadResult.
std::expected<std::string, SshError> parse_fingerprint(std::string_view output);

class SshBackend final : public signing::SigningBackend {
 public:
  SshBackend(std::string program, std::optional<std::filesystem::path> allowed_signers,
             std::optional<std::filesystem::path> revocation_list)
      : program_(std::move(program)),
        allowed_signers_(std::move(allowed_signers)),
        revocation_list_(std::move(revocation_list)) {}
  // signing.backends.ssh.program, and the optional paths .allowed-signers
  // and .revocation-list with "~/" expanded.
  static std::expected<SshBackend, config::ConfigGetError> from_config(const config::StackedConfig& config);

  const std::string& program() const { return program_; }
  const std::optional<std::filesystem::path>& allowed_signers() const { return allowed_signers_; }
  const std::optional<std::filesystem::path>& revocation_list() const { return revocation_list_; }

  std::string_view name() const override { return "ssh"; }
  bool can_read(std::string_view signature) const override;
  // No key: kMissingKey.
  signing::SignResult<std::string> sign(std::string_view data, std::optional<std::string_view> key) const override;
  // A program that refuses the signature gives a Bad verification, not an
  // error.
  signing::SignResult<signing::Verification> verify(std::string_view data, std::string_view signature) const override;
  std::string debug_string() const override;

 private:
  std::string program_;
  std::optional<std::filesystem::path> allowed_signers_;
  std::optional<std::filesystem::path> revocation_list_;
};

}  // namespace vz_lib::ssh_signing
