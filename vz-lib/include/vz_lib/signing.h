// Commit signing: the signer that signs and verifies commit data through
// gpg, gpgsm or ssh-keygen (when new commits are signed, the setting
// signing.behavior, is in sign_behavior.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vz_lib/config.h"
#include "vz_lib/error.h"
#include "vz_lib/object_id.h"
#include "vz_lib/sign_behavior.h"

// --- Signing and verifying commit data through outside programs -------------

namespace vz_lib::settings {
class UserSettings;
}

namespace vz_lib::signing {

// What a program said of a signature.
enum class SignatureStatus { kGood, kUnknown, kBad };

// The result of checking one signature: the status, the key the program
// named (long key id, or SSH fingerprint) and the signer as it named them
// (user id, SSH principal) or a fixed note.
struct Verification {
  SignatureStatus status;
  std::optional<std::string> key;
  std::optional<std::string> display_text;

  friend bool operator==(const Verification&, const Verification&) = default;
};

// The error of signing or verifying.
// kInvalidSignatureFormat: "Invalid signature";
// kBackend: "Signing error", caused by the backend's own error.
struct SignError {
  enum class Kind { kInvalidSignatureFormat, kBackend };
  Kind kind = Kind::kInvalidSignatureFormat;
  ErrorPtr backend;  // kBackend

  static SignError invalid_signature_format() { return {Kind::kInvalidSignatureFormat, nullptr}; }
  static SignError from_backend(ErrorPtr error) { return {Kind::kBackend, std::move(error)}; }

  std::string message() const;
  ErrorPtr source() const { return backend; }
  // The same error as a type-erased value, for wrapping.
  ErrorPtr to_error() const;
};

template <typename T>
using SignResult = std::expected<T, SignError>;

// One signature scheme (gpg, gpgsm, ssh). Holds only its settings; every
// operation runs the program anew and blocks until it ends. Safe to share
// between threads.
class SigningBackend {
 public:
  virtual ~SigningBackend() = default;
  // "gpg", "gpgsm" or "ssh".
  virtual std::string_view name() const = 0;
  // Whether the signature starts with this scheme's armor header line.
  virtual bool can_read(std::string_view signature) const = 0;
  // The signature of `data`, made with `key` (or the backend's default).
  virtual SignResult<std::string> sign(std::string_view data, std::optional<std::string_view> key) const = 0;
  virtual SignResult<Verification> verify(std::string_view data, std::string_view signature) const = 0;
  // The record form: type name and settings.
  virtual std::string debug_string() const = 0;
};

// Why a signer could not be built: signing.backend names no backend
// ("Unknown signing backend configured: {name}"), or a signing setting
// could not be read (the configuration error's text).
struct SignerSetupError {
  enum class Kind { kUnknownMainBackend, kBadSetting };
  Kind kind;
  std::string name;                                 // kUnknownMainBackend
  std::optional<config::ConfigGetError> bad_setting;  // kBadSetting

  std::string message() const;
  ErrorPtr source() const { return bad_setting ? bad_setting->source() : nullptr; }
};

// The commit signer a store holds: the backend that signs (absent when
// signing is off), the other backends, and a cache of verification results
// per commit (capacity 100) that callers may use.
class Signer {
 public:
  explicit Signer(std::unique_ptr<SigningBackend> signing_backend = nullptr,
                  std::vector<std::unique_ptr<SigningBackend>> other_backends = {});
  Signer(Signer&&) noexcept;
  Signer& operator=(Signer&&) noexcept;
  ~Signer();

  // Builds gpg, gpgsm and ssh from their settings, then takes the one that
  // signing.backend names ("none" or unset: none signs).
  static std::expected<Signer, SignerSetupError> from_settings(const settings::UserSettings& settings);

  bool can_sign() const { return signing_backend_ != nullptr; }
  // The signing backend's signature of `data`. Only when can_sign(); a
  // call without a signing backend stops the process ("tried to sign
  // without checking can_sign first").
  SignResult<std::string> sign(std::string_view data, std::optional<std::string_view> key) const;

  const SigningBackend* signing_backend() const { return signing_backend_.get(); }
  const std::vector<std::unique_ptr<SigningBackend>>& other_backends() const { return other_backends_; }

  // The cached verification of a commit, and storing one (under its lock).
  std::optional<Verification> cached_verification(const backend::CommitId& id) const;
  void cache_verification(backend::CommitId id, Verification verification) const;

 private:
  // The verification results with their lock.
  struct VerificationCache;

  std::unique_ptr<SigningBackend> signing_backend_;
  std::vector<std::unique_ptr<SigningBackend>> other_backends_;
  std::unique_ptr<VerificationCache> verification_cache_;
};

}  // namespace vz_lib::signing
