/*
 * Signs and verifies by running an external gpg or gpgsm program. sign pipes the data into the
 * program with "-abu <key>" and returns its stdout as the armored signature. Verification puts the
 * signature (and for gpgsm the data too) in secret temp files and runs the program with
 * --status-fd=1. It then reads the "[GNUPG:]" status lines from stdout into a Verification.
 * GpgBackend and GpgsmBackend differ only in armor header, config table and verify arguments.
 * Failures become SignErrors that wrap a GpgError.
 */
#include "vz_lib/gpg_signing.h"

#include <fmt/format.h>

#include "util/child_process.h"
#include "files/secret_temp_file.h"
#include "signing/signing_util.h"
#include "util/text_util.h"
#include "vz_lib/error_value.h"
#include "common/white_space.h"

namespace vz_lib::gpg_signing {
namespace {

using signing::SignatureStatus;
using signing::SignError;
using signing::SignResult;
using signing::Verification;

// Each backend passes its header to GpgFamilyBackend. The tests show can_read accepting text that
// starts with the backend's own header.
constexpr std::string_view kPgpArmorHeader = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view kCmsArmorHeader = "-----BEGIN SIGNED MESSAGE-----";
// Only lines starting with exactly this prefix, single space included, are parsed as status lines.
constexpr std::string_view kStatusPrefix = "[GNUPG:] ";

SignError backend_error(GpgError error) { return SignError::from_backend(to_error_ptr(std::move(error))); }

SignError io_error(std::error_code ec) { return backend_error(GpgError{GpgError::Kind::kIo, {}, {}, ec}); }

// The error carries the exit status text and the cleaned stderr. The tests show trailing
// whitespace dropped, so "no luck  " becomes "no luck".
SignError command_error(const ChildOutput& output) {
  return backend_error(
      GpgError{GpgError::Kind::kCommand, exit_status_text(output.wait_status), clean_error_output(output.stderr_bytes), {}});
}

// The argument order is the program, then its configured extra_args, then the call's own
// arguments.
std::vector<std::string> command(const GpgProgram& p, std::initializer_list<std::string> args) {
  std::vector<std::string> argv = {p.program};
  argv.insert(argv.end(), p.extra_args.begin(), p.extra_args.end());
  argv.insert(argv.end(), args);
  return argv;
}

// Text that is not valid UTF-8 gives nullopt. Otherwise surrounding whitespace is trimmed, so "
// spaced   name  " becomes "spaced   name".
std::optional<std::string> status_part(std::string_view part) {
  if (!is_valid_utf8(part)) return std::nullopt;
  return std::string(common::trim(part));
}

}  // namespace

std::string GpgError::message() const {
  if (kind == Kind::kCommand) return fmt::format("GPG failed with {}:\n{}", exit_status, stderr_text);
  return "Failed to run GPG";
}

ErrorPtr GpgError::source() const { return kind == Kind::kIo ? system_error(io) : nullptr; }

std::string GpgError::debug_string() const {
  if (kind == Kind::kCommand) {
    return fmt::format("Command {{ exit_status: {}, stderr: {} }}", debug_quote(exit_status), debug_quote(stderr_text));
  }
  return fmt::format("Io({})", debug_quote(io.message()));
}

// The first recognized status line decides the result, and later lines are never read. EXPKEYSIG
// counts as good only if expired keys are allowed. "ERROR verify.findkey" means unknown, with no
// key or text. FAILURE lines are skipped silently. Any other keyword is remembered, so that the
// end result is "invalid signature" rather than "command failed".
std::expected<Verification, StatusParseFailure> parse_gpg_verify_output(std::string_view output,
                                                                        bool allow_expired_keys) {
  bool other_keyword = false;
  size_t start = 0;
  // Using `<=` also reads a last line with no newline. After a trailing newline, the empty final
  // line is read and skipped.
  while (start <= output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(kStatusPrefix)) continue;
    line.remove_prefix(kStatusPrefix.size());
    const size_t first_space = line.find(' ');
    const std::string_view keyword = line.substr(0, first_space);
    std::optional<std::string_view> key, rest;
    if (first_space != std::string_view::npos) {
      const std::string_view after = line.substr(first_space + 1);
      const size_t second_space = after.find(' ');
      key = after.substr(0, second_space);
      if (second_space != std::string_view::npos) rest = after.substr(second_space + 1);
    }
    std::optional<SignatureStatus> status;
    if (keyword == "GOODSIG") {
      status = SignatureStatus::kGood;
    } else if (keyword == "EXPKEYSIG") {
      status = allow_expired_keys ? SignatureStatus::kGood : SignatureStatus::kBad;
    } else if (keyword == "NO_PUBKEY") {
      status = SignatureStatus::kUnknown;
    } else if (keyword == "BADSIG") {
      status = SignatureStatus::kBad;
    } else if (keyword == "ERROR" && key == "verify.findkey") {
      return Verification{SignatureStatus::kUnknown, std::nullopt, std::nullopt};
    } else {
      if (keyword != "FAILURE") other_keyword = true;
      continue;
    }
    return Verification{*status, key ? status_part(*key) : std::nullopt, rest ? status_part(*rest) : std::nullopt};
  }
  // Empty output and output with no status lines also end here, as kCommandFailed.
  return std::unexpected(other_keyword ? StatusParseFailure::kInvalidSignature : StatusParseFailure::kCommandFailed);
}

SignResult<std::string> GpgFamilyBackend::sign(std::string_view data, std::optional<std::string_view> key) const {
  // An explicit key overrides the configured default_key.
  const std::string k(key.value_or(program_.default_key));
  auto output = run_child(command(program_, {"-abu", k}), data);
  if (!output) return std::unexpected(io_error(output.error()));
  // A failing exit status is reported before a write error, so the program's own stderr is what
  // the caller sees.
  if (!output->success()) return std::unexpected(command_error(*output));
  if (output->write_error) return std::unexpected(io_error(*output->write_error));
  return std::move(output->stdout_bytes);
}

// The exit status is not looked at, and a program that closed its input
// early is no failure.
SignResult<Verification> GpgFamilyBackend::run_verify(std::vector<std::string> args, std::string_view input) const {
  std::vector<std::string> argv = command(program_, {});
  argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  // Unlike sign, verification does not check the exit status here. The result comes from the
  // status lines alone.
  auto output = run_child(argv, input);
  if (!output) return std::unexpected(io_error(output.error()));
  if (output->write_error && *output->write_error != std::errc::broken_pipe) {
    return std::unexpected(io_error(*output->write_error));
  }
  auto parsed = parse_gpg_verify_output(output->stdout_bytes, program_.allow_expired_keys);
  if (parsed) return std::move(*parsed);
  // Some unrecognized status keyword was seen, so the signature counts as unreadable rather than
  // as a failed run.
  if (parsed.error() == StatusParseFailure::kInvalidSignature) {
    return std::unexpected(SignError::invalid_signature_format());
  }
  // No status line said anything useful, so the exit status and stderr become the error.
  return std::unexpected(command_error(*output));
}

std::string GpgFamilyBackend::debug_string() const {
  std::string args;
  // Each extra argument is quoted and joined with ", ".
  for (const auto& a : program_.extra_args) args += (args.empty() ? "" : ", ") + debug_quote(a);
  return fmt::format("{} {{ program: {}, allow_expired_keys: {}, extra_args: [{}], default_key: {} }}", type_name_,
                     debug_quote(program_.program), program_.allow_expired_keys, args,
                     debug_quote(program_.default_key));
}

// Reads signing.backends.<table>.program and .allow-expired-keys, and returns the first config
// error. extra_args start empty, and user_email becomes default_key.
std::expected<GpgProgram, config::ConfigGetError> GpgFamilyBackend::program_from_config(
    const config::StackedConfig& config, std::string_view table, std::string user_email) {
  auto program = config.get<std::string>(fmt::format("signing.backends.{}.program", table));
  if (!program) return std::unexpected(std::move(program.error()));
  auto allow_expired = config.get<bool>(fmt::format("signing.backends.{}.allow-expired-keys", table));
  if (!allow_expired) return std::unexpected(std::move(allow_expired.error()));
  return GpgProgram{std::move(*program), *allow_expired, {}, std::move(user_email)};
}

GpgBackend::GpgBackend(GpgProgram program) : GpgFamilyBackend(std::move(program), kPgpArmorHeader, "GpgBackend") {}

std::expected<GpgBackend, config::ConfigGetError> GpgBackend::from_config(const config::StackedConfig& config,
                                                                          std::string user_email) {
  auto program = program_from_config(config, "gpg", std::move(user_email));
  if (!program) return std::unexpected(std::move(program.error()));
  return GpgBackend(std::move(*program));
}

SignResult<Verification> GpgBackend::verify(std::string_view data, std::string_view signature) const {
  // For gpg the signature goes in a temp file and the data goes in on stdin ("-").
  // --keyid-format=long makes the key in the status line the 16-character long id.
  auto sig_file = SecretTempFile::create(".vz-gpg-sig-tmp-", signature);
  if (!sig_file) return std::unexpected(io_error(sig_file.error()));
  return run_verify({"--keyid-format=long", "--status-fd=1", "--verify", sig_file->path(), "-"}, data);
}

GpgsmBackend::GpgsmBackend(GpgProgram program)
    : GpgFamilyBackend(std::move(program), kCmsArmorHeader, "GpgsmBackend") {}

std::expected<GpgsmBackend, config::ConfigGetError> GpgsmBackend::from_config(const config::StackedConfig& config,
                                                                              std::string user_email) {
  auto program = program_from_config(config, "gpgsm", std::move(user_email));
  if (!program) return std::unexpected(std::move(program.error()));
  return GpgsmBackend(std::move(*program));
}

SignResult<Verification> GpgsmBackend::verify(std::string_view data, std::string_view signature) const {
  // For gpgsm both data and signature go in temp files, and stdin is left empty.
  auto data_file = SecretTempFile::create(".vz-gpgsm-data-tmp-", data);
  if (!data_file) return std::unexpected(io_error(data_file.error()));
  auto sig_file = SecretTempFile::create(".vz-gpgsm-sig-tmp-", signature);
  if (!sig_file) return std::unexpected(io_error(sig_file.error()));
  return run_verify({"--status-fd=1", "--verify", sig_file->path(), data_file->path()}, "");
}

}  // namespace vz_lib::gpg_signing
