/*
 * Implements SSH signing and verification by running the configured program with -Y subcommands in
 * the git namespace, passing the data on standard input. sign passes a key path straight through,
 * or first writes key text to a secret temp file. verify writes the signature to a temp file and,
 * when an allowed-signers file is set, looks up the signer's principal in it. It then either fully
 * verifies against that principal or only checks that the signature matches the data. Program
 * failures become SshError kinds wrapped in backend SignErrors, while a rejected signature becomes
 * a kBad verification rather than an error.
 */
#include "vz_lib/ssh_signing.h"

#include <fmt/format.h>

#include "util/child_process.h"
#include "files/secret_temp_file.h"
#include "signing/signing_util.h"
#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "vz_lib/file_util.h"
#include "common/white_space.h"

namespace vz_lib::ssh_signing {
namespace {

using signing::SignatureStatus;
using signing::SignError;
using signing::SignResult;
using signing::Verification;

// can_read recognises SSH signatures only by this armor line at the very start of the text.
constexpr std::string_view kSshArmorHeader = "-----BEGIN SSH SIGNATURE-----";

// Wraps an SshError as the source of a generic backend SignError.
SignError backend_error(SshError error) { return SignError::from_backend(to_error_ptr(std::move(error))); }
SignError io_error(std::error_code ec) { return backend_error(SshError{SshError::Kind::kIo, {}, {}, ec}); }

// The standard output of a program that ran to a successful end, or the
// error of its run: failure to start or collect (Io), an unsuccessful exit
// (Command), or an input it would not take (Io).
std::expected<std::string, SshError> run_checked(const std::vector<std::string>& argv, std::string_view input) {
  // An unsuccessful exit is checked before a failed input write, so a program that exits early
  // with an error shows as kCommand with its stderr.
  auto output = run_child(argv, input);
  if (!output) return std::unexpected(SshError{SshError::Kind::kIo, {}, {}, output.error()});
  if (!output->success()) {
    return std::unexpected(SshError{SshError::Kind::kCommand, exit_status_text(output->wait_status),
                                    clean_error_output(output->stderr_bytes), {}});
  }
  // A successful exit still counts as an Io failure if the input could not be fully written.
  if (output->write_error) return std::unexpected(SshError{SshError::Kind::kIo, {}, {}, *output->write_error});
  return std::move(output->stdout_bytes);
}

// An absent setting stays absent; a present one has its ~ expanded.
std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return file_util::expand_home_path(*text);
}

// Formats an optional path in the Some(...)/None style that debug_string uses.
std::string debug_path(const std::optional<std::filesystem::path>& path) {
  return path ? fmt::format("Some({})", debug_quote(path->native())) : std::string("None");
}

}  // namespace

std::string SshError::message() const {
  switch (kind) {
    case Kind::kCommand:
      // exit_status and stderr_text are set only for kCommand; for example, exit status text "exit
      // status: 255" with stderr "boom" gives "SSH sign failed with exit status: 255:\nboom".
      return fmt::format("SSH sign failed with {}:\n{}", exit_status, stderr_text);
    case Kind::kBadResult:
      return "Failed to parse ssh program response";
    case Kind::kIo:
      return "Failed to run ssh-keygen";
    case Kind::kMissingKey:
      break;
  }
  return "Signing key required";
}

// Only Io errors have an underlying cause: the system error held in io.
ErrorPtr SshError::source() const { return kind == Kind::kIo ? system_error(io) : nullptr; }

std::string SshError::debug_string() const {
  switch (kind) {
    case Kind::kCommand:
      return fmt::format("Command {{ exit_status: {}, stderr: {} }}", debug_quote(exit_status),
                         debug_quote(stderr_text));
    case Kind::kBadResult:
      return "BadResult";
    case Kind::kIo:
      return fmt::format("Io({})", debug_quote(io.message()));
    case Kind::kMissingKey:
      break;
  }
  return "MissingKey";
}

// Takes the text after the last space character, then trims it, so "... key SHA256:abc\n" gives
// "SHA256:abc". Tabs do not split words, so a space followed only by white space gives an empty
// string. Output with no space, or that is not valid UTF-8, is kBadResult.
std::expected<std::string, SshError> parse_fingerprint(std::string_view output) {
  const size_t space = output.rfind(' ');
  if (!is_valid_utf8(output) || space == std::string_view::npos) {
    return std::unexpected(SshError{SshError::Kind::kBadResult, {}, {}, {}});
  }
  return std::string(common::trim(output.substr(space + 1)));
}

// Any ConfigGetError from the three reads is returned unchanged; only the two path settings are
// read as optional.
std::expected<SshBackend, config::ConfigGetError> SshBackend::from_config(const config::StackedConfig& config) {
  auto program = config.get<std::string>("signing.backends.ssh.program");
  if (!program) return std::unexpected(std::move(program.error()));
  auto allowed = config.get_optional<std::string>("signing.backends.ssh.allowed-signers");
  if (!allowed) return std::unexpected(std::move(allowed.error()));
  auto revocation = config.get_optional<std::string>("signing.backends.ssh.revocation-list");
  if (!revocation) return std::unexpected(std::move(revocation.error()));
  return SshBackend(std::move(*program), optional_path(*allowed), optional_path(*revocation));
}

bool SshBackend::can_read(std::string_view signature) const { return signature.starts_with(kSshArmorHeader); }

SignResult<std::string> SshBackend::sign(std::string_view data, std::optional<std::string_view> key) const {
  // A key is required, so a missing one fails before any program runs.
  if (!key) return std::unexpected(backend_error(SshError{SshError::Kind::kMissingKey, {}, {}, {}}));
  const std::filesystem::path expanded = file_util::expand_home_path(*key);
  // Declared outside the branch so the temp key file stays alive until the program has run.
  std::optional<SecretTempFile> key_file;
  std::string key_path = expanded.native();
  // After ~ expansion, anything not starting with '/' is treated as key text rather than a path.
  // For example, "~/.ssh/key" expands to an absolute path and is passed as is, while pasted
  // private key text is written to a temp file.
  if (key_path.empty() || key_path[0] != '/') {
    auto written = SecretTempFile::create("vz-signing-key-", *key);
    if (!written) return std::unexpected(io_error(written.error()));
    key_file.emplace(std::move(*written));
    key_path = key_file->path().native();
  }
  // The data goes in on stdin and the armored signature comes back on stdout.
  auto signature = run_checked({program_, "-Y", "sign", "-f", key_path, "-n", "git"}, data);
  if (!signature) return std::unexpected(backend_error(std::move(signature.error())));
  return std::move(*signature);
}

SignResult<Verification> SshBackend::verify(std::string_view data, std::string_view signature) const {
  // The program reads the signature from a file, so it is written to a temp file that lives until
  // verify returns.
  auto sig_file = SecretTempFile::create(".vz-ssh-sig-", signature);
  if (!sig_file) return std::unexpected(io_error(sig_file.error()));
  const std::string sig_path = sig_file->path().native();

  std::string principal;
  if (allowed_signers_) {
    // Only whether the program could be run counts here, not its exit status.
    auto found = run_child(std::vector<std::string>{program_, "-Y", "find-principals", "-f", allowed_signers_->native(),
                                                    "-s", sig_path},
                           "");
    // Only a failure to start or collect the program is an error here.
    if (!found) return std::unexpected(io_error(found.error()));
    // Output that is not UTF-8 cannot name a principal.
    if (!is_valid_utf8(found->stdout_bytes)) {
      return std::unexpected(backend_error(SshError{SshError::Kind::kBadResult, {}, {}, {}}));
    }
    const std::string_view out = found->stdout_bytes;
    // Only the first line is used as the principal; empty output gives an empty principal, which
    // leads to the soundness-only check below.
    principal = common::trim(out.substr(0, out.find('\n')));
  }

  // A non-empty principal can only come from the lookup above, so allowed_signers_ is set on this
  // path.
  if (!principal.empty()) {
    std::vector<std::string> argv = {program_, "-Y", "verify", "-s", sig_path, "-I", principal,
                                     "-f", allowed_signers_->native(), "-n", "git"};
    // The revocation list is used only on this full-verification path.
    if (revocation_list_) {
      argv.push_back("-r");
      argv.push_back(revocation_list_->native());
    }
    auto verified = run_checked(argv, data);
    // Any failure here, including the program not running, reports a bad signature for the
    // principal rather than an error.
    if (!verified) return Verification{SignatureStatus::kBad, std::nullopt, principal};
    auto fingerprint = parse_fingerprint(*verified);
    if (!fingerprint) return std::unexpected(backend_error(std::move(fingerprint.error())));
    return Verification{SignatureStatus::kGood, std::move(*fingerprint), principal};
  }

  // No known principal: check-novalidate only confirms that the signature matches the data, so a
  // pass is kUnknown and a failure is kBad with no principal.
  auto checked = run_checked({program_, "-Y", "check-novalidate", "-s", sig_path, "-n", "git"}, data);
  if (!checked) return Verification{SignatureStatus::kBad, std::nullopt, std::nullopt};
  auto fingerprint = parse_fingerprint(*checked);
  if (!fingerprint) return std::unexpected(backend_error(std::move(fingerprint.error())));
  return Verification{SignatureStatus::kUnknown, std::move(*fingerprint), "Signature OK. Unknown principal"};
}

std::string SshBackend::debug_string() const {
  return fmt::format("SshBackend {{ program: {}, allowed_signers: {}, revocation_list: {} }}", debug_quote(program_),
                     debug_path(allowed_signers_), debug_path(revocation_list_));
}

}  // namespace vz_lib::ssh_signing
