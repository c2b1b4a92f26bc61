#include "vz_lib/content_hash.h"

#include <openssl/evp.h>

#include "util/invariant.h"

namespace vz_lib::content_hash {
namespace {

// Fetched once: an implicit fetch on every initialisation would cost more
// than hashing a small record.
const EVP_MD* blake2b512() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  if (md == nullptr) invariant_failed("the digest library offers no BLAKE2b-512");
  return md;
}

}  // namespace

void init_digests() { blake2b512(); }

Blake2b512::Blake2b512() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, blake2b512(), nullptr) != 1) {
    invariant_failed("cannot start a BLAKE2b-512 digest");
  }
}

Blake2b512::~Blake2b512() {
  EVP_MD_CTX_free(ctx_);
}

void Blake2b512::flush() {
  if (buffered_ == 0) return;
  EVP_DigestUpdate(ctx_, buffer_.data(), buffered_);
  buffered_ = 0;
}

void Blake2b512::update(std::span<const uint8_t> bytes) {
  // An empty span may hold no pointer at all, which memcpy must never see.
  if (bytes.empty()) return;
  if (bytes.size() <= buffer_.size() - buffered_) {
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
    return;
  }
  flush();
  if (bytes.size() < buffer_.size()) {
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    buffered_ = bytes.size();
    return;
  }
  EVP_DigestUpdate(ctx_, bytes.data(), bytes.size());
}

Digest Blake2b512::finalize() {
  flush();
  Digest out{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, out.data(), &length);
  return out;
}

Digest Blake2b512::digest(std::span<const uint8_t> bytes) {
  Blake2b512 state;
  state.update(bytes);
  return state.finalize();
}

}  // namespace vz_lib::content_hash
