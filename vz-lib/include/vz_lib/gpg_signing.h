// Commit signatures through gpg (OpenPGP) and gpgsm (X.509/CMS).
//
// Signing runs `{program} {extra_args} -abu {key}` with the data on standard
// input; the armored detached signature is its standard output. Verifying
// writes the signature (and for gpgsm the data) to temporary files and reads
// the program's status lines ("[GNUPG:] KEYWORD key text..."):
//   GOODSIG -> Good; EXPKEYSIG -> Good when expired keys are allowed, else
//   Bad; NO_PUBKEY -> Unknown; BADSIG -> Bad; ERROR verify.findkey ->
//   Unknown without key or text. The first recognised line wins.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "vz_lib/config.h"
#include "vz_lib/signing.h"

namespace vz_lib::gpg_signing {

// kCommand: "GPG failed with {exit status}:\n{error output}";
// kIo: "Failed to run GPG", caused by the operating-system error.
struct GpgError {
  enum class Kind { kCommand, kIo };
  Kind kind = Kind::kIo;
  std::string exit_status;  // kCommand, in words ("exit status: 2")
  std::string stderr_text;  // kCommand: lossy UTF-8, trailing white space removed
  std::error_code io;       // kIo

  std::string message() const;
  ErrorPtr source() const;
  std::string debug_string() const;
};

// Why status lines gave no verification: a status line with an unknown
// keyword other than FAILURE (-> "Invalid signature"), or only FAILURE
// lines or none at all (-> the program's Command error).
enum class StatusParseFailure { kInvalidSignature, kCommandFailed };

std::expected<signing::Verification, StatusParseFailure> parse_gpg_verify_output(std::string_view output,
                                                                                 bool allow_expired_keys);

// The fields both programs are run with.
struct GpgProgram {
  std::string program;
  bool allow_expired_keys = false;
  std::vector<std::string> extra_args;  // right after the program name; empty from the settings
  std::string default_key;              // used when sign gets no key: the user's e-mail
};

// What gpg and gpgsm share: the program and its fields, signing, the armor
// header test and the record form.
class GpgFamilyBackend : public signing::SigningBackend {
 public:
  const GpgProgram& program() const { return program_; }
  bool can_read(std::string_view signature) const override { return signature.starts_with(armor_header_); }
  signing::SignResult<std::string> sign(std::string_view data, std::optional<std::string_view> key) const override;
  std::string debug_string() const override;

 protected:
  GpgFamilyBackend(GpgProgram program, std::string_view armor_header, std::string_view type_name)
      : program_(std::move(program)), armor_header_(armor_header), type_name_(type_name) {}
  // signing.backends.{table}.program and .allow-expired-keys; the user's
  // e-mail as the default key.
  static std::expected<GpgProgram, config::ConfigGetError> program_from_config(const config::StackedConfig& config,
                                                                               std::string_view table,
                                                                               std::string user_email);
  // Runs a verification and reads its status lines.
  signing::SignResult<signing::Verification> run_verify(std::vector<std::string> args, std::string_view input) const;

 private:
  GpgProgram program_;
  std::string_view armor_header_;
  std::string_view type_name_;
};

// OpenPGP signatures through gpg.
class GpgBackend final : public GpgFamilyBackend {
 public:
  explicit GpgBackend(GpgProgram program);
  static std::expected<GpgBackend, config::ConfigGetError> from_config(const config::StackedConfig& config,
                                                                      std::string user_email);

  std::string_view name() const override { return "gpg"; }
  signing::SignResult<signing::Verification> verify(std::string_view data, std::string_view signature) const override;
};

// X.509/CMS signatures through gpgsm.
class GpgsmBackend final : public GpgFamilyBackend {
 public:
  explicit GpgsmBackend(GpgProgram program);
  static std::expected<GpgsmBackend, config::ConfigGetError> from_config(const config::StackedConfig& config,
                                                                        std::string user_email);

  std::string_view name() const override { return "gpgsm"; }
  signing::SignResult<signing::Verification> verify(std::string_view data, std::string_view signature) const override;
};

}  // namespace vz_lib::gpg_signing
