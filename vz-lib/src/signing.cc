/*
 * Signer holds an optional signing backend plus further backends for other formats. sign forwards
 * to the signing backend, while verification results are cached per commit id. The cache sits
 * behind its own mutex, so const Signer methods can read and fill it from several threads. The
 * error types turn their kind into messages.
 */
#include "vz_lib/signing.h"

#include <fmt/format.h>

#include "invariant.h"
#include "vz_lib/error_value.h"

namespace vz_lib::signing {
std::string SignError::message() const {
  return kind == Kind::kInvalidSignatureFormat ? "Invalid signature" : "Signing error";
}

ErrorPtr SignError::to_error() const { return to_error_ptr(*this); }

std::string SignerSetupError::message() const {
  if (kind == Kind::kUnknownMainBackend) return fmt::format("Unknown signing backend configured: {}", name);
  return bad_setting->message();
}

Signer::Signer(std::unique_ptr<SigningBackend> signing_backend,
               std::vector<std::unique_ptr<SigningBackend>> other_backends)
    : signing_backend_(std::move(signing_backend)),
      other_backends_(std::move(other_backends)),
      verification_cache_(std::make_unique<VerificationCache>()) {}

SignResult<std::string> Signer::sign(std::string_view data, std::optional<std::string_view> key) const {
  // Calling sign without a signing backend breaks an invariant. Callers must check can_sign first.
  if (!signing_backend_) invariant_failed("tried to sign without checking can_sign first");
  return signing_backend_->sign(data, key);
}

std::optional<Verification> Signer::cached_verification(const backend::CommitId& id) const {
  // Every read and write of the cache holds the cache's mutex.
  std::lock_guard lock(verification_cache_->mutex);
  return verification_cache_->cache.get(id);
}

void Signer::cache_verification(backend::CommitId id, Verification verification) const {
  std::lock_guard lock(verification_cache_->mutex);
  verification_cache_->cache.insert(std::move(id), std::move(verification));
}

}  // namespace vz_lib::signing
