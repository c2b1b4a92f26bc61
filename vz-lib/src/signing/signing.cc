/*
 * Builds a Signer from user settings and sends signing through one chosen backend, keeping the
 * others for reading other signatures. from_settings first builds the gpg, gpgsm and ssh backends
 * from their config sections. It then moves the one named by signing.backend out of that list into
 * the signing slot; an absent name or "none" leaves the slot empty. sign may only be called once
 * that slot is filled. Because std::mutex cannot be moved, the verification cache and its lock
 * live behind a unique_ptr, so the defaulted move operations work and const methods can still
 * update the cache.
 */
#include "vz_lib/signing.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "util/invariant.h"
#include "util/lru_cache.h"
#include "vz_lib/error_value.h"
#include "vz_lib/gpg_signing.h"
#include "vz_lib/settings.h"
#include "vz_lib/ssh_signing.h"

namespace vz_lib::signing {
// Only kInvalidSignatureFormat has its own text; every other kind gives the generic message.
std::string SignError::message() const {
  return kind == Kind::kInvalidSignatureFormat ? "Invalid signature" : "Signing error";
}

ErrorPtr SignError::to_error() const { return to_error_ptr(*this); }

// An unknown backend reports the configured name; any other kind reads its text from bad_setting,
// so that member must be set for kBadSetting.
std::string SignerSetupError::message() const {
  if (kind == Kind::kUnknownMainBackend) return fmt::format("Unknown signing backend configured: {}", name);
  return bad_setting->message();
}

struct Signer::VerificationCache {
  std::mutex mutex;
  // The cache is created with a capacity of 100 verifications, keyed by commit id.
  LruCache<backend::CommitId, Verification> cache{100};
};

Signer::Signer(std::unique_ptr<SigningBackend> signing_backend,
               std::vector<std::unique_ptr<SigningBackend>> other_backends)
    : signing_backend_(std::move(signing_backend)),
      other_backends_(std::move(other_backends)),
      verification_cache_(std::make_unique<VerificationCache>()) {}

Signer::Signer(Signer&&) noexcept = default;
Signer& Signer::operator=(Signer&&) noexcept = default;
Signer::~Signer() = default;

std::expected<Signer, SignerSetupError> Signer::from_settings(const settings::UserSettings& settings) {
  const auto bad_setting = [](config::ConfigGetError e) {
    return std::unexpected(SignerSetupError{SignerSetupError::Kind::kBadSetting, {}, std::move(e)});
  };
  const config::StackedConfig& config = settings.config();
  // Every backend is built before the main one is picked, so a bad value in any backend's section
  // fails setup even when that backend is never used.
  auto gpg = gpg_signing::GpgBackend::from_config(config, settings.user_email());
  if (!gpg) return bad_setting(std::move(gpg.error()));
  auto gpgsm = gpg_signing::GpgsmBackend::from_config(config, settings.user_email());
  if (!gpgsm) return bad_setting(std::move(gpgsm.error()));
  auto ssh = ssh_signing::SshBackend::from_config(config);
  if (!ssh) return bad_setting(std::move(ssh.error()));
  std::vector<std::unique_ptr<SigningBackend>> backends;
  backends.push_back(std::make_unique<gpg_signing::GpgBackend>(std::move(*gpg)));
  backends.push_back(std::make_unique<gpg_signing::GpgsmBackend>(std::move(*gpgsm)));
  backends.push_back(std::make_unique<ssh_signing::SshBackend>(std::move(*ssh)));

  // A wrong type gives an error; an absent key gives an empty optional inside a successful result.
  auto main_name = config.get_optional<std::string>("signing.backend");
  if (!main_name) return bad_setting(std::move(main_name.error()));
  // With no main backend, all three stay in other_backends in gpg, gpgsm, ssh order.
  if (!*main_name || **main_name == "none") return Signer(nullptr, std::move(backends));
  // Names are matched exactly, so "GPG" finds nothing and setup fails.
  auto it = std::find_if(backends.begin(), backends.end(), [&](const auto& b) { return b->name() == **main_name; });
  if (it == backends.end()) {
    return std::unexpected(SignerSetupError{SignerSetupError::Kind::kUnknownMainBackend, **main_name, std::nullopt});
  }
  // The chosen backend is moved out and erased so it is not also listed among the others; the
  // remaining two keep their order.
  auto main = std::move(*it);
  backends.erase(it);
  return Signer(std::move(main), std::move(backends));
}

SignResult<std::string> Signer::sign(std::string_view data, std::optional<std::string_view> key) const {
  // Signing with no main backend is a programming error, so the process aborts instead of
  // returning a SignError.
  if (!signing_backend_) invariant_failed("tried to sign without checking can_sign first");
  return signing_backend_->sign(data, key);
}

std::optional<Verification> Signer::cached_verification(const backend::CommitId& id) const {
  // Both cache methods are const but change the cache through the pointer; the lock orders
  // concurrent reads and writes.
  std::lock_guard lock(verification_cache_->mutex);
  return verification_cache_->cache.get(id);
}

void Signer::cache_verification(backend::CommitId id, Verification verification) const {
  std::lock_guard lock(verification_cache_->mutex);
  verification_cache_->cache.insert(std::move(id), std::move(verification));
}

}  // namespace vz_lib::signing
